#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/DataBuffer.h"

namespace Ivra {

// The row-iterator protocol written once. Interface is the contract the iterator offers
// (RowIteratorInterface for sequential decoders, SubRegionRowIteratorInterface or
// SubSamplingRowIteratorInterface when the frame answers capability 2 or 3): the region and
// sub-sampling members exist in every case, and override the contract's when it has them.
//
// The base keeps the region (clamped into the frame), the sub-sampled size, the delivered-row
// index and a failure latch: once a hook throws, readRow and nextRow refuse with "Corrupt image
// file" until the next begin. A codec writes only
//   decodeRow(sourceRow, out): the delivered row whose frame row is sourceRow, into out (which
//     holds rowBytes() bytes), for the columns startColumn() .. endColumn() (or, sub-sampled,
//     the frame columns sourceColumn(0 .. width() - 1));
// and, for decoders that must read every row in order, onBegin / advance(sourceRow) / onEnd.
// Frame rows are in stored order; the frame's orientation says how they are displayed.
template <class Interface = SubRegionRowIteratorInterface> class RowIteratorBase : public Interface {
public:
    // The frame's size and the bytes of one delivered row (enough for a whole frame row).
    RowIteratorBase(std::int32_t frameHeight, std::int32_t frameWidth, std::int32_t rowBytes) noexcept
        : mFrameHeight(std::max(frameHeight, 1)), mFrameWidth(std::max(frameWidth, 1)), mRowBytes(rowBytes),
          mEndRow(mFrameHeight - 1), mEndColumn(mFrameWidth - 1)
    {
    }

    std::int32_t rowBytes() { return mRowBytes; }
    std::int32_t height() { return mSubRows > 0 ? mSubRows : regionRows(); }
    std::int32_t width() { return mSubColumns > 0 ? mSubColumns : regionColumns(); }

    void begin()
    {
        mFailed = false;
        mCurrent = 0;
        guarded([&] { onBegin(); });
    }
    // Refuses a row outside the region, a buffer too small, and any row after a failure.
    void readRow(DataBuffer& out)
    {
        if (mFailed || mCurrent < 0 || mCurrent >= height() || !out.data() || out.size() < mRowBytes)
            CodecErrors::corrupt();
        guarded([&] { decodeRow(sourceRow(mCurrent), out.data()); });
    }
    // True height() times after begin, then false.
    bool nextRow()
    {
        if (mFailed)
            CodecErrors::corrupt();
        if (mCurrent < 0 || mCurrent >= height())
            return false;
        ++mCurrent;
        if (mCurrent < height())
            guarded([&] { advance(sourceRow(mCurrent)); });
        return true;
    }
    void end()
    {
        mCurrent = -1;
        onEnd();
    }

    void resetRegion()
    {
        mStartRow = 0;
        mStartColumn = 0;
        mEndRow = mFrameHeight - 1;
        mEndColumn = mFrameWidth - 1;
    }
    void setRegionStart(std::int32_t row, std::int32_t column)
    {
        mStartRow = std::clamp(row, 0, mFrameHeight - 1);
        mStartColumn = std::clamp(column, 0, mFrameWidth - 1);
    }
    void regionStart(std::int32_t& row, std::int32_t& column)
    {
        row = mStartRow;
        column = mStartColumn;
    }
    void setRegionEnd(std::int32_t row, std::int32_t column)
    {
        mEndRow = std::clamp(row, 0, mFrameHeight - 1);
        mEndColumn = std::clamp(column, 0, mFrameWidth - 1);
    }
    void regionEnd(std::int32_t& row, std::int32_t& column)
    {
        row = mEndRow;
        column = mEndColumn;
    }
    // (width, height); sizes below 1 count as 1.
    void setSubSampling(const Size& size)
    {
        mSubColumns = std::max<std::int32_t>(size.width, 1);
        mSubRows = std::max<std::int32_t>(size.height, 1);
    }
    void clearSubSampling()
    {
        mSubColumns = 0;
        mSubRows = 0;
    }

protected:
    virtual void decodeRow(std::int32_t sourceRow, unsigned char* out) = 0;
    virtual void onBegin() {}
    // The delivered row moved on to sourceRow (sequential decoders decode it here).
    virtual void advance(std::int32_t /*sourceRow*/) {}
    virtual void onEnd() {}

    // Latches the failure and throws "Corrupt image file".
    [[noreturn]] void fail()
    {
        mFailed = true;
        CodecErrors::corrupt();
    }

    // The frame row of a delivered row, and the frame column of a delivered column: the region
    // start plus the delivered position scaled from the sub-sampled size to the region's.
    std::int32_t sourceRow(std::int32_t delivered) const
    {
        if (mSubRows <= 0)
            return mStartRow + delivered;
        return mStartRow + std::int32_t(std::int64_t(delivered) * regionRows() / mSubRows);
    }
    std::int32_t sourceColumn(std::int32_t delivered) const
    {
        if (mSubColumns <= 0)
            return mStartColumn + delivered;
        return mStartColumn + std::int32_t(std::int64_t(delivered) * regionColumns() / mSubColumns);
    }

    // A decoder whose delivered rows change size once it knows more (a level chosen at begin).
    void setRowBytes(std::int32_t bytes) noexcept { mRowBytes = bytes; }

    std::int32_t frameHeight() const noexcept { return mFrameHeight; }
    std::int32_t frameWidth() const noexcept { return mFrameWidth; }
    std::int32_t startRow() const noexcept { return mStartRow; }
    std::int32_t startColumn() const noexcept { return mStartColumn; }
    std::int32_t endRow() const noexcept { return mEndRow; }
    std::int32_t endColumn() const noexcept { return mEndColumn; }
    std::int32_t regionRows() const noexcept { return mEndRow - mStartRow + 1; }
    std::int32_t regionColumns() const noexcept { return mEndColumn - mStartColumn + 1; }
    bool subSampled() const noexcept { return mSubRows > 0; }
    // The delivered row index since begin (-1 before begin and after end).
    std::int32_t deliveredRow() const noexcept { return mCurrent; }
    bool failed() const noexcept { return mFailed; }

private:
    template <class F> void guarded(F&& step)
    {
        try {
            step();
        } catch (...) {
            mFailed = true;
            throw;
        }
    }

    std::int32_t mFrameHeight;
    std::int32_t mFrameWidth;
    std::int32_t mRowBytes;
    std::int32_t mStartRow = 0;
    std::int32_t mStartColumn = 0;
    std::int32_t mEndRow;
    std::int32_t mEndColumn;
    std::int32_t mSubRows = 0;
    std::int32_t mSubColumns = 0;
    std::int32_t mCurrent = -1;
    bool mFailed = false;
};

// Rows of the whole frame decoded in order, one ahead, by a Decoder with restart() and
// decodeRow(out) (rowBytes bytes a row): begin decodes row 0, each nextRow the next one.
template <class Decoder> class AheadRowIterator : public RowIteratorBase<RowIteratorInterface> {
public:
    // args: what the Decoder is made from.
    template <class... Args>
    AheadRowIterator(std::int32_t rows, std::int32_t columns, std::int32_t rowBytes, Args&&... args)
        : RowIteratorBase(rows, columns, rowBytes), mDecoder(std::forward<Args>(args)...), mRow(std::size_t(rowBytes))
    {
    }

protected:
    void onBegin() override
    {
        mDecoder.restart();
        mDecoder.decodeRow(mRow.data());
    }
    void advance(std::int32_t) override { mDecoder.decodeRow(mRow.data()); }
    void decodeRow(std::int32_t, unsigned char* out) override { std::memcpy(out, mRow.data(), mRow.size()); }

private:
    Decoder mDecoder;
    std::vector<unsigned char> mRow;
};

} // namespace Ivra
