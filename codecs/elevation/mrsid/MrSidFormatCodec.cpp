/*
 * Decides whether a MrSID file can be read and opens it for reading. Identification runs from
 * cheap to costly: the path, then the extension, then a trial initialisation by the kit, whose
 * status, lock and sample type give the answer. The reader made for that trial is dropped when
 * identify returns. Opening therefore creates its own reader, initialises it with the same
 * arguments and passes its share to the MrSidReadFile.
 */
#include "codecs/elevation/mrsid/MrSidFormatCodec.h"

#include <cctype>
#include <memory>

#include "codecs/elevation/mrsid/MrSidReadFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/base/Exceptions.h"
#include "platform/mrsid/MrSidKit.h"

namespace {

const Ivra::CodecTraits kMrSidTraits{.extensions = {9103},
                                     .nameResource = 9100,
                                     .descriptionResource = 9101,
                                     .legalNoticeResource = 9102,
                                     .internalResources = true,
                                     .codecCapabilities = Ivra::CodecTraits::bits({1}),
                                     .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                     .creates = false};

// The length test comes first, so the three index reads stay in range. The casts are needed
// because tolower is undefined for negative char values, which UTF-8 bytes can be.
bool hasSidExtension(const LizardTech::FileSpecification& spec)
{
    const std::string e = spec.extension();
    return e.size() == 3 && std::tolower(static_cast<unsigned char>(e[0])) == 's' &&
           std::tolower(static_cast<unsigned char>(e[1])) == 'i' &&
           std::tolower(static_cast<unsigned char>(e[2])) == 'd';
}

} // namespace

MrSidFormatCodec::MrSidFormatCodec() noexcept
    : CodecBase(",6,0,2,0,108,0,007,MrSidFormatCodec,IVRAVANTHEBUILD", kMrSidTraits)
{
}

std::int32_t MrSidFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    const LizardTech::FileSpecification spec(file.path().toUtf8());
    if (!hasSidExtension(spec))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // Standard exceptions from the kit end as "not this format" here, whereas openReadWithContext
    // lets them pass to its caller.
    try {
        const std::shared_ptr<LizardTech::MrSIDImageReader> reader = LizardTech::MrSIDImageReader::create();
        const int status = reader->initialize(spec, 0, 1, 3);
        // Tested ahead of the general failure below, which would otherwise report a recognised
        // file as a foreign one.
        if (status == LizardTech::kStatusNoDecoder)
            return Ivra::IdentifyAnswer::kUnsupportedVariant;
        if (status != LizardTech::kStatusOk)
            return Ivra::IdentifyAnswer::kNotThisFormat;
        if (reader->isLocked())
            return Ivra::IdentifyAnswer::kUnsupportedVariant;
        const int type = reader->dataType();
        return type == LizardTech::kDataTypeUint8 || type == LizardTech::kDataTypeUint16
                   ? Ivra::IdentifyAnswer::kReadable
                   : Ivra::IdentifyAnswer::kUnsupportedVariant;
    } catch (const std::exception&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t MrSidFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    return identify(probe.file(), context);
}

Ivra::ReadImageFileInterface* MrSidFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                    CorrelationSearchContext* context)
{
    std::shared_ptr<LizardTech::MrSIDImageReader> reader = LizardTech::MrSIDImageReader::create();
    const int status = isProbeablePath(file)
                           ? reader->initialize(LizardTech::FileSpecification(file.path().toUtf8()), 0, 1, 3)
                           : LizardTech::kStatusOpenFailed;
    if (status == LizardTech::kStatusNoDecoder)
        throw Ivra::FormatCodecException(LizardTech::statusMessage(status), 8);
    // Other failures do not throw: the read file is built with a null reader, and its makeFrame
    // then answers null.
    if (status != LizardTech::kStatusOk)
        reader.reset();
    return new MrSidReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context), std::move(reader));
}
