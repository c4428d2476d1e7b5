#pragma once

#include <cstdint>
#include <vector>

#include "codecs/common/flic/FlicDecoder.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"

// FLI and FLC animations as 8-bit palette images, one frame per animation frame (frame n is the
// animation after its frames 0 .. n). Read only; stateless.
class FlicReadFile;

class FlicFormatCodec : public Ivra::FileReadingCodec<FlicReadFile> {
public:
    FlicFormatCodec() noexcept;

    // 0 readable, 2 not FLIC, 3 a FLIC header without a usable size.
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;

    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class FlicFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};

class FlicReadFile : public Ivra::ReadFileBase {
public:
    FlicReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> sideFiles);

    // The image of frame `index`, drawn on from the last frame asked for when it lies before.
    // "Corrupt image file" when the file holds no such frame. Reports a library warning when the
    // file is cut or damaged before the frame is complete, or holds fewer frames than it declares.
    const FlicCursor& frameImage(std::int32_t index);
    const FlicHeader& header() const noexcept { return mHeader; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    FlicHeader mHeader;
    bool mReadable = false;
    std::int32_t mFramesHeld = 0; // frame chunks in the file, at most the header's count
    FlicCursor mCursor; // frames opened in order decode each frame once
    std::int32_t mFramesPresent = -1; // known once a walk reached the file's end
};

// Decodes its frame completely when made; "Corrupt image file" when the file holds no such frame.
// The frames are those the file holds: a file without a frame chunk has none and cannot be read.
class FlicReadFileFrame : public Ivra::ReadFrameBase {
public:
    FlicReadFileFrame(FlicReadFile& file, std::int32_t index, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

private:
    std::vector<unsigned char> mPixels;
};

class FlicRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // The pixels are the frame's, which outlives its iterators.
    FlicRowIterator(const std::vector<unsigned char>& pixels, std::int32_t height, std::int32_t width);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    const std::vector<unsigned char>& mPixels;
    std::int32_t mWidth;
};
