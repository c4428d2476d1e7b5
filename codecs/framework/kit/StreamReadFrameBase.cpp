/*
 * Settles which stream a read frame works on, borrowed or opened here, and puts a byte source over
 * it.
 */
#include "codecs/framework/kit/StreamReadFrameBase.h"

#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/FormatStreamIo.h"

namespace Ivra {

StreamReadFrameBase::StreamReadFrameBase(const StreamOrigin& origin, std::int32_t index)
    : ReadFrameBase(origin.file ? origin.sideFiles : nullptr, index)
{
    if (origin.file) {
        mOwnedStream = std::make_unique<FormatStreamIo>(*origin.file);
        mStream = mOwnedStream.get();
    } else {
        mStream = origin.stream;
        if (!mStream)
            CodecErrors::nullParameter();
    }
    mSource = std::make_unique<StreamByteSource>(*mStream);
}

// Members are destroyed in reverse order, so the byte source goes before the owned stream it
// reads.
StreamReadFrameBase::~StreamReadFrameBase() = default;

} // namespace Ivra
