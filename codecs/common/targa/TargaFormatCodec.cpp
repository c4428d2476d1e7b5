/*
 * Answers whether a stream is a Targa this codec reads and whether an image of a given model and
 * size can be written. Identification runs the same layout check that a frame runs when it is
 * made, so the probe and the reader agree on what is readable. Opening and writing are left to the
 * StreamingCodec base, which is given the read and write file types.
 */
#include "codecs/common/targa/TargaFormatCodec.h"

#include "codecs/common/targa/TargaReadFile.h"
#include "codecs/common/targa/TargaWriteFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

const Ivra::CodecTraits kTargaTraits{.extensions = {13103},
                                     .nameResource = 13100,
                                     .descriptionResource = 13101,
                                     .legalNoticeResource = 13102,
                                     .capabilities = 17,
                                     .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
                                     .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                     .lateProbe = true,
                                     .formatTag = "Targa"};

} // namespace

TargaFormatCodec::TargaFormatCodec() noexcept
    : StreamingCodec(",6,0,1,0,108,0,007,TargaFormatCodec,IVRAVANTHEBUILD", kTargaTraits)
{
}

namespace {

std::int32_t identifyTargaStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    TargaLayout layout;
    // A stream under 18 bytes returns kCorrupt before its footer is parsed, so it ends as
    // kNotTarga; a file with the signature whose raw pixels run short stays kCorrupt.
    const TargaLayout::Status status = readTargaLayout(source, layout);
    // The statuses are the answers; without the signature nothing says a short file is a Targa,
    // so it is not claimed.
    return status == TargaLayout::kCorrupt && !layout.footer.present ? TargaLayout::kNotTarga : status;
}

} // namespace

std::int32_t TargaFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    return identifyTargaStream(stream);
}

bool TargaFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    const std::int32_t kind = std::int32_t(model.modelKind());
    const std::int32_t bits = std::int32_t(model.bitsPerPixel());
    // The header stores width and height in 16 bits, and the limit stays one below their largest
    // value, 65535. Zero is refused because the layout check never accepts an empty image as
    // readable.
    return (kind == Ivra::ModelKind::kRgb || kind == Ivra::ModelKind::kPalette || kind == Ivra::ModelKind::kGray) &&
           (bits == 8 || bits == 24 || bits == 32) && width >= 1 && width <= 65534 && height >= 1 && height <= 65534;
}
