#pragma once

#include <cstdint>
#include <cstring>

#include "core/models/PixelValue.h"
#include "core/rows/PixelCopierRoutines.h"

namespace Ivra {

// Copies or fills a run of pixels of one size. Positions and counts are in pixels (bits for
// 1-bit data) from the buffers' first byte; counts of 0 or below do nothing.
class PixelCopier {
public:
    virtual ~PixelCopier() = default;
    virtual void copy(void* destination, std::int32_t destinationPosition, const void* source,
                      std::int32_t sourcePosition, std::int32_t count) = 0;
    virtual void fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count) = 0;
};

// Writes a run of row pixels down one column of a pixel buffer.
class PixelColumnCopier {
public:
    virtual ~PixelColumnCopier() = default;
    // The buffer's row pitch in pixels and the column written.
    virtual void setColumn(std::int32_t pixelsPerRow, std::int32_t column) = 0;
    // Rows startRow .. startRow + count - 1 get source pixels sourcePosition + i (direction 2)
    // or sourcePosition + count - 1 - i (direction 3).
    virtual void copy(void* destination, std::int32_t startRow, const void* source, std::int32_t sourcePosition,
                      std::int32_t count) = 0;
};

// Walks the runs of equal bits of a 1-bit row.
class BitonalScanner {
public:
    virtual ~BitonalScanner() = default;
    // Starts at the row's first bit; answers 0.
    virtual std::int32_t setRow(const void* row) = 0;
    // The pixels from position to the end of its run, with the run's bit in value; 0 for a
    // position before the current run (positions are asked in increasing order) or past the row.
    virtual std::int32_t runAt(std::int32_t position, std::int32_t& value) = 0;
};

namespace PixelBytes {

// Unaligned load and store of an N-byte pixel.
template <int N> struct Pixel {
    unsigned char bytes[N];
};

template <int N> inline const unsigned char* at(const void* base, std::int64_t index)
{
    return static_cast<const unsigned char*>(base) + index * N;
}
template <int N> inline unsigned char* at(void* base, std::int64_t index)
{
    return static_cast<unsigned char*>(base) + index * N;
}

} // namespace PixelBytes

// Transparency rules: which source pixels are skipped.
struct NoTransparency {
    static constexpr bool kSkips = false;
    bool operator()(const unsigned char*) const { return false; }
};

template <int N> struct KeyTransparency {
    static constexpr bool kSkips = true;
    explicit KeyTransparency(const PixelValue* key)
    {
        if (key)
            std::memcpy(bytes, key->value, N);
    }
    bool operator()(const unsigned char* pixel) const { return std::memcmp(pixel, bytes, N) == 0; }
    unsigned char bytes[N] = {};
};

// 32-bit RGBA data: a zero alpha byte (byte 3) marks a transparent pixel.
struct AlphaTransparency {
    static constexpr bool kSkips = true;
    bool operator()(const unsigned char* pixel) const { return pixel[3] == 0; }
};

// Fills count pixels of N bytes with the value's first N storage bytes.
template <int N> void fillSized(void* destination, std::int32_t position, const PixelValue& value, std::int32_t count);

class OneBitPixelCopier : public PixelCopier {
public:
    void copy(void* destination, std::int32_t destinationPosition, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override;
    void fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count) override;
};

// 0 bits are transparent: source bits are ORed into the destination.
class OneBitTransparentPixelCopier : public OneBitPixelCopier {
public:
    void copy(void* destination, std::int32_t destinationPosition, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override;
};

template <int N, typename Transparency = NoTransparency> class SizedPixelCopier : public PixelCopier {
public:
    SizedPixelCopier() = default;
    explicit SizedPixelCopier(Transparency transparency) : mTransparent(transparency) {}

    void copy(void* destination, std::int32_t destinationPosition, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override
    {
        if (count <= 0)
            return;
        unsigned char* d = PixelBytes::at<N>(destination, destinationPosition);
        const unsigned char* s = PixelBytes::at<N>(source, sourcePosition);
        if constexpr (!Transparency::kSkips) {
            fastCopyBytes(d, s, static_cast<std::size_t>(count) * N);
        } else {
            for (std::int32_t i = 0; i < count; ++i, d += N, s += N)
                if (!mTransparent(s))
                    std::memcpy(d, s, N);
        }
    }
    void fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count) override
    {
        fillSized<N>(destination, destinationPosition, value, count);
    }

private:
    Transparency mTransparent{};
};

using EightBitPixelCopier = SizedPixelCopier<1>;
using SixteenBitPixelCopier = SizedPixelCopier<2>;
using ThirtyTwoBitPixelCopier = SizedPixelCopier<4>;
using SixtyFourBitPixelCopier = SizedPixelCopier<8>;
using OneTwentyEightBitPixelCopier = SizedPixelCopier<16>;
using EightBitTransparentPixelCopier = SizedPixelCopier<1, KeyTransparency<1>>;
using SixteenBitTransparentPixelCopier = SizedPixelCopier<2, KeyTransparency<2>>;
using ThirtyTwoBitTransparentPixelCopier = SizedPixelCopier<4, KeyTransparency<4>>;
using SixtyFourBitTransparentPixelCopier = SizedPixelCopier<8, KeyTransparency<8>>;
using OneTwentyEightBitTransparentPixelCopier = SizedPixelCopier<16, KeyTransparency<16>>;
using RgbaTransparentPixelCopier = SizedPixelCopier<4, AlphaTransparency>;

// Blends 32-bit RGBA source pixels into the destination with an opacity (bytes 0 to 2;
// the destination's alpha is kept).
class RgbaBlender : public PixelCopier {
public:
    explicit RgbaBlender(std::int32_t opacity) : mTables(opacity) {}
    void copy(void* destination, std::int32_t destinationPosition, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override;
    // Blends the value's word 0 into count destination pixels.
    void fill(void* destination, std::int32_t destinationPosition, PixelValue value, std::int32_t count) override;

    const BlendTables& tables() const { return mTables; }

protected:
    BlendTables mTables;
};

// Blends only source pixels whose alpha byte is not 0.
class RgbaTransparentBlender : public RgbaBlender {
public:
    using RgbaBlender::RgbaBlender;
    void copy(void* destination, std::int32_t destinationPosition, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override;
};

template <int N> class SizedColumnPixelCopier : public PixelColumnCopier {
public:
    explicit SizedColumnPixelCopier(std::int32_t direction) : mDirection(direction) {}
    void setColumn(std::int32_t pixelsPerRow, std::int32_t column) override
    {
        mPixelsPerRow = pixelsPerRow;
        mColumn = column;
    }
    void copy(void* destination, std::int32_t startRow, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override
    {
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int64_t from =
                mDirection == 3 ? std::int64_t{sourcePosition} + count - 1 - i : std::int64_t{sourcePosition} + i;
            std::memcpy(PixelBytes::at<N>(destination, (std::int64_t{startRow} + i) * mPixelsPerRow + mColumn),
                        PixelBytes::at<N>(source, from), N);
        }
    }
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    std::int32_t mPixelsPerRow = 0;
    std::int32_t mColumn = 0;
};

using EightBitColumnPixelCopier = SizedColumnPixelCopier<1>;
using SixteenBitColumnPixelCopier = SizedColumnPixelCopier<2>;
using ThirtyTwoBitColumnPixelCopier = SizedColumnPixelCopier<4>;
using SixtyFourBitColumnPixelCopier = SizedColumnPixelCopier<8>;
using OneTwentyEightBitColumnPixelCopier = SizedColumnPixelCopier<16>;

class OneBitColumnPixelCopier : public PixelColumnCopier {
public:
    explicit OneBitColumnPixelCopier(std::int32_t direction) : mDirection(direction) {}
    void setColumn(std::int32_t pixelsPerRow, std::int32_t column) override;
    void copy(void* destination, std::int32_t startRow, const void* source, std::int32_t sourcePosition,
              std::int32_t count) override;
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    std::int64_t mRowBytes = 0;
    std::int64_t mColumnByte = 0;
    unsigned char mMask = 0x80;
};

class OneBitScanner : public BitonalScanner {
public:
    explicit OneBitScanner(std::int32_t width) : mWidth(width) {}
    std::int32_t setRow(const void* row) override;
    std::int32_t runAt(std::int32_t position, std::int32_t& value) override;

private:
    std::int32_t mWidth;
    const unsigned char* mPointer = nullptr;
    std::int32_t mBit = 0;
    std::int32_t mRunStart = 0;
    std::int32_t mRunEnd = 0;
    std::int32_t mRemaining = 0;
    std::int32_t mValue = 0;
};

// The key that a transparent 8-bit copier or stitcher compares with: the first storage byte
// when the key's pixel type is 1, 7 or 8, else 0.
PixelValue eightBitKeyOf(const PixelValue* key);
// 32-bit data uses an explicit key only when the key is a raw 32-bit element (pixel type 3);
// any other key means RGBA data, where a zero alpha byte marks a transparent pixel.
bool thirtyTwoBitUsesKey(const PixelValue* key);

// Factories: new objects owned by the caller; null for an unknown data type or direction.
PixelCopier* createPixelCopier(std::int32_t dataType, bool transparent, const PixelValue* key);
PixelCopier* createBlender(std::int32_t opacity, bool transparent, const PixelValue* key);
PixelColumnCopier* createPixelColumnCopier(std::int32_t dataType, std::int32_t direction);
BitonalScanner* createBitonalScanner(std::int32_t width);

} // namespace Ivra
