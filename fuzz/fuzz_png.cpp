// PNG codec over arbitrary bytes: open through the streaming interface, describe, read every
// row, read the properties. Define IVRA_FUZZ_BODY_ONLY to take only the body (unit tests replay
// the seed corpus through it).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "codecs/common/png/PngFormatCodec.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/AllocationCap.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

// A read-only stream over bytes it does not own.
class PngFuzzMemoryStream : public Ivra::SeekableDataStreamInterface {
public:
    PngFuzzMemoryStream(const std::uint8_t* data, std::size_t size) : data_(data), size_(std::int64_t(size)) {}
    void read(int count, void* buffer, int& bytesRead) override
    {
        if (count < 0 || position_ >= size_) {
            bytesRead = count == 0 ? 0 : -1;
            return;
        }
        std::int64_t n = std::min<std::int64_t>(count, size_ - position_);
        std::memcpy(buffer, data_ + position_, std::size_t(n));
        position_ += n;
        bytesRead = int(n);
    }
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { return mode == 1; }
    bool rewind() override
    {
        position_ = 0;
        return true;
    }
    bool close() override { return true; }
    std::int64_t seek(std::int64_t offset, int origin) override
    {
        std::int64_t base = origin == 0 ? 0 : origin == 1 ? size_ : position_;
        std::int64_t target = base + offset;
        if (target >= 0 && target <= size_)
            position_ = target;
        return position_;
    }
    void setFile(Ivra::FileSpecifier, bool) override {}

private:
    const std::uint8_t* data_;
    std::int64_t size_;
    std::int64_t position_ = 0;
};

// Answers 0; every failure must come back as an exception of ours, never a crash or a leak.
inline int pngFuzzOne(const std::uint8_t* data, std::size_t size)
{
    // Decoded images larger than this are not read through (the cap keeps each input fast).
    constexpr std::int64_t kMaxPixels = std::int64_t(1) << 22;
    Ivra::setAllocationCap(std::int64_t(1) << 24);
    PngFormatCodec codec;
    PngFuzzMemoryStream stream(data, size);
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(&stream));
        if (!file)
            return 0;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        if (!frame)
            return 0;
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> properties(frame->propertySet());
        std::int32_t height = 0, width = 0;
        frame->dimensions(height, width);
        if (std::int64_t(height) * std::int64_t(width) > kMaxPixels)
            return 0;
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        Ivra::DataBuffer row(std::max(rows->rowBytes(), 1));
        rows->begin();
        for (std::int32_t y = 0; y < rows->height(); ++y) {
            rows->readRow(row);
            if (y + 1 < rows->height())
                rows->nextRow();
        }
        rows->end();
    } catch (const Ivra::IVRAException&) {
        // Expected for damaged input.
    }
    return 0;
}

#ifndef IVRA_FUZZ_BODY_ONLY
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { return pngFuzzOne(data, size); }
#endif
