// The paging manager over the real POSIX run-time: paging files on disk, request counting
// through a wrapper, and no file descriptor left behind.

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "platform/posix/PosixRunTime.h"
#include "PagingTestSupport.h"
#include "TestJobs.h"

using namespace Ivra;
using PagingTest::pathSpecifier;
using PagingTest::tilePattern;

namespace {

// Walking the folder needs a descriptor of its own, which shows up in the listing, so the result
// is higher than the number open before the call. That extra one is in both counts a test
// compares, so the difference still tells the truth.
int openDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Forwards to the POSIX run-time and counts the file requests.
class CountingRunTime final : public RunTimeInterface {
public:
    // The inner run-time is borrowed and not deleted here, so it has to outlive this wrapper.
    explicit CountingRunTime(RunTimeInterface* inner) : mInner(inner) {}
    double hypot(double x, double y) override { return mInner->hypot(x, y); }
    ReadManyWriteOneLock* newReadWriteLock() override { return mInner->newReadWriteLock(); }
    MutexLock* newMutex() override { return mInner->newMutex(); }
    Event* newEvent() override { return mInner->newEvent(); }
    bool memoryStatus(std::uint64_t& t, std::uint64_t& a) override { return mInner->memoryStatus(t, a); }
    TileHeap* newTileHeap(std::uint32_t k, std::uint32_t c) override { return mInner->newTileHeap(k, c); }
    std::uint64_t volumeFreeSpace(const StringBuffer& p) override { return mInner->volumeFreeSpace(p); }
    std::int32_t openRead(const FileSpecifier* f) override { return mInner->openRead(f); }
    std::int32_t openWrite(const FileSpecifier* f) override { return mInner->openWrite(f); }
    std::int32_t openTemporary(const FileSpecifier* f) override { return mInner->openTemporary(f); }
    std::uint64_t setFileSize(std::int32_t id, std::uint64_t s) override { return mInner->setFileSize(id, s); }
    void close(std::int32_t id) override { mInner->close(id); }
    FileIOTicket* readAsync(void* b, std::uint64_t n, std::uint64_t o, std::int32_t id) override
    {
        // Counted before forwarding, so a request that then fails inside the inner run-time has
        // still been counted.
        ++reads;
        return mInner->readAsync(b, n, o, id);
    }
    FileIOTicket* writeAsync(const void* b, std::uint64_t n, std::uint64_t o, std::int32_t id) override
    {
        ++writes;
        return mInner->writeAsync(b, n, o, id);
    }
    void resetTicket(FileIOTicket* t) override { mInner->resetTicket(t); }
    void convertString(const StringBuffer& s, StringBuffer& d, std::uint32_t e) override
    {
        mInner->convertString(s, d, e);
    }
    void toWide(const StringBuffer& s, StringBuffer& d) override { mInner->toWide(s, d); }
    std::int32_t multibyteLength(const unsigned char* t) override { return mInner->multibyteLength(t); }
    void reportAssertion(const char* e, const char* f, std::uint32_t l) override { mInner->reportAssertion(e, f, l); }
    void platformReserved1(std::uint32_t a) override { mInner->platformReserved1(a); }
    std::uint32_t platformReserved2(std::uint32_t a, std::uint32_t b) override
    {
        return mInner->platformReserved2(a, b);
    }
    std::uint32_t platformReserved3(std::uint32_t a) override { return mInner->platformReserved3(a); }
    void platformReserved4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override
    {
        mInner->platformReserved4(a, b, c, d);
    }
    bool loggingEnabled() override { return mInner->loggingEnabled(); }
    MemoryAllocatorInterface* memoryAllocator() override { return mInner->memoryAllocator(); }
    MemoryAllocatorInterface* largeMemoryAllocator() override { return mInner->largeMemoryAllocator(); }
    FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() override { return mInner->fixedBlockHeapCreator(); }

    // Plain integers without a lock: the totals can be relied on when the requests come from one
    // thread, as in the tests below.
    int reads = 0;
    int writes = 0;

private:
    RunTimeInterface* mInner;
};

class PosixPagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place, so the name has to be a writable array
        // and not a pointer to a literal. The unique result keeps parallel test runs apart.
        char name[] = "/tmp/ivra-paging-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    bool folderIsEmpty() { return std::filesystem::is_empty(folder); }

    std::string folder;
};

TEST_F(PosixPagingTest, RandomTilesOverTwoVolumesReadBackAndLeaveNothingOpen)
{
    // Taken before the run-time exists. The inner block then destroys the manager, the wrapper and
    // the run-time, in that order, before the second count is made.
    const int fdsBefore = openDescriptorCount();
    {
        std::unique_ptr<RunTimeInterface> posix(createPosixRunTime());
        CountingRunTime rt(posix.get());
        TemporaryPagingAndJobManager manager(&rt);
        // A page is 8 x 4096 = 32768 bytes and the set has 32 of them, so 1048576 bytes can be
        // stored in total.
        constexpr int kPages = 32, kUnits = 8, kBytes = 4096;
        // The first volume is given as a folder and the second as a file path inside that folder;
        // both forms are accepted.
        const FileSpecifier first = pathSpecifier(folder.c_str());
        const FileSpecifier second = pathSpecifier((folder + "/second.page").c_str());
        std::int32_t index = -1;
        manager.addPageVolume(&first, 6 * kUnits * kBytes, &index); // six pages
        // A limit of 0 lets the volume work out its own limit from the free disk space. It has to
        // take the 26 pages that do not fit in the first volume.
        manager.addPageVolume(&second, 0, &index);
        EXPECT_EQ(index, 1);
        EXPECT_TRUE(folderIsEmpty()); // paging files have no name on disk

        const PageSetHandle set = manager.createPageSet(kPages, kUnits, kBytes);
        // One reference for each tile, which the release loop at the end gives back one for one.
        for (int p = 0; p < kPages; ++p)
            for (int u = 0; u < kUnits; ++u)
                manager.addRef(set, p, u);
        std::map<std::pair<int, int>, std::uint32_t> expected;
        // The fixed seed makes the tiles come in the same order on each run, so a failure can be
        // repeated.
        std::mt19937 gen(77);
        // The counter doubles as the pattern seed. With 4000 writes over 256 tiles most are
        // overwritten many times, and the map keeps just the last seed, which is what a read must
        // return.
        for (std::uint32_t v = 1; v <= 4000; ++v) {
            const int p = static_cast<int>(gen() % kPages), u = static_cast<int>(gen() % kUnits);
            manager.writeTile(set, makePageHandle(p, u), tilePattern(v, kBytes).data());
            expected[{p, u}] = v;
        }
        // A page takes one run whatever number of its tiles is written, so a volume of six pages
        // is full at six runs and later pages spill into the second.
        EXPECT_EQ(manager.usedRunCount(0), 6);
        EXPECT_GT(manager.usedRunCount(1), 0);

        // A whole row of tiles is one request; units never written read as zeros.
        std::vector<PageHandle> row;
        for (int u = 0; u < kUnits; ++u)
            row.push_back(makePageHandle(5, u));
        std::vector<unsigned char> strip(kUnits * kBytes);
        // Reading the difference leaves out whatever requests were made earlier in the test.
        const int readsBefore = rt.reads;
        manager.readTiles(set, kUnits, row.data(), strip.data());
        EXPECT_EQ(rt.reads - readsBefore, 1);
        for (int u = 0; u < kUnits; ++u) {
            auto it = expected.find({5, u});
            // A tile missing from the map was never picked by the random loop, though its page may
            // be stored because of a neighbour.
            const auto want =
                it == expected.end() ? std::vector<unsigned char>(kBytes, 0) : tilePattern(it->second, kBytes);
            EXPECT_EQ(0, std::memcmp(strip.data() + u * kBytes, want.data(), kBytes)) << u;
        }
        std::vector<unsigned char> back(kBytes);
        // ASSERT stops at the first wrong tile instead of reporting up to 256 of them.
        for (const auto& [key, v] : expected) {
            manager.readTile(set, makePageHandle(key.first, key.second), back.data());
            ASSERT_EQ(back, tilePattern(v, kBytes));
        }
        // Once the last of the 256 references goes, both volumes must have their runs back and the
        // set itself must be gone.
        for (int p = 0; p < kPages; ++p)
            for (int u = 0; u < kUnits; ++u)
                manager.release(set, makePageHandle(p, u));
        EXPECT_EQ(manager.usedRunCount(0), 0);
        EXPECT_EQ(manager.usedRunCount(1), 0);
        EXPECT_EQ(manager.pageSetCount(), 0);
    }
    // The manager and run-time have been destroyed by now, so a paging file still open would raise
    // this count.
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
    EXPECT_TRUE(folderIsEmpty());
}

TEST_F(PosixPagingTest, TinyVolumeMakesTheWriteThrow)
{
    std::unique_ptr<RunTimeInterface> rt(createPosixRunTime());
    TemporaryPagingAndJobManager manager(rt.get());
    const FileSpecifier spec = pathSpecifier(folder.c_str());
    std::int32_t index = -1;
    // The limit would hold two tiles of 4096 bytes, but space is taken for a whole page: 16384 is
    // more than 10000, so the very first tile write fails.
    manager.addPageVolume(&spec, 10000, &index);
    const PageSetHandle set = manager.createPageSet(4, 4, 4096); // pages of 16384 bytes
    manager.addRef(set, 0, 0);
    const auto t = tilePattern(1, 4096);
    EXPECT_THROW(manager.writeTile(set, makePageHandle(0, 0), t.data()), SystemException);
}

TEST_F(PosixPagingTest, UncreatableVolumeThrows)
{
    std::unique_ptr<RunTimeInterface> rt(createPosixRunTime());
    TemporaryPagingAndJobManager manager(rt.get());
    // The parent folders do not exist, so the file cannot be created. The volume must then not be
    // registered either, hence the count of 0 below.
    const FileSpecifier spec = pathSpecifier((folder + "/missing/folder/page").c_str());
    std::int32_t index = -1;
    EXPECT_THROW(manager.addPageVolume(&spec, 1 << 20, &index), TemporaryFilePagingSystemException);
    EXPECT_EQ(manager.volumeCount(), 0);
}

TEST_F(PosixPagingTest, JobsOnTheRealHeapFinishWithinAFewStrips)
{
    const int fdsBefore = openDescriptorCount();
    {
        std::unique_ptr<RunTimeInterface> posix(createPosixRunTime());
        CountingRunTime rt(posix.get());
        TemporaryPagingAndJobManager manager(&rt);
        const FileSpecifier spec = pathSpecifier(folder.c_str());
        std::int32_t index = -1;
        // 64 MiB is far more than the 5 x 6 x 16384 = 491520 bytes of the set, so disk room plays
        // no part in this test.
        manager.addPageVolume(&spec, 1 << 26, &index);
        constexpr int kPages = 5, kUnits = 6, kTile = 16384;
        // The limit counts 16 for a tile of 16384 bytes, so 2 x 6 x 16 = 192 stands for two
        // strips. Three jobs share it, so they cannot hold a strip each at the same time.
        manager.setMemoryLimit(2 * kUnits * 16);
        const PageSetHandle set = manager.createPageSet(kPages, kUnits, kTile);
        for (int p = 0; p < kPages; ++p)
            for (int u = 0; u < kUnits; ++u)
                manager.addRef(set, p, u);
        // The writing pass comes first so that the reading pass finds stored tiles.
        for (bool write : {true, false}) {
            // Declared before the walkers, which keep raw pointers to the jobs: the walkers are
            // destroyed first. Both lists end with the pass, so the second pass starts with fresh
            // jobs.
            std::vector<std::unique_ptr<PagingTest::TestJob>> jobs;
            std::vector<std::unique_ptr<PagingTest::StripWalker>> walkers;
            for (int i = 0; i < 3; ++i) {
                jobs.push_back(std::make_unique<PagingTest::TestJob>(kPages, kUnits, kTile));
                jobs.back()->setManager(&manager);
                manager.addJob(jobs.back().get());
                walkers.push_back(std::make_unique<PagingTest::StripWalker>(&manager, set, jobs.back().get(), kPages,
                                                                            kUnits, kTile, write));
            }
            // The walkers take turns, one step each, which keeps the three jobs alive together.
            // The loop ends after a full round in which none of them had work left.
            for (bool any = true; any;) {
                any = false;
                // The step stands on the left of the "or" on purpose. The other way round, one
                // busy walker would make the expression skip the steps of those after it.
                for (auto& w : walkers)
                    any = w->step() || any;
            }
        }
        EXPECT_EQ(manager.jobCount(), 0);
    }
    // The tiles of this set were never released, so this also shows that destroying the manager
    // closes its file while references remain.
    EXPECT_EQ(openDescriptorCount(), fdsBefore);
}

} // namespace
