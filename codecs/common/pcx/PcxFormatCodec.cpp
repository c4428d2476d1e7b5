/*
 * Ties the PCX reader and writer into the codec framework and answers whether a stream can be read
 * or an image written. Both answers are delegated: reading to the header parser readPcxLayout,
 * writing to the rules of the write frame, so the codec keeps no format rules of its own.
 */
#include "codecs/common/pcx/PcxFormatCodec.h"

#include "codecs/common/pcx/PcxReadFile.h"
#include "codecs/common/pcx/PcxWriteFile.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

const Ivra::CodecTraits kPcxTraits{.extensions = {8100},
                                   .nameResource = 8101,
                                   .descriptionResource = 8102,
                                   .capabilities = 17,
                                   .codecCapabilities = Ivra::CodecTraits::bits({0, Ivra::kCodecCapabilityStreams}),
                                   .propertyKinds = Ivra::CodecTraits::bits({Ivra::kPropertyKindCorrelation}),
                                   .formatTag = "PCX"};

} // namespace

PcxFormatCodec::PcxFormatCodec() noexcept
    : StreamingCodec(",6,0,1,0,108,0,007,PcxFormatCodec,IVRAVANTHEBUILD", kPcxTraits)
{
}

namespace {

std::int32_t identifyPcxStream(Ivra::SeekableDataStreamInterface& stream)
{
    Ivra::StreamByteSource source(stream);
    // The parsed layout is thrown away here; only the status matters. That status goes out
    // unchanged as a number, so the values of PcxLayout::Status must keep matching the answers
    // promised for identifyStream.
    PcxLayout layout;
    return readPcxLayout(source, layout); // the statuses are the answers
}

} // namespace

std::int32_t PcxFormatCodec::identifyStream(Ivra::SeekableDataStreamInterface& stream)
{
    return identifyPcxStream(stream);
}

bool PcxFormatCodec::isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height)
{
    // The model's enum values are passed as plain integers because the frame's check works on
    // numbers.
    return PcxWriteFileFrame::isWritableModel(std::int32_t(model.modelKind()), std::int32_t(model.dataType()),
                                              std::int32_t(model.bitsPerPixel()), width, height);
}
