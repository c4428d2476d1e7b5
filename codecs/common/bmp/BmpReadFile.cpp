#include "codecs/common/bmp/BmpReadFile.h"

#include "codecs/common/bmp/BmpReadFileFrame.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/streams/DataStreamInterface.h"

BmpReadFile::BmpReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                         std::unique_ptr<CorrelationPropertySetIterator> correlations)
    : mCodec(codec), mFile(file), mCorrelations(std::move(correlations))
{
}

BmpReadFile::BmpReadFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream)
    : mCodec(codec), mStream(stream)
{
}

BmpReadFile::~BmpReadFile() = default;

Ivra::ReadImageFileFrameInterface* BmpReadFile::openFrame(std::int32_t index)
{
    if (index != 0)
        return nullptr;
    if (!mStream)
        return new BmpReadFileFrame(mFile, mCorrelations.get());
    if (!mStream->open(1))
        return nullptr;
    return new BmpReadFileFrame(mStream);
}
