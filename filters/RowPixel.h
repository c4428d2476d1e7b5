#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace Ivra {

// Point sampler of one row: copies or repeats source pixels into a destination row.
// Index mode: destination pixel i is source pixel trunc(i x ratio + 0.5).
// Repeat mode (source width <= destination width / 2): source pixel k is written count[k] times.
class RowPixel {
public:
    virtual ~RowPixel() = default;
    RowPixel(const RowPixel&) = delete;
    RowPixel& operator=(const RowPixel&) = delete;

    virtual void setWidths(std::int32_t sourceWidth, std::int32_t destinationWidth);
    // The rows stay owned by the caller and must hold the widths given to setWidths.
    virtual void setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow);
    virtual void copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex) = 0;
    virtual void scaleRow() = 0;

    bool repeatMode() const { return mRepeatMode; }
    const std::vector<std::int32_t>& map() const { return mMap; }

protected:
    RowPixel() = default;
    void buildRepeatCounts();
    void buildIndices();

    std::int32_t mSourceWidth = 0;
    std::int32_t mDestinationWidth = 0;
    bool mRepeatMode = false;
    bool mLongRuns = false;
    std::vector<std::int32_t> mMap;
    double mRatio = 0.0;
    const std::uint8_t* mSourceRow = nullptr;
    std::uint8_t* mDestinationRow = nullptr;
};

// 1-bit pixels, most significant bit first. setRows clears the destination row; a reduction
// ORs each sample with its neighbours within the same source byte, so thin lines survive.
class RowPixelOne final : public RowPixel {
public:
    RowPixelOne() = default;
    void setWidths(std::int32_t sourceWidth, std::int32_t destinationWidth) override;
    void setRows(const std::uint8_t* sourceRow, std::uint8_t* destinationRow) override;
    void copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex) override;
    void scaleRow() override;

private:
    const std::uint8_t* mMasks = nullptr; // eight masks by bit position; null in repeat mode
};

// Byte-sized pixels of N bytes (1, 2, 4, 8 or 16).
template <int N> class RowPixelBytes final : public RowPixel {
public:
    RowPixelBytes() = default;
    void copyPixel(std::int32_t sourceIndex, std::int32_t destinationIndex) override;
    void scaleRow() override;
};

using RowPixelEight = RowPixelBytes<1>;
using RowPixelSixteen = RowPixelBytes<2>;
using RowPixelThirtyTwo = RowPixelBytes<4>;
using RowPixelSixtyFour = RowPixelBytes<8>;
using RowPixelOneTwentyEight = RowPixelBytes<16>;

// 0 RowPixelOne, 1 RowPixelEight, 2 RowPixelSixteen, 3 RowPixelThirtyTwo, 4 RowPixelSixtyFour,
// 5 RowPixelOneTwentyEight; null for any other data type.
std::unique_ptr<RowPixel> createRowPixel(std::int32_t dataType);

// Sets `count` bits from bit position `first` of a 1-bit row.
void fillBits(std::uint8_t* row, std::int64_t first, std::int64_t count);

} // namespace Ivra
