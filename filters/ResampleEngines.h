#pragma once

// The work of the scaling filters, apart from the filter plumbing: a horizontal kernel pass
// (weight table and row routine), a vertical kernel pass (ring of input rows and per-row
// weights) and the point-sampling row walk. The filters own one engine each and feed it rows.

#include "filters/ResampleRows.h"
#include "filters/Resampler.h"
#include "filters/RowPixel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Ivra {
class BitonalScanner;
}

namespace Ivra::resample {

enum class Pixels {
    Gray8, // 1 byte
    Rgba8, // 4 bytes, each on its own
    Data16, // unsigned 16 bits, clamped to lowest .. highest
    Float32, // one float, optional void value
    Rgb5b, // 16 bits with 5-bit fields
    RgbaFloat, // 4 floats
    RgbaHalf, // 4 halves
    RgbaInt16, // 4 unsigned 16-bit channels
    Bitonal, // 1 bit in, 8-bit gray out (horizontal only)
};

struct PixelParams {
    std::int32_t lowest = 0;
    std::int32_t highest = 65535;
    bool hasVoid = false;
    double voidValue = 0.0;
    std::int32_t layout = 1; // 5-bit: 1 for 1:5:5:5, 2 for 5:6:5
    std::int32_t channelOrder = 1; // 5-bit: 1 or 2
};

// Bytes of one input pixel of a representation (0 for bitonal).
std::int32_t bytesPerPixel(Pixels pixels);

// Source of rows for the vertical pass and the point sampler.
class RowFeed {
public:
    virtual ~RowFeed() = default;
    virtual void readRow(std::uint8_t* data) = 0;
    // Passes over the next row; `scratch` holds a row of the feed's row bytes.
    virtual void skipRow(std::uint8_t* scratch) = 0;
};

class HorizontalKernelPass {
public:
    // Builds the weights of sourceWidth -> destinationWidth; kernel numbers outside 1 .. 6
    // leave the pass invalid, with no table.
    HorizontalKernelPass(Pixels pixels, std::int32_t kernel, std::int32_t sourceWidth, std::int32_t destinationWidth,
                         const PixelParams& params);
    ~HorizontalKernelPass();
    bool valid() const { return mValid; }
    // One row: `in` holds sourceWidth pixels, `out` receives destinationWidth pixels.
    void run(const std::uint8_t* in, std::uint8_t* out);
    const std::vector<ContributionList>& lists() const { return mLists; }

    // An RGBA pass that reads three-byte RGB rows from now on (runPacked): the fourth byte is
    // what the pass gives over pixels whose fourth byte is 255, and `swap` exchanges the first
    // and third bytes of the output. False (and nothing changes) for other passes.
    bool readPacked(bool swap);
    // One three-byte row (with kPackedSlack bytes after its last pixel) to destinationWidth
    // four-byte pixels.
    void runPacked(const std::uint8_t* in, std::uint8_t* out);

private:
    // Bitonal rows: columns whose taps all lie in one run of clear bits are 0 without summing.
    void runBitonal(const std::uint8_t* in, std::uint8_t* out);

    Pixels mPixels;
    PixelParams mParams;
    std::int32_t mDestinationWidth;
    std::vector<Contribution> mPool;
    std::vector<ContributionList> mLists;
    FixedTable mFixed;
    FixedTable mPacked; // the taps at three-byte offsets
    std::vector<std::uint8_t> mOpaque; // byte 3 of each column
    bool mSwap = false;
    std::unique_ptr<BitonalScanner> mScanner;
    std::vector<std::int32_t> mLo, mHi; // smallest and largest tap position of each column
    Simd mSimd = bestSimd();
    bool mValid = false;
};

class VerticalKernelPass {
public:
    // `rowBytes` is the size of one input row buffer; `width` the pixels of a row.
    VerticalKernelPass(Pixels pixels, std::int32_t kernel, std::int32_t sourceHeight, std::int32_t destinationHeight,
                       std::int32_t width, std::size_t rowBytes, const PixelParams& params);
    bool valid() const { return mKernel != nullptr; }
    std::int32_t ringSize() const { return mRingSize; }
    // Reads the first rows into the ring (the ring size, or the whole source when shorter).
    void prime(RowFeed& feed);
    // Computes output row `row` (0 .. destinationHeight - 1, in order).
    void next(RowFeed& feed, std::int32_t row, std::uint8_t* out);
    std::int32_t lastRowTaken() const { return mLastTaken; }

private:
    void turnRing();

    Pixels mPixels;
    PixelParams mParams;
    std::int32_t mSourceHeight;
    std::int32_t mWidth;
    std::size_t mRowBytes;
    std::unique_ptr<Resampler> mKernel;
    double mScale = 1.0;
    double mHalfWidth = 0.0;
    double mInverseScale = 1.0;
    std::int32_t mRingSize = 0;
    std::vector<std::vector<std::uint8_t>> mBuffers;
    std::vector<std::uint8_t*> mRing; // oldest first
    std::vector<const std::uint8_t*> mRowData;
    std::vector<Contribution> mPool;
    std::vector<std::int16_t> mFixed;
    Simd mSimd = bestSimd();
    std::int32_t mLastTaken = -1;
};

// Point sampling of a whole image: which input row each output row takes, the bitonal OR
// reduction, and the horizontal sampler.
class PointSampler {
public:
    PointSampler(std::int32_t dataType, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::int32_t destinationWidth, std::int32_t destinationHeight, std::size_t inputRowBytes, bool bitonal,
                 bool inputIsComposer);
    // Writes output row number `row` (in order) into `out`.
    void next(RowFeed& feed, std::int32_t row, std::uint8_t* out);
    // Source row of an output row: floor((i + 0.5) x ratio), limited to the last row.
    std::int32_t sourceRowOf(std::int32_t row) const;
    std::int32_t orStep() const { return mOrStep; }
    bool horizontal() const { return mHorizontal; }

private:
    void readInto(RowFeed& feed);

    std::unique_ptr<RowPixel> mSampler;
    std::vector<std::uint8_t> mInputRow;
    std::int32_t mSourceHeight;
    double mRatio;
    std::int32_t mLastRead = -1;
    std::int32_t mOrStep = 0;
    bool mHorizontal;
    bool mBitonal;
    bool mComposer;
};

} // namespace Ivra::resample
