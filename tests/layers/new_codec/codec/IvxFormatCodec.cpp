/*
 * Hands a fixed set of traits to the shared file-reading base once, at construction, and
 * recognises a stream by its first four bytes alone. Width, height and samples are not looked at
 * until a frame is built.
 */
#include "codecs/common/ivx/IvxFormatCodec.h"

#include <cstring>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/streams/FormatStreamIo.h"

namespace {

const Ivra::CodecTraits kIvxTraits{.extensions = {9003},
                                   .nameResource = 9000,
                                   .descriptionResource = 9001,
                                   .legalNoticeResource = 9002,
                                   .creates = false};

} // namespace

IvxFormatCodec::IvxFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,1,108,0,007,IvxFormatCodec,IVRAVANTHEBUILD", kIvxTraits)
{
}

std::int32_t IvxFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    unsigned char head[4];
    int got = 0;
    stream.read(4, head, got);
    // On a stream shorter than four bytes got stays below 4 and memcmp is skipped, so unset bytes
    // of head are not compared.
    return got == 4 && std::memcmp(head, "IVX1", 4) == 0 ? Ivra::IdentifyAnswer::kReadable
                                                         : Ivra::IdentifyAnswer::kNotThisFormat;
}
