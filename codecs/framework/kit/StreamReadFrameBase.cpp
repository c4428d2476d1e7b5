#include "codecs/framework/kit/StreamReadFrameBase.h"

#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/FormatStreamIo.h"

namespace Ivra {

StreamReadFrameBase::StreamReadFrameBase(const FileSpecifier& file, CorrelationPropertySetIterator* sideFiles,
                                         std::int32_t index)
    : ReadFrameBase(sideFiles, index), mOwnedStream(std::make_unique<FormatStreamIo>(file)),
      mSource(std::make_unique<StreamByteSource>(*mOwnedStream))
{
}

StreamReadFrameBase::StreamReadFrameBase(SeekableDataStreamInterface* stream, std::int32_t index)
    : ReadFrameBase(nullptr, index)
{
    if (!stream)
        CodecErrors::nullParameter();
    mSource = std::make_unique<StreamByteSource>(*stream);
}

StreamReadFrameBase::~StreamReadFrameBase() = default;

} // namespace Ivra
