#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/models/PixelValue.h"
#include "core/rows/PixelCopier.h"

namespace Ivra {

// Writes pieces of one input row into the tiles the row covers, straight or mirrored, along
// tile rows or down tile columns, optionally skipping transparent pixels or blending.
// Mirrored kinds mirror across the whole input row, so that pieces split in walking order
// yield the mirrored row.
class RowSplitter {
public:
    virtual ~RowSplitter() = default;
    // The input row and its width in pixels.
    virtual void setSource(const void* sourceRow, std::int32_t width) = 0;
    // Column kinds: the tile's row pitch in pixels and the tile column written; row kinds ignore it.
    virtual void setColumn(std::int32_t tileWidth, std::int32_t column) = 0;
    // Writes count pixels, from sourcePosition in walking order, into the tile: row kinds take
    // the tile row and the first pixel in it, column kinds the tile and its first row.
    virtual void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) = 0;
};

// A column splitter that writes a second input row, at the same indices, into the neighbouring
// tile column (side >= 1: column + 1, otherwise column - 1). setSource clears it.
class ColumnSplitter : public RowSplitter {
public:
    virtual void setSecondSource(const void* secondRow, std::int32_t side) = 0;
};

// How a pixel is written into the tile: copied, copied unless transparent, or blended.
template <int N, typename Transparency = NoTransparency> struct CopyWrite {
    CopyWrite() = default;
    explicit CopyWrite(Transparency t) : transparent(t) {}
    void operator()(unsigned char* tile, const unsigned char* source) const
    {
        if (!(Transparency::kSkips && transparent(source)))
            std::memcpy(tile, source, N);
    }
    Transparency transparent{};
};

template <bool kSkipZeroAlpha> struct BlendWrite {
    explicit BlendWrite(std::int32_t opacity) : tables(opacity) {}
    void operator()(unsigned char* tile, const unsigned char* source) const
    {
        if (!(kSkipZeroAlpha && source[3] == 0))
            tables.blend(tile, source);
    }
    BlendTables tables;
};

// Row kinds of 8 to 128 bits. Direction 0 is straight, any other value mirrored.
template <int N, typename Write = CopyWrite<N>> class SizedRowSplitter : public RowSplitter {
public:
    explicit SizedRowSplitter(std::int32_t direction, Write write = Write()) : mWrite(write), mDirection(direction) {}

    void setSource(const void* sourceRow, std::int32_t width) override
    {
        mSource = static_cast<const unsigned char*>(sourceRow);
        mWidth = width;
    }
    void setColumn(std::int32_t, std::int32_t) override {}
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override
    {
        if (count <= 0)
            return;
        unsigned char* d = PixelBytes::at<N>(tile, position);
        if (mDirection == 0) {
            const unsigned char* s = PixelBytes::at<N>(mSource, sourcePosition);
            if constexpr (std::is_same_v<Write, CopyWrite<N>>) {
                fastCopyBytes(d, s, static_cast<std::size_t>(count) * N);
            } else {
                for (std::int32_t j = 0; j < count; ++j, d += N, s += N)
                    mWrite(d, s);
            }
            return;
        }
        const std::int64_t last = std::int64_t{mWidth} - 1 - sourcePosition;
        for (std::int32_t j = 0; j < count; ++j, d += N)
            mWrite(d, PixelBytes::at<N>(mSource, last - j));
    }
    std::int32_t direction() const { return mDirection; }

protected:
    Write mWrite;
    std::int32_t mDirection;
    const unsigned char* mSource = nullptr;
    std::int32_t mWidth = 0;
};

// Column kinds of 8 to 128 bits. Direction 2 is down, any other value up (mirrored).
template <int N, typename Write = CopyWrite<N>> class SizedColumnRowSplitter : public ColumnSplitter {
public:
    explicit SizedColumnRowSplitter(std::int32_t direction, Write write = Write())
        : mWrite(write), mDirection(direction)
    {
    }

    void setSource(const void* sourceRow, std::int32_t width) override
    {
        mSource = static_cast<const unsigned char*>(sourceRow);
        mWidth = width;
        mSecond = nullptr;
        mSide = 0;
    }
    void setColumn(std::int32_t tileWidth, std::int32_t column) override
    {
        mPitch = tileWidth;
        mColumn = column;
    }
    void setSecondSource(const void* secondRow, std::int32_t side) override
    {
        mSecond = static_cast<const unsigned char*>(secondRow);
        mSide = side;
    }
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override
    {
        const std::int64_t neighbour = mSide >= 1 ? 1 : -1;
        for (std::int32_t j = 0; j < count; ++j) {
            const std::int64_t index =
                mDirection == 2 ? std::int64_t{sourcePosition} + j : std::int64_t{mWidth} - 1 - sourcePosition - j;
            const std::int64_t at = (std::int64_t{position} + j) * mPitch + mColumn;
            mWrite(PixelBytes::at<N>(tile, at), PixelBytes::at<N>(mSource, index));
            if (mSecond)
                mWrite(PixelBytes::at<N>(tile, at + neighbour), PixelBytes::at<N>(mSecond, index));
        }
    }
    std::int32_t direction() const { return mDirection; }

private:
    Write mWrite;
    std::int32_t mDirection;
    const unsigned char* mSource = nullptr;
    const unsigned char* mSecond = nullptr;
    std::int32_t mSide = 0;
    std::int32_t mWidth = 0;
    std::int64_t mPitch = 0;
    std::int64_t mColumn = 0;
};

// Transparent column kinds have no second source.
template <int N, typename Transparency> class SizedTransparentColumnRowSplitter : public RowSplitter {
public:
    SizedTransparentColumnRowSplitter(std::int32_t direction, Transparency t)
        : mInner(direction, CopyWrite<N, Transparency>(t))
    {
    }
    void setSource(const void* sourceRow, std::int32_t width) override { mInner.setSource(sourceRow, width); }
    void setColumn(std::int32_t tileWidth, std::int32_t column) override { mInner.setColumn(tileWidth, column); }
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override
    {
        mInner.split(tile, position, sourcePosition, count);
    }
    std::int32_t direction() const { return mInner.direction(); }

private:
    SizedColumnRowSplitter<N, CopyWrite<N, Transparency>> mInner;
};

template <int N, typename Transparency>
class SizedTransparentRowSplitter : public SizedRowSplitter<N, CopyWrite<N, Transparency>> {
public:
    SizedTransparentRowSplitter(std::int32_t direction, Transparency t)
        : SizedRowSplitter<N, CopyWrite<N, Transparency>>(direction, CopyWrite<N, Transparency>(t))
    {
    }
};

#define IVRA_SIZED_SPLITTERS(Word, N)                                                                                  \
    using Word##RowSplitter = SizedRowSplitter<N>;                                                                     \
    using Word##ColumnRowSplitter = SizedColumnRowSplitter<N>;                                                         \
    using Word##TransparentRowSplitter = SizedTransparentRowSplitter<N, KeyTransparency<N>>;                           \
    using Word##TransparentColumnRowSplitter = SizedTransparentColumnRowSplitter<N, KeyTransparency<N>>;
IVRA_SIZED_SPLITTERS(EightBit, 1)
IVRA_SIZED_SPLITTERS(SixteenBit, 2)
IVRA_SIZED_SPLITTERS(ThirtyTwoBit, 4)
IVRA_SIZED_SPLITTERS(SixtyFourBit, 8)
IVRA_SIZED_SPLITTERS(OneTwentyEightBit, 16)
#undef IVRA_SIZED_SPLITTERS

// 32-bit RGBA data: pixels whose alpha byte is 0 are not written.
using RgbaTransparentRowSplitter = SizedTransparentRowSplitter<4, AlphaTransparency>;
using RgbaTransparentColumnRowSplitter = SizedTransparentColumnRowSplitter<4, AlphaTransparency>;

// Blends 32-bit RGBA rows into the tile with an opacity (bytes 0 to 2; the tile's alpha stays).
class RgbaBlendRowSplitter : public SizedRowSplitter<4, BlendWrite<false>> {
public:
    RgbaBlendRowSplitter(std::int32_t direction, std::int32_t opacity)
        : SizedRowSplitter<4, BlendWrite<false>>(direction, BlendWrite<false>(opacity))
    {
    }
    const BlendTables& tables() const { return mWrite.tables; }
};

// Leaves the tile pixel alone where the source pixel's alpha byte is 0.
class RgbaTransparentBlendRowSplitter : public RowSplitter {
public:
    RgbaTransparentBlendRowSplitter(std::int32_t direction, std::int32_t opacity)
        : mInner(direction, BlendWrite<true>(opacity))
    {
    }
    void setSource(const void* sourceRow, std::int32_t width) override { mInner.setSource(sourceRow, width); }
    void setColumn(std::int32_t tileWidth, std::int32_t column) override { mInner.setColumn(tileWidth, column); }
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override
    {
        mInner.split(tile, position, sourcePosition, count);
    }
    std::int32_t direction() const { return mInner.direction(); }

private:
    SizedRowSplitter<4, BlendWrite<true>> mInner;
};

// 1-bit kinds; the transparent ones write only the 1 bits.
class OneBitRowSplitter : public RowSplitter {
public:
    explicit OneBitRowSplitter(std::int32_t direction, bool onesOnly = false)
        : mDirection(direction), mOnesOnly(onesOnly)
    {
    }
    void setSource(const void* sourceRow, std::int32_t width) override;
    void setColumn(std::int32_t, std::int32_t) override {}
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override;
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    bool mOnesOnly;
    const unsigned char* mSource = nullptr;
    std::int32_t mWidth = 0;
};

class OneBitTransparentRowSplitter : public OneBitRowSplitter {
public:
    explicit OneBitTransparentRowSplitter(std::int32_t direction) : OneBitRowSplitter(direction, true) {}
};

class OneBitColumnRowSplitter : public RowSplitter {
public:
    explicit OneBitColumnRowSplitter(std::int32_t direction, bool onesOnly = false)
        : mDirection(direction), mOnesOnly(onesOnly)
    {
    }
    void setSource(const void* sourceRow, std::int32_t width) override;
    void setColumn(std::int32_t tileWidth, std::int32_t column) override;
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override;
    std::int32_t direction() const { return mDirection; }

private:
    std::int32_t mDirection;
    bool mOnesOnly;
    const unsigned char* mSource = nullptr;
    std::int32_t mWidth = 0;
    std::int64_t mPitchBytes = 0;
    std::int64_t mColumnByte = 0;
    unsigned char mMask = 0x80;
};

class OneBitTransparentColumnRowSplitter : public OneBitColumnRowSplitter {
public:
    explicit OneBitTransparentColumnRowSplitter(std::int32_t direction) : OneBitColumnRowSplitter(direction, true) {}
};

// A new splitter owned by the caller; null for a data type above 5. Directions 2 and 3 give
// column kinds, any other a row kind. The 8-bit key is the key's first storage byte whatever its
// pixel type. Transparent 32-bit splitters compare with the key only for a raw 32-bit key (pixel
// type 3); otherwise a zero alpha byte marks a transparent pixel.
RowSplitter* createRowSplitter(std::int32_t dataType, std::int32_t direction, bool transparent, const PixelValue* key);
// 32-bit RGBA only; the key is not used.
RowSplitter* createBlendRowSplitter(std::int32_t direction, std::int32_t opacity, bool transparent,
                                    const PixelValue* key);

} // namespace Ivra
