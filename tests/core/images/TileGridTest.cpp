/*
 * Checks how an image and its copy share tiles and when they part. Tests fill whole tiles with one
 * byte value through the lock, write, unlock sequence, read them back the same way, and look into
 * the grid for share counts, page sets and record addresses. The fixture starts a session before
 * each test and stops it afterwards, so images are local to the test body and are gone before the
 * stop.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/images/TiledImage.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

class TileGridTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }

    // Returns a tile's bytes as a reader would see them. A blank tile has nothing to load, so
    // loadInto() returns false and the clear colour is filled in instead.
    static std::vector<unsigned char> tile(TiledImage& image, TileIndex index)
    {
        DataBuffer buffer(image.tileBytes());
        TileRecord* record = image.lockTileForRead(index);
        if (!record->loadInto(buffer))
            image.fillClear(buffer.data(), image.tileBytes());
        image.unlockTileRead(record);
        return std::vector<unsigned char>(buffer.data(), buffer.data() + image.tileBytes());
    }
    static std::vector<unsigned char> filled(TiledImage& image, unsigned char value)
    {
        return std::vector<unsigned char>(static_cast<std::size_t>(image.tileBytes()), value);
    }
    // Stores one byte value over a whole tile. The record returned by the lock is the one to write
    // and unlock, and tileWritten() has to come between the two.
    static void write(TiledImage& image, TileIndex index, unsigned char value)
    {
        const std::vector<unsigned char> data = filled(image, value);
        TileRecord* record = image.lockTileForWrite(index);
        image.tileWritten(record, data.data());
        image.unlockTileWrite(record);
    }

    SessionFixture fixture;
    DataModel model{ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit};
};

// A copy is made, the middle tile is then stored in the first image and the copy destroyed: the
// outer tiles are back to one holder in the first set, the middle one lives in another set. A run
// over all three writes each group to its own set and reads back whole.
TEST_F(TileGridTest, RunAcrossTwoSetsWritesEveryTile)
{
    TiledImage image;
    // Tiles of 128 pixels make this one row of three.
    image.construct(Size(384, 128), model, PixelValue(model.pixelType()), 1);
    for (int c = 0; c < 3; ++c)
        write(image, TileIndex(0, c), static_cast<unsigned char>(c + 1));
    const PageSetHandle firstSet = image.grid().tileAt(TileIndex(0, 0))->pageSet();
    {
        TiledImage copy;
        copy.construct(image);
        // The tile is still shared here, so the write must give the image its own data and leave
        // the copy with the old value 2.
        write(image, TileIndex(0, 1), 9);
        EXPECT_EQ(tile(copy, TileIndex(0, 1)), filled(copy, 2));
    }
    // The copy is gone by now, which takes the count of the outer tiles back from two holders to
    // one.
    EXPECT_EQ(image.grid().tileAt(TileIndex(0, 0))->shareCount(), 1);
    EXPECT_EQ(image.grid().tileAt(TileIndex(0, 0))->pageSet(), firstSet);
    EXPECT_NE(image.grid().tileAt(TileIndex(0, 1))->pageSet(), firstSet);
    EXPECT_EQ(image.grid().tileAt(TileIndex(0, 2))->pageSet(), firstSet);

    // Holds the tiles one after another, each complete, not as pixel rows running across all
    // three.
    std::vector<unsigned char> run;
    for (unsigned char v : {0x10, 0x20, 0x30}) {
        const std::vector<unsigned char> t = filled(image, v);
        run.insert(run.end(), t.begin(), t.end());
    }
    image.tileRowWritten(0, 0, 3, run.data());
    EXPECT_EQ(tile(image, TileIndex(0, 0)), filled(image, 0x10));
    EXPECT_EQ(tile(image, TileIndex(0, 1)), filled(image, 0x20));
    EXPECT_EQ(tile(image, TileIndex(0, 2)), filled(image, 0x30));
}

TEST_F(TileGridTest, MovingFromSourceChangesNothingForATemporaryGrid)
{
    TiledImage image;
    image.construct(Size(200, 200), model, PixelValue(model.pixelType()), 1);
    write(image, TileIndex(1, 1), 5);
    std::vector<TileRecord*> before;
    // Addresses are collected row by row, so tile (r, c) is at r * 2 + c. Comparing pointers shows
    // that the records themselves stay, not just equal contents.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            before.push_back(image.grid().tileAt(TileIndex(r, c)));
    image.grid().moveTilesFromSource();
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(image.grid().tileAt(TileIndex(r, c)), before[static_cast<std::size_t>(r * 2 + c)]);
    EXPECT_EQ(tile(image, TileIndex(1, 1)), filled(image, 5));
}

// An image and its copy written from two threads at once: every write detaches or stores under
// the tile locks, and each image ends with exactly its own pixels and sound share counts.
TEST_F(TileGridTest, ImageAndCopyWrittenFromTwoThreadsKeepTheirOwnTiles)
{
    TiledImage original;
    original.construct(Size(128 * 8, 128 * 8), model, PixelValue(model.pixelType()), 1);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            write(original, TileIndex(r, c), 1);
    // Copied after all 64 tiles are written, so the threads begin with every tile shared.
    TiledImage copy;
    copy.construct(original);
    // The two images use separate value ranges, 10 to 13 and 50 to 53, so a byte that strays into
    // the other image shows up. Pass 3 comes last and leaves 13 and 53.
    auto writer = [this](TiledImage* image, unsigned char value) {
        for (int pass = 0; pass < 4; ++pass)
            for (int r = 0; r < 8; ++r)
                for (int c = 0; c < 8; ++c) {
                    // Even passes store data under the lock. Odd passes first call tileWrittenAt()
                    // with null data under the lock, then release it and store the bytes through
                    // tileRowWritten(), so both write paths compete with the other thread.
                    if (pass % 2 == 0) {
                        write(*image, TileIndex(r, c), static_cast<unsigned char>(value + pass));
                    } else {
                        std::vector<unsigned char> data = filled(*image, static_cast<unsigned char>(value + pass));
                        const TileIndex index(r, c);
                        image->lockTileForWrite(index);
                        image->tileWrittenAt(index, nullptr);
                        // The record is looked up again after the write, so the unlock goes to the
                        // one the grid holds at that point.
                        image->unlockTileWrite(image->grid().tileAt(index));
                        image->tileRowWritten(r, c, 1, data.data());
                    }
                }
    };
    std::thread a(writer, &original, 10);
    std::thread b(writer, &copy, 50);
    // Both threads must have ended before the tiles and counts are read.
    a.join();
    b.join();
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(tile(original, TileIndex(r, c)), filled(original, 13));
            EXPECT_EQ(tile(copy, TileIndex(r, c)), filled(copy, 53));
            // Each image has rewritten all its tiles, so none may still be shared.
            EXPECT_EQ(original.grid().tileAt(TileIndex(r, c))->shareCount(), 1);
            EXPECT_EQ(copy.grid().tileAt(TileIndex(r, c))->shareCount(), 1);
        }
}

} // namespace
