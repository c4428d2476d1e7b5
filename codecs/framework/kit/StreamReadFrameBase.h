#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "core/contracts/FileSpecifier.h"

namespace Ivra {

// A read frame that reads one stream: over a file it opens and owns its stream, over a caller's
// stream it borrows it (open for reading; a null stream throws the null-parameter error). The
// stream is source() from here on, made before the codec's constructor parses it.
class StreamReadFrameBase : public ReadFrameBase {
public:
    // sideFiles: the read file's, borrowed (may be null).
    StreamReadFrameBase(const FileSpecifier& file, CorrelationPropertySetIterator* sideFiles, std::int32_t index);
    // Without side files; the stream must outlive the frame.
    StreamReadFrameBase(SeekableDataStreamInterface* stream, std::int32_t index);
    ~StreamReadFrameBase() override;

protected:
    ByteSource& source() const noexcept { return *mSource; }

private:
    std::unique_ptr<SeekableDataStreamInterface> mOwnedStream;
    std::unique_ptr<StreamByteSource> mSource; // over the owned or the caller's stream
};

// The read file of such frames: each openFrame makes a Frame over the caller's stream or over the
// file (newStreamFrame); admit may refuse it (null) or throw before it is handed out.
template <class Frame>
class StreamReadFile : public ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    ReadImageFileFrameInterface* makeFrame(std::int32_t) override { return admit(newStreamFrame<Frame>()); }
    virtual ReadImageFileFrameInterface* admit(std::unique_ptr<Frame> frame) { return frame.release(); }
};

} // namespace Ivra
