/*
 * Tests the paging manager and its volumes against a fake run-time that logs file requests and can
 * be told to fail. The volume tests work on runs directly. The others create a page set, take
 * references on its tiles, write and read them, and look at offsets, request counts and runs in
 * use. A page gets one run for all its units on its first write and gives it back when its last
 * tile is released. Errors must come out as exceptions and leave no run, ticket or file behind.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>
#include <memory>
#include <random>
#include <tuple>

#include "core/paging/PageVolume.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "FakeRunTime.h"
#include "PagingTestSupport.h"

using namespace Ivra;
using PagingTest::FakeRunTime;
using PagingTest::pathSpecifier;
using PagingTest::tilePattern;

namespace {

class TemporaryPagingTest : public ::testing::Test {
protected:
    void SetUp() override { manager = std::make_unique<TemporaryPagingAndJobManager>(&rt); }

    // Adds a volume limited to the given number of bytes and returns its index. Volumes are
    // numbered from 0 in the order they are added.
    std::int32_t addVolume(std::uint64_t limit, const char* path = "/swap/page")
    {
        const FileSpecifier spec = pathSpecifier(path);
        std::int32_t index = -1;
        EXPECT_TRUE(manager->addPageVolume(&spec, limit, &index));
        return index;
    }

    // Has to stand before the manager: members are destroyed in reverse order, and the manager
    // still closes its files through it.
    FakeRunTime rt;
    std::unique_ptr<TemporaryPagingAndJobManager> manager;
};

TEST(PageVolumeTest, FreedRunsMergeWithTheirNeighbours)
{
    FakeRunTime rt;
    const FileSpecifier spec = pathSpecifier("/swap/page");
    PageVolume volume(&rt, &spec, 1000);
    std::int32_t a, b, c;
    ASSERT_TRUE(volume.allocateRun(100, a));
    ASSERT_TRUE(volume.allocateRun(100, b));
    ASSERT_TRUE(volume.allocateRun(100, c));
    // Runs are cut from the front of the free space, so the second one starts where the first
    // ended.
    EXPECT_EQ(volume.runOffset(b), 100u);
    volume.freeRun(a);
    // This run touches the free tail [300,1000) and joins it, while the first run stays apart
    // because b still lies between them.
    volume.freeRun(c);
    ASSERT_EQ(volume.freeRuns().size(), 2u); // [0,100) and [200,1000)
    // The freed run [100,200) touches a free run on both sides, so three pieces have to become
    // one, not two.
    volume.freeRun(b);
    const auto runs = volume.freeRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].offset, 0u);
    EXPECT_EQ(runs[0].length, 1000u);
    EXPECT_EQ(volume.usedRunCount(), 0);
}

TEST(PageVolumeTest, AllocationIsFirstFitAndReusesSlots)
{
    FakeRunTime rt;
    const FileSpecifier spec = pathSpecifier("/swap/page");
    PageVolume volume(&rt, &spec, 300);
    std::int32_t a, b, c, d;
    ASSERT_TRUE(volume.allocateRun(100, a));
    ASSERT_TRUE(volume.allocateRun(100, b));
    ASSERT_TRUE(volume.allocateRun(100, c));
    // Three runs of 100 fill the 300 bytes, so a single byte more is refused, and the output is
    // set to -1 instead of being left as it was.
    EXPECT_FALSE(volume.allocateRun(1, d));
    EXPECT_EQ(d, -1);
    volume.freeRun(b);
    // Takes [100,160) of the hole [100,200) and leaves 40 bytes free at its end.
    ASSERT_TRUE(volume.allocateRun(60, d));
    EXPECT_EQ(d, b); // the freed slot is reused
    EXPECT_EQ(volume.runOffset(d), 100u); // in the hole the freed run left
    // Just 40 bytes are free, so 50 do not fit. The variable loses its slot number here, but the
    // first run stays allocated, which is why three runs are still in use at the end.
    EXPECT_FALSE(volume.allocateRun(50, a));
    volume.freeRun(99); // unknown slots do nothing
    EXPECT_EQ(volume.usedRunCount(), 3);
}

struct VolumeFailure {
    // Becomes part of the test name, for which GoogleTest accepts letters, digits and underscores.
    const char* name;
    // What the fake run-time reports as free on the disk, in bytes.
    std::uint64_t freeSpace;
    // The limit asked for, in bytes; 0 means that it is derived from the free space.
    std::uint64_t limit;
    bool failOpen;
    std::int32_t code;
};

class PageVolumeFailureTest : public ::testing::TestWithParam<VolumeFailure> {};

TEST_P(PageVolumeFailureTest, ThrowsTheCodeOfTheFailure)
{
    const VolumeFailure& c = GetParam();
    FakeRunTime rt;
    rt.freeSpace = c.freeSpace;
    rt.failOpen = c.failOpen;
    TemporaryPagingAndJobManager manager(&rt);
    const FileSpecifier spec = pathSpecifier("/swap/page");
    // A value no volume here would get, so a failed call that still wrote the index would be
    // noticed.
    std::int32_t index = 77;
    try {
        manager.addPageVolume(&spec, c.limit, &index);
        FAIL() << "no exception";
    } catch (const TemporaryFilePagingSystemException& e) {
        EXPECT_EQ(e.getErrorCode(), c.code);
    }
    // A failed call leaves no trace: the index is untouched, no volume is registered and no file
    // stays open.
    EXPECT_EQ(index, 77);
    EXPECT_EQ(manager.volumeCount(), 0);
    EXPECT_EQ(rt.openFileCount(), 0u);
}

// The first case asks for one byte more than is free. In the second the automatic limit comes out
// as zero and gives the same code. In the third 500 of 1000 bytes would fit, so the open is the
// one thing that can fail.
INSTANTIATE_TEST_SUITE_P(Cases, PageVolumeFailureTest,
                         ::testing::Values(VolumeFailure{"LimitAboveFreeSpace", 1000, 1001, false, kPagingNoFreeSpace},
                                           VolumeFailure{"NoFreeSpaceAutomaticLimit", 0, 0, false, kPagingNoFreeSpace},
                                           VolumeFailure{"FileCannotBeCreated", 1000, 500, true,
                                                         kPagingFileNotCreated}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TemporaryPagingTest, AutomaticLimitIsThreeQuartersOfTheFreeSpace)
{
    // Not a multiple of four, so the rounding shows: the quarter is cut to 1000000, and 4000003 -
    // 1000000 = 3000003.
    rt.freeSpace = 4000003;
    // With a limit of 3000003 bytes (75 % rounded up by the truncated quarter), a page of
    // 3000003 bytes fits and one more byte does not.
    addVolume(0);
    // Creating a set takes no disk space, so even the oversized one can be created. The limit is
    // met at the first write.
    const PageSetHandle fits = manager->createPageSet(1, 1, 3000003);
    const PageSetHandle tooBig = manager->createPageSet(1, 1, 3000004);
    std::vector<unsigned char> tile(3000004, 7);
    manager->addRef(fits, 0, 0);
    manager->addRef(tooBig, 0, 0);
    EXPECT_NO_THROW(manager->writeTile(fits, makePageHandle(0, 0), tile.data()));
    // Gives the run back, so the next write has the whole volume to itself and fails because of
    // its size and not for lack of free runs.
    manager->release(fits, makePageHandle(0, 0));
    EXPECT_THROW(manager->writeTile(tooBig, makePageHandle(0, 0), tile.data()), SystemException);
}

TEST_F(TemporaryPagingTest, TileLandsAtItsUnitWithinThePageRun)
{
    addVolume(1 << 24);
    // One page is a row of ten tiles, 10 x 16384 = 163840 bytes. Runs go to pages in the order
    // they are first written, not by page number.
    const PageSetHandle set = manager->createPageSet(5, 10, 16384);
    for (int p = 0; p < 5; ++p)
        for (int u = 0; u < 10; ++u)
            manager->addRef(set, p, u);
    const auto a = tilePattern(1, 16384);
    const auto b = tilePattern(2, 16384);
    manager->writeTile(set, makePageHandle(1, 0), a.data()); // row 1 takes the first run
    manager->writeTile(set, makePageHandle(3, 4), b.data());
    // Storing a tile costs a single request even when it is the first of its page; the rest of the
    // run is not written.
    ASSERT_EQ(rt.requests.size(), 2u);
    // Row 3's run of ten tiles (163840 bytes) follows row 1's; column 4 is 65536 bytes in.
    EXPECT_EQ(rt.requests[1].offset, 163840u + 65536u);
    EXPECT_EQ(rt.requests[1].bytes, 16384u);
    std::vector<unsigned char> back(16384);
    manager->readTile(set, makePageHandle(3, 4), back.data());
    EXPECT_EQ(back, b);
}

TEST_F(TemporaryPagingTest, ReadTilesIssuesOneRequestPerRunOfUnits)
{
    addVolume(1 << 24);
    const PageSetHandle set = manager->createPageSet(5, 10, 1024);
    std::vector<unsigned char> all(10 * 1024);
    for (int p = 0; p < 5; ++p) {
        std::vector<PageHandle> row;
        for (int u = 0; u < 10; ++u)
            row.push_back(manager->addRef(set, p, u));
        // One pattern covers the whole row, so unit 4 of the row begins 4 x 1024 bytes into it.
        // The comparisons below rely on this.
        const auto data = tilePattern(100 + p, 10 * 1024);
        manager->writeTiles(set, row.data(), 10, data.data());
    }
    EXPECT_EQ(rt.writeCount(), 5); // each row of tiles is one request

    // Three neighbouring units of page 3 can be joined into one request. Unit 0 of page 4 does not
    // follow unit 6 of page 3, so it needs a second.
    const PageHandle list[] = {makePageHandle(3, 4), makePageHandle(3, 5), makePageHandle(3, 6), makePageHandle(4, 0)};
    const int before = rt.readCount();
    std::vector<unsigned char> out(4 * 1024);
    manager->readTiles(set, 4, list, out.data());
    EXPECT_EQ(rt.readCount() - before, 2);
    const auto row3 = tilePattern(103, 10 * 1024);
    const auto row4 = tilePattern(104, 10 * 1024);
    EXPECT_EQ(0, std::memcmp(out.data(), row3.data() + 4 * 1024, 3 * 1024));
    EXPECT_EQ(0, std::memcmp(out.data() + 3 * 1024, row4.data(), 1024));
}

TEST_F(TemporaryPagingTest, ManyRunsKeepAtMostOneHundredRequestsOutstanding)
{
    addVolume(1 << 26);
    // With two units to a page and just the second one used, 512 unused bytes lie between any two
    // tiles, so no two requests can be joined.
    const PageSetHandle set = manager->createPageSet(300, 2, 512);
    std::vector<PageHandle> list;
    for (int p = 0; p < 300; ++p) {
        manager->addRef(set, p, 0);
        manager->addRef(set, p, 1);
        list.push_back(makePageHandle(p, 1)); // one unit per page: 300 runs
    }
    const auto data = tilePattern(9, 300 * 512);
    manager->writeTiles(set, list.data(), 300, data.data());
    std::vector<unsigned char> out(300 * 512);
    manager->readTiles(set, 300, list.data(), out.data());
    EXPECT_EQ(out, data);
    EXPECT_EQ(rt.readCount(), 300);
    // All 300 requests belong to one call, so the manager has to wait for earlier ones before it
    // issues more.
    EXPECT_LE(rt.maxLive, 100u);
    EXPECT_EQ(rt.liveTickets(), 0u);
    EXPECT_EQ(rt.badResets, 0);
}

TEST_F(TemporaryPagingTest, ThousandsOfRandomTilesRoundTripOverTwoVolumes)
{
    // A page is 16 x 256 = 4096 bytes. The two sets have 40 + 20 = 60 pages: ten fit in the first
    // volume, and the second has room for 100, so no write should run out of space.
    constexpr int kPages = 40, kUnits = 16, kBytes = 256;
    constexpr std::uint64_t kPageBytes = kUnits * kBytes;
    addVolume(10 * kPageBytes); // the first volume holds ten pages
    addVolume(100 * kPageBytes, "/swap/second");
    const PageSetHandle sets[2] = {manager->createPageSet(kPages, kUnits, kBytes),
                                   manager->createPageSet(kPages / 2, kUnits, kBytes)};
    const int pagesOf[2] = {kPages, kPages / 2};
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < pagesOf[s]; ++p)
            for (int u = 0; u < kUnits; ++u)
                manager->addRef(sets[s], p, u);

    // Maps set, page and unit to the version last written there. The version is the pattern seed,
    // so the pixels need not be kept.
    std::map<std::tuple<int, int, int>, std::uint32_t> expected;
    std::mt19937 gen(1234);
    std::uint32_t version = 1;
    for (int i = 0; i < 3000; ++i) {
        const int s = static_cast<int>(gen() % 2);
        const int p = static_cast<int>(gen() % pagesOf[s]);
        const int u = static_cast<int>(gen() % kUnits);
        // About one write in four goes through the batched call, so both ways of writing overlap
        // on the same tiles.
        if (gen() % 4 == 0) {
            // a run of several tiles in one request
            const int n = std::min<int>(1 + static_cast<int>(gen() % 6), kUnits - u);
            std::vector<PageHandle> list;
            std::vector<unsigned char> data;
            for (int k = 0; k < n; ++k) {
                list.push_back(makePageHandle(p, u + k));
                const auto t = tilePattern(++version, kBytes);
                data.insert(data.end(), t.begin(), t.end());
                expected[{s, p, u + k}] = version;
            }
            manager->writeTiles(sets[s], list.data(), n, data.data());
        } else {
            const auto t = tilePattern(++version, kBytes);
            manager->writeTile(sets[s], makePageHandle(p, u), t.data());
            expected[{s, p, u}] = version;
        }
    }
    bool secondUsed = false;
    // Asks each page where it was stored, since the index of the volume cannot be seen from the
    // pixels.
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < pagesOf[s]; ++p)
            secondUsed = secondUsed || manager->volumeOfPage(sets[s], p) == 1;
    EXPECT_TRUE(secondUsed);
    // The first volume is filled to its last page before the second is used, and it never holds
    // more than its limit of ten.
    EXPECT_EQ(manager->usedRunCount(0), 10);

    std::vector<unsigned char> back(kBytes);
    for (const auto& [key, v] : expected) {
        const auto [s, p, u] = key;
        manager->readTile(sets[s], makePageHandle(p, u), back.data());
        ASSERT_EQ(back, tilePattern(v, kBytes)) << s << " " << p << " " << u;
    }
    // And a whole page at a time through the batched read.
    std::vector<PageHandle> row;
    for (int u = 0; u < kUnits; ++u)
        row.push_back(makePageHandle(3, u));
    std::vector<unsigned char> page(kPageBytes);
    // Page 3 of the first set in one call. Units that were never written must come back as zeros
    // among the others.
    manager->readTiles(sets[0], kUnits, row.data(), page.data());
    for (int u = 0; u < kUnits; ++u) {
        auto it = expected.find({0, 3, u});
        const auto want =
            it == expected.end() ? std::vector<unsigned char>(kBytes, 0) : tilePattern(it->second, kBytes);
        EXPECT_EQ(0, std::memcmp(page.data() + u * kBytes, want.data(), kBytes)) << u;
    }

    // As many releases as there were addRef calls. One too few would keep a set alive and show in
    // the counts below.
    for (int s = 0; s < 2; ++s)
        for (int p = 0; p < pagesOf[s]; ++p)
            for (int u = 0; u < kUnits; ++u)
                manager->release(sets[s], makePageHandle(p, u));
    EXPECT_EQ(manager->usedRunCount(0), 0);
    EXPECT_EQ(manager->usedRunCount(1), 0);
    EXPECT_EQ(manager->pageSetCount(), 0);
    EXPECT_EQ(rt.liveTickets(), 0u);
}

TEST_F(TemporaryPagingTest, FullVolumeMakesTheWriteThrowAndStoresNothing)
{
    addVolume(1000); // smaller than one page of 4 x 512 bytes
    const PageSetHandle set = manager->createPageSet(2, 4, 512);
    manager->addRef(set, 0, 0);
    const auto t = tilePattern(5, 512);
    try {
        // The tile has 512 bytes and would fit in 1000, but the page needs 4 x 512 = 2048.
        manager->writeTile(set, makePageHandle(0, 0), t.data());
        FAIL() << "no exception";
    } catch (const SystemException& e) {
        EXPECT_EQ(e.getErrorCode(), kPagingNoRoom);
    }
    // The batched write looks for room in the same way and must fail too, here with a different
    // page.
    const PageHandle list[] = {makePageHandle(1, 0), makePageHandle(1, 1)};
    std::vector<unsigned char> two(1024);
    EXPECT_THROW(manager->writeTiles(set, list, 2, two.data()), SystemException);
    // A page that is not stored belongs to no volume, which is reported as -1.
    EXPECT_EQ(manager->volumeOfPage(set, 0), -1);
    EXPECT_EQ(manager->volumeOfPage(set, 1), -1);
    // Room is looked for before any pixel is sent, so not one write request was made.
    EXPECT_EQ(rt.writeCount(), 0);
}

TEST_F(TemporaryPagingTest, FailedWritesAndReadsThrowInsteadOfLosingTiles)
{
    addVolume(1 << 20);
    const PageSetHandle set = manager->createPageSet(3, 4, 512);
    for (int p = 0; p < 3; ++p)
        for (int u = 0; u < 4; ++u)
            manager->addRef(set, p, u);
    const auto t = tilePattern(6, 512);
    std::vector<unsigned char> strip(4 * 512, 1);
    const PageHandle row[] = {makePageHandle(1, 0), makePageHandle(1, 1), makePageHandle(1, 2), makePageHandle(1, 3)};

    // Less than one tile of 512 bytes, so both the single and the batched write must fail although
    // the volume's own limit of 1 MiB is not reached.
    rt.diskBytes = 100; // the disk fills up under the file
    EXPECT_THROW(manager->writeTile(set, makePageHandle(0, 0), t.data()), SystemException);
    EXPECT_THROW(manager->writeTiles(set, row, 4, strip.data()), SystemException);
    // A failed first write leaves the page unstored: it reads as zeros, not as stale bytes.
    EXPECT_EQ(manager->volumeOfPage(set, 0), -1);
    EXPECT_EQ(manager->volumeOfPage(set, 1), -1);
    // The runs taken for the two failed pages have to be returned, or repeated failures would use
    // up the volume.
    EXPECT_EQ(manager->usedRunCount(0), 0);

    // Zero lifts the disk limit again, so that the next failure comes from the write request
    // alone.
    rt.diskBytes = 0;
    rt.failWrites = true; // the file takes the run, then the write itself fails
    EXPECT_THROW(manager->writeTiles(set, row, 4, strip.data()), SystemException);
    EXPECT_EQ(manager->volumeOfPage(set, 1), -1);
    EXPECT_EQ(manager->usedRunCount(0), 0);
    rt.failWrites = false;
    // Page 2 has to be stored before the reads are made to fail, because a page that was never
    // stored just reads as zeros.
    manager->writeTile(set, makePageHandle(2, 1), t.data());
    rt.failReads = true;
    std::vector<unsigned char> back(512);
    EXPECT_THROW(manager->readTile(set, makePageHandle(2, 1), back.data()), SystemException);
    const PageHandle stored[] = {makePageHandle(2, 1)};
    EXPECT_THROW(manager->readTiles(set, 1, stored, back.data()), SystemException);
    // Five calls have failed by now, and each must have given its tickets back on the way out.
    EXPECT_EQ(rt.liveTickets(), 0u);
}

TEST_F(TemporaryPagingTest, PagesNeverStoredReadAsZeros)
{
    addVolume(1 << 20);
    const PageSetHandle set = manager->createPageSet(3, 4, 256);
    for (int u = 0; u < 4; ++u) {
        manager->addRef(set, 0, u);
        manager->addRef(set, 1, u);
    }
    const auto t = tilePattern(8, 256);
    manager->writeTile(set, makePageHandle(1, 2), t.data());
    // Filled with a value other than zero, so a read that left the buffer alone would not pass as
    // zeros.
    std::vector<unsigned char> back(256, 0xee);
    manager->readTile(set, makePageHandle(0, 1), back.data());
    EXPECT_EQ(back, std::vector<unsigned char>(256, 0));

    // The list mixes a page that is not stored with one that is. The first 256 bytes have to be
    // cleared, and the second tile must still land at byte 256.
    const PageHandle list[] = {makePageHandle(0, 3), makePageHandle(1, 2)};
    std::vector<unsigned char> two(512, 0xee);
    manager->readTiles(set, 2, list, two.data());
    EXPECT_EQ(std::vector<unsigned char>(two.begin(), two.begin() + 256), std::vector<unsigned char>(256, 0));
    EXPECT_EQ(0, std::memcmp(two.data() + 256, t.data(), 256));
}

TEST_F(TemporaryPagingTest, SetIsFreedOnlyWhenItsLastReferenceGoes)
{
    addVolume(1 << 20);
    const PageSetHandle set = manager->createPageSet(2, 2, 256);
    for (int p = 0; p < 2; ++p)
        for (int u = 0; u < 2; ++u)
            manager->addRef(set, p, u);
    const auto t = tilePattern(3, 256);
    manager->writeTile(set, makePageHandle(0, 0), t.data());
    // Page 1 was never stored: releasing it must not free the set while page 0 is in use.
    manager->release(set, makePageHandle(1, 0));
    manager->release(set, makePageHandle(1, 1));
    EXPECT_EQ(manager->pageSetCount(), 1);
    // Three of four references are gone. The remaining one is on the tile that was written, so its
    // page has to stay readable.
    manager->release(set, makePageHandle(0, 1));
    std::vector<unsigned char> back(256);
    manager->readTile(set, makePageHandle(0, 0), back.data());
    EXPECT_EQ(back, t);
    // The last reference takes the page's run and the whole set with it.
    manager->release(set, makePageHandle(0, 0));
    EXPECT_EQ(manager->pageSetCount(), 0);
    EXPECT_EQ(manager->usedRunCount(0), 0);
    manager->release(set, makePageHandle(0, 0)); // a freed set ignores further releases
    EXPECT_EQ(manager->createPageSet(1, 1, 16), set); // its index is handed out again
}

class CountingProvider : public PageVolumeProvider {
public:
    // A declined request returns before the file and limit are touched. An accepted one offers
    // 65536 bytes, room for 16 pages of 4096.
    bool providePageVolume(std::uint32_t bytesNeeded, FileSpecifier& file, std::uint64_t& limit) override
    {
        ++calls;
        lastNeeded = bytesNeeded;
        if (!answer)
            return false;
        file = pathSpecifier("/swap/provided");
        limit = 64 * 1024;
        return true;
    }
    int calls = 0;
    std::uint32_t lastNeeded = 0;
    bool answer = true;
};

TEST_F(TemporaryPagingTest, ProviderIsAskedForAVolumeWhenNoneHasRoom)
{
    CountingProvider provider;
    EXPECT_EQ(manager->setVolumeProvider(&provider), nullptr);
    // Exactly one page of 4 x 1024 bytes, so the second page to be written finds no room.
    addVolume(4096);
    const PageSetHandle set = manager->createPageSet(4, 4, 1024);
    for (int p = 0; p < 4; ++p)
        manager->addRef(set, p, 0);
    const auto t = tilePattern(4, 1024);
    manager->writeTile(set, makePageHandle(0, 0), t.data());
    EXPECT_EQ(provider.calls, 0);
    // The provider is asked once, and for the 4096 bytes of the page rather than the 1024 of the
    // tile. Its volume becomes number 1 and takes the page.
    manager->writeTile(set, makePageHandle(1, 0), t.data());
    EXPECT_EQ(provider.calls, 1);
    EXPECT_EQ(provider.lastNeeded, 4096u);
    EXPECT_EQ(manager->volumeCount(), 2);
    EXPECT_EQ(manager->volumeOfPage(set, 1), 1);

    provider.answer = false;
    // Put in place of the first provider to show that nobody is asked while a volume still has
    // room: the provided one has used one of its 16 pages and easily takes two more.
    CountingProvider declining;
    declining.answer = false;
    EXPECT_EQ(manager->setVolumeProvider(&declining), &provider);
    for (int p = 2; p < 4; ++p)
        manager->writeTile(set, makePageHandle(p, 0), t.data()); // the provided volume has room for 16
    EXPECT_EQ(declining.calls, 0);
    EXPECT_FALSE(manager->setVolumeSizeLimit(0, 1 << 30));
}

TEST_F(TemporaryPagingTest, InvalidHandlesThrowAndNullHandleIsAllOnes)
{
    addVolume(1 << 20);
    EXPECT_TRUE(manager->isNullHandle(manager->nullHandle()));
    EXPECT_EQ(manager->nullHandle(), ~std::uint64_t{0});
    EXPECT_FALSE(manager->isWritable(manager->nullHandle()));
    // A set without pages is answered with the null handle and not with an exception, so callers
    // have to test the result.
    EXPECT_EQ(manager->createPageSet(0, 4, 16), manager->nullHandle());
    const PageSetHandle set = manager->createPageSet(2, 2, 16);
    EXPECT_TRUE(manager->isWritable(set));
    unsigned char buf[16] = {};
    // Two pages and two units make 0 and 1 the valid numbers, so 2 is the first one out of range,
    // tried for the page here and for the unit next.
    EXPECT_THROW(manager->addRef(set, 2, 0), SystemException);
    EXPECT_THROW(manager->addRef(set, 0, 2), SystemException);
    // No set was created under this handle, since the test has made just one.
    EXPECT_THROW(manager->writeTile(set + 5, makePageHandle(0, 0), buf), SystemException);
    EXPECT_THROW(manager->readTile(set, makePageHandle(-1, 0), buf), SystemException);
    // Releasing is more lenient than the calls above: with the null handle it does nothing.
    EXPECT_NO_THROW(manager->release(manager->nullHandle(), makePageHandle(0, 0)));
}

TEST_F(TemporaryPagingTest, ThreadsWritingTilesOfOnePageShareOneRun)
{
    constexpr int kPages = 20, kThreads = 4, kBytes = 512;
    addVolume(1 << 24);
    const PageSetHandle set = manager->createPageSet(kPages, kThreads, kBytes);
    for (int p = 0; p < kPages; ++p)
        for (int u = 0; u < kThreads; ++u)
            manager->addRef(set, p, u);
    // Each thread owns one column of tiles, as the tile grid's per-tile locks allow; all of
    // them store the same pages at once.
    std::vector<std::thread> threads;
    // The column number is captured by value because the loop changes it while threads start. The
    // rest is captured by reference and stays valid until the joins below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // In the first round the threads compete to store the same pages. The later rounds
            // overwrite tiles in runs that already exist.
            for (int round = 0; round < 5; ++round)
                for (int p = 0; p < kPages; ++p)
                    manager->writeTile(set, makePageHandle(p, t), tilePattern(p * 16 + t, kBytes).data());
        });
    for (auto& th : threads)
        th.join();
    // Two threads that both found a page unstored and each took a run for it would push this above
    // 20.
    EXPECT_EQ(manager->usedRunCount(0), kPages);
    std::vector<unsigned char> back(kBytes);
    // Seeds p * 16 + t do not repeat, as t stays below 4, so a tile stored in the wrong column or
    // page cannot pass for the right one.
    for (int p = 0; p < kPages; ++p)
        for (int t = 0; t < kThreads; ++t) {
            manager->readTile(set, makePageHandle(p, t), back.data());
            EXPECT_EQ(back, tilePattern(p * 16 + t, kBytes)) << p << " " << t;
        }
}

TEST_F(TemporaryPagingTest, DestroyingTheManagerClosesEveryVolume)
{
    addVolume(1 << 20);
    addVolume(1 << 20, "/swap/second");
    EXPECT_EQ(rt.openFileCount(), 2u);
    // Checked on the fake run-time, which outlives the manager and so can still be asked for its
    // open files.
    manager.reset();
    EXPECT_EQ(rt.openFileCount(), 0u);
}

} // namespace
