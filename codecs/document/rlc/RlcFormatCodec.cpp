/*
 * Registers the RLC codec's traits, recognises RLC streams and opens them for reading.
 * Identification combines two signs, a trailer with the RLC format code and a check of the run
 * data, while the decoding itself is left to RlcReadFile and its frames.
 */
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

// Extension rlc; multi-file: referenced images in further files.
const Ivra::CodecTraits kRlcTraits{.extensions = {12103},
                                   .nameResource = 12100,
                                   .descriptionResource = 12101,
                                   .legalNoticeResource = 12102,
                                   .codecCapabilities = Ivra::CodecTraits::bits({0, 4}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .multiFile = true,
                                   .creates = false};

} // namespace

RlcFormatCodec::RlcFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,RlcFormatCodec,IVRAVANTHEBUILD", kRlcTraits)
{
}

bool RlcFormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    return namesPropertyCode(name, 1, 8, matchesRlcPropertyName);
}

std::int32_t RlcFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    // Four bytes hold no more than the two leading size fields, so there would be no run data to
    // check.
    if (source.size() <= 4)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    // The trailer is looked up first because its presence is passed to the body check and also
    // decides the answer when that check fails: the stream is then still claimed as RLC, but as
    // unreadable.
    const bool trailer = RasterTrailer::find(source, RasterFormatCode::kRlc).has_value();
    if (checkRlcBody(source, trailer, trailer))
        return Ivra::IdentifyAnswer::kReadable;
    return trailer ? Ivra::IdentifyAnswer::kUnreadable : Ivra::IdentifyAnswer::kNotThisFormat;
}

Ivra::ReadImageFileInterface* RlcFormatCodec::openRead(Ivra::SeekableDataStreamInterface* stream)
{
    // A null stream gives no reader. Otherwise the caller receives a newly allocated one.
    return stream ? new RlcReadFile(this, stream) : nullptr;
}
