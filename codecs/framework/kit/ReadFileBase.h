#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"

class CorrelationPropertySetIterator;

namespace Ivra {

class SeekableDataStreamInterface;

// The bookkeeping of a read file: its codec, its specifier (a copy of the caller's, or the
// empty kind-1 specifier over a stream), the side-file set it owns (frames borrow it and are
// destroyed first), the caller's stream (borrowed, or null) and the frame count. openFrame
// answers null outside 0 .. frameCount() - 1, and over a stream opens the stream for reading
// first (null when it does not open); then makeFrame builds the frame.
class ReadFileBase : public ReadImageFileInterface {
public:
    ReadFileBase(ImageFormatCodec* codec, const FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> sideFiles, std::int32_t frames = 1);
    // Over a caller's stream, which must outlive the read file and its frames. openStream false:
    // the codec reads the stream from where it stands, and openFrame does not open it.
    ReadFileBase(ImageFormatCodec* codec, SeekableDataStreamInterface* stream, std::int32_t frames = 1,
                 bool openStream = true);
    ~ReadFileBase() override;

    ImageFormatCodec* formatCodec() override { return mCodec; }
    const FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    std::int32_t frameCount() override { return mFrames; }
    ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

    bool onStream() const noexcept { return mStream != nullptr; }
    SeekableDataStreamInterface* stream() const noexcept { return mStream; }
    // Borrowed by frames; null when the file has no side files (and always over a stream).
    CorrelationPropertySetIterator* sideFiles() const noexcept { return mSideFiles.get(); }

protected:
    // A new frame for an index already checked; may throw the codec's errors.
    virtual ReadImageFileFrameInterface* makeFrame(std::int32_t index) = 0;
    void setFrameCount(std::int32_t frames) noexcept { mFrames = frames; }

private:
    ImageFormatCodec* mCodec; // borrowed: codecs outlive their files
    FileSpecifier mFile;
    std::unique_ptr<CorrelationPropertySetIterator> mSideFiles;
    SeekableDataStreamInterface* mStream = nullptr; // borrowed
    std::int32_t mFrames;
    bool mOpenStream = true;
};

} // namespace Ivra
