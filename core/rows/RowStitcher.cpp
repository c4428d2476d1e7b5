/*
 * Assembles 1-bit output rows from source bits read along a row or down a column, and picks the
 * stitcher class for a data type and direction. setSource turns the line into a byte offset, or
 * into a column byte and mask; setOutput puts mPosition at the end of the span where writing
 * starts; each stitch call writes on from there and moves mPosition along. Both setters must run
 * before the first stitch. setSource leaves mPosition alone, so pieces from different lines can be
 * joined in one span.
 */
#include "core/rows/RowStitcher.h"

#include <type_traits>

namespace Ivra {

void OneBitLeftRightRowStitcher::setSource(std::int32_t stride, std::int32_t line)
{
    // Widened to 64 bits before multiplying, so a large stride times line does not overflow 32
    // bits.
    mSourceOffset = std::int64_t{stride} * line;
}

void OneBitLeftRightRowStitcher::setOutput(void* outputRow, std::int32_t start, std::int32_t)
{
    mOutput = static_cast<unsigned char*>(outputRow);
    mPosition = start;
}

void OneBitLeftRightRowStitcher::stitch(const void* source, std::int32_t sourcePosition, std::int32_t count)
{
    if (count <= 0)
        return;
    copyBits(mOutput, mPosition, static_cast<const unsigned char*>(source) + mSourceOffset, sourcePosition, count);
    mPosition += count;
}

void OneBitRightLeftRowStitcher::setOutput(void* outputRow, std::int32_t start, std::int32_t count)
{
    mOutput = static_cast<unsigned char*>(outputRow);
    // The last position of the span, inclusive, since writing runs leftwards: start 10 and count 8
    // begin at 17.
    mPosition = start + count - 1;
}

void OneBitRightLeftRowStitcher::stitch(const void* source, std::int32_t sourcePosition, std::int32_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(source) + mSourceOffset + sourcePosition / 8;
    std::int32_t bit = sourcePosition % 8;
    std::int32_t remaining = count;
    // Each pass moves one run of equal bits, so placing the runs in reverse order is enough to
    // mirror the row. The loop counts on scanBitRun to advance p and bit, as nothing else here
    // does.
    while (remaining > 0) {
        std::int32_t value = 0;
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        // mPosition is the next position to fill, so after the move the run starts one above it:
        // from 17, a run of 3 leaves 14 and fills 15 to 17.
        mPosition -= run;
        setBitRun(mOutput, value, std::int64_t{mPosition} + 1, run);
        remaining -= run;
    }
}

void OneBitTransparentRowRowStitcher::setOutput(void* outputRow, std::int32_t start, std::int32_t count)
{
    mOutput = static_cast<unsigned char*>(outputRow);
    mPosition = mDirection == 1 ? start + count - 1 : start;
}

void OneBitTransparentRowRowStitcher::stitch(const void* source, std::int32_t sourcePosition, std::int32_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(source) + mSourceOffset + sourcePosition / 8;
    std::int32_t bit = sourcePosition % 8;
    std::int32_t remaining = count;
    while (remaining > 0) {
        std::int32_t value = 0;
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        if (mDirection == 1) {
            if (value)
                setBitRun(mOutput, 1, std::int64_t{mPosition} - run + 1, run);
            // Moves past runs of zeros too, so skipped pixels keep their place and the output
            // there stays as it was.
            mPosition -= run;
        } else {
            if (value)
                setBitRun(mOutput, 1, mPosition, run);
            mPosition += run;
        }
        remaining -= run;
    }
}

void OneBitColumnRowStitcher::setSource(std::int32_t stride, std::int32_t line)
{
    mStride = stride;
    mColumnByte = line / 8;
    mMask = static_cast<unsigned char>(0x80u >> (line % 8));
}

void OneBitColumnRowStitcher::setOutput(void* outputRow, std::int32_t start, std::int32_t count)
{
    mOutput = static_cast<unsigned char*>(outputRow);
    mPosition = mDirection == 3 ? start + count - 1 : start;
}

void OneBitColumnRowStitcher::stitch(const void* source, std::int32_t sourcePosition, std::int32_t count)
{
    const unsigned char* column = static_cast<const unsigned char*>(source) + mColumnByte;
    std::int64_t row = sourcePosition;
    const std::int64_t end = std::int64_t{sourcePosition} + (count > 0 ? count : 0);
    while (row < end) {
        const bool value = (column[row * mStride] & mMask) != 0;
        std::int32_t run = 0;
        // The first test repeats the one just made, so run is at least 1 and the outer loop moves
        // on.
        while (row < end && ((column[row * mStride] & mMask) != 0) == value) {
            ++run;
            ++row;
        }
        if (mDirection == 3) {
            mPosition -= run;
            if (value || !mOnesOnly)
                setBitRun(mOutput, value, std::int64_t{mPosition} + 1, run);
        } else {
            if (value || !mOnesOnly)
                setBitRun(mOutput, value, mPosition, run);
            mPosition += run;
        }
    }
}

RowStitcher* createRowStitcher(std::int32_t dataType, std::int32_t direction, bool transparent, const PixelValue* key)
{
    // Negative values give null as well. The default cases below rely on this check to stand for
    // type 5 alone.
    if (dataType < 0 || dataType > 5 || direction < 0 || direction > 3)
        return nullptr;
    const bool column = direction >= 2;
    if (!transparent) {
        if (dataType == 0) {
            if (column)
                return new OneBitColumnRowStitcher(direction);
            if (direction == 1)
                return new OneBitRightLeftRowStitcher;
            return new OneBitLeftRightRowStitcher;
        }
        auto make = [&](auto size) -> RowStitcher* {
            constexpr int N = decltype(size)::value;
            if (column)
                return new SizedColumnRowStitcher<N>(direction);
            if (direction == 1)
                return new SizedRowStitcher<N, true>;
            return new SizedRowStitcher<N, false>;
        };
        switch (dataType) {
        case 1: return make(std::integral_constant<int, 1>());
        case 2: return make(std::integral_constant<int, 2>());
        case 3: return make(std::integral_constant<int, 4>());
        case 4: return make(std::integral_constant<int, 8>());
        default: return make(std::integral_constant<int, 16>());
        }
    }
    // The key plays no part for 1-bit data: zeros are skipped whatever it holds.
    if (dataType == 0) {
        if (column)
            return new OneBitTransparentColumnRowStitcher(direction);
        return new OneBitTransparentRowRowStitcher(direction);
    }
    auto make = [&](auto size, auto transparency) -> RowStitcher* {
        constexpr int N = decltype(size)::value;
        using T = decltype(transparency);
        if (column)
            return new SizedTransparentColumnRowStitcher<N, T>(direction, transparency);
        return new SizedTransparentRowRowStitcher<N, T>(direction, transparency);
    };
    switch (dataType) {
    // The braces end the scope of k before the later case labels, which may not jump past its
    // initialization.
    case 1: {
        const PixelValue k = eightBitKeyOf(key);
        return make(std::integral_constant<int, 1>(), KeyTransparency<1>(&k));
    }
    case 2: return make(std::integral_constant<int, 2>(), KeyTransparency<2>(key));
    case 3:
        if (thirtyTwoBitUsesKey(key))
            return make(std::integral_constant<int, 4>(), KeyTransparency<4>(key));
        return make(std::integral_constant<int, 4>(), AlphaTransparency());
    case 4: return make(std::integral_constant<int, 8>(), KeyTransparency<8>(key));
    default: return make(std::integral_constant<int, 16>(), KeyTransparency<16>(key));
    }
}

} // namespace Ivra
