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

Ivra::CodecTraits mrSidTraits()
{
    Ivra::CodecTraits t;
    t.extensions[0] = 9103; // sid
    t.extensionCount = 1;
    t.nameResource = 9100;
    t.descriptionResource = 9101;
    t.legalNoticeResource = 9102;
    t.internalResources = true;
    t.creates = false;
    t.codecCapabilities = Ivra::CodecTraits::bits({1});
    t.propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation});
    return t;
}

bool hasSidExtension(const LizardTech::FileSpecification& spec)
{
    const std::string e = spec.extension();
    return e.size() == 3 && std::tolower(static_cast<unsigned char>(e[0])) == 's' &&
           std::tolower(static_cast<unsigned char>(e[1])) == 'i' && std::tolower(static_cast<unsigned char>(e[2])) == 'd';
}

} // namespace

MrSidFormatCodec::MrSidFormatCodec() noexcept
    : CodecBase(",6,0,2,0,108,0,007,MrSidFormatCodec,IVRAVANTHEBUILD", mrSidTraits())
{
}

std::int32_t MrSidFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    const LizardTech::FileSpecification spec(file.path().toUtf8());
    if (!hasSidExtension(spec))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    try {
        const std::shared_ptr<LizardTech::MrSIDImageReader> reader = LizardTech::MrSIDImageReader::create();
        const int status = reader->initialize(spec, 0, 1, 3);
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
    if (status != LizardTech::kStatusOk)
        reader.reset();
    return new MrSidReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context), std::move(reader));
}
