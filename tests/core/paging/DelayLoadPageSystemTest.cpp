/*
 * Checks two paging systems that load image tiles on demand: one that can keep loaded tiles in a
 * backing page manager, and one that reads whole tiles straight from a frame. Fake sources produce
 * predictable pixels and count their work in a FrameStats, so the tests can tell whether a tile
 * came from the source or from the backing system. A tile needs a reference before it is read, and
 * releasing the last reference of a page set destroys its source. The fixture sets up the manager
 * first, then the system on top of it, and takes one reference for each tile.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "core/paging/DelayLoadPageSystem.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "FakeRunTime.h"
#include "PagingTestSupport.h"

using namespace Ivra;
using PagingTest::FakeRunTime;

namespace {

// An 8-bit frame whose pixel (x, y) is a fixed function of its position; counts its passes
// and the rows it delivers, and clips regions to its size like a sub-region row iterator.
struct FrameStats {
    int passes = 0;
    int rowsRead = 0;
    bool closed = false;
    // -1 means that no region has been set yet; otherwise the fields hold the inclusive columns of
    // the latest request after clipping.
    std::int32_t lastFirstColumn = -1;
    std::int32_t lastLastColumn = -1;
};

// The factors make neighbouring 64-pixel tiles differ: x = 0 gives 1 and x = 64 gives 449 & 0xff =
// 193 in row 0.
unsigned char pixel(std::int32_t x, std::int32_t y) { return static_cast<unsigned char>((x * 7 + y * 13 + 1) & 0xff); }

class FakePass final : public RegionRowPass {
public:
    FakePass(std::int32_t width, std::int32_t height, FrameStats* stats) : mWidth(width), mHeight(height), mStats(stats)
    {
    }
    // The bounds are inclusive, and only the far ones are clipped. Columns 256 to 511 of a
    // 300-pixel-wide frame become 256 to 299.
    void setRegion(std::int32_t r0, std::int32_t c0, std::int32_t r1, std::int32_t c1) override
    {
        mR0 = r0;
        mC0 = c0;
        mR1 = std::min(r1, mHeight - 1);
        mC1 = std::min(c1, mWidth - 1);
        mStats->lastFirstColumn = c0;
        mStats->lastLastColumn = mC1;
    }
    // Hands back the clipped end, from which a caller can tell how much of a tile lies outside the
    // image.
    void regionEnd(std::int32_t& r1, std::int32_t& c1) override
    {
        r1 = mR1;
        c1 = mC1;
    }
    void begin() override
    {
        // Passes are counted here and not on creation, so a pass that is created but never begun
        // does not count. The region must be set before this, as the current row starts from it.
        ++mStats->passes;
        mRow = mR0;
    }
    // Writes the current row with the region's first column at byte 0. It does not advance, so
    // nextRow has to be called between rows.
    void readRow(void* buffer, std::int64_t bytes) override
    {
        // These checks fail the running test if the system reads past the clipped region or offers
        // too small a buffer.
        EXPECT_LE(mRow, mR1);
        EXPECT_GE(bytes, mC1 - mC0 + 1);
        auto* out = static_cast<unsigned char*>(buffer);
        for (std::int32_t x = mC0; x <= mC1; ++x)
            out[x - mC0] = pixel(x, mRow);
        ++mStats->rowsRead;
    }
    void nextRow() override { ++mRow; }
    void end() override {}

private:
    std::int32_t mWidth, mHeight;
    FrameStats* mStats;
    std::int32_t mR0 = 0, mC0 = 0, mR1 = 0, mC1 = 0, mRow = 0;
};

class FakeSource final : public DelayLoadSource {
public:
    FakeSource(std::int32_t width, std::int32_t height, FrameStats* stats)
        : mWidth(width), mHeight(height), mStats(stats)
    {
    }
    // The flag records that the source was destroyed, so the FrameStats has to outlive the source.
    ~FakeSource() override { mStats->closed = true; }
    std::unique_ptr<RegionRowPass> createRegionPass() override
    {
        return std::make_unique<FakePass>(mWidth, mHeight, mStats);
    }

private:
    std::int32_t mWidth, mHeight;
    FrameStats* mStats;
};

// The tile as it must come out: the frame's pixels inside the image, zero outside.
std::vector<unsigned char> expectedTile(std::int32_t width, std::int32_t height, std::int32_t edge, std::int32_t row,
                                        std::int32_t column)
{
    std::vector<unsigned char> t(static_cast<std::size_t>(edge) * edge, 0);
    for (std::int32_t y = 0; y < edge; ++y)
        for (std::int32_t x = 0; x < edge; ++x) {
            // Tile coordinates become frame coordinates. In tile column 1 with edge 256 and width
            // 300, x = 44 maps to 300 and is the first column left at zero.
            const std::int32_t ix = column * edge + x, iy = row * edge + y;
            if (ix < width && iy < height)
                t[static_cast<std::size_t>(y) * edge + x] = pixel(ix, iy);
        }
    return t;
}

class DelayLoadPageSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<TemporaryPagingAndJobManager>(&rt);
        const FileSpecifier spec = PagingTest::pathSpecifier("/swap/page");
        std::int32_t index = -1;
        manager->addPageVolume(&spec, 1 << 26, &index);
        system = std::make_unique<DelayLoadPageSystem>(manager.get(), &rt);
    }
    // Creates a page set over a fake frame and takes one reference per tile, row by row, so tile
    // (row, column) is handles[row * across + column].
    PageSetHandle make(std::int32_t width, std::int32_t height, std::int32_t tileClass, bool writeBack)
    {
        mWidth = width;
        mHeight = height;
        // Each tile class doubles the edge: class 0 is 64 pixels and class 2 is 256.
        mEdge = 64 << tileClass;
        const PageSetHandle set = system->createDelayLoadPageSet(std::make_unique<FakeSource>(width, height, &stats),
                                                                 tileClass, width, height, 1, writeBack);
        // Rounds up so that partly covered tiles count: 300 x 200 with edge 256 gives 1 down and 2
        // across.
        const std::int32_t down = (height + mEdge - 1) / mEdge, across = (width + mEdge - 1) / mEdge;
        for (std::int32_t p = 0; p < down; ++p)
            for (std::int32_t u = 0; u < across; ++u)
                handles.push_back(system->addRef(set, p, u));
        return set;
    }
    void releaseAll(PageSetHandle set)
    {
        for (PageHandle h : handles)
            system->release(set, h);
        // Cleared so that the same references can't be released twice.
        handles.clear();
    }
    std::vector<unsigned char> tile(std::int32_t row, std::int32_t column)
    {
        return expectedTile(mWidth, mHeight, mEdge, row, column);
    }

    // Members are destroyed in reverse order, so system goes before the manager and run time it
    // was given. A source writes to stats when it is destroyed, so a test should drop its
    // references before it ends.
    FakeRunTime rt;
    std::unique_ptr<TemporaryPagingAndJobManager> manager;
    std::unique_ptr<DelayLoadPageSystem> system;
    FrameStats stats;
    std::vector<PageHandle> handles;
    std::int32_t mWidth = 0, mHeight = 0, mEdge = 0;
};

TEST(TileRowBytesTest, RowsArePaddedToEightBytes)
{
    // The second argument selects the pixel size: 0 is one bit, 1 one byte and 5 sixteen bytes. 65
    // one-bit pixels need 9 bytes, which are padded to 16.
    EXPECT_EQ(tileRowBytes(64, 0), 8);
    EXPECT_EQ(tileRowBytes(256, 1), 256);
    EXPECT_EQ(tileRowBytes(256, 5), 4096);
    EXPECT_EQ(tileRowBytes(65, 0), 16);
}

TEST_F(DelayLoadPageSystemTest, EdgeTileIsZeroBeyondTheImage)
{
    const PageSetHandle set = make(300, 200, 2, true); // 2 x 1 tiles of 256
    // The 0xee filling shows up wherever the system fails to write the zeros outside the image.
    std::vector<unsigned char> buffer(256 * 256, 0xee);
    system->readTile(set, handles[1], buffer.data());
    EXPECT_EQ(buffer, tile(0, 1));
    // Only the 200 rows inside the image are read, not the 256 rows of the tile.
    EXPECT_EQ(stats.rowsRead, 200);
    system->readTile(set, handles[0], buffer.data());
    EXPECT_EQ(buffer, tile(0, 0));
    releaseAll(set);
}

TEST_F(DelayLoadPageSystemTest, WriteBackServesTheSecondReadFromTheBackingSystem)
{
    const PageSetHandle set = make(300, 200, 2, true);
    EXPECT_TRUE(system->isWritable(set));
    std::vector<unsigned char> buffer(256 * 256);
    system->readTile(set, handles[0], buffer.data());
    // Taken after the first read, so that only the backing read of the second one is counted.
    const int readsBefore = rt.readCount();
    // Wiping the buffer proves that the second read really delivers the pixels.
    std::fill(buffer.begin(), buffer.end(), 0);
    system->readTile(set, handles[0], buffer.data());
    EXPECT_EQ(stats.passes, 1);
    EXPECT_EQ(rt.readCount(), readsBefore + 1);
    EXPECT_EQ(buffer, tile(0, 0));
    releaseAll(set);
}

TEST_F(DelayLoadPageSystemTest, WithoutWriteBackEveryReadGoesToTheSource)
{
    const PageSetHandle set = make(300, 200, 2, false);
    EXPECT_FALSE(system->isWritable(set));
    // Without write-back there is no backing page set, so writing a tile throws and nothing
    // reaches the run time.
    EXPECT_TRUE(manager->isNullHandle(system->backingPageSet(set)));
    std::vector<unsigned char> buffer(256 * 256);
    system->readTile(set, handles[1], buffer.data());
    system->readTile(set, handles[1], buffer.data());
    EXPECT_EQ(stats.passes, 2);
    EXPECT_EQ(buffer, tile(0, 1));
    EXPECT_THROW(system->writeTile(set, handles[0], buffer.data()), SystemException);
    EXPECT_EQ(rt.writeCount(), 0);
    releaseAll(set);
}

TEST_F(DelayLoadPageSystemTest, StripReadMakesOneSourcePassAndOneBackingRead)
{
    const PageSetHandle set = make(64 * 8, 100, 0, true); // 8 x 2 tiles of 64
    std::vector<unsigned char> buffer(4 * 64 * 64);
    // Puts tile 7 into the backing system first, so the strip below is part loaded and part not.
    system->readTile(set, handles[7], buffer.data());
    ASSERT_EQ(stats.passes, 1);
    const int readsBefore = rt.readCount();
    const PageHandle list[] = {handles[4], handles[5], handles[6], handles[7]};
    system->readTiles(set, 4, list, buffer.data());
    EXPECT_EQ(stats.passes, 2);
    // Only tiles 4 to 6 are missing, which is columns 4 * 64 = 256 to 7 * 64 - 1 = 447, read in
    // one pass. Tile 7 accounts for the single backing read.
    EXPECT_EQ(stats.lastFirstColumn, 256);
    EXPECT_EQ(stats.lastLastColumn, 447);
    EXPECT_EQ(rt.readCount(), readsBefore + 1);
    for (int t = 0; t < 4; ++t) {
        const auto want = tile(0, 4 + t);
        // Tiles lie one after another in list order, 64 * 64 bytes each.
        EXPECT_EQ(0, std::memcmp(buffer.data() + t * 64 * 64, want.data(), 64 * 64)) << t;
    }
    // The three tiles loaded in the pass are now served by the backing system.
    system->readTiles(set, 3, list, buffer.data());
    EXPECT_EQ(stats.passes, 2);
    // A strip of the bottom row is cut at y = 99 and zero below it.
    const PageHandle bottom[] = {handles[8], handles[9]};
    system->readTiles(set, 2, bottom, buffer.data());
    EXPECT_EQ(0, std::memcmp(buffer.data(), tile(1, 0).data(), 64 * 64));
    EXPECT_EQ(0, std::memcmp(buffer.data() + 64 * 64, tile(1, 1).data(), 64 * 64));
    releaseAll(set);
}

TEST_F(DelayLoadPageSystemTest, WrittenTilesAreHeldByTheBackingSystem)
{
    const PageSetHandle set = make(64 * 4, 64, 0, true);
    std::vector<unsigned char> written(2 * 64 * 64, 0x5a);
    const PageHandle list[] = {handles[1], handles[2]};
    system->writeTiles(set, list, 2, written.data());
    std::vector<unsigned char> buffer(64 * 64);
    system->readTile(set, handles[2], buffer.data());
    EXPECT_EQ(buffer, std::vector<unsigned char>(64 * 64, 0x5a));
    // A written tile counts as loaded, so reading it back must not touch the source. Tile 3 was
    // not written and costs the one pass.
    EXPECT_EQ(stats.passes, 0);
    system->readTile(set, handles[3], buffer.data());
    EXPECT_EQ(stats.passes, 1);
    EXPECT_EQ(buffer, tile(0, 3));
    releaseAll(set);
}

TEST_F(DelayLoadPageSystemTest, LastReleaseClosesTheSourceAndLeavesNoRuns)
{
    const PageSetHandle set = make(64 * 4, 64 * 3, 0, true);
    std::vector<unsigned char> buffer(64 * 64);
    system->readTile(set, handles[5], buffer.data()); // a partly read row of tiles
    // With four tiles across, handles 8 and 9 are the first two tiles of the third row.
    const PageHandle two[] = {handles[8], handles[9]};
    std::vector<unsigned char> strip(2 * 64 * 64);
    system->readTiles(set, 2, two, strip.data());
    EXPECT_GT(manager->usedRunCount(0), 0);
    // Stops one short of the end: a single remaining reference has to keep the source open.
    for (std::size_t i = 0; i + 1 < handles.size(); ++i)
        system->release(set, handles[i]);
    EXPECT_FALSE(stats.closed);
    EXPECT_EQ(system->pageSetCount(), 1);
    system->release(set, handles.back());
    handles.clear();
    EXPECT_TRUE(stats.closed);
    EXPECT_EQ(system->pageSetCount(), 0);
    // The runs taken for tiles written back must be returned, and the backing page set must go
    // with the delay-load set.
    EXPECT_EQ(manager->usedRunCount(0), 0);
    EXPECT_EQ(manager->pageSetCount(), 0);
}

TEST_F(DelayLoadPageSystemTest, DetachedPageBelongsToTheBackingSystem)
{
    const PageSetHandle set = make(64 * 2, 64, 0, true);
    // Fetched up front, because the delay-load set is gone once both tiles are detached.
    const PageSetHandle backing = system->backingPageSet(set);
    std::vector<unsigned char> buffer(64 * 64);
    PageHandle backingPage = 0;
    // Detaching loads the tile into the buffer, gives up the reference on the delay-load side and
    // leaves the page with the backing system. The second call overwrites backingPage, which then
    // stands for tile (0, 0).
    system->detachPage(set, handles[1], buffer.data(), backingPage);
    EXPECT_EQ(buffer, tile(0, 1));
    system->detachPage(set, handles[0], buffer.data(), backingPage);
    handles.clear();
    EXPECT_TRUE(stats.closed); // no tile referenced any more
    std::vector<unsigned char> back(64 * 64);
    manager->readTile(backing, backingPage, back.data());
    EXPECT_EQ(back, tile(0, 0));
    // Detached pages outlive the delay-load set, so the caller has to release them in the manager;
    // only then are the runs free.
    manager->release(backing, makePageHandle(0, 0));
    manager->release(backing, makePageHandle(0, 1));
    EXPECT_EQ(manager->usedRunCount(0), 0);
}

TEST_F(DelayLoadPageSystemTest, InvalidGeometryAndHandlesThrow)
{
    FrameStats other;
    // Tile class 5 and, below, a width of 0 are refused. The source is handed over with the call,
    // so it is destroyed even though no page set comes of it.
    EXPECT_THROW(system->createDelayLoadPageSet(std::make_unique<FakeSource>(10, 10, &other), 5, 10, 10, 1, true),
                 SystemException);
    EXPECT_THROW(system->createDelayLoadPageSet(std::make_unique<FakeSource>(10, 10, &other), 0, 0, 10, 1, true),
                 SystemException);
    EXPECT_TRUE(other.closed);
    const PageSetHandle set = make(100, 100, 0, false);
    std::vector<unsigned char> buffer(64 * 64);
    EXPECT_THROW(system->readTile(set, 4, buffer.data()), SystemException);
    EXPECT_THROW(system->readTile(set + 8, 0, buffer.data()), SystemException);
    // 100 pixels at edge 64 make two rows of tiles, 0 and 1, so row 2 does not exist.
    EXPECT_THROW(system->addRef(set, 2, 0), SystemException);
    // A plain page set without a source can't be made here, and this is reported by the null
    // handle and not by an exception.
    EXPECT_EQ(system->createPageSet(1, 1, 1), system->nullHandle());
    releaseAll(set);
}

// A frame of square tiles that fills each tile with its index and fails on one tile.
class FakeTiles final : public DirectTileSource {
public:
    FakeTiles(std::uint32_t edge, FrameStats* stats) : mEdge(edge), mStats(stats) {}
    ~FakeTiles() override { mStats->closed = true; }
    // Ignores the requested size and reports its own edge, which lets a test provoke a mismatch.
    std::uint32_t squareTileSize(std::uint32_t) override { return mEdge; }
    bool readTile(std::int32_t row, std::int32_t column, void* buffer) override
    {
        ++mStats->passes;
        // Tile (0, 1) is filled with 1 and tile (1, 0) with 16. The failing tile is filled too, so
        // only the return value tells of the failure.
        std::memset(buffer, row * 16 + column, static_cast<std::size_t>(mEdge) * mEdge);
        return !(row == 1 && column == 1);
    }

private:
    std::uint32_t mEdge;
    FrameStats* mStats;
};

TEST(DirectReadPagingSystemTest, TilesComeFromTheFrameAndAreNeverWritten)
{
    FakeRunTime rt;
    DirectReadPagingSystem system(&rt);
    FrameStats stats;
    const PageSetHandle set = system.createDirectReadPageSet(std::make_unique<FakeTiles>(64, &stats), 0, 128, 100, 1);
    EXPECT_FALSE(system.isWritable(set));
    std::vector<PageHandle> h;
    for (int p = 0; p < 2; ++p)
        for (int u = 0; u < 2; ++u)
            h.push_back(system.addRef(set, p, u));
    std::vector<unsigned char> buffer(2 * 64 * 64);
    const PageHandle list[] = {h[0], h[1]};
    system.readTiles(set, 2, list, buffer.data());
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[64 * 64], 1);
    // The last handle is tile (1, 1), for which the source returns false; the system turns that
    // into an exception.
    EXPECT_THROW(system.readTile(set, h[3], buffer.data()), SystemException);
    EXPECT_THROW(system.writeTile(set, h[0], buffer.data()), SystemException);
    // The failed read and write leave the references intact, so all four are still released, and
    // the last one closes the source.
    for (PageHandle x : h)
        system.release(set, x);
    EXPECT_TRUE(stats.closed);
    EXPECT_EQ(system.pageSetCount(), 0);

    FrameStats mismatched;
    // Class 0 expects an edge of 64 but the source reports 128, so creation throws and the source
    // it was given is destroyed.
    EXPECT_THROW(system.createDirectReadPageSet(std::make_unique<FakeTiles>(128, &mismatched), 0, 128, 100, 1),
                 SystemException);
    EXPECT_TRUE(mismatched.closed);
}

} // namespace
