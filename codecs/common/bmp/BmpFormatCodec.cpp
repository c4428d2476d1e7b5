/*
 * Describes the BMP format to the codec framework and answers its two questions, whether a stream
 * is a BMP and whether an image can be written as one. The class holds no logic of its own: a
 * constant traits table goes to the base class, and the answers come from the BMP reader and
 * writer.
 */
#include "codecs/common/bmp/BmpFormatCodec.h"

#include "codecs/common/bmp/BmpReadFile.h"
#include "codecs/common/bmp/BmpWriteFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

// Designated initialisers have to keep the order in which CodecTraits declares its members.
const Ivra::CodecTraits kBmpTraits{
    .extensions = {101, 102, 103},
    .nameResource = 104,
    .descriptionResource = 105,
    .capabilities = 17,
    .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
    .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindDensity, Ivra::kPropertyKindCorrelation}),
    .formatTag = "BMP"};

} // namespace

BmpFormatCodec::BmpFormatCodec() noexcept
    : StreamingCodec(",6,0,1,0,108,0,007,BmpFormatCodec,IVRAVANTHEBUILD", kBmpTraits)
{
}

std::int32_t BmpFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    // Needed only for the call; the parsed layout is dropped and the status returned unchanged.
    BmpLayout layout;
    return readBmpLayout(stream, layout); // the statuses are the answers
}

// Asks the frame writer's own rule.
bool BmpFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    return BmpWriteFileFrame::isWritableModel(std::int32_t(model.modelKind()), std::int32_t(model.dataType()),
                                              std::int32_t(model.bitsPerPixel()), width, height);
}
