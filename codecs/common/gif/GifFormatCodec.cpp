/*
 * Recognises a GIF by its six signature bytes and opens seekable streams as a GifReadFile.
 * Identification looks no further than the signature, so a damaged file can still be answered as
 * readable; its blocks are first walked when GifReadFileFrame is constructed, and the failure
 * appears there.
 */
#include "codecs/common/gif/GifFormatCodec.h"

#include "codecs/common/gif/GifLayout.h"
#include "codecs/common/gif/GifReadFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"

namespace {

const Ivra::CodecTraits kGifTraits{.extensions = {5103},
                                   .nameResource = 5100,
                                   .descriptionResource = 5101,
                                   .legalNoticeResource = 5102,
                                   .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .creates = false};

} // namespace

GifFormatCodec::GifFormatCodec() noexcept
    : FileReadingCodec(",6,0,1,1,108,0,007,GifFormatCodec,IVRAVANTHEBUILD", kGifTraits)
{
}

namespace {

std::int32_t identifyGifStream(Ivra::SeekableDataStreamInterface& stream)
{
    // got must reach 6, so a stream shorter than the signature is answered kNotThisFormat and the
    // unset rest of head is not compared.
    unsigned char head[6];
    int got = 0;
    // There is no seek before this read, so the stream must already stand at its first byte.
    stream.read(6, head, got);
    return got == 6 && identifyGif(head, 6) == Ivra::IdentifyAnswer::kReadable ? Ivra::IdentifyAnswer::kReadable
                                                                               : Ivra::IdentifyAnswer::kNotThisFormat;
}

} // namespace

std::int32_t GifFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    return identifyGifStream(stream);
}

Ivra::ReadImageFileInterface* GifFormatCodec::openRead(Ivra::DataStreamInterface* stream)
{
    // The cast is the test for seeking. It also gives null for a null stream, which therefore ends
    // in the same exception.
    auto* seekable = dynamic_cast<Ivra::SeekableDataStreamInterface*>(stream);
    if (!seekable)
        throw Ivra::IVRAException("Bad File name. Cannot open file.");
    return new GifReadFile(this, seekable);
}
