/*
 * Decides whether a file is a NITF file the codec can take, and gives the names of its properties.
 * Each question about a file is settled by building a temporary NITFDataSet and asking it whether
 * it has an image segment or is usable. Probing goes from cheap to costly: first the path, then
 * the leading bytes, then the full parse in identify.
 */
#include "codecs/geoimagery/nitf/NITFFormatCodec.h"

#include <cctype>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFProperties.h"
#include "codecs/geoimagery/nitf/NITFReadFile.h"
#include "platform/ecwj2/NCSFile.h"

namespace {

// Extension ntf.
const Ivra::CodecTraits kNitfTraits{
    .extensions = {24103},
    .nameResource = 24100,
    .descriptionResource = 24101,
    .legalNoticeResource = 24102,
    .internalResources = true,
    .codecCapabilities = Ivra::CodecTraits::bits({0, 1, 2, 3, 4}),
    .propertyKinds = Ivra::CodecTraits::bits(
        {Ivra::kPropertyKindCorrelation, Ivra::kPropertyKindSampleFormat, Ivra::kPropertyKindVoidData}),
    .creates = false};

bool beginsLikeNITF(const unsigned char* p, std::size_t n)
{
    // The first six bytes are compared without regard to case, so "NITF02.00" and "nitf02.10" both
    // pass; the digits after the point are not looked at.
    static const char kMagic[] = "NITF02";
    if (n < 6)
        return false;
    for (int i = 0; i < 6; ++i)
        if (std::toupper(p[i]) != kMagic[i])
            return false;
    return true;
}

} // namespace

NITFFormatCodec::NITFFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,NITFFormatCodec,IVRAVNTHEBUILD", kNitfTraits)
{
}

bool NITFFormatCodec::canCreate(const Ivra::FileSpecifier& file)
{
    if (!isProbeablePath(file))
        return false;
    const NITFDataSet data(file);
    return data.hasImageSegment();
}

bool NITFFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name) { return isNITFPropertyName(name); }

std::int32_t NITFFormatCodec::identify(const Ivra::FileSpecifier& file, CorrelationSearchContext*)
{
    if (!isProbeablePath(file))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // An exception while the data set is built becomes the answer kNotThisFormat instead of
    // leaving the method.
    try {
        const NITFDataSet data(file);
        return data.isUsable() ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
    } catch (const std::exception&) {
        return Ivra::IdentifyAnswer::kNotThisFormat;
    }
}

std::int32_t NITFFormatCodec::identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context)
{
    if (!isProbeablePath(probe.file()) || !probe.opened())
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // The whole file is parsed only for files that begin like one.
    if (probe.readable() && !beginsLikeNITF(probe.head(), probe.headSize()))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // When the probe is not readable the signature test is skipped, and the full parse decides
    // alone.
    return identify(probe.file(), context);
}

std::int32_t NITFFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    const NITFDataSet data(stream);
    return data.isUsable() ? Ivra::IdentifyAnswer::kReadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

bool NITFFormatCodec::propertyName(std::int32_t id, Ivra::StringBuffer& out) const
{
    // A resource of 0 marks an id without a name; out is then left untouched.
    const unsigned resource = nitfPropertyNameId(id);
    if (resource == 0 || id == 5)
        return false;
    return loadResource(resource, out);
}
