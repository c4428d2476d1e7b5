/*
 * Recognises FAST products and opens them for reading, leaving the format's rules to helpers for
 * naming, headers and properties. identify narrows in steps: kind and path length, a header file
 * found by name, a stream on the named file, and last the verdict of the header's data set.
 * Identifying from a probe takes the same path, using only the probe's file specifier.
 */
#include "codecs/geoimagery/fast/FASTFormatCodec.h"

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/geoimagery/fast/FASTHeaders.h"
#include "codecs/geoimagery/fast/FASTNaming.h"
#include "codecs/geoimagery/fast/FASTProperties.h"
#include "codecs/geoimagery/fast/FASTReadFile.h"
#include "core/base/Exceptions.h"

namespace {

// Extension fst.
const Ivra::CodecTraits kFastTraits{
    .extensions = {25103},
    .nameResource = 25100,
    .descriptionResource = 25101,
    .legalNoticeResource = 25102,
    .internalResources = true,
    .codecCapabilities = Ivra::CodecTraits::bits({2, 3, 4}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindSampleFormat}),
    .lateProbe = true,
    .multiFile = true};

} // namespace

FASTFormatCodec::FASTFormatCodec() noexcept
    : CodecBase(",6,0,1,0,108,0,007,FASTFormatCodec,IVRAVANTHEBUILD", kFastTraits)
{
}

bool FASTFormatCodec::canCreate(const Ivra::FileSpecifier& file) { return openFastStream(file) != nullptr; }

bool FASTFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    return name && isFastPropertyName(*name);
}

std::int32_t FASTFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().length() <= 1)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // The name decides first, so that the files of other formats are not opened here.
    Ivra::FileSpecifier header;
    // The named file must open too, although the verdict is then taken from header, which can be a
    // different file.
    if (!findFastHeaderFile(file, header) || !openFastStream(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return FASTDataSet(header).verdict();
}

std::int32_t FASTFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    // The answer depends on the product's other files, never on the named file's first bytes.
    return identify(probe.file(), context);
}

Ivra::ReadImageFileInterface* FASTFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                   CorrelationSearchContext*)
{
    // Only an IVRAException becomes a null answer; others, such as std::bad_alloc, reach the
    // caller.
    try {
        return new FASTReadFile(this, file);
    } catch (const Ivra::IVRAException&) {
        return nullptr;
    }
}

bool FASTFormatCodec::propertyName(std::int32_t number, Ivra::StringBuffer& out) const
{
    // Numbers run from 1 to kSampleFormat, with kBandFilename refused as well; out stays unchanged
    // for a refused number.
    if (number < 1 || number > FastPropertyNumber::kSampleFormat || number == FastPropertyNumber::kBandFilename)
        return false;
    Ivra::LoadCodecResourceString(fastPropertyNameId(number), out);
    return true;
}
