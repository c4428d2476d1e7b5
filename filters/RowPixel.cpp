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
    sourceWidth_ = std::max(sourceWidth, 0);
    destinationWidth_ = std::max(destinationWidth, 0);
    map_.clear();
    if (sourceWidth_ == 0 || destinationWidth_ == 0) {
        repeatMode_ = false;
        longRuns_ = false;
        ratio_ = 0.0;
        return;
    }
    ratio_ = static_cast<double>(sourceWidth_) / destinationWidth_;
    repeatMode_ = sourceWidth_ <= destinationWidth_ / 2;
    longRuns_ = sourceWidth_ <= destinationWidth_ / 8;
    if (repeatMode_) {
        buildRepeatCounts();
    } else {
        buildIndices();
    }
}

void RowPixel::buildRepeatCounts()
{
    const double step = static_cast<double>(destinationWidth_) / sourceWidth_;
    map_.assign(static_cast<std::size_t>(sourceWidth_), 0);
    std::int64_t sum = 0;
    for (std::int32_t k = 0; k < sourceWidth_; ++k) {
        auto upto = static_cast<std::int64_t>(std::trunc((k + 1) * step + 0.5));
        // The counts must never run past the destination row.
        upto = std::clamp<std::int64_t>(upto, sum, destinationWidth_);
        map_[k] = static_cast<std::int32_t>(upto - sum);
        sum = upto;
    }
    map_.back() += static_cast<std::int32_t>(destinationWidth_ - sum);
}

void RowPixel::buildIndices()
{
    map_.assign(static_cast<std::size_t>(destinationWidth_), 0);
    for (std::int32_t i = 1; i < destinationWidth_; ++i) {
        const auto idx = static_cast<std::int64_t>(std::trunc(i * ratio_ + 0.5));
        map_[i] = static_cast<std::int32_t>(std::min<std::int64_t>(idx, sourceWidth_ - 1));
    }
}

void RowPixel::setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow)
{
    sourceRow_ = sourceRow;
    destinationRow_ = destinationRow;
}

void RowPixelOne::setWidths(std::int32_t sourceWidth, std::int32_t destinationWidth)
{
    RowPixel::setWidths(sourceWidth, destinationWidth);
    masks_ = nullptr;
    if (sourceWidth_ == 0 || destinationWidth_ == 0) {
        return;
    }
    if (!repeatMode_ && sourceWidth_ <= destinationWidth_) {
        buildRepeatCounts();
        repeatMode_ = true;
    }
    if (!repeatMode_) {
        masks_ = destinationWidth_ < sourceWidth_ / 2 ? kThreePixelMasks : kTwoPixelMasks;
    }
}

void RowPixelOne::setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow)
{
    RowPixel::setRows(sourceRow, destinationRow);
    std::memset(destinationRow, 0, (static_cast<std::size_t>(destinationWidth_) + 7) / 8);
}

void RowPixelOne::copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex)
{
    if (sourceRow_[sourceIndex >> 3] & (0x80u >> (sourceIndex & 7))) {
        destinationRow_[destinationIndex >> 3] |=
            static_cast<std::uint8_t>(0x80u >> (destinationIndex & 7));
    }
}

void RowPixelOne::scaleRow()
{
    const std::uint8_t* __restrict src = sourceRow_;
    std::uint8_t* __restrict dst = destinationRow_;
    const std::int32_t* __restrict map = map_.data();
    if (map_.empty()) {
        return;
    }
    if (repeatMode_) {
        std::int64_t position = 0;
        std::int64_t runStart = -1;
        std::int32_t k = 0;
        while (k < sourceWidth_) {
            // A clear byte only advances the position.
            if ((k & 7) == 0 && k + 8 <= sourceWidth_ && src[k >> 3] == 0) {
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
    const std::uint8_t* __restrict masks = masks_;
    for (std::int32_t i = 0; i < destinationWidth_; ++i) {
        const std::int32_t s = map[i];
        if (src[s >> 3] & masks[s & 7]) {
            dst[i >> 3] |= static_cast<std::uint8_t>(0x80u >> (i & 7));
        }
    }
}

template <int N>
void RowPixelBytes<N>::copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex)
{
    std::memcpy(destinationRow_ + static_cast<std::size_t>(destinationIndex) * N,
                sourceRow_ + static_cast<std::size_t>(sourceIndex) * N, N);
}

template <int N>
void RowPixelBytes<N>::scaleRow()
{
    const std::uint8_t* __restrict src = sourceRow_;
    std::uint8_t* __restrict dst = destinationRow_;
    const std::int32_t* __restrict map = map_.data();
    if (!repeatMode_) {
        for (std::int32_t i = 0; i < destinationWidth_; ++i) {
            std::memcpy(dst + static_cast<std::size_t>(i) * N,
                        src + static_cast<std::size_t>(map[i]) * N, N);
        }
        return;
    }
    std::uint8_t* o = dst;
    for (std::int32_t k = 0; k < sourceWidth_; ++k) {
        const std::int32_t count = map[k];
        const std::uint8_t* p = src + static_cast<std::size_t>(k) * N;
        if (count <= 0) {
            continue;
        }
        if (longRuns_) {
            if constexpr (N == 1) {
                std::memset(o, *p, static_cast<std::size_t>(count));
            } else {
                // Block fill by doubling the already written part.
                std::memcpy(o, p, N);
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
