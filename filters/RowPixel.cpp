/*
 * Point-samples one row at a time through a map that is computed once per pair of widths and then
 * reused for each row. setWidths fills the map with either one source index per destination pixel
 * or one repeat count per source pixel, setRows attaches the two rows, and scaleRow walks the map.
 * The order matters, since scaleRow and the 1-bit setRows rely on the widths. The 1-bit sampler
 * works on runs and masks of bits, the others copy whole pixels.
 */
#include "filters/RowPixel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ivra {

namespace {

// Bit p (0 = most significant) and its right neighbour; position 7 takes 6 and 7.
constexpr std::uint8_t kTwoPixelMasks[8] = {0xC0, 0x60, 0x30, 0x18, 0x0C, 0x06, 0x03, 0x03};
// Bit p and both neighbours; position 0 takes 0 and 1, position 7 takes 6 and 7.
constexpr std::uint8_t kThreePixelMasks[8] = {0xC0, 0xE0, 0x70, 0x38, 0x1C, 0x0E, 0x07, 0x03};

} // namespace

// ORs the bits in, so neighbours sharing a partial byte keep their values; a count of zero or less
// does nothing. With first = 3 and count = 15, end is 18: bits 3 to 7 are set singly, byte 1 by
// memset, and bits 16 and 17 singly.
void fillBits(std::uint8_t* row, std::int64_t first, std::int64_t count)
{
    if (count <= 0) {
        return;
    }
    std::int64_t end = first + count;
    // Leading partial byte.
    while (first < end && (first & 7) != 0) {
        row[first >> 3] |= static_cast<std::uint8_t>(0x80u >> (first & 7));
        ++first;
    }
    const std::int64_t fullBytes = (end - first) >> 3;
    if (fullBytes > 0) {
        std::memset(row + (first >> 3), 0xFF, static_cast<std::size_t>(fullBytes));
        first += fullBytes * 8;
    }
    while (first < end) {
        row[first >> 3] |= static_cast<std::uint8_t>(0x80u >> (first & 7));
        ++first;
    }
}

void RowPixel::setWidths(std::int32_t sourceWidth, std::int32_t destinationWidth)
{
    mSourceWidth = std::max(sourceWidth, 0);
    mDestinationWidth = std::max(destinationWidth, 0);
    mMap.clear();
    if (mSourceWidth == 0 || mDestinationWidth == 0) {
        mRepeatMode = false;
        mLongRuns = false;
        mRatio = 0.0;
        return;
    }
    mRatio = static_cast<double>(mSourceWidth) / mDestinationWidth;
    // These are integer divisions, so widths 3 and 7 still give repeat mode (3 <= 3). mLongRuns is
    // true only together with mRepeatMode.
    mRepeatMode = mSourceWidth <= mDestinationWidth / 2;
    mLongRuns = mSourceWidth <= mDestinationWidth / 8;
    if (mRepeatMode) {
        buildRepeatCounts();
    } else {
        buildIndices();
    }
}

// Each count is the difference of two rounded running edges, so rounding errors do not add up.
// Widths 3 and 8 give a step of 2.67, edges 3, 5 and 8, and counts 3, 2 and 3.
void RowPixel::buildRepeatCounts()
{
    const double step = static_cast<double>(mDestinationWidth) / mSourceWidth;
    mMap.assign(static_cast<std::size_t>(mSourceWidth), 0);
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < mSourceWidth; ++k) {
        auto upto = static_cast<std::int64_t>(std::trunc((k + 1) * step + 0.5));
        // The counts must never run past the destination row.
        upto = std::clamp<std::int64_t>(upto, sum, mDestinationWidth);
        mMap[k] = static_cast<std::int32_t>(upto - sum);
        sum = upto;
    }
    // Any remainder goes to the last pixel, so the counts add up to exactly the destination width.
    mMap.back() += static_cast<std::int32_t>(mDestinationWidth - sum);
}

// Entry 0 keeps the 0 from assign. Widths 5 and 4 give a ratio of 1.25 and the indices 0, 1, 3 and
// 4.
void RowPixel::buildIndices()
{
    mMap.assign(static_cast<std::size_t>(mDestinationWidth), 0);
    for (std::int32_t i = 1; i < mDestinationWidth; ++i) {
        const auto idx = static_cast<std::int64_t>(std::trunc(i * mRatio + 0.5));
        mMap[i] = static_cast<std::int32_t>(std::min<std::int64_t>(idx, mSourceWidth - 1));
    }
}

void RowPixel::setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow)
{
    mSourceRow = sourceRow;
    mDestinationRow = destinationRow;
}

void RowPixelOne::setWidths(std::int32_t sourceWidth, std::int32_t destinationWidth)
{
    RowPixel::setWidths(sourceWidth, destinationWidth);
    mMasks = nullptr;
    if (mSourceWidth == 0 || mDestinationWidth == 0) {
        return;
    }
    // Bits are repeated whenever the row does not shrink, so the index map the base class has just
    // built is replaced by counts. Equal widths give a count of 1 per pixel.
    if (!mRepeatMode && mSourceWidth <= mDestinationWidth) {
        buildRepeatCounts();
        mRepeatMode = true;
    }
    if (!mRepeatMode) {
        // Going from 100 pixels to 49 uses the three-pixel masks, from 100 to 50 the two-pixel
        // ones.
        mMasks = mDestinationWidth < mSourceWidth / 2 ? kThreePixelMasks : kTwoPixelMasks;
    }
}

void RowPixelOne::setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow)
{
    RowPixel::setRows(sourceRow, destinationRow);
    // scaleRow and copyPixel only set bits, so setRows must run before each row; a reused buffer
    // would otherwise keep bits of the row before.
    std::memset(destinationRow, 0, (static_cast<std::size_t>(mDestinationWidth) + 7) / 8);
}

void RowPixelOne::copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex)
{
    if (mSourceRow[sourceIndex >> 3] & (0x80u >> (sourceIndex & 7))) {
        mDestinationRow[destinationIndex >> 3] |= static_cast<std::uint8_t>(0x80u >> (destinationIndex & 7));
    }
}

void RowPixelOne::scaleRow()
{
    const std::uint8_t* __restrict src = mSourceRow;
    std::uint8_t* __restrict dst = mDestinationRow;
    const std::int32_t* __restrict map = mMap.data();
    if (mMap.empty()) {
        return;
    }
    if (mRepeatMode) {
        // Adjacent set pixels are joined into one run and written by a single fillBits. Source
        // bits 1, 1, 0 with counts 3, 2, 3 open a run at 0 and close it at position 5.
        std::int64_t position = 0;
        std::int64_t runStart = -1;
        std::int32_t k = 0;
        while (k < mSourceWidth) {
            // A clear byte only advances the position.
            if ((k & 7) == 0 && k + 8 <= mSourceWidth && src[k >> 3] == 0) {
                if (runStart >= 0) {
                    fillBits(dst, runStart, position - runStart);
                    runStart = -1;
                }
                for (int j = 0; j < 8; ++j) {
                    position += map[k + j];
                }
                k += 8;
                continue;
            }
            const bool set = (src[k >> 3] & (0x80u >> (k & 7))) != 0;
            if (set && runStart < 0) {
                runStart = position;
            } else if (!set && runStart >= 0) {
                fillBits(dst, runStart, position - runStart);
                runStart = -1;
            }
            position += map[k];
            ++k;
        }
        if (runStart >= 0) {
            fillBits(dst, runStart, position - runStart);
        }
        return;
    }
    const std::uint8_t* __restrict masks = mMasks;
    for (std::int32_t i = 0; i < mDestinationWidth; ++i) {
        const std::int32_t s = map[i];
        // For s = 9 the two-pixel mask 0x60 tests source pixels 9 and 10, the three-pixel mask
        // 0xE0 pixels 8 to 10.
        if (src[s >> 3] & masks[s & 7]) {
            dst[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
        }
    }
}

template <int N> void RowPixelBytes<N>::copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex)
{
    std::memcpy(mDestinationRow + static_cast<std::size_t>(destinationIndex) * N,
                mSourceRow + static_cast<std::size_t>(sourceIndex) * N, N);
}

template <int N> void RowPixelBytes<N>::scaleRow()
{
    const std::uint8_t* __restrict src = mSourceRow;
    std::uint8_t* __restrict dst = mDestinationRow;
    const std::int32_t* __restrict map = mMap.data();
    if (!mRepeatMode) {
        for (std::int32_t i = 0; i < mDestinationWidth; ++i) {
            std::memcpy(dst + static_cast<std::size_t>(i) * N, src + static_cast<std::size_t>(map[i]) * N, N);
        }
        return;
    }
    std::uint8_t* o = dst;
    for (std::int32_t k = 0; k < mSourceWidth; ++k) {
        const std::int32_t count = map[k];
        const std::uint8_t* p = src + static_cast<std::size_t>(k) * N;
        if (count <= 0) {
            continue;
        }
        if (mLongRuns) {
            if constexpr (N == 1) {
                std::memset(o, *p, static_cast<std::size_t>(count));
            } else {
                // Block fill by doubling the already written part.
                std::memcpy(o, p, N);
                // n never exceeds done, so the copied ranges do not overlap. Ten 4-byte pixels
                // grow from 4 to 8, 16, 32 and finally 40 bytes.
                std::size_t done = N;
                const std::size_t total = static_cast<std::size_t>(count) * N;
                while (done < total) {
                    const std::size_t n = std::min(done, total - done);
                    std::memcpy(o + done, o, n);
                    done += n;
                }
            }
        } else {
            for (std::int32_t j = 0; j < count; ++j) {
                std::memcpy(o + static_cast<std::size_t>(j) * N, p, N);
            }
        }
        o += static_cast<std::size_t>(count) * N;
    }
}

// The members are defined here and not in the header, so each pixel size in use needs its own
// instantiation.
template class RowPixelBytes<1>;
template class RowPixelBytes<2>;
template class RowPixelBytes<4>;
template class RowPixelBytes<8>;
template class RowPixelBytes<16>;

std::unique_ptr<RowPixel> createRowPixel(std::int32_t dataType)
{
    switch (dataType) {
    case 0: return std::make_unique<RowPixelOne>();
    case 1: return std::make_unique<RowPixelEight>();
    case 2: return std::make_unique<RowPixelSixteen>();
    case 3: return std::make_unique<RowPixelThirtyTwo>();
    case 4: return std::make_unique<RowPixelSixtyFour>();
    case 5: return std::make_unique<RowPixelOneTwentyEight>();
    default: return nullptr;
    }
}

} // namespace Ivra
