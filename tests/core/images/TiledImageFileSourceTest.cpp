/*
 * Feeds tiled images from a fake file source and checks which of three routes construction picks:
 * direct square tiles, delay-loaded row passes or decoding all rows at once. The fakes compute
 * each pixel from its frame position, so every route must give the same picture. They also count
 * tile reads, row passes and row providers in one Counts object owned by the file source, which
 * shows when work happens and not just its result. The image reaches those counters through raw
 * pointers, so each test declares the file source before the image and it is destroyed after it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/base/Exceptions.h"
#include "core/images/TiledImage.h"
#include "core/images/TiledImageFileSource.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

// Takes x first, while patternByte takes the row first; swapping them here would transpose the
// expected picture.
unsigned char framePixel(std::int64_t x, std::int64_t y) { return patternByte(y, x, 0); }

struct Counts {
    int tileReads = 0;
    int rowPasses = 0;
    int providers = 0;
};

class FakeTiles : public DirectTileSource {
public:
    FakeTiles(std::uint32_t edge, Counts* counts) : mEdge(edge), mCounts(counts) {}
    std::uint32_t squareTileSize(std::uint32_t) override { return mEdge; }
    // Fills the whole square, even where it passes the edge of the frame: with a side of 128, tile
    // column 2 covers x 256 to 383 although a 300 pixel wide frame ends at 299.
    bool readTile(std::int32_t tileRow, std::int32_t tileColumn, void* buffer) override
    {
        ++mCounts->tileReads;
        auto* p = static_cast<unsigned char*>(buffer);
        for (std::uint32_t y = 0; y < mEdge; ++y)
            for (std::uint32_t x = 0; x < mEdge; ++x)
                p[y * mEdge + x] = framePixel(std::int64_t{tileColumn} * mEdge + x, std::int64_t{tileRow} * mEdge + y);
        return true;
    }

private:
    std::uint32_t mEdge;
    Counts* mCounts;
};

class FakePass : public RegionRowPass {
public:
    // Counts the creation of a pass, not the rows it reads.
    FakePass(Size size, Counts* counts) : mSize(size) { ++counts->rowPasses; }
    // Both ends are inclusive and are cut to the frame. For a 1025 pixel wide frame, a last column
    // of 1151 becomes 1024; regionEnd then reports the cut values to the caller.
    void setRegion(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                   std::int32_t lastColumn) override
    {
        mRow0 = firstRow;
        mColumn0 = firstColumn;
        mRow1 = std::min(lastRow, mSize.height - 1);
        mColumn1 = std::min(lastColumn, mSize.width - 1);
    }
    void regionEnd(std::int32_t& lastRow, std::int32_t& lastColumn) override
    {
        lastRow = mRow1;
        lastColumn = mColumn1;
    }
    // Goes back to the first row of the region, so it has to follow setRegion and come before the
    // first readRow.
    void begin() override { mRow = mRow0; }
    // The first column of the region lands at the start of the buffer, not at its frame position.
    // The row does not advance here; that takes a call to nextRow.
    void readRow(void* buffer, std::int64_t) override
    {
        auto* p = static_cast<unsigned char*>(buffer);
        for (std::int32_t x = mColumn0; x <= mColumn1; ++x)
            p[x - mColumn0] = framePixel(x, mRow);
    }
    void nextRow() override { ++mRow; }
    void end() override {}

private:
    Size mSize;
    std::int32_t mRow0 = 0, mColumn0 = 0, mRow1 = 0, mColumn1 = 0, mRow = 0;
};

class FakeRowsSource : public DelayLoadSource {
public:
    FakeRowsSource(Size size, Counts* counts) : mSize(size), mCounts(counts) {}
    std::unique_ptr<RegionRowPass> createRegionPass() override { return std::make_unique<FakePass>(mSize, mCounts); }

private:
    Size mSize;
    Counts* mCounts;
};

class FakeFileSource : public TiledImageFileSource {
public:
    FakeFileSource(Size size, std::vector<int> capabilities, int orientation = 0)
        : mSize(size), mModel(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit),
          mCapabilities(std::move(capabilities)), mOrientation(orientation)
    {
    }
    Size size() override { return mSize; }
    DataModel& dataModel() override { return mModel; }
    int orientation() override { return mOrientation; }
    // The list given to the constructor decides which routes the source offers, so each test can
    // open or close one of them.
    bool hasCapability(int capability) override
    {
        return std::find(mCapabilities.begin(), mCapabilities.end(), capability) != mCapabilities.end();
    }
    bool openedOnStream() override { return false; }
    RowProviderInterface* createRowProvider() override
    {
        ++counts.providers;
        // Each provider gets its own clone of the model, leaving the one returned by dataModel
        // with the source.
        return new PatternRows(mSize, mModel.clone());
    }
    std::unique_ptr<DirectTileSource> createDirectTileSource() override
    {
        return std::make_unique<FakeTiles>(tileEdge, &counts);
    }
    std::unique_ptr<DelayLoadSource> createDelayLoadSource() override
    {
        return std::make_unique<FakeRowsSource>(mSize, &counts);
    }
    Counts counts;
    // Has to be set before the image is constructed, since the tile source copies it when it is
    // created.
    std::uint32_t tileEdge = 128;

private:
    Size mSize;
    DataModel mModel;
    std::vector<int> mCapabilities;
    int mOrientation;
};

class TiledImageFileSourceTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

void expectFramePixels(TiledImage& image)
{
    const Raster r = readTiles(image);
    for (std::int64_t y = 0; y < image.size().height; ++y)
        for (std::int64_t x = 0; x < image.size().width; ++x)
            ASSERT_EQ(r.row(y)[x], framePixel(x, y)) << x << ", " << y;
}

TEST_F(TiledImageFileSourceTest, SquareTilesOfTheClassAreReadOnDemand)
{
    FakeFileSource file(Size(300, 200), {TiledImageFileSource::kSquareTiles});
    TiledImage image;
    image.construct(file, 1);
    PagingSystemInterface* system = nullptr;
    PageSetHandle set = kNullPageSetHandle;
    image.pagingInfo(system, set);
    EXPECT_EQ(system, fixture.session->directReadPagingSystem());
    // Construction itself fetches neither tiles nor rows; the first read of the pixels does.
    EXPECT_EQ(file.counts.tileReads, 0);
    EXPECT_EQ(file.counts.providers, 0);
    expectFramePixels(image);
    // With a side of 128, 300 x 200 pixels need 3 columns and 2 rows, so each of the 6 tiles is
    // read once.
    EXPECT_EQ(file.counts.tileReads, 6);
    EXPECT_FALSE(image.isModified());

    // A written tile leaves the read-only source for the image's own pages.
    std::vector<unsigned char> data(static_cast<std::size_t>(image.tileBytes()), 0x42);
    // The record returned by the lock is the one to write to and to unlock.
    TileRecord* record = image.lockTileForWrite(TileIndex(1, 1));
    image.tileWritten(record, data.data());
    image.unlockTileWrite(record);
    EXPECT_EQ(image.grid().tileAt(TileIndex(1, 1))->pagingSystem(), fixture.session->pagingSystem());
    EXPECT_EQ(image.grid().tileAt(TileIndex(0, 0))->pagingSystem(), fixture.session->directReadPagingSystem());

    // Detaching moves the remaining tiles over, keeping their pixels.
    image.grid().moveTilesFromSource();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(image.grid().tileAt(TileIndex(r, c))->pagingSystem(), fixture.session->pagingSystem());
    const Raster after = readTiles(image);
    EXPECT_EQ(after.row(5)[5], framePixel(5, 5));
    // Pixel (150, 150) lies in tile (1, 1), which covers 128 to 255 both ways, so the written
    // value survives the move. Pixel (5, 5) lies in tile (0, 0), which still had to be fetched
    // from the source.
    EXPECT_EQ(after.row(150)[150], 0x42);
}

TEST_F(TiledImageFileSourceTest, TilesOfAnotherSideAreDecodedAtOnce)
{
    FakeFileSource file(Size(300, 200), {TiledImageFileSource::kSquareTiles});
    // The tile class used here has a side of 128. Tiles of 64 do not match it, so the source's
    // tiles are left alone and the rows are decoded instead.
    file.tileEdge = 64;
    TiledImage image;
    image.construct(file, 1);
    EXPECT_EQ(file.counts.providers, 1);
    EXPECT_EQ(file.counts.tileReads, 0);
    expectFramePixels(image);
}

struct LoadCase {
    const char* name;
    Size size;
    int loadMode;
    bool delayLoaded;
};

// Adds just the parameter interface, because the base fixture already derives from
// ::testing::Test.
class TiledImageLoadModeTest : public TiledImageFileSourceTest, public ::testing::WithParamInterface<LoadCase> {};

// Only frames above 1048576 pixels that re-read rows cheaply are delay-loaded, never in load mode 2.
TEST_P(TiledImageLoadModeTest, LargeFramesWithCheapRowsAreDelayLoaded)
{
    const LoadCase c = GetParam();
    // The mode has to be set before construct, where the route is chosen.
    fixture.session->setImageLoadMode(c.loadMode);
    FakeFileSource file(c.size, {TiledImageFileSource::kCheapRows});
    TiledImage image;
    image.construct(file, 2);
    PagingSystemInterface* system = nullptr;
    PageSetHandle set = kNullPageSetHandle;
    image.pagingInfo(system, set);
    EXPECT_EQ(system == fixture.session->delayLoadPagingSystem(), c.delayLoaded);
    // A delay-loaded frame asks for no row provider, and its passes start with the first read of
    // the pixels.
    EXPECT_EQ(file.counts.providers, c.delayLoaded ? 0 : 1);
    EXPECT_EQ(file.counts.rowPasses, 0);
    expectFramePixels(image);
    if (c.delayLoaded) {
        EXPECT_GT(file.counts.rowPasses, 0);
        // Load mode 1 keeps no loaded tile in the temporary paging system.
        auto* delayLoad = dynamic_cast<DelayLoadPageSystem*>(system);
        ASSERT_NE(delayLoad, nullptr);
        EXPECT_EQ(delayLoad->isNullHandle(delayLoad->backingPageSet(set)), c.loadMode == 1);
    }
}

// 1024 x 1024 is exactly 1048576 and stays below the switch. 1025 x 1024 is 1049600, so in those
// two cases the load mode alone decides. The names become test name suffixes and must be unique
// and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Sizes, TiledImageLoadModeTest,
                         ::testing::Values(LoadCase{"exactlyTheLimit", Size(1024, 1024), 0, false},
                                           LoadCase{"onePixelMore", Size(1048577, 1), 0, true},
                                           LoadCase{"modeOne", Size(1025, 1024), 1, true},
                                           LoadCase{"modeTwo", Size(1025, 1024), 2, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiledImageFileSourceTest, ReorientedFrameIsDecodedThroughTheColumnDecomposer)
{
    // Both capabilities are offered, yet the orientation rules out both shortcuts, as they would
    // deliver pixels in the frame's own order.
    FakeFileSource file(Size(300, 200), {TiledImageFileSource::kSquareTiles, TiledImageFileSource::kCheapRows}, 6);
    TiledImage image;
    image.construct(file, 1);
    EXPECT_EQ(image.size(), Size(200, 300));
    EXPECT_EQ(file.counts.providers, 1);
    const Raster r = readTiles(image);
    // Orientation 6: source row i becomes column i, read from the bottom.
    for (std::int64_t i = 0; i < 200; i += 7)
        for (std::int64_t j = 0; j < 300; j += 5)
            ASSERT_EQ(r.row(299 - j)[i], framePixel(j, i));
}

TEST_F(TiledImageFileSourceTest, SidesPastTheLimitAreRefused)
{
    FakeFileSource file(Size(TiledImage::kMaximumSide + 1, 1), {});
    TiledImage image;
    try {
        image.construct(file, 1);
        FAIL() << "no exception";
    } catch (const ImageConstructionException& e) {
        EXPECT_EQ(e.getErrorCode(), 2);
    }
    // The size is refused before any row provider is requested.
    EXPECT_EQ(file.counts.providers, 0);
}

} // namespace
