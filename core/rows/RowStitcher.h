#pragma once

#include <cstdint>
#include <cstring>

#include "core/models/PixelValue.h"
#include "core/rows/PixelCopier.h"

namespace Ivra {

// Assembles one output row from pieces of source rows or source columns (tiles), left to right,
// right to left, down or up a column, optionally skipping transparent source pixels.
class RowStitcher {
public:
    virtual ~RowStitcher() = default;
    // How source buffers are laid out (stride in bytes) and which row (row kinds) or column
    // (column kinds) of them is read.
    virtual void setSource(std::int32_t stride, std::int32_t line) = 0;
    // The row to fill and the span of it that the following stitch calls cover.
    virtual void setOutput(void* outputRow, std::int32_t start, std::int32_t count) = 0;
    // Takes count pixels from position sourcePosition of the source line and writes them on.
    virtual void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) = 0;
};

// A column stitcher that can fill a second output row, at the same positions, from the
// neighbouring source column (side +1 right, -1 left). setOutput clears the second row.
class ColumnStitcher : public RowStitcher {
public:
    virtual void setSecondOutput(void* secondRow, std::int32_t side) = 0;
};

// Row kinds of 8 to 128 bits: left-right (kReversed false) or right-left, with a transparency rule.
template <int N, bool kReversed, typename Transparency = NoTransparency> class SizedRowStitcher : public RowStitcher {
public:
    SizedRowStitcher() = default;
    explicit SizedRowStitcher(Transparency transparency) : mTransparent(transparency) {}

    void setSource(std::int32_t stride, std::int32_t line) override { mSourceOffset = std::int64_t{stride / N} * line; }
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override
    {
        mOutput = static_cast<unsigned char*>(outputRow);
        mPosition = kReversed ? start + count - 1 : start;
    }
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override
    {
        if (count <= 0)
            return;
        const unsigned char* s = PixelBytes::at<N>(source, mSourceOffset + sourcePosition);
        if constexpr (!kReversed && !Transparency::kSkips) {
            fastCopyBytes(PixelBytes::at<N>(mOutput, mPosition), s, static_cast<std::size_t>(count) * N);
        } else {
            for (std::int32_t i = 0; i < count; ++i, s += N) {
                if (Transparency::kSkips && mTransparent(s))
                    continue;
                std::memcpy(
                    PixelBytes::at<N>(mOutput, kReversed ? std::int64_t{mPosition} - i : std::int64_t{mPosition} + i),
                    s, N);
            }
        }
        mPosition += kReversed ? -count : count;
    }

private:
    Transparency mTransparent{};
    unsigned char* mOutput = nullptr;
    std::int32_t mPosition = 0;
    std::int64_t mSourceOffset = 0; // in pixels
};

// Column kinds of 8 to 128 bits (direction 2 down the output, 3 up), with an optional second
// output fed from the neighbouring column.
template <int N> class SizedColumnRowStitcher : public ColumnStitcher {
public:
    explicit SizedColumnRowStitcher(std::int32_t direction) : mDirection(direction) {}

    void setSource(std::int32_t stride, std::int32_t line) override
    {
        mPixelsPerRow = stride / N;
        mColumn = line;
    }
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override
    {
        mOutput = static_cast<unsigned char*>(outputRow);
        mPosition = mDirection == 3 ? start + count - 1 : start;
        mSecond = nullptr;
        mSide = 0;
    }
    void setSecondOutput(void* secondRow, std::int32_t side) override
    {
        mSecond = static_cast<unsigned char*>(secondRow);
        mSide = side;
    }
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override
    {
        if (count <= 0)
            return;
        const std::int64_t step = mDirection == 3 ? -1 : 1;
        for (std::int32_t i = 0; i < count; ++i) {
            const std::int64_t pixel = (std::int64_t{sourcePosition} + i) * mPixelsPerRow + mColumn;
            const std::int64_t out = mPosition + step * i;
            std::memcpy(PixelBytes::at<N>(mOutput, out), PixelBytes::at<N>(source, pixel), N);
            if (mSecond)
                std::memcpy(PixelBytes::at<N>(mSecond, out), PixelBytes::at<N>(source, pixel + mSide), N);
        }
        mPosition += static_cast<std::int32_t>(step * count);
    }
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    unsigned char* mOutput = nullptr;
    unsigned char* mSecond = nullptr;
    std::int32_t mSide = 0;
    std::int32_t mPosition = 0;
    std::int64_t mPixelsPerRow = 0;
    std::int64_t mColumn = 0;
};

// Transparent column kinds of 8 to 128 bits.
template <int N, typename Transparency> class SizedTransparentColumnRowStitcher : public RowStitcher {
public:
    SizedTransparentColumnRowStitcher(std::int32_t direction, Transparency transparency)
        : mTransparent(transparency), mDirection(direction)
    {
    }

    void setSource(std::int32_t stride, std::int32_t line) override
    {
        mPixelsPerRow = stride / N;
        mColumn = line;
    }
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override
    {
        mOutput = static_cast<unsigned char*>(outputRow);
        mPosition = mDirection == 3 ? start + count - 1 : start;
    }
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override
    {
        if (count <= 0)
            return;
        const std::int64_t step = mDirection == 3 ? -1 : 1;
        for (std::int32_t i = 0; i < count; ++i) {
            const unsigned char* s =
                PixelBytes::at<N>(source, (std::int64_t{sourcePosition} + i) * mPixelsPerRow + mColumn);
            if (!mTransparent(s))
                std::memcpy(PixelBytes::at<N>(mOutput, mPosition + step * i), s, N);
        }
        mPosition += static_cast<std::int32_t>(step * count);
    }
    std::int32_t direction() const { return mDirection; }

private:
    Transparency mTransparent;
    std::int32_t mDirection;
    unsigned char* mOutput = nullptr;
    std::int32_t mPosition = 0;
    std::int64_t mPixelsPerRow = 0;
    std::int64_t mColumn = 0;
};

// Transparent row kinds take a direction (0 increasing, 1 decreasing) at run time.
template <int N, typename Transparency> class SizedTransparentRowRowStitcher : public RowStitcher {
public:
    SizedTransparentRowRowStitcher(std::int32_t direction, Transparency transparency)
        : mForward(transparency), mBackward(transparency), mDirection(direction)
    {
    }
    void setSource(std::int32_t stride, std::int32_t line) override
    {
        mForward.setSource(stride, line);
        mBackward.setSource(stride, line);
    }
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override
    {
        active().setOutput(outputRow, start, count);
    }
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override
    {
        active().stitch(source, sourcePosition, count);
    }
    std::int32_t direction() const { return mDirection; }

private:
    RowStitcher& active() { return mDirection == 1 ? static_cast<RowStitcher&>(mBackward) : mForward; }

    SizedRowStitcher<N, false, Transparency> mForward;
    SizedRowStitcher<N, true, Transparency> mBackward;
    std::int32_t mDirection;
};

#define IVRA_SIZED_STITCHERS(Word, N)                                                                                  \
    using Word##LeftRightRowStitcher = SizedRowStitcher<N, false>;                                                     \
    using Word##RightLeftRowStitcher = SizedRowStitcher<N, true>;                                                      \
    using Word##TransparentRowRowStitcher = SizedTransparentRowRowStitcher<N, KeyTransparency<N>>;                     \
    using Word##ColumnRowStitcher = SizedColumnRowStitcher<N>;                                                         \
    using Word##TransparentColumnRowStitcher = SizedTransparentColumnRowStitcher<N, KeyTransparency<N>>;
IVRA_SIZED_STITCHERS(EightBit, 1)
IVRA_SIZED_STITCHERS(SixteenBit, 2)
IVRA_SIZED_STITCHERS(ThirtyTwoBit, 4)
IVRA_SIZED_STITCHERS(SixtyFourBit, 8)
IVRA_SIZED_STITCHERS(OneTwentyEightBit, 16)
#undef IVRA_SIZED_STITCHERS
using RgbaTransparentRowRowStitcher = SizedTransparentRowRowStitcher<4, AlphaTransparency>;
using RgbaTransparentColumnRowStitcher = SizedTransparentColumnRowStitcher<4, AlphaTransparency>;

// 1-bit kinds. Row kinds read from the source row stride x line bytes into the buffer.
class OneBitLeftRightRowStitcher : public RowStitcher {
public:
    void setSource(std::int32_t stride, std::int32_t line) override;
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override;
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override;

protected:
    unsigned char* mOutput = nullptr;
    std::int32_t mPosition = 0;
    std::int64_t mSourceOffset = 0; // in bytes
};

class OneBitRightLeftRowStitcher : public OneBitLeftRightRowStitcher {
public:
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override;
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override;
};

// 0 bits are transparent: only runs of ones are written.
class OneBitTransparentRowRowStitcher : public OneBitLeftRightRowStitcher {
public:
    explicit OneBitTransparentRowRowStitcher(std::int32_t direction) : mDirection(direction) {}
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override;
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override;
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
};

class OneBitColumnRowStitcher : public RowStitcher {
public:
    explicit OneBitColumnRowStitcher(std::int32_t direction, bool onesOnly = false)
        : mDirection(direction), mOnesOnly(onesOnly)
    {
    }
    void setSource(std::int32_t stride, std::int32_t line) override;
    void setOutput(void* outputRow, std::int32_t start, std::int32_t count) override;
    void stitch(const void* source, std::int32_t sourcePosition, std::int32_t count) override;
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    bool mOnesOnly;
    unsigned char* mOutput = nullptr;
    std::int32_t mPosition = 0;
    std::int64_t mStride = 0;
    std::int64_t mColumnByte = 0;
    unsigned char mMask = 0x80;
};

class OneBitTransparentColumnRowStitcher : public OneBitColumnRowStitcher {
public:
    explicit OneBitTransparentColumnRowStitcher(std::int32_t direction) : OneBitColumnRowStitcher(direction, true) {}
};

// A new stitcher owned by the caller; null for a data type above 5 or a direction above 3.
// Transparent 32-bit stitchers compare with the key only for a raw 32-bit key (pixel type 3);
// otherwise a zero alpha byte marks a transparent pixel.
RowStitcher* createRowStitcher(std::int32_t dataType, std::int32_t direction, bool transparent, const PixelValue* key);

} // namespace Ivra
