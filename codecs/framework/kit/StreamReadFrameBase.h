#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "core/contracts/FileSpecifier.h"

namespace Ivra {

// Where a stream frame reads: a file (with the read file's side files, borrowed, may be null),
// or a caller's stream (open for reading, borrowed, without side files). A frame takes one
// origin, so that it has one constructor for both.
struct StreamOrigin {
    StreamOrigin(SeekableDataStreamInterface* caller) noexcept : stream(caller) {}
    StreamOrigin(const FileSpecifier& path, CorrelationPropertySetIterator* correlations) noexcept
        : file(&path), sideFiles(correlations)
    {
    }

    const FileSpecifier* file = nullptr; // null: the caller's stream
    CorrelationPropertySetIterator* sideFiles = nullptr;
    SeekableDataStreamInterface* stream = nullptr;
};

// A read frame that reads one stream: over a file it opens and owns its stream, over a caller's
// stream it borrows it (a null stream throws the null-parameter error). The stream is stream()
// and source() from here on, made before the codec's constructor parses it.
class StreamReadFrameBase : public ReadFrameBase {
public:
    StreamReadFrameBase(const StreamOrigin& origin, std::int32_t index);
    ~StreamReadFrameBase() override;

protected:
    ByteSource& source() const noexcept { return *mSource; }
    SeekableDataStreamInterface* stream() const noexcept { return mStream; }

private:
    std::unique_ptr<SeekableDataStreamInterface> mOwnedStream;
    SeekableDataStreamInterface* mStream = nullptr; // the owned or the caller's
    std::unique_ptr<StreamByteSource> mSource; // over mStream
};

// The read file of such frames: each openFrame makes a Frame over the caller's stream or over the
// file (Frame(StreamOrigin)); admit may refuse it (null) or throw before it is handed out.
template <class Frame> class StreamReadFile : public ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    ReadImageFileFrameInterface* makeFrame(std::int32_t) override
    {
        return admit(onStream() ? std::make_unique<Frame>(StreamOrigin(stream()))
                                : std::make_unique<Frame>(StreamOrigin(fileSpecifier(), sideFiles())));
    }
    virtual ReadImageFileFrameInterface* admit(std::unique_ptr<Frame> frame) { return frame.release(); }
};

} // namespace Ivra
