/*
 * Tests how the job manager shares a limited tile heap among jobs that ask for strip buffers. The
 * fixture creates the manager on an in-memory run time, sets a budget and takes part of it away
 * with occupy, so the number of free units is known exactly. Jobs then acquire and release
 * buffers, and the rows they get are compared with what the heap recorded. Later tests run whole
 * read and write passes under tight memory, make a job on a second thread wait, and replace the
 * heap while a block is still in use.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "FakeRunTime.h"
#include "PagingTestSupport.h"
#include "TestJobs.h"

using namespace Ivra;
using PagingTest::FakeRunTime;
using PagingTest::FakeTileHeap;
using PagingTest::StripWalker;
using PagingTest::TestJob;

namespace {

// With rows of this size, rows and heap units are the same number, so the tests can compare them
// directly.
constexpr std::int32_t kTile = 16384; // one heap unit

class JobManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The leak counter is static and carries over between tests, so only its change during
        // this test counts.
        leakedBefore = FakeTileHeap::leakedBlocks;
        manager = std::make_unique<TemporaryPagingAndJobManager>(&rt);
    }
    void TearDown() override
    {
        // The jobs hold a pointer to the manager and have to go first. The manager must be gone
        // before the check, because a heap adds to the leak count only in its destructor.
        jobs.clear();
        manager.reset();
        EXPECT_EQ(FakeTileHeap::leakedBlocks, leakedBefore);
    }
    // A budget of `units` heap units, `free` of them free.
    FakeTileHeap* budget(std::int32_t units, std::int32_t free)
    {
        // The limit is given in kilobytes, 16 to a unit. The call creates a new heap, so lastHeap
        // may only be read after it.
        manager->setMemoryLimit(units * 16);
        FakeTileHeap* heap = rt.lastHeap;
        heap->occupy(units - free);
        occupied = units - free;
        return heap;
    }
    // The returned pointer stays valid when the vector grows, because the vector moves the owning
    // pointers and not the jobs. It ends when the job is erased or the vector is cleared.
    TestJob* job(std::int32_t strips, std::int32_t rowsWanted, std::int32_t bytesPerRow = kTile)
    {
        jobs.push_back(std::make_unique<TestJob>(strips, rowsWanted, bytesPerRow));
        jobs.back()->setManager(manager.get());
        manager->addJob(jobs.back().get());
        return jobs.back().get();
    }
    void giveBackOccupied()
    {
        rt.lastHeap->occupy(-occupied);
        occupied = 0;
    }

    FakeRunTime rt;
    std::unique_ptr<TemporaryPagingAndJobManager> manager;
    std::vector<std::unique_ptr<TestJob>> jobs;
    std::int32_t occupied = 0;
    int leakedBefore = 0;
};

TEST_F(JobManagerTest, MemoryLimitIsKeptInSixteenKilobyteUnits)
{
    // 1000 / 16 is 62.5 and is rounded down to 62 units, which is read back as 62 * 16 = 992 KB.
    EXPECT_EQ(manager->setMemoryLimit(1000), 62);
    EXPECT_EQ(manager->memoryLimit(), 992);
    EXPECT_EQ(manager->setMemoryLimit(8), 1); // below one unit still gives one unit
    EXPECT_EQ(manager->setMemoryLimit(0), 100000); // the fake's automatic budget
}

// The free units at the time of the request, and the rows a job that wants 10 is expected to get.
struct StepDownCase {
    std::int32_t freeUnits;
    std::int32_t rows;
};

class JobManagerStepDownTest : public JobManagerTest, public ::testing::WithParamInterface<StepDownCase> {};

// The grant follows a series of sizes and not the exact free count: 7 free units give 5 rows, and
// 3 give 2. In the tight cases at least 93 of the 100 units are used, far above a third, so the
// heap's overshoot rule cannot help.
TEST_P(JobManagerStepDownTest, RequestShrinksToTheFirstSizeThatFits)
{
    budget(100, GetParam().freeUnits);
    TestJob* j = job(4, 10);
    const JobBuffer& b = j->acquireBuffer();
    EXPECT_EQ(b.rows, GetParam().rows);
    EXPECT_EQ(b.bytesPerRow, kTile);
    // The block must have been allocated at the reduced size, not at the 10 rows first wanted.
    EXPECT_EQ(rt.lastHeap->unitsOf(b.data), GetParam().rows);
    EXPECT_EQ(rt.lastHeap->unbudgetedCount, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, JobManagerStepDownTest,
                         ::testing::Values(StepDownCase{100, 10}, StepDownCase{7, 5}, StepDownCase{5, 4},
                                           StepDownCase{3, 2}, StepDownCase{2, 1}));

TEST_F(JobManagerTest, TwoJobsWithNothingFreeGetTwoRowsOutsideTheBudget)
{
    // With all 100 units used, the heap refuses any budgeted request, so the rows below can only
    // come from allocateUnbudgeted.
    budget(100, 0);
    TestJob* a = job(4, 10);
    TestJob* b = job(4, 10);
    EXPECT_EQ(a->acquireBuffer().rows, 2);
    EXPECT_EQ(b->acquireBuffer().rows, 2);
    EXPECT_EQ(rt.lastHeap->unbudgetedCount, 2);
}

// All three jobs are registered before the first request, so even the first gets one row, where
// two jobs got two each. Waiting would stop the only thread that could release anything.
TEST_F(JobManagerTest, ThirdJobOnTheSameThreadGetsOneRowInsteadOfWaiting)
{
    budget(100, 0);
    TestJob* a = job(4, 10);
    TestJob* b = job(4, 10);
    TestJob* c = job(4, 10);
    EXPECT_EQ(a->acquireBuffer().rows, 1);
    EXPECT_EQ(b->acquireBuffer().rows, 1);
    EXPECT_EQ(c->acquireBuffer().rows, 1);
    EXPECT_EQ(manager->waitingJobCount(), 0);
}

// Of 5 free units the first request takes 4, which leaves 1.
TEST_F(JobManagerTest, HeldBufferGrowsWhenMoreRowsFitAndIsKeptOtherwise)
{
    budget(100, 5);
    TestJob* j = job(4, 10);
    ASSERT_EQ(j->acquireBuffer().rows, 4);
    void* first = j->buffer().data;
    j->releaseBuffer();
    // 1 row free: fewer than the 4 it holds, so the buffer is kept as it is.
    EXPECT_EQ(j->acquireBuffer().rows, 4);
    EXPECT_EQ(j->buffer().data, first);
    j->releaseBuffer();
    rt.lastHeap->occupy(-4);
    // Keeps the fixture's count in step with what was given back to the heap directly.
    occupied -= 4; // 5 rows free now
    // The 4 rows already held count along with the 5 free ones, which makes 9 of the 10 wanted.
    EXPECT_EQ(j->acquireBuffer().rows, 9);
    EXPECT_EQ(rt.lastHeap->unitsOf(j->buffer().data), 9);
}

TEST_F(JobManagerTest, ReleasedBufferIsFreedOnlyUnderPressureAndNeverHandedOutStale)
{
    budget(100, 100);
    TestJob* a = job(4, 10);
    ASSERT_EQ(a->acquireBuffer().rows, 10);
    // Used below only as a key for unitsOf, so it does no harm that the block may be freed by
    // then.
    void* kept = a->buffer().data;
    a->releaseBuffer(); // 90 rows free: kept
    EXPECT_EQ(rt.lastHeap->unitsOf(kept), 10);

    // 10 units are held and 86 more are taken, which leaves 4 of 100.
    rt.lastHeap->occupy(86);
    occupied += 86; // 4 rows free
    job(4, 10);
    job(4, 10); // three jobs registered
    a->acquireBuffer();
    a->releaseBuffer();
    EXPECT_EQ(rt.lastHeap->unitsOf(kept), 0); // freed
    // The earlier block is gone, so this has to be a new allocation; returning the old address
    // with its old row count would fail the size check below.
    const JobBuffer& again = a->acquireBuffer();
    EXPECT_GE(again.rows, 1);
    ASSERT_NE(again.data, nullptr);
    EXPECT_GE(rt.lastHeap->unitsOf(again.data), again.rows); // a live block of its size
}

// A capacity of one unit leaves no room for overshoot, so the heap refuses any budgeted request
// above one unit even when it is empty.
TEST_F(JobManagerTest, OneUnitBudgetStillLetsJobsProgress)
{
    rt.freeSpace = 1 << 30;
    const FileSpecifier spec = PagingTest::pathSpecifier("/swap/page");
    std::int32_t index = -1;
    manager->addPageVolume(&spec, 1 << 26, &index);
    EXPECT_EQ(manager->setMemoryLimit(16), 1);

    struct Case {
        std::int32_t tileBytes;
        std::int32_t minRows;
    };
    // A tile of one unit fits the budget once; a tile of four units never does and gets two
    // rows outside it.
    for (const Case c : {Case{kTile, 1}, Case{4 * kTile, 2}}) {
        const PageSetHandle set = manager->createPageSet(3, 5, c.tileBytes);
        for (int p = 0; p < 3; ++p)
            for (int u = 0; u < 5; ++u)
                manager->addRef(set, p, u);
        // The writer fills the whole set first, so the reader that follows has stored tiles to
        // read.
        TestJob writer(3, 5, c.tileBytes);
        writer.setManager(manager.get());
        manager->addJob(&writer);
        StripWalker w(manager.get(), set, &writer, 3, 5, c.tileBytes, true);
        w.runToEnd();
        // The smallest grant seen during the walk. One-unit tiles must get by with a single row,
        // and four-unit tiles get two.
        EXPECT_EQ(w.minRows, c.minRows);
        TestJob reader(3, 5, c.tileBytes);
        reader.setManager(manager.get());
        manager->addJob(&reader);
        StripWalker r(manager.get(), set, &reader, 3, 5, c.tileBytes, false);
        r.runToEnd();
    }
}

// A strip is 8 tiles of one unit, so the budget of 16 units holds two strips while three jobs
// compete for it on a single thread.
TEST_F(JobManagerTest, ThreeComposersOnOneThreadWithAFewStripsOfMemoryAllFinish)
{
    constexpr int kPages = 6, kUnits = 8;
    const FileSpecifier spec = PagingTest::pathSpecifier("/swap/page");
    std::int32_t index = -1;
    manager->addPageVolume(&spec, 1 << 26, &index);
    manager->setMemoryLimit(2 * kUnits * 16); // two strips
    const PageSetHandle set = manager->createPageSet(kPages, kUnits, kTile);
    for (int p = 0; p < kPages; ++p)
        for (int u = 0; u < kUnits; ++u)
            manager->addRef(set, p, u);

    // Three decomposers fill the image in turns, then three composers read it in turns.
    for (bool write : {true, false}) {
        std::vector<std::unique_ptr<TestJob>> js;
        std::vector<std::unique_ptr<StripWalker>> walkers;
        for (int i = 0; i < 3; ++i) {
            // The middle job differs from the other two in its last argument, and its walker is
            // given the same value.
            js.push_back(std::make_unique<TestJob>(kPages, kUnits, kTile, i == 1));
            js.back()->setManager(manager.get());
            manager->addJob(js.back().get());
            walkers.push_back(std::make_unique<StripWalker>(manager.get(), set, js.back().get(), kPages, kUnits, kTile,
                                                            write, i == 1));
        }
        bool any = true;
        int steps = 0;
        // The limit on rounds turns a standstill, in which walkers keep reporting work without
        // finishing, into a failed check instead of an endless loop.
        while (any && steps < 10000) {
            any = false;
            // The step is called on the left of the ||, so a walker still gets its turn after an
            // earlier one has reported work.
            for (auto& w : walkers)
                any = w->step() || any;
            ++steps;
        }
        EXPECT_FALSE(any);
        js.clear(); // removes the jobs, freeing their buffers
        EXPECT_EQ(rt.lastHeap->usedUnits(), 0);
    }
}

// The holder takes the entire budget of 10 units. Unlike in the single-thread case, the newcomer
// can wait here, because this thread is free to remove the holder.
TEST_F(JobManagerTest, JobWaitsForTheRemovalOfAnotherThreadsJob)
{
    budget(10, 10);
    TestJob* holder = job(4, 10);
    job(4, 10); // a second, idle job of this thread
    ASSERT_EQ(holder->acquireBuffer().rows, 10);

    // Starts at -1, so a thread that never got a buffer cannot be taken for one that got zero
    // rows.
    std::atomic<std::int32_t> rows{-1};
    std::thread other([&] {
        // Created and added on the second thread, so the manager sees a job that belongs to a
        // different thread from the holder's.
        TestJob waiter(4, 10, kTile);
        waiter.setManager(manager.get());
        manager->addJob(&waiter);
        rows = waiter.acquireBuffer().rows;
    });
    // Removing the holder before the other job is really waiting would give it 10 rows without
    // testing the wake-up.
    while (manager->waitingJobCount() == 0)
        std::this_thread::yield();
    // The holder was added first and so is the first element. Its pointer must not be used after
    // this.
    jobs.erase(jobs.begin()); // destroying the holder removes it
    // The waiter lives on the other thread's stack, so the join also ensures that it is destroyed
    // before TearDown resets the manager.
    other.join();
    EXPECT_EQ(rows.load(), 10); // the whole budget, not a minimal strip
}

TEST_F(JobManagerTest, BlocksOfAReplacedHeapGoBackToIt)
{
    budget(100, 100);
    TestJob* j = job(4, 10);
    j->acquireBuffer();
    FakeTileHeap* first = rt.lastHeap;
    // Replaces the heap while j still holds a block from the first one, which therefore has to
    // stay alive beside the new one.
    manager->setMemoryLimit(3200);
    EXPECT_NE(rt.lastHeap, first);
    EXPECT_EQ(first->blockCount(), 1u);
    j->releaseBuffer();
    // Must come before jobs.clear(), after which first points to a destroyed heap.
    first->occupy(-occupied);
    occupied = 0;
    jobs.clear(); // the block returns to the first heap, which then goes away
    // TearDown checks that no heap was destroyed with blocks still out.
}

} // namespace
