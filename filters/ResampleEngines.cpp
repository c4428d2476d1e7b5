/*
 * Drives image scaling one row at a time, choosing the row routine by pixel representation. The
 * horizontal pass builds its weight table once in the constructor and applies it to each row given
 * to run. The vertical pass keeps a ring of input rows that prime fills first; next then advances
 * the feed, computes the weights of one output row and sums the held rows. The point sampler
 * copies or resamples single source rows, and merges several of them when it shrinks bitonal
 * images. Feeds move forward only, so both next methods need their output rows in ascending order.
 */
#include "filters/ResampleEngines.h"

#include "core/rows/PixelCopier.h"
#include "filters/ResampleRowsAvx2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Ivra::resample {

std::int32_t bytesPerPixel(Pixels pixels)
{
    switch (pixels) {
    case Pixels::Gray8: return 1;
    case Pixels::Rgba8: return 4;
    case Pixels::Data16: return 2;
    case Pixels::Float32: return 4;
    case Pixels::Rgb5b: return 2;
    case Pixels::RgbaFloat: return 16;
    case Pixels::RgbaHalf: return 8;
    case Pixels::RgbaInt16: return 8;
    case Pixels::Bitonal: return 0;
    }
    // Reached only by a value outside the enumeration.
    return 0;
}

// ---- horizontal ----

HorizontalKernelPass::HorizontalKernelPass(Pixels pixels, std::int32_t kernel, std::int32_t sourceWidth,
                                           std::int32_t destinationWidth, const PixelParams& params)
    : mPixels(pixels), mParams(params), mDestinationWidth(std::max(destinationWidth, 0))
{
    auto k = createResampler(kernel);
    // Returning here leaves mValid false, so run writes nothing and readPacked refuses.
    if (!k || sourceWidth < 1 || destinationWidth < 1) {
        return;
    }
    double r = static_cast<double>(destinationWidth) / sourceWidth;
    // An upper bound of taps per column. The lists refer to entries of mPool, so the pool gets its
    // final size before they are built and must not be resized afterwards.
    const std::int32_t taps = tapCountForSupport(k->getSupport(), r);
    mPool.resize(static_cast<std::size_t>(destinationWidth) * static_cast<std::size_t>(taps));
    mLists.resize(static_cast<std::size_t>(destinationWidth));
    k->buildContributions(r, sourceWidth, destinationWidth, mLists.data(), mPool.data());
    // With the weights scaled to 255, a set bit adds its weight straight to the gray value and
    // bitonalColumn needs no multiplication.
    if (mPixels == Pixels::Bitonal) {
        for (auto& c : mPool) {
            c.weight = static_cast<float>(c.weight * 255.0f);
        }
        mLo.resize(mLists.size());
        mHi.resize(mLists.size());
        for (size_t i = 0; i < mLists.size(); ++i) {
            const ContributionList& l = mLists[i];
            // A column without taps ends up with lo and hi both at sourceWidth - 1, so lo <= hi
            // holds for each column.
            std::int32_t lo = sourceWidth - 1, hi = 0;
            for (std::int32_t k = 0; k < l.count; ++k) {
                lo = std::min(lo, l.first[k].pixel);
                hi = std::max(hi, l.first[k].pixel);
            }
            mLo[i] = lo;
            mHi[i] = std::max(hi, lo);
        }
        mScanner.reset(createBitonalScanner(sourceWidth));
    }
    // The 8-bit formats run on integer weights. The extra windows are built only when this pass
    // will use the AVX2 routines.
    if (mPixels == Pixels::Gray8 || mPixels == Pixels::Rgba8) {
        mFixed = makeFixedTable(mLists.data(), destinationWidth, bytesPerPixel(mPixels), mSimd == Simd::Avx2);
    }
    mValid = true;
}

HorizontalKernelPass::~HorizontalKernelPass() = default;

// Walks the runs of equal bits and the columns together. Columns lying wholly in a clear run are
// 0, because bitonalColumn's sum would stay at its starting 0.5; the others are summed. `reach` is
// the position up to which columns are summed in the current step.
void HorizontalKernelPass::runBitonal(const std::uint8_t* in, std::uint8_t* out)
{
    const std::int32_t w = mDestinationWidth;
    // The code below reads lo[0], so it needs at least one column.
    if (!mScanner || w == 0) {
        horizontalBitonal(in, out, mLists.data(), w);
        return;
    }
    const std::int32_t* lo = mLo.data();
    const std::int32_t* hi = mHi.data();
    // One past the last pixel that a tap touches; runs beyond it cannot change the output.
    const std::int32_t rowEnd = mLo.empty() ? 0 : *std::max_element(mHi.begin(), mHi.end()) + 1;
    mScanner->setRow(in);
    std::int32_t reach = lo[0];
    std::int32_t i = 0;
    while (i < w) {
        if (reach <= hi[i]) {
            const std::int32_t s = std::min(reach, lo[i]);
            std::int32_t value = 0;
            const std::int32_t m = mScanner->runAt(s, value);
            if (m <= 0) {
                reach = rowEnd; // nothing more to learn: sum the rest
            } else if (value != 0) {
                // A set run says nothing that saves work, so columns starting up to its end are
                // summed. Since m is positive, reach moves on and the loop ends.
                reach = s + m;
            } else {
                // For example, pixels 0 to 99 clear and 100 to 119 set give s = 0, m = 100 and e =
                // 99. Columns with hi <= 99 become 0, next is 20 and reach becomes 119, so columns
                // starting at or before 119 are summed.
                const std::int32_t e = s + m - 1;
                while (i < w && lo[i] >= s && hi[i] <= e) {
                    out[i] = 0;
                    ++i;
                }
                if (e + 1 >= rowEnd) {
                    reach = rowEnd;
                } else {
                    const std::int32_t next = mScanner->runAt(e + 1, value);
                    reach = next > 0 ? e + next : rowEnd;
                }
            }
        }
        while (i < w && lo[i] <= reach) {
            out[i] = bitonalColumn(in, mLists[i]);
            ++i;
        }
        if (reach >= rowEnd) {
            while (i < w) {
                out[i] = bitonalColumn(in, mLists[i]);
                ++i;
            }
        }
    }
}

void HorizontalKernelPass::run(const std::uint8_t* in, std::uint8_t* out)
{
    if (!mValid) {
        return;
    }
    const ContributionList* lists = mLists.data();
    const std::int32_t w = mDestinationWidth;
    switch (mPixels) {
    case Pixels::Gray8: horizontal8(in, out, mFixed, w, 1, mSimd); break;
    case Pixels::Rgba8: horizontal8(in, out, mFixed, w, 4, mSimd); break;
    case Pixels::Data16: horizontalData16(in, out, lists, w, mParams.lowest, mParams.highest); break;
    case Pixels::Float32: horizontalFloat32(in, out, lists, w, mParams.hasVoid, mParams.voidValue); break;
    case Pixels::Rgb5b: horizontalRgb5b(in, out, lists, w, mParams.layout, mParams.channelOrder); break;
    // The AVX2 float and half routines need halfUsable as well as the chosen level; otherwise the
    // double routines run.
    case Pixels::RgbaFloat:
        if (mSimd == Simd::Avx2 && avx2::halfUsable())
            avx2::horizontalFloatRgba(in, out, lists, w);
        else
            horizontalFloatRgba(in, out, lists, w);
        break;
    case Pixels::RgbaHalf:
        if (mSimd == Simd::Avx2 && avx2::halfUsable())
            avx2::horizontalHalfRgba(in, out, lists, w);
        else
            horizontalHalfRgba(in, out, lists, w);
        break;
    case Pixels::RgbaInt16: horizontalInt16Rgba(in, out, lists, w); break;
    case Pixels::Bitonal: runBitonal(in, out); break;
    }
}

// Builds a second table with the same weights at three-byte offsets and keeps mFixed, so run still
// works on four-byte rows. The fourth output byte depends on the weights alone, so it is computed
// here once per column.
bool HorizontalKernelPass::readPacked(bool swap)
{
    if (!mValid || mPixels != Pixels::Rgba8) {
        return false;
    }
    mPacked = makeFixedTable(mLists.data(), mDestinationWidth, 3, mSimd == Simd::Avx2);
    mOpaque = opaqueColumns(mFixed, mDestinationWidth);
    mSwap = swap;
    return true;
}

void HorizontalKernelPass::runPacked(const std::uint8_t* in, std::uint8_t* out)
{
    // mOpaque stays empty until readPacked succeeds, so an earlier call writes nothing.
    if (mValid && !mOpaque.empty()) {
        horizontalPacked8(in, out, mPacked, mOpaque.data(), mDestinationWidth, mSwap, mSimd);
    }
}

// ---- vertical ----

VerticalKernelPass::VerticalKernelPass(Pixels pixels, std::int32_t kernel, std::int32_t sourceHeight,
                                       std::int32_t destinationHeight, std::int32_t width, std::size_t rowBytes,
                                       const PixelParams& params)
    : mPixels(pixels), mParams(params), mSourceHeight(sourceHeight), mWidth(width), mRowBytes(rowBytes),
      mKernel(createResampler(kernel))
{
    if (!mKernel || sourceHeight < 1 || destinationHeight < 1) {
        // valid() tests this pointer, so dropping the kernel marks the pass as unusable.
        mKernel.reset();
        return;
    }
    mScale = static_cast<double>(destinationHeight) / sourceHeight;
    const HalfWidth hw = resamplerHalfWidth(mKernel->getSupport(), sourceHeight, mScale);
    mHalfWidth = hw.halfWidth;
    mInverseScale = hw.inverseScale;
    // The centre row plus the whole rows reached on both sides: a half width of 2.5 gives 2 *
    // trunc(3.5) + 1 = 7.
    const std::int32_t taps = 2 * static_cast<std::int32_t>(std::trunc(mHalfWidth + 1.0)) + 1;
    mPool.resize(static_cast<std::size_t>(taps));
    mFixed.resize(static_cast<std::size_t>(taps));
    mRowData.resize(static_cast<std::size_t>(taps));
    // A source shorter than the window is held whole.
    mRingSize = std::min(taps, sourceHeight);
    mBuffers.assign(static_cast<std::size_t>(mRingSize), std::vector<std::uint8_t>(mRowBytes));
    // mBuffers owns the memory and mRing orders pointers into it, so turning the ring copies no
    // pixels. mBuffers must keep its size from here on.
    for (auto& b : mBuffers) {
        mRing.push_back(b.data());
    }
}

// Call once before the first next, which assumes a filled ring. It leaves mLastTaken at mRingSize
// - 1; an invalid pass has ring size 0 and reads nothing.
void VerticalKernelPass::prime(RowFeed& feed)
{
    for (std::int32_t j = 0; j < mRingSize; ++j) {
        feed.readRow(mRing[j]);
        ++mLastTaken;
    }
}

// Moves the oldest buffer to the back, where the next row overwrites it.
void VerticalKernelPass::turnRing() { std::rotate(mRing.begin(), mRing.begin() + 1, mRing.end()); }

// Computes the row's weights, advances the feed to the highest row they need, then points each tap
// at its held row and sums. Rows already dropped from the ring cannot be fetched again.
void VerticalKernelPass::next(RowFeed& feed, std::int32_t row, std::uint8_t* out)
{
    if (!mKernel) {
        return;
    }
    std::int32_t count = 0;
    computeContributions(mKernel.get(), mSourceHeight, row, &mInverseScale, &mScale, &mHalfWidth, mPool.data(), &count);
    // No taps: the output is zero and the feed stays where it is.
    if (count == 0) {
        std::memset(out, 0, mRowBytes);
        return;
    }
    std::int32_t lo = mPool[0].pixel, hi = mPool[0].pixel;
    for (std::int32_t k = 1; k < count; ++k) {
        lo = std::min(lo, mPool[k].pixel);
        hi = std::max(hi, mPool[k].pixel);
    }
    // Rows below the window are passed over. With mLastTaken 6 and lo 10, rows 7, 8 and 9 are
    // skipped and reading resumes at 10. The oldest buffer can serve as scratch because every held
    // row lies below lo.
    while (lo > mLastTaken + 1) {
        feed.skipRow(mRing[0]);
        ++mLastTaken;
    }
    while (mLastTaken < hi) {
        turnRing();
        feed.readRow(mRing[mRingSize - 1]);
        ++mLastTaken;
    }
    // The source row in slot 0: with mLastTaken 9 and a ring of 7 it is 3, so row 5 is in slot 2.
    // The clamp below keeps the index inside the ring.
    const std::int32_t base = mLastTaken - mRingSize + 1;
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t slot = std::clamp(mPool[k].pixel - base, 0, mRingSize - 1);
        mRowData[k] = mRing[slot];
    }
    const std::uint8_t* const* rows = mRowData.data();
    const Contribution* list = mPool.data();
    switch (mPixels) {
    case Pixels::Gray8:
    case Pixels::Rgba8:
        // Weights differ from one output row to the next, so they are converted each time.
        // Channels are summed as independent bytes.
        toFixedWeights(list, count, mFixed.data());
        vertical8(rows, mFixed.data(), count, out, mWidth * bytesPerPixel(mPixels), mSimd);
        break;
    case Pixels::Data16: verticalData16(rows, list, count, out, mWidth, mParams.lowest, mParams.highest); break;
    case Pixels::Float32: verticalFloat32(rows, list, count, out, mWidth, mParams.hasVoid, mParams.voidValue); break;
    case Pixels::Rgb5b: verticalRgb5b(rows, list, count, out, mWidth, mParams.layout, mParams.channelOrder); break;
    case Pixels::RgbaFloat:
        if (mSimd == Simd::Avx2 && avx2::halfUsable())
            avx2::verticalFloatRgba(rows, list, count, out, mWidth);
        else
            verticalFloatRgba(rows, list, count, out, mWidth);
        break;
    case Pixels::RgbaHalf:
        if (mSimd == Simd::Avx2 && avx2::halfUsable())
            avx2::verticalHalfRgba(rows, list, count, out, mWidth);
        else
            verticalHalfRgba(rows, list, count, out, mWidth);
        break;
    case Pixels::RgbaInt16: verticalInt16Rgba(rows, list, count, out, mWidth); break;
    case Pixels::Bitonal: break;
    }
}

// ---- point sampling ----

PointSampler::PointSampler(std::int32_t dataType, std::int32_t sourceWidth, std::int32_t sourceHeight,
                           std::int32_t destinationWidth, std::int32_t destinationHeight, std::size_t inputRowBytes,
                           bool bitonal, bool inputIsComposer)
    : mInputRow(inputRowBytes), mSourceHeight(sourceHeight),
      mRatio(destinationHeight > 0 ? static_cast<double>(sourceHeight) / destinationHeight : 0.0),
      mHorizontal(sourceWidth != destinationWidth), mBitonal(bitonal && sourceHeight > destinationHeight),
      mComposer(inputIsComposer)
{
    if (mBitonal) {
        const std::int32_t q = destinationHeight > 0 ? sourceHeight / destinationHeight : 0;
        // The spacing of the rows merged between two source rows grows with the reduction: 3300
        // rows to 100 give q = 33 and a step of 5. Step 0 merges every row.
        mOrStep = q <= 1 ? 0 : q == 2 ? 1 : q <= 10 ? 2 : q <= 50 ? 5 : 10;
        // Merging goes through mSampler, so it is needed even when the widths are equal.
        mHorizontal = true;
    }
    if (mHorizontal) {
        mSampler = createRowPixel(dataType);
        if (mSampler) {
            mSampler->setWidths(sourceWidth, destinationWidth);
        }
    }
}

std::int32_t PointSampler::sourceRowOf(std::int32_t row) const
{
    // Takes the centre of the output row: 100 rows to 40 give a ratio of 2.5, so row 0 takes
    // floor(1.25) = 1 and row 39 takes floor(98.75) = 98.
    const double s = std::floor((row + 0.5) * mRatio);
    return static_cast<std::int32_t>(std::min(s, static_cast<double>(mSourceHeight - 1)));
}

void PointSampler::readInto(RowFeed& feed)
{
    feed.readRow(mInputRow.data());
    ++mLastRead;
}

// When enlarging, several output rows share a source row; the loops then read nothing and the row
// kept in mInputRow is used again.
void PointSampler::next(RowFeed& feed, std::int32_t row, std::uint8_t* out)
{
    if (mSourceHeight < 1 || (mHorizontal && !mSampler)) {
        return;
    }
    const std::int32_t src = sourceRowOf(row);
    if (!mBitonal) {
        // A composer input can pass over the unneeded rows; other inputs have them read and
        // overwritten. The loop below reads the source row itself.
        if (mComposer) {
            while (mLastRead < src - 1) {
                feed.skipRow(mInputRow.data());
                ++mLastRead;
            }
        }
        while (mLastRead < src) {
            readInto(feed);
        }
        if (mHorizontal) {
            mSampler->setRows(mInputRow.data(), out);
            mSampler->scaleRow();
        } else {
            std::memcpy(out, mInputRow.data(), mInputRow.size());
        }
        return;
    }
    // Set once for the output row, so the repeated scaleRow calls merge into the same `out`.
    mSampler->setRows(mInputRow.data(), out);
    const std::int32_t n = mOrStep;
    // Merges the rows whose number is a multiple of n, then the source row itself. With n = 5,
    // mLastRead = 16 and src = 49, rows 20, 25, 30, 35, 40, 45 and 49 are merged and the rest
    // skipped.
    if (n > 0 && mComposer) {
        while (mLastRead < src - 1) {
            ++mLastRead;
            if (mLastRead % n == 0) {
                feed.readRow(mInputRow.data());
                mSampler->scaleRow();
            } else {
                feed.skipRow(mInputRow.data());
            }
        }
        if (mLastRead < src) {
            readInto(feed);
        }
        mSampler->scaleRow();
    } else if (n > 0) {
        while (mLastRead < src) {
            readInto(feed);
            // Picks the same rows as the composer branch. The second test keeps the source row
            // out, as it is merged after the loop.
            if (mLastRead % n == 0 && mLastRead < src) {
                mSampler->scaleRow();
            }
        }
        mSampler->scaleRow();
    } else {
        while (mLastRead < src) {
            readInto(feed);
            mSampler->scaleRow();
        }
    }
}

} // namespace Ivra::resample
