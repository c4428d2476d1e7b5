/*
 * Hands out the frames of a file or of a caller's stream, checking the index and opening the
 * stream before the codec's makeFrame builds the frame.
 */
#include "codecs/framework/kit/ReadFileBase.h"

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"

namespace Ivra {

ReadFileBase::ReadFileBase(ImageFormatCodec* codec, const FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> sideFiles, std::int32_t frames)
    : mCodec(codec), mFile(file), mSideFiles(std::move(sideFiles)), mFrames(frames)
{
}

ReadFileBase::ReadFileBase(ImageFormatCodec* codec, SeekableDataStreamInterface* stream, std::int32_t frames)
    : mCodec(codec), mStream(stream), mFrames(frames)
{
}

// Defined here because the header only forward-declares the side-file set, which the unique_ptr
// must see complete to delete.
ReadFileBase::~ReadFileBase() = default;

ReadImageFileFrameInterface* ReadFileBase::openFrame(std::int32_t index)
{
    // Checked first, so that a bad index leaves the stream unopened.
    if (index < 0 || index >= mFrames)
        return nullptr;
    if (mStream && !mStream->open(1))
        return nullptr;
    return makeFrame(index);
}

} // namespace Ivra
