#include "codecs/document/rlc/RlcFormatCodec.h"

#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/document/rlc/RlcProperties.h"
#include "codecs/document/rlc/RlcReadFile.h"
#include "codecs/document/rlc/RlcRunData.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace {

Ivra::CodecTraits rlcTraits()
{
    Ivra::CodecTraits t;
    t.extensions[0] = 12103; // rlc
    t.extensionCount = 1;
    t.nameResource = 12100;
    t.descriptionResource = 12101;
    t.legalNoticeResource = 12102;
    t.codecCapabilities = Ivra::CodecTraits::bits({0, 4});
    t.propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation});
    t.multiFile = true; // referenced images in further files
    t.creates = false;
    return t;
}

} // namespace

RlcFormatCodec::RlcFormatCodec() noexcept : CodecBase(",6,0,1,0,108,0,007,RlcFormatCodec,IVRAVANTHEBUILD", rlcTraits())
{
}

bool RlcFormatCodec::supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name)
{
    if (kind != Ivra::kPropertyKindGeneric)
        return CodecBase::supportsProperty(kind, name);
    if (!name)
        return false;
    for (std::int32_t code = 1; code <= 8; ++code)
        if (matchesRlcPropertyName(code, *name))
            return true;
    return false;
}

std::int32_t RlcFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    if (source.size() <= 4)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    const bool trailer = RasterTrailer::find(source, RasterFormatCode::kRlc).has_value();
    if (checkRlcBody(source, trailer, trailer))
        return Ivra::IdentifyAnswer::kReadable;
    return trailer ? Ivra::IdentifyAnswer::kUnreadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

Ivra::ReadImageFileInterface* RlcFormatCodec::openReadWithContext(const Ivra::FileSpecifier& file,
                                                                  CorrelationSearchContext* context)
{
    return new RlcReadFile(this, file, Ivra::SideFileSet::forReading(this, file, context), context);
}

Ivra::ReadImageFileInterface* RlcFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    return stream ? new RlcReadFile(this, stream) : nullptr;
}
