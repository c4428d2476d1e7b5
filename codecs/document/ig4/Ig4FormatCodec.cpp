/*
 * Describes the IG4 format to the codec framework and answers its two format-specific questions:
 * whether a stream is IG4, decided by its trailer, and whether a name belongs to an IG4 property,
 * decided by the name table of the properties code.
 */
#include "codecs/document/ig4/Ig4FormatCodec.h"

#include "codecs/document/ig4/Ig4Properties.h"
#include "codecs/document/ig4/Ig4ReadFile.h"
#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/SideFileSet.h"

namespace {

// Extension ig4.
const Ivra::CodecTraits kIg4Traits{.extensions = {6103},
                                   .nameResource = 6100,
                                   .descriptionResource = 6101,
                                   .legalNoticeResource = 6102,
                                   .codecCapabilities = Ivra::CodecTraits::bits({0}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .creates = false};

} // namespace

Ig4FormatCodec::Ig4FormatCodec() noexcept
    : FileReadingCodec(",6,0,1,0,108,0,007,Ig4FormatCodec,IVRAVANTHEBUILD", kIg4Traits)
{
}

bool Ig4FormatCodec::isGenericPropertyName(const Ivra::StringBuffer* name)
{
    // 1 and 7 are the first and last codes matchesIg4PropertyName has names for; a property with a
    // new code needs this bound and that table extended together.
    return namesPropertyCode(name, 1, 7, matchesIg4PropertyName);
}

std::int32_t Ig4FormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // Finding the trailer is the whole test, so a readable answer says nothing about the image
    // size or the strips.
    Ivra::StreamByteSource source(stream);
    return RasterTrailer::find(source, RasterFormatCode::kIg4) ? Ivra::IdentifyAnswer::kReadable
                                                               : Ivra::IdentifyAnswer::kNotThisFormat;
}
