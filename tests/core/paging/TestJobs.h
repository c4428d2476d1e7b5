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
        : strips_(strips), rowsWanted_(rowsWanted), bytesPerRow_(bytesPerRow), reverse_(reverse)
    {
    }
    std::int32_t bytesPerRow() override { return bytesPerRow_; }
    void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) override
    {
        shape = {strips_, rowsWanted_};
    }
    bool isReverse() override { return reverse_; }
    void range(std::int32_t& position, std::int32_t& total) override
    {
        position = 0;
        total = strips_;
    }

private:
    std::int32_t strips_, rowsWanted_, bytesPerRow_;
    bool reverse_;
};

inline std::uint32_t tileSeed(std::int32_t page, std::int32_t unit) { return 1000u + 64u * page + unit; }

// One step of a composer or decomposer over a page set of `units` tiles a page: handles the
// next part of the current strip with whatever buffer the manager gives. Returns false when
// every strip is done.
class StripWalker {
public:
    StripWalker(Ivra::PagingSystemInterface* paging, Ivra::PageSetHandle set, TestJob* job,
                std::int32_t pages, std::int32_t units, std::int32_t tileBytes, bool write,
                bool reverse = false)
        : paging_(paging), set_(set), job_(job), pages_(pages), units_(units), tileBytes_(tileBytes),
          write_(write), reverse_(reverse)
    {
    }

    bool step()
    {
        if (stripsDone_ == pages_)
            return false;
        const std::int32_t page = reverse_ ? pages_ - 1 - stripsDone_ : stripsDone_;
        const Ivra::JobBuffer& b = job_->acquireBuffer();
        EXPECT_GE(b.rows, 1);
        EXPECT_NE(b.data, nullptr);
        if (b.rows < 1 || b.data == nullptr)
            return false;
        minRows = std::min(minRows, b.rows);
        const std::int32_t n = std::min(b.rows, units_ - unit_);
        std::vector<Ivra::PageHandle> list;
        for (std::int32_t k = 0; k < n; ++k)
            list.push_back(Ivra::makePageHandle(page, unit_ + k));
        void* passed = b.data;
        if (write_) {
            for (std::int32_t k = 0; k < n; ++k) {
                const auto t = tilePattern(tileSeed(page, unit_ + k), tileBytes_);
                std::memcpy(static_cast<unsigned char*>(passed) + k * tileBytes_, t.data(), tileBytes_);
            }
            paging_->writeTiles(set_, list.data(), n, passed);
        } else {
            paging_->readTiles(set_, n, list.data(), passed);
            // The strip's data is in the job's buffer, which read-ahead may have exchanged.
            const auto* got = static_cast<const unsigned char*>(job_->buffer().data);
            if (got != passed)
                ++swaps;
            for (std::int32_t k = 0; k < n; ++k) {
                const auto t = tilePattern(tileSeed(page, unit_ + k), tileBytes_);
                EXPECT_EQ(0, std::memcmp(got + k * tileBytes_, t.data(), tileBytes_))
                    << "page " << page << " unit " << unit_ + k;
            }
        }
        job_->releaseBuffer();
        unit_ += n;
        if (unit_ == units_) {
            unit_ = 0;
            ++stripsDone_;
        }
        return true;
    }

    void runToEnd()
    {
        while (step()) {
        }
    }

    int swaps = 0;
    std::int32_t minRows = 1 << 30;

private:
    Ivra::PagingSystemInterface* paging_;
    Ivra::PageSetHandle set_;
    TestJob* job_;
    std::int32_t pages_, units_, tileBytes_;
    bool write_, reverse_;
    std::int32_t stripsDone_ = 0;
    std::int32_t unit_ = 0;
};

} // namespace PagingTest
