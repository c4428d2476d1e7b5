/*
 * Checks how a job's second buffer, the spare, is used to read the next strip early and to write a
 * finished strip behind the caller's back. The fixture stores an image with a known pattern in
 * each tile, clears the request log, and then drives jobs through acquire, read or write, and
 * release. Two signs show what happened: whether the data came back in a different buffer, and
 * which requests the fake run-time logged. A job must be destroyed before the manager it was added
 * to.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "FakeRunTime.h"
#include "PagingTestSupport.h"
#include "TestJobs.h"

using namespace Ivra;
using PagingTest::FakeRunTime;
using PagingTest::StripWalker;
using PagingTest::TestJob;
using PagingTest::tilePattern;
using PagingTest::tileSeed;

namespace {

// With four units to a page, one strip is 4 x 16384 = 65536 bytes.
constexpr std::int32_t kTile = 16384;
constexpr std::int32_t kUnits = 4;

class StripReadAheadTest : public ::testing::Test {
protected:
    // An image of `pages` strips of kUnits tiles, every tile written with its pattern.
    void makeImage(std::int32_t pages)
    {
        // The manager is created here and not in SetUp, so a test has to call makeImage before
        // addJob or readStrip.
        manager = std::make_unique<TemporaryPagingAndJobManager>(&rt);
        const FileSpecifier spec = PagingTest::pathSpecifier("/swap/page");
        std::int32_t index = -1;
        manager->addPageVolume(&spec, 1 << 26, &index);
        manager->setMemoryLimit(1 << 16);
        this->pages = pages;
        set = manager->createPageSet(pages, kUnits, kTile);
        for (int p = 0; p < pages; ++p) {
            std::vector<PageHandle> row;
            std::vector<unsigned char> data;
            for (int u = 0; u < kUnits; ++u) {
                row.push_back(manager->addRef(set, p, u));
                const auto t = tilePattern(tileSeed(p, u), kTile);
                data.insert(data.end(), t.begin(), t.end());
            }
            // Writing strip by strip in page order is what gives page p the offset that pageOffset
            // computes.
            manager->writeTiles(set, row.data(), kUnits, data.data());
        }
        // The counts are taken from this log, so clearing it leaves just the requests of the test
        // itself.
        rt.requests.clear();
    }
    // The manager gets a raw pointer while the caller owns the job, so the returned pointer has to
    // be kept as long as the job should take part.
    std::unique_ptr<TestJob> addJob(std::int32_t strips, bool reverse = false)
    {
        auto j = std::make_unique<TestJob>(strips, kUnits, kTile, reverse);
        j->setManager(manager.get());
        manager->addJob(j.get());
        return j;
    }
    // Lists units first to first + n - 1 of page p: strip(0, 0, 2) gives units 0 and 1, and the
    // defaults give the full strip.
    std::vector<PageHandle> strip(std::int32_t p, std::int32_t first = 0, std::int32_t n = kUnits)
    {
        std::vector<PageHandle> list;
        for (int u = first; u < first + n; ++u)
            list.push_back(makePageHandle(p, u));
        return list;
    }
    // Reads one strip through the job; true when the data came back in another buffer.
    bool readStrip(TestJob& j, std::int32_t p, const std::vector<unsigned char>* expect = nullptr)
    {
        const JobBuffer& b = j.acquireBuffer();
        EXPECT_EQ(b.rows, kUnits);
        // Remembered before the read, because serving a strip from the spare swaps the job's
        // buffers.
        void* passed = b.data;
        const auto list = strip(p);
        manager->readTiles(set, kUnits, list.data(), passed);
        // Fetched from the job again: after a swap the pixels are here and not at the address
        // passed in.
        const auto* got = static_cast<const unsigned char*>(j.buffer().data);
        for (int u = 0; u < kUnits; ++u) {
            const auto want = expect != nullptr ? *expect : tilePattern(tileSeed(p, u), kTile);
            EXPECT_EQ(0, std::memcmp(got + u * kTile, want.data(), kTile)) << "page " << p << " unit " << u;
        }
        j.releaseBuffer();
        return got != passed;
    }
    // Page 3, for example, starts at 3 x 4 x 16384 = 196608.
    std::uint64_t pageOffset(std::int32_t p)
    {
        // Pages were stored in order, one run of kUnits tiles each.
        return static_cast<std::uint64_t>(p) * kUnits * kTile;
    }

    // Declared before the manager so that it is destroyed after it.
    FakeRunTime rt;
    std::unique_ptr<TemporaryPagingAndJobManager> manager;
    PageSetHandle set = 0;
    std::int32_t pages = 0;
};

TEST_F(StripReadAheadTest, TopDownComposerIsServedFromTheReadAheadAfterTheFirstStrip)
{
    makeImage(5);
    auto j = addJob(5);
    // Nothing has been read ahead yet, so the first strip is read straight into the buffer passed
    // in.
    EXPECT_FALSE(readStrip(*j, 0));
    for (int p = 1; p < 5; ++p)
        EXPECT_TRUE(readStrip(*j, p)) << p;
    // One request per strip: strip 0 normally, strips 1 to 4 each read ahead once.
    ASSERT_EQ(rt.readCount(), 5);
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(rt.requests[p].offset, pageOffset(p));
    // Destroying the job must give the heap both its working buffer and its spare.
    j.reset();
    EXPECT_EQ(rt.lastHeap->usedUnits(), 0);
}

TEST_F(StripReadAheadTest, JobOfTwoStripsNeverReadsAhead)
{
    makeImage(5);
    // The image has five strips but the job says two. The job's own count decides, so strip 1 is
    // not read early even though it is there.
    auto j = addJob(2);
    EXPECT_FALSE(readStrip(*j, 0));
    EXPECT_FALSE(readStrip(*j, 1));
    EXPECT_EQ(rt.readCount(), 2);
}

TEST_F(StripReadAheadTest, PartialStripRequestTurnsReadAheadOffForGood)
{
    makeImage(5);
    auto j = addJob(5);
    const JobBuffer& b = j->acquireBuffer();
    // Two of the four units. After such a request the job no longer counts as walking whole
    // strips, and the four full strips that follow are read normally: 1 + 4 = 5 requests.
    const auto part = strip(0, 0, 2);
    manager->readTiles(set, 2, part.data(), b.data);
    j->releaseBuffer();
    for (int p = 1; p < 5; ++p)
        EXPECT_FALSE(readStrip(*j, p));
    EXPECT_EQ(rt.readCount(), 5);
}

TEST_F(StripReadAheadTest, BottomUpJobReadsThePreviousStripAhead)
{
    makeImage(5);
    auto j = addJob(5, true);
    EXPECT_FALSE(readStrip(*j, 4));
    // Already two requests after one strip: strip 4 itself and strip 3 below it. The total ends at
    // five because nothing comes before strip 0.
    ASSERT_EQ(rt.readCount(), 2);
    EXPECT_EQ(rt.requests[1].offset, pageOffset(3));
    for (int p = 3; p >= 0; --p)
        EXPECT_TRUE(readStrip(*j, p));
    EXPECT_EQ(rt.readCount(), 5);
}

TEST_F(StripReadAheadTest, MissReadsNormallyAndReArmsWhenStripsRemain)
{
    makeImage(8);
    // Strip 1 sits in the spare when strip 2 is asked for. That miss starts no read of its own, so
    // strip 3 is read normally too, and it is strip 3 that starts the reading ahead again.
    auto j = addJob(8);
    EXPECT_FALSE(readStrip(*j, 0)); // starts reading strip 1 ahead
    EXPECT_FALSE(readStrip(*j, 2)); // a miss: read normally
    EXPECT_FALSE(readStrip(*j, 3)); // re-armed: starts strip 4
    EXPECT_TRUE(readStrip(*j, 4));
    EXPECT_TRUE(readStrip(*j, 5));
}

TEST_F(StripReadAheadTest, WriteToTheStripReadAheadIsNotServedStale)
{
    makeImage(5);
    auto j = addJob(5);
    EXPECT_FALSE(readStrip(*j, 0)); // strip 1 is now in the spare
    const auto fresh = tilePattern(4242, kTile);
    std::vector<unsigned char> data;
    for (int u = 0; u < kUnits; ++u)
        data.insert(data.end(), fresh.begin(), fresh.end());
    const auto list = strip(1);
    manager->writeTiles(set, list.data(), kUnits, data.data());
    // The result is left unchecked because it does not matter which buffer the strip comes in, as
    // long as it holds the new pixels.
    readStrip(*j, 1, &fresh);
    // A single-tile write invalidates too.
    EXPECT_FALSE(readStrip(*j, 2)); // re-armed after the miss, strip 3 read ahead
    manager->writeTile(set, makePageHandle(3, 0), fresh.data());
    // Done by hand because readStrip expects one pattern in all four tiles, while here just tile 0
    // of strip 3 was rewritten.
    const JobBuffer& b = j->acquireBuffer();
    const auto s3 = strip(3);
    manager->readTiles(set, kUnits, s3.data(), b.data);
    EXPECT_EQ(0, std::memcmp(j->buffer().data, fresh.data(), kTile));
    j->releaseBuffer();
}

TEST_F(StripReadAheadTest, DecomposerWritesBehindAndEveryStripReadsBack)
{
    makeImage(5);
    // A second set whose pages have not been stored yet, so what is read back below can come from
    // this job's writes alone.
    const PageSetHandle out = manager->createPageSet(5, kUnits, kTile);
    for (int p = 0; p < 5; ++p)
        for (int u = 0; u < kUnits; ++u)
            manager->addRef(out, p, u);
    rt.requests.clear();
    auto w = addJob(5);
    std::vector<void*> buffers;
    for (int p = 0; p < 5; ++p) {
        const JobBuffer& b = w->acquireBuffer();
        // The address is kept for each strip, to see afterwards which of the two buffers the job
        // was given.
        buffers.push_back(b.data);
        for (int u = 0; u < kUnits; ++u) {
            const auto t = tilePattern(tileSeed(p, u), kTile);
            std::memcpy(static_cast<unsigned char*>(b.data) + u * kTile, t.data(), kTile);
        }
        const auto list = strip(p);
        manager->writeTiles(out, list.data(), kUnits, b.data);
        w->releaseBuffer();
    }
    EXPECT_EQ(rt.writeCount(), 5);
    // The job fills one buffer while the other is written: they alternate.
    for (int p = 1; p < 5; ++p)
        EXPECT_NE(buffers[p], buffers[p - 1]);
    // With two buffers the order is A, B, A, B, A, so strips 0 and 2 share one.
    EXPECT_EQ(buffers[2], buffers[0]);
    // With the job gone, the reads below go into a plain buffer and cannot be served from a spare.
    w.reset();
    std::vector<unsigned char> back(kUnits * kTile);
    for (int p = 0; p < 5; ++p) {
        const auto list = strip(p);
        manager->readTiles(out, kUnits, list.data(), back.data());
        for (int u = 0; u < kUnits; ++u)
            EXPECT_EQ(0, std::memcmp(back.data() + u * kTile, tilePattern(tileSeed(p, u), kTile).data(), kTile));
    }
    EXPECT_EQ(rt.liveTickets(), 0u);
}

TEST_F(StripReadAheadTest, ReleaseUnderPressureFreesTheSpareToo)
{
    makeImage(5);
    auto w = addJob(5);
    const JobBuffer& b = w->acquireBuffer();
    for (int u = 0; u < kUnits; ++u)
        std::memcpy(static_cast<unsigned char*>(b.data) + u * kTile, tilePattern(tileSeed(2, u), kTile).data(), kTile);
    const auto list = strip(2);
    manager->writeTiles(set, list.data(), kUnits, b.data); // writes behind: two blocks now
    // One block holds the strip being written and the other is the buffer the job fills next.
    EXPECT_EQ(rt.lastHeap->blockCount(), 2u);
    // Four units stay free, which is one strip and too little for the two further jobs added next.
    rt.lastHeap->occupy(rt.lastHeap->freeUnits() - 4); // fewer than 5 rows free
    auto other1 = addJob(5);
    auto other2 = addJob(5);
    w->releaseBuffer();
    // The two other jobs have not acquired a buffer, so both blocks belonged to the first job and
    // both must be gone.
    EXPECT_EQ(rt.lastHeap->blockCount(), 0u);
    EXPECT_FALSE(readStrip(*other1, 2)); // the strip written behind is on disk
}

TEST_F(StripReadAheadTest, FailedWriteBehindThrows)
{
    makeImage(3);
    auto w = addJob(3);
    const JobBuffer& b = w->acquireBuffer();
    // Set after makeImage, whose own writes have to succeed.
    rt.failWrites = true;
    const auto list = strip(1);
    // The failure comes out of this very call and is not put off to a later one. The buffer is
    // still the job's and has to be released as usual.
    EXPECT_THROW(manager->writeTiles(set, list.data(), kUnits, b.data), SystemException);
    w->releaseBuffer();
    rt.failWrites = false;
    // The strip keeps its earlier pixels.
    EXPECT_FALSE(readStrip(*w, 1));
    EXPECT_EQ(rt.liveTickets(), 0u);
}

} // namespace
