#pragma once

// Jobs standing in for row composers and decomposers: each visits the strips (pages) of a page
// set, one strip buffer at a time, in parts when the manager gives it fewer rows than a strip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/paging/Job.h"
#include "core/paging/PagingSystemInterface.h"
#include "PagingTestSupport.h"

namespace PagingTest {

class TestJob : public Ivra::Job {
public:
    TestJob(std::int32_t strips, std::int32_t rowsWanted, std::int32_t bytesPerRow, bool reverse = false)
        : mStrips(strips), mRowsWanted(rowsWanted), mBytesPerRow(bytesPerRow), mReverse(reverse)
    {
    }
    std::int32_t bytesPerRow() override { return mBytesPerRow; }
    void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) override { shape = {mStrips, mRowsWanted}; }
    bool isReverse() override { return mReverse; }
    void range(std::int32_t& position, std::int32_t& total) override
    {
        position = 0;
        total = mStrips;
    }

private:
    std::int32_t mStrips, mRowsWanted, mBytesPerRow;
    bool mReverse;
};

inline std::uint32_t tileSeed(std::int32_t page, std::int32_t unit) { return 1000u + 64u * page + unit; }

// One step of a composer or decomposer over a page set of `units` tiles a page: handles the
// next part of the current strip with whatever buffer the manager gives. Returns false when
// every strip is done.
class StripWalker {
public:
    StripWalker(Ivra::PagingSystemInterface* paging, Ivra::PageSetHandle set, TestJob* job, std::int32_t pages,
                std::int32_t units, std::int32_t tileBytes, bool write, bool reverse = false)
        : mPaging(paging), mSet(set), mJob(job), mPages(pages), mUnits(units), mTileBytes(tileBytes), mWrite(write),
          mReverse(reverse)
    {
    }

    bool step()
    {
        if (mStripsDone == mPages)
            return false;
        const std::int32_t page = mReverse ? mPages - 1 - mStripsDone : mStripsDone;
        const Ivra::JobBuffer& b = mJob->acquireBuffer();
        EXPECT_GE(b.rows, 1);
        EXPECT_NE(b.data, nullptr);
        if (b.rows < 1 || b.data == nullptr)
            return false;
        minRows = std::min(minRows, b.rows);
        const std::int32_t n = std::min(b.rows, mUnits - mUnit);
        std::vector<Ivra::PageHandle> list;
        for (std::int32_t k = 0; k < n; ++k)
            list.push_back(Ivra::makePageHandle(page, mUnit + k));
        void* passed = b.data;
        if (mWrite) {
            for (std::int32_t k = 0; k < n; ++k) {
                const auto t = tilePattern(tileSeed(page, mUnit + k), mTileBytes);
                std::memcpy(static_cast<unsigned char*>(passed) + k * mTileBytes, t.data(), mTileBytes);
            }
            mPaging->writeTiles(mSet, list.data(), n, passed);
        } else {
            mPaging->readTiles(mSet, n, list.data(), passed);
            // The strip's data is in the job's buffer, which read-ahead may have exchanged.
            const auto* got = static_cast<const unsigned char*>(mJob->buffer().data);
            if (got != passed)
                ++swaps;
            for (std::int32_t k = 0; k < n; ++k) {
                const auto t = tilePattern(tileSeed(page, mUnit + k), mTileBytes);
                EXPECT_EQ(0, std::memcmp(got + k * mTileBytes, t.data(), mTileBytes))
                    << "page " << page << " unit " << mUnit + k;
            }
        }
        mJob->releaseBuffer();
        mUnit += n;
        if (mUnit == mUnits) {
            mUnit = 0;
            ++mStripsDone;
        }
        return true;
    }

    void runToEnd()
    {
        while (step()) {}
    }

    int swaps = 0;
    std::int32_t minRows = 1 << 30;

private:
    Ivra::PagingSystemInterface* mPaging;
    Ivra::PageSetHandle mSet;
    TestJob* mJob;
    std::int32_t mPages, mUnits, mTileBytes;
    bool mWrite, mReverse;
    std::int32_t mStripsDone = 0;
    std::int32_t mUnit = 0;
};

} // namespace PagingTest
