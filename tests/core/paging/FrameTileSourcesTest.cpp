/*
 * Checks the two ways a page system can take tiles from an image frame: loading them late through
 * region row iterators, and reading the frame's own tiles directly. The fake frame computes its
 * pixels from their position, so the expected bytes can be worked out again at the point of
 * comparison. A frame travels inside an owner that is moved into the tile source and from there
 * into the page set. Counters shared by the fakes show how many iterators were made and deleted,
 * and whether the owner is gone once the handles are released.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/contracts/DirectTileReadInterface.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/paging/FrameTileSources.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "FakeRunTime.h"
#include "PagingTestSupport.h"

using namespace Ivra;

namespace {

// Neighbours differ by 3 across and 5 down, modulo 256, so a shifted or transposed tile does not
// match. For example, pixel(67, 5) is 201 + 25 + 7 = 233.
unsigned char pixel(std::int32_t x, std::int32_t y) { return static_cast<unsigned char>((x * 3 + y * 5 + 7) & 0xff); }

// Held by pointer in the fakes, so it must outlive them. The first two fields only grow, while
// owners goes up and down and gives the number of holders alive.
struct Counters {
    int iterators = 0;
    int deleted = 0;
    int owners = 0;
};

// An 8-bit frame; its iterators are sub-region iterators when `regions` is set.
class FakeIterator : public SubRegionRowIteratorInterface {
public:
    // The region limits are inclusive and start out covering the whole frame.
    FakeIterator(std::int32_t w, std::int32_t h, Counters* c) : mW(w), mH(h), mC(c), mR1(h - 1), mC1(w - 1)
    {
        ++mC->iterators;
    }
    ~FakeIterator() override { ++mC->deleted; }
    // Rounds the region's width up to a multiple of 8 bytes. Columns 64 to 99 are 36 pixels wide
    // and take 40 bytes, so callers must size the buffer by this and not by width().
    std::int32_t rowBytes() override { return (mC1 - mC0 + 1 + 7) / 8 * 8; }
    // Column mC0 of the frame lands in byte 0 of the buffer, whatever the region's start. Padding
    // bytes after the last pixel are not written.
    void readRow(DataBuffer& out) override
    {
        ASSERT_GE(out.size(), rowBytes());
        for (std::int32_t x = mC0; x <= mC1; ++x)
            out.data()[x - mC0] = pixel(x, mRow);
    }
    // Advances first and then tests, so a caller reads a row before asking for the next one. False
    // means the region's last row has been passed.
    bool nextRow() override { return ++mRow <= mR1; }
    std::int32_t height() override { return mR1 - mR0 + 1; }
    std::int32_t width() override { return mC1 - mC0 + 1; }
    // Needed after a change of region, because the setters leave the current row where it was.
    void begin() override { mRow = mR0; }
    void end() override {}
    void resetRegion() override { mR0 = mC0 = 0, mR1 = mH - 1, mC1 = mW - 1; }
    void setRegionStart(std::int32_t r, std::int32_t c) override
    {
        mR0 = std::clamp(r, 0, mH - 1), mC0 = std::clamp(c, 0, mW - 1);
    }
    void regionStart(std::int32_t& r, std::int32_t& c) override { r = mR0, c = mC0; }
    void setRegionEnd(std::int32_t r, std::int32_t c) override
    {
        // Clamping lets a caller ask for a full tile at the frame's edge: in a frame 70 rows high,
        // an end row of 127 becomes 69.
        mR1 = std::clamp(r, 0, mH - 1), mC1 = std::clamp(c, 0, mW - 1);
    }
    void regionEnd(std::int32_t& r, std::int32_t& c) override { r = mR1, c = mC1; }

private:
    std::int32_t mW, mH;
    Counters* mC;
    std::int32_t mR0 = 0, mC0 = 0, mR1, mC1, mRow = 0;
};

// A plain row iterator without region support.
class PlainIterator : public RowIteratorInterface {
public:
    explicit PlainIterator(Counters* c) : mC(c) { ++mC->iterators; }
    ~PlainIterator() override { ++mC->deleted; }
    std::int32_t rowBytes() override { return 8; }
    void readRow(DataBuffer&) override {}
    bool nextRow() override { return true; }
    std::int32_t height() override { return 1; }
    std::int32_t width() override { return 1; }
    void begin() override {}
    void end() override {}

private:
    Counters* mC;
};

// The one flag mRegions decides both the reported capability and the kind of iterator created, so
// the two cannot disagree.
class FakeFrame : public ReadImageFileFrameInterface, public DirectTileReadInterface {
public:
    FakeFrame(std::int32_t w, std::int32_t h, bool regions, Counters* c) : mW(w), mH(h), mRegions(regions), mC(c) {}
    bool supports(std::int32_t capability) override { return capability == 0 || (mRegions && capability == 2); }
    std::int32_t frameIndex() override { return 0; }
    void dimensions(std::int32_t& height, std::int32_t& width) override { height = mH, width = mW; }
    std::int32_t modelKind() override { return 3; }
    std::int32_t dataType() override { return 1; }
    std::int32_t bitsPerPixel() override { return 8; }
    std::int32_t colorSpaceCode() override { return 0; }
    std::int32_t layoutCode() override { return 1; }
    std::int32_t orientation() override { return 0; }
    std::int32_t paletteSize() override { return 0; }
    void copyPalette(std::int32_t, unsigned char*) override {}
    // The caller receives a new object and has to delete it; the deleted counter shows whether
    // that happened.
    RowIteratorInterface* createRowIterator() override
    {
        if (mRegions)
            return new FakeIterator(mW, mH, mC);
        return new PlainIterator(mC);
    }
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return true; }
    FormatCodecPropertySetIterator* propertySet() override { return nullptr; }
    FormatCodecPropertyInterface* propertyByName(const StringBuffer*) override { return nullptr; }
    FormatCodecPropertyInterface* propertyByKind(std::int32_t) override { return nullptr; }
    std::int32_t tileSize(std::int32_t) override { return 64; }
    // Takes tile coordinates, so row 0, column 1 starts at pixel x = 64. It writes all 4096 bytes,
    // using the pixel formula beyond the frame's edge as well.
    bool readTile(std::int32_t row, std::int32_t column, unsigned char* buffer) override
    {
        for (std::int32_t y = 0; y < 64; ++y)
            for (std::int32_t x = 0; x < 64; ++x)
                buffer[y * 64 + x] = pixel(column * 64 + x, row * 64 + y);
        return true;
    }

private:
    std::int32_t mW, mH;
    bool mRegions;
    Counters* mC;
};

// Owns the frame, as a read descriptor's copy would.
class FrameHolder : public FrameOwner {
public:
    FrameHolder(std::unique_ptr<FakeFrame> f, Counters* c) : frame(std::move(f)), mC(c) { ++mC->owners; }
    ~FrameHolder() override { --mC->owners; }
    std::unique_ptr<FakeFrame> frame;

private:
    Counters* mC;
};

// The manager gets a pointer to rt, so rt is declared first and destroyed after it.
class FrameTileSourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<TemporaryPagingAndJobManager>(&rt);
        const FileSpecifier spec = PagingTest::pathSpecifier("/swap/page");
        std::int32_t index = -1;
        manager->addPageVolume(&spec, 1 << 24, &index);
    }
    std::unique_ptr<DelayLoadSource> frameSource(std::int32_t w, std::int32_t h, bool regions)
    {
        auto holder = std::make_unique<FrameHolder>(std::make_unique<FakeFrame>(w, h, regions, &counters), &counters);
        // The raw pointer is taken before the holder is moved. Doing both within one call would
        // depend on the order in which arguments are evaluated.
        ReadImageFileFrameInterface* frame = holder->frame.get();
        return std::make_unique<FrameDelayLoadSource>(frame, std::move(holder));
    }

    PagingTest::FakeRunTime rt;
    std::unique_ptr<TemporaryPagingAndJobManager> manager;
    Counters counters;
};

// A 100 x 70 image needs 2 x 2 tiles of 64 pixels. The bottom strip has only 6 real rows (64 to
// 69), and its second tile only 36 real columns, so both edges are tested together.
TEST_F(FrameTileSourcesTest, DelayLoadReadsEachStripThroughOneRegionIterator)
{
    DelayLoadPageSystem system(manager.get(), &rt);
    const PageSetHandle set = system.createDelayLoadPageSet(frameSource(100, 70, true), 0, 100, 70, 1, true);
    std::vector<PageHandle> h;
    // Fills h page by page, so h[0] and h[1] are the top strip and h[2] and h[3] the bottom one.
    for (int p = 0; p < 2; ++p)
        for (int u = 0; u < 2; ++u)
            h.push_back(system.addRef(set, p, u));
    // The nonzero fill proves that the zeros outside the image were written by the read and were
    // not there before.
    std::vector<unsigned char> strip(2 * 64 * 64, 0xee);
    const PageHandle bottom[] = {h[2], h[3]};
    system.readTiles(set, 2, bottom, strip.data());
    EXPECT_EQ(counters.iterators, 1);
    EXPECT_EQ(counters.deleted, 1);
    for (int t = 0; t < 2; ++t)
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Tile t = 1 with x = 36 gives ix = 100, the first column outside the image, where
                // 0 is expected.
                const int ix = t * 64 + x, iy = 64 + y;
                const unsigned char want = ix < 100 && iy < 70 ? pixel(ix, iy) : 0;
                ASSERT_EQ(strip[t * 4096 + y * 64 + x], want) << t << " " << x << " " << y;
            }
    system.readTiles(set, 2, bottom, strip.data()); // from the backing system now
    // An unchanged count shows that the second read did not go back to the frame.
    EXPECT_EQ(counters.iterators, 1);
    for (PageHandle x : h)
        system.release(set, x);
    EXPECT_EQ(counters.owners, 0); // the frame's owner went with the set
}

// The missing support shows up at the first read, not when the set or its handle is created.
TEST_F(FrameTileSourcesTest, FrameWithoutRegionIteratorsCannotDelayLoad)
{
    DelayLoadPageSystem system(manager.get(), &rt);
    const PageSetHandle set = system.createDelayLoadPageSet(frameSource(100, 70, false), 0, 100, 70, 1, false);
    const PageHandle h = system.addRef(set, 0, 0);
    std::vector<unsigned char> tile(64 * 64);
    EXPECT_THROW(system.readTile(set, h, tile.data()), SystemException);
    // Compares the two counters instead of fixed numbers: whether or not an iterator was created
    // before the exception, none may be left over.
    EXPECT_EQ(counters.deleted, counters.iterators);
    // A failed read does not use up the handle; releasing it is what lets the set and the frame's
    // owner go.
    system.release(set, h);
    EXPECT_EQ(counters.owners, 0);
}

// A 128 x 64 frame is one strip of two tiles. Reading the second one shows that the column reaches
// the frame as a tile index.
TEST_F(FrameTileSourcesTest, DirectReadTakesTheFramesOwnTiles)
{
    DirectReadPagingSystem system(&rt);
    auto holder = std::make_unique<FrameHolder>(std::make_unique<FakeFrame>(128, 64, true, &counters), &counters);
    DirectTileReadInterface* reader = holder->frame.get();
    const PageSetHandle set = system.createDirectReadPageSet(
        std::make_unique<FrameDirectTileSource>(reader, std::move(holder)), 0, 128, 64, 1);
    const PageHandle h = system.addRef(set, 0, 1);
    std::vector<unsigned char> tile(64 * 64);
    system.readTile(set, h, tile.data());
    // Row 5, column 3 of the tile is x = 67, y = 5 in the frame, which gives 233.
    EXPECT_EQ(tile[5 * 64 + 3], pixel(64 + 3, 5));
    system.release(set, h);
    EXPECT_EQ(counters.owners, 0);
}

} // namespace
