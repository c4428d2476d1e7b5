/*
 * Exercises pixel access to images through contexts, each limited to a region of its image, and
 * the tile cache behind them. On a tiled image a context changes cached copies of tiles; these
 * reach the image on flush, on eviction, on destruction of the context, or when the image itself
 * is read. On a static image the changes go straight into the caller's buffer. Coordinates count
 * from the image's origin, not the region's. Failures arrive as error codes: 0 for a second tile
 * allocation, 1 for writing through a read-only context, 2 for leaving the region.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "ImageOperationsSupport.h"
#include "core/base/Exceptions.h"
#include "core/images/ContextTileCache.h"
#include "core/images/ImageContext.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"

using namespace Ivra;
using namespace ImageOps;

namespace {

// Returns -1 when nothing is thrown, because 0 is a real error code here. Exceptions of other
// types pass through and fail the test.
template <class F> int contextErrorCode(F f)
{
    try {
        f();
    } catch (const ImageContextException& e) {
        return e.getErrorCode();
    }
    return -1;
}

class ImageContextTest : public SessionTest {
protected:
    // Runs after the test body, so contexts held in a test's local pointers are already gone and
    // the image doesn't delete them a second time.
    void TearDown() override
    {
        image.reset(); // before the session ends
        SessionTest::TearDown();
    }
    // A 300 x 200 8-bit gray tiled image (128-pixel tiles) holding a random picture.
    void makeGray()
    {
        picture = Picture::random(300, 200, 8, 31u);
        image = std::make_unique<TiledImage>();
        image->construct(new PictureRows(picture, gray), 0, 1);
    }
    // Mode 0 reads and mode 1 also writes. The image deletes the contexts it still lists when it
    // is destroyed, so the returned pointer must be released before the image goes.
    std::unique_ptr<ImageContextRep> context(int mode, Size size, Offset origin, int cached = 4)
    {
        return std::unique_ptr<ImageContextRep>(image->createContext(mode, size, origin, cached));
    }
    RgbGrayModel gray;
    Picture picture;
    std::unique_ptr<TiledImage> image;
};

TEST_F(ImageContextTest, ReadsPixelsRowsAndTilesOfTheImage)
{
    makeGray();
    auto c = context(0, Size(250, 150), Offset(20, 30));
    EXPECT_EQ(c->pixelType(), 7u);
    // The first two points are opposite corners of the region: 20 + 250 - 1 = 269 and 30 + 150 - 1
    // = 179. The other two lie on either side of a tile boundary.
    for (const auto& [x, y] : {std::pair{20, 30}, std::pair{269, 179}, std::pair{127, 128}, std::pair{128, 127}})
        EXPECT_EQ(c->get8(x, y), picture.row(y)[x]);
    EXPECT_EQ(c->getPixelValue(200, 100).value[0], picture.row(100)[200]);
    EXPECT_EQ(c->getPixelValue(200, 100).pixelType, 7u);
    std::vector<unsigned char> row(250);
    c->readRow(140, 20, 250, row.data());
    EXPECT_EQ(std::memcmp(row.data(), picture.row(140) + 20, 250), 0);
    void* tile = nullptr;
    // The arguments are tile row, then tile column: tile (1, 2) starts at image row 128, column
    // 256. With 128 bytes to a tile row, offset 128 * 5 + 7 is row 133, column 263.
    ASSERT_TRUE(c->allocateTile(1, 2, &tile));
    auto* bytes = static_cast<unsigned char*>(tile);
    EXPECT_EQ(bytes[0], picture.row(128)[256]);
    EXPECT_EQ(bytes[128 * 5 + 7], picture.row(133)[263]);
    // A context hands out one tile at a time, so a second request fails until the first tile is
    // released.
    EXPECT_EQ(contextErrorCode([&] { c->allocateTile(0, 0, &tile); }), 0);
    c->releaseTile();
    EXPECT_TRUE(c->allocateTile(0, 0, &tile));
    EXPECT_EQ(contextErrorCode([&] { c->releaseTileWritten(); }), 1); // read-only: stays allocated
    c->releaseTile();
    EXPECT_TRUE(c->releaseTileWritten()); // nothing allocated
}

TEST_F(ImageContextTest, WritesReachTheImageAtFlushAndDestruction)
{
    makeGray();
    {
        auto c = context(1, Size(300, 200), Offset(0, 0), 2);
        c->put8(5, 5, 1);
        c->putPixelValue(290, 190, [] {
            PixelValue v(7);
            v.value[0] = 2;
            return v;
        }());
        std::vector<unsigned char> run(200, 3);
        c->writeRow(100, 50, 200, run.data()); // crosses three tile columns, evicts the first tiles
        PixelValue four(7);
        four.value[0] = 4;
        // Row 199 crosses tiles (1, 0), (1, 1) and (1, 2), one more than the cache count of 2, so
        // changed tiles have to be written back before the flush.
        c->fillRow(199, 0, 300, four);
        c->flush();
        const Picture mid = drain(image->read(Size(300, 200), Offset(0, 0)), 8);
        EXPECT_EQ(mid.row(5)[5], 1);
        EXPECT_EQ(mid.row(190)[290], 2);
        EXPECT_EQ(mid.row(100)[50], 3);
        EXPECT_EQ(mid.row(100)[249], 3);
        // The run starts at column 50 and is 200 long, so column 250 is the first one it must
        // leave alone.
        EXPECT_EQ(mid.row(100)[250], picture.row(100)[250]);
        EXPECT_EQ(mid.row(199)[0], 4);
        c->put8(6, 6, 9); // left in the cache at destruction
    }
    const Picture after = drain(image->read(Size(300, 200), Offset(0, 0)), 8);
    EXPECT_EQ(after.row(6)[6], 9);
    EXPECT_TRUE(image->isModified());
}

TEST_F(ImageContextTest, ReadOfTheImageFlushesWriteContexts)
{
    makeGray();
    auto c = context(1, Size(10, 10), Offset(0, 0));
    c->put8(3, 3, 77);
    // Nothing calls flush here, so the value can only arrive if reading the image first writes
    // back what its contexts hold.
    const Picture got = drain(image->read(Size(10, 10), Offset(0, 0)), 8);
    EXPECT_EQ(got.row(3)[3], 77);
}

TEST_F(ImageContextTest, OutOfBoundsPolicy)
{
    makeGray();
    auto c = context(0, Size(10, 10), Offset(100, 100));
    // The region covers columns and rows 100 to 109, so column 99 is just outside it.
    EXPECT_EQ(contextErrorCode([&] { c->get8(99, 100); }), 2);
    EXPECT_EQ(contextErrorCode([&] { c->get32(0, 0); }), 2);
    PixelValue v(7);
    v.value[0] = 0xFF;
    c->setThrowOnOutOfBounds(false);
    // The value v has not been handed over yet, so the answer is the default of zero, not 0xFF.
    EXPECT_EQ(c->get32(0, 0), 0u); // zeroed
    v.set<std::uint32_t>(0xA1B2C3FFu);
    c->setOutOfBoundsValue(v);
    EXPECT_EQ(c->get32(0, 0), 0xA1B2C3FFu);
    // The lowest byte of 0xA1B2C3FF is stored first on a little-endian machine; no single bit is
    // picked out of it.
    EXPECT_EQ(c->get1(0, 0), 0xFF); // the whole first byte
    std::vector<unsigned char> row(20, 0);
    c->readRow(100, 95, 20, row.data()); // partly outside: all filled with the value
    EXPECT_EQ(row[0], 0xFF);
    // Index 10 is column 105, inside the region, and still gets the fill value: a row that is
    // partly outside is not read from the image at all.
    EXPECT_EQ(row[10], 0xFF);
    // Writes check the region before the access mode.
    EXPECT_EQ(contextErrorCode([&] { c->put8(0, 0, 1); }), 2);
    EXPECT_EQ(contextErrorCode([&] { c->put8(100, 100, 1); }), 1);
    // For the same outside point the row writes report the access mode, code 1, where put8 reports
    // the region, code 2.
    EXPECT_EQ(contextErrorCode([&] { c->writeRow(0, 0, 1, row.data()); }), 1);
    EXPECT_EQ(contextErrorCode([&] { c->fillRow(0, 0, 1, v); }), 1);
}

TEST_F(ImageContextTest, ClippedWritesWhileAnswering)
{
    makeGray();
    // The region covers columns 50 to 69 and rows 40 to 49.
    auto c = context(1, Size(20, 10), Offset(50, 40));
    c->setThrowOnOutOfBounds(false);
    std::vector<unsigned char> run = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    c->writeRow(41, 47, 10, run.data()); // three columns left of the region
    c->writeRow(42, 65, 10, run.data()); // past the last column
    c->writeRow(39, 50, 10, run.data()); // row outside: nothing
    PixelValue v(7);
    // Filling is not clipped as writing is: columns 45 to 54 stick out on the left, and the call
    // throws although reads outside are being answered.
    EXPECT_EQ(contextErrorCode([&] { c->fillRow(41, 45, 10, v); }), 2);
    c->flush();
    const Picture got = drain(image->read(Size(300, 200), Offset(0, 0)), 8);
    // Column 47 took value 10, so the first column of the region, 50, gets 13; the three values
    // before it are dropped.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got.row(41)[50 + i], 13 + i);
    EXPECT_EQ(got.row(41)[49], picture.row(41)[49]);
    // Only columns 65 to 69 are left in the region, so five of the ten values are stored.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(got.row(42)[65 + i], 10 + i);
    EXPECT_EQ(got.row(42)[70], picture.row(42)[70]);
    EXPECT_EQ(got.row(39)[50], picture.row(39)[50]);
}

TEST_F(ImageContextTest, ElementRectanglesFollowTheDataType)
{
    BitonalModel bitonal;
    Picture bits = Picture::random(600, 20, 1, 41u);
    image = std::make_unique<TiledImage>();
    image->construct(new PictureRows(bits, bitonal), 0, 3);
    {
        // The x argument counts elements of the type being read, not pixels. The region holds
        // pixels 7 and 8, which lie in two different bytes, yet its width of two pixels allows
        // only byte column 0.
        auto c = context(1, Size(2, 5), Offset(7, 0));
        EXPECT_EQ(c->get8(0, 0), bits.row(0)[0]);
        EXPECT_EQ(contextErrorCode([&] { c->get8(1, 0); }), 2); // byte columns 0 to 0
        EXPECT_EQ(c->get1(7, 2), bits.pixel(7, 2)[0]);
        EXPECT_EQ(c->getPixelValue(8, 2).value[0], bits.pixel(8, 2)[0]);
    }
    auto whole = context(1, Size(600, 20), Offset(0, 0));
    whole->put1(9, 3, 1);
    whole->put1(8, 3, 0);
    whole->flush();
    const Picture got = drain(image->read(Size(600, 20), Offset(0, 0)), 1);
    // The leftmost pixel is the highest bit. Pixel 9 is the second in byte 1, hence 0x40, and
    // pixel 8 is the first, hence 0x80.
    EXPECT_EQ(got.row(3)[1] & 0x40, 0x40);
    EXPECT_EQ(got.row(3)[1] & 0x80, 0);
    // The image is replaced below, and its destruction would delete this context too if it were
    // still listed.
    whole.reset();

    RgbModel16i deep(64);
    Picture p64 = Picture::random(9, 3, 64, 42u);
    image = std::make_unique<TiledImage>();
    image->construct(new PictureRows(p64, deep), 0, 0);
    auto c64 = context(0, Size(9, 3), Offset(0, 0));
    // Two 64-bit pixels make one 128-bit element, so element 4 begins at pixel 8, byte 64. The row
    // has only nine pixels, so just the first half of this element is picture data and only that
    // half is compared.
    EXPECT_EQ(c64->get128(4, 0)[0], p64.row(0)[64]);
    EXPECT_EQ(contextErrorCode([&] { c64->get128(5, 0); }), 2); // (9 + 1) div 2 columns
    std::uint64_t word = 0;
    std::memcpy(&word, p64.row(2) + 8 * 3, 8);
    EXPECT_EQ(c64->get64(3, 2), word);
}

TEST_F(ImageContextTest, BlankTileAllocatesAsTheOutOfBoundsValue)
{
    PixelValue clear(7);
    clear.value[0] = 33;
    image = std::make_unique<TiledImage>();
    image->construct(Size(200, 200), gray, clear, 1);
    auto c = context(1, Size(200, 200), Offset(0, 0));
    // No pixels are stored for a tile until something is written to it.
    EXPECT_FALSE(c->tileHasData(1, 1));
    void* tile = nullptr;
    ASSERT_TRUE(c->allocateTile(1, 1, &tile));
    // The context starts out with the image's clear value, 33, as its out-of-bounds value, and a
    // blank tile is filled from that.
    EXPECT_EQ(static_cast<unsigned char*>(tile)[500], 33);
    static_cast<unsigned char*>(tile)[0] = 5;
    // Releasing the tile as written is what keeps the 5. Tile (1, 1) starts at pixel (128, 128),
    // where it is read back below.
    EXPECT_TRUE(c->releaseTileWritten());
    EXPECT_TRUE(c->tileHasData(1, 1));
    EXPECT_EQ(c->get8(128, 128), 5);
    c->setThrowOnOutOfBounds(true);
    ASSERT_TRUE(c->allocateTile(0, 1, &tile));
    // Setting the policy also zeroed the out-of-bounds value, so the next blank tile holds 0
    // instead of 33.
    EXPECT_EQ(static_cast<unsigned char*>(tile)[3], 0);
    c->releaseTile();
}

TEST_F(ImageContextTest, CleanCopiesReloadWhatAnotherContextWroteBack)
{
    makeGray();
    auto reader = context(1, Size(300, 200), Offset(0, 0));
    auto writer = context(1, Size(300, 200), Offset(0, 0));
    // This read puts a clean copy of tile (0, 0) into the reader's cache, which is out of date
    // once the writer flushes.
    const unsigned char before = reader->get8(10, 10);
    reader->put8(200, 10, 1); // dirty copy of tile (0, 1)
    writer->put8(10, 10, static_cast<std::uint8_t>(before + 1));
    writer->put8(201, 10, 2);
    writer->flush();
    EXPECT_EQ(reader->get8(10, 10), static_cast<unsigned char>(before + 1)); // clean: reloaded
    // Reloading this tile would lose the reader's own unsaved change at column 200, so the
    // writer's 2 at column 201 stays unseen here.
    EXPECT_EQ(reader->get8(201, 10), picture.row(10)[201]); // dirty: kept
}

TEST_F(ImageContextTest, DestroyingTheImageDeletesItsContexts)
{
    makeGray();
    // The returned pointers are dropped because the image keeps a list of its contexts and deletes
    // those that remain.
    image->createContext(0, Size(5, 5), Offset(0, 0), 1);
    image->createContext(1, Size(5, 5), Offset(1, 1), 1);
    image->createContext(0, Size(5, 5), Offset(2, 2), 1);
    EXPECT_EQ(image->contexts().count(), 3);
    int rows = 0, columns = 0;
    image->tileCount(rows, columns);
    image.reset(); // leak-checked under the sanitizers
}

TEST_F(ImageContextTest, ContextsOnTwoThreadsEachSeeTheirOwnWrites)
{
    RgbModel model;
    image = std::make_unique<TiledImage>();
    image->construct(Size(256, 256), model, PixelValue(9), 0);
    // Each thread owns its half of the tiles: rows 0 to 127 and 128 to 255.
    auto work = [&](int half, std::atomic<int>& errors) {
        std::unique_ptr<ImageContextRep> c(image->createContext(1, Size(256, 128), Offset(0, 128 * half), 3));
        std::unique_ptr<ImageContextRep> look(image->createContext(0, Size(256, 256), Offset(0, 0), 2));
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = 128 * half; y < 128 * half + 128; y += 3)
                for (int x = 0; x < 256; x += 5)
                    c->put32(x, y, static_cast<std::uint32_t>(pass * 1000000 + y * 1000 + x));
            c->flush();
            std::vector<std::uint32_t> row(256);
            // The second context sees the pixels only because the first one has just flushed.
            // Offset 3 and column 5 both fall on the steps of the loops above, so the pixel was
            // written in this pass.
            look->readRow(128 * half + 3, 0, 256, row.data());
            if (row[5] != static_cast<std::uint32_t>(pass * 1000000 + (128 * half + 3) * 1000 + 5))
                ++errors;
            // The result is not checked, since it depends on how far the other thread has got; the
            // read only makes both threads touch the same tiles.
            look->get32(10, 128 * (1 - half)); // the other thread's tiles
            look->flush();
        }
    };
    std::atomic<int> errors{0};
    std::thread a(work, 0, std::ref(errors));
    std::thread b(work, 1, std::ref(errors));
    a.join();
    b.join();
    EXPECT_EQ(errors.load(), 0);
    const Picture got = drain(image->read(Size(256, 256), Offset(0, 0)), 32);
    // Row 203 is 128 + 75 and column 10 is a multiple of 5, so the second thread wrote this pixel.
    // The last pass is number 3, which gives 3000000 + 203000 + 10.
    std::uint32_t v = 0;
    std::memcpy(&v, got.row(203) + 4 * 10, 4);
    EXPECT_EQ(v, 3000000u + 203000u + 10u);
}

class StaticImageContextTest : public SessionTest {};

TEST_F(StaticImageContextTest, EveryChangeLandsInTheCallersBufferAtOnce)
{
    RgbModel model;
    // A stride of 12 bytes for 2-pixel rows: not a multiple of 8.
    std::vector<unsigned char> buffer(12 * 5, 0);
    StaticImage image;
    image.construct(buffer.data(), static_cast<int>(buffer.size()), 12, Size(2, 5), model);
    {
        // Mode 0 does not stop the writes below: a context on a static image accepts them.
        std::unique_ptr<ImageContextRep> c(image.createContext(0, Size(2, 5), Offset(0, 0), 0));
        c->put32(1, 3, 0x01020304u);
        // Row 3 starts at byte 36 and pixel 1 is 4 bytes further on; the low byte 0x04 comes first
        // on a little-endian machine.
        EXPECT_EQ(buffer[12 * 3 + 4], 0x04);
        EXPECT_EQ(c->get32(1, 3), 0x01020304u);
        std::uint32_t run[2] = {7, 8};
        c->writeRow(4, 0, 2, run);
        EXPECT_EQ(buffer[12 * 4], 7);
        std::uint32_t back[2] = {};
        c->readRow(4, 0, 2, back);
        EXPECT_EQ(back[1], 8u);
        void* tile = nullptr;
        // The whole buffer acts as a single tile, so even the indices (3, 9) lead to its start.
        EXPECT_TRUE(c->allocateTile(3, 9, &tile));
        EXPECT_EQ(tile, buffer.data());
        EXPECT_TRUE(c->releaseTileWritten());
        c->releaseTile();
        c->flush();
        EXPECT_TRUE(c->tileHasData(0, 0));
        EXPECT_EQ(image.contextCount(), 1);
    }
    // A context takes itself off the image's list when it is destroyed.
    EXPECT_EQ(image.contextCount(), 0);
    // A stride of 3 bytes for an 8-bit image: rows do not alias.
    RgbGrayModel gray;
    std::vector<unsigned char> small(3 * 2, 0);
    StaticImage narrow;
    narrow.construct(small.data(), 6, 3, Size(3, 2), gray);
    std::unique_ptr<ImageContextRep> c(narrow.createContext(1, Size(3, 2), Offset(0, 0), 1));
    c->put8(2, 1, 9);
    c->put8(2, 0, 4);
    // Pixel (2, 1) is at 3 * 1 + 2 = 5. Row 0 was written after it and must not have changed it.
    EXPECT_EQ(small[5], 9);
    EXPECT_EQ(small[2], 4);
    EXPECT_EQ(c->get8(2, 1), 9);
    try {
        // Three columns starting at column 1 would end at column 3, past the last one, so the
        // region is refused. The delete matters only if no exception comes, so that the context
        // isn't leaked.
        delete narrow.createContext(1, Size(3, 2), Offset(1, 0), 1);
        FAIL() << "no exception";
    } catch (const ImageException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
    }
}

class TileCacheTest : public SessionTest {};

TEST_F(TileCacheTest, EntriesAreReplacedOldestFirstAndWrittenBackWhenDirty)
{
    RgbGrayModel gray;
    const Picture picture = Picture::random(512, 256, 8, 51u);
    TiledImage image;
    image.construct(new PictureRows(picture, gray), 0, 1);
    // The arguments are two tile rows, four tile columns and room for two tiles, matching 512 x
    // 256 pixels in 128-pixel tiles.
    TileCache cache(image, 2, 4, 2);
    TileCacheEntry* a = cache.add(TileIndex(0, 0));
    a->data[0] = static_cast<unsigned char>(picture.row(0)[0] + 1);
    // Whoever changes the data must set this flag, since write-back on eviction depends on it.
    a->dirty = true;
    cache.add(TileIndex(0, 1));
    cache.add(TileIndex(1, 0)); // releases A, writing it back
    EXPECT_EQ(cache.find(TileIndex(0, 0)), nullptr);
    EXPECT_NE(cache.find(TileIndex(0, 1)), nullptr);
    EXPECT_NE(cache.find(TileIndex(1, 0)), nullptr);
    cache.add(TileIndex(1, 1)); // releases B
    EXPECT_EQ(cache.find(TileIndex(0, 1)), nullptr);
    EXPECT_EQ(cache.entryCount(), 2);
    // The cache still exists and was never flushed, so the changed pixel can only have come from
    // the eviction.
    const Picture got = drain(image.read(Size(1, 1), Offset(0, 0)), 8);
    EXPECT_EQ(got.row(0)[0], static_cast<unsigned char>(picture.row(0)[0] + 1));
}

TEST_F(TileCacheTest, ReloadingTheHeadOfARowKeepsTheOthersFindable)
{
    RgbGrayModel gray;
    TiledImage image;
    image.construct(new PictureRows(Picture::random(512, 128, 8, 52u), gray), 0, 1);
    TileCache cache(image, 1, 4, 3);
    cache.add(TileIndex(0, 0));
    cache.add(TileIndex(0, 1));
    cache.add(TileIndex(0, 2)); // head of row 0's chain
    // Another writer stores tile (0, 2).
    std::vector<unsigned char> tile(static_cast<std::size_t>(image.tileBytes()), 0x5A);
    // The record obtained with the lock is passed to the store and then to the unlock, in that
    // order. The cached copy of this tile is out of date afterwards.
    TileRecord* record = image.lockTileForWrite(TileIndex(0, 2));
    image.tileWritten(record, tile.data());
    image.unlockTileWrite(record);
    // The lookup notices the newer tile and loads it again. This entry leads the chain of its row,
    // so the links to the other two have to survive the reload.
    TileCacheEntry* fresh = cache.find(TileIndex(0, 2));
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->data[17], 0x5A);
    EXPECT_NE(cache.find(TileIndex(0, 0)), nullptr);
    EXPECT_NE(cache.find(TileIndex(0, 1)), nullptr);
    // The tile was refreshed in place of the old copy, not added as a fourth entry.
    EXPECT_EQ(cache.entryCount(), 3);
}

TEST_F(TileCacheTest, ACapacityBelowOneKeepsOneTile)
{
    RgbGrayModel gray;
    TiledImage image;
    image.construct(Size(300, 10), gray, PixelValue(7), 1);
    // The requested capacity of 0 is raised to 1, so adding a tile always succeeds and the second
    // one pushes out the first.
    TileCache cache(image, 1, 3, 0);
    EXPECT_EQ(cache.capacity(), 1);
    EXPECT_NE(cache.add(TileIndex(0, 0)), nullptr);
    EXPECT_NE(cache.add(TileIndex(0, 1)), nullptr);
    EXPECT_EQ(cache.entryCount(), 1);
}

TEST_F(TileCacheTest, TheStaticFormNeverReloadsAndSurvivesClear)
{
    std::vector<unsigned char> buffer(64, 1);
    TileCache cache;
    cache.reset();
    cache.initOverBuffer(buffer.data(), 16, Size(4, 4));
    TileCacheEntry* entry = cache.find(TileIndex(0, 0));
    ASSERT_NE(entry, nullptr);
    // The entry points at the caller's memory itself; no copy is made.
    EXPECT_EQ(entry->data, buffer.data());
    cache.clear();
    // Clearing must leave this entry in place, since it describes the caller's buffer and there is
    // no image to load it from again.
    EXPECT_EQ(cache.find(TileIndex(0, 0)), entry);
    EXPECT_EQ(cache.byteAt(5, 2), 1);
}

} // namespace
