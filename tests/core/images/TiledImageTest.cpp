/*
 * Checks tiled images built blank, from rows and as copies, together with the rules for choosing a
 * tile size and for refusing bad input. Refusals are compared by the code carried in the
 * exception, and pixels by reading the tiles back against a known pattern or clear colour. The
 * sharing tests follow tile records between an image and its copy: a write gives the writer a
 * record of its own while a record is shared, and reuses it otherwise. Writes go through a lock, a
 * store and an unlock, and registered reactors are told which tiles changed. Most tests need the
 * running session that the fixture starts, since it supplies the paging system.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/images/TiledImageDecomposer.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

class TiledImageTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.start(); }
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

struct ChoiceCase {
    std::uint32_t dataType;
    int width;
    int height;
    bool preferLarge;
    int expected;
};

// Has no session fixture, so chooseTileSize has to work from its arguments alone.
class TiledImageChooseTileSizeTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(TiledImageChooseTileSizeTest, AnswersTheClassOfTheRule)
{
    const ChoiceCase c = GetParam();
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, c.dataType);
    EXPECT_EQ(TiledImage::chooseTileSize(c.width, c.height, model, c.preferLarge), c.expected);
}

// Several rows differ in one input to pin down its effect. At 32 bits and height 1000, narrowing
// the width from 128 to 64 moves the answer from class 0 to 1. For 3000 x 3000, asking for large
// tiles moves it from 2 to 4, while the 128-bit frame stays at class 0 even with that preference.
INSTANTIATE_TEST_SUITE_P(
    Table, TiledImageChooseTileSizeTest,
    ::testing::Values(
        ChoiceCase{DataType::k32Bit, 100, 50, false, 0}, ChoiceCase{DataType::k32Bit, 600, 40, false, 0},
        ChoiceCase{DataType::k32Bit, 130, 200, false, 0}, ChoiceCase{DataType::k32Bit, 128, 1000, false, 0},
        ChoiceCase{DataType::k32Bit, 64, 1000, false, 1}, ChoiceCase{DataType::k32Bit, 500, 100, false, 1},
        ChoiceCase{DataType::k32Bit, 3000, 3000, false, 2}, ChoiceCase{DataType::k32Bit, 3000, 3000, true, 4},
        ChoiceCase{DataType::k8Bit, 100, 100, false, 1}, ChoiceCase{DataType::k8Bit, 4000, 100, false, 1},
        ChoiceCase{DataType::k8Bit, 2048, 2048, true, 1}, ChoiceCase{DataType::k1Bit, 1000, 1000, false, 3},
        ChoiceCase{DataType::k64Bit, 2049, 300, false, 1}, ChoiceCase{DataType::k128Bit, 5000, 5000, true, 0}));

// Turns a refusal into its code, and answers -1 when nothing is thrown. The codes expected in
// these tests run from 0 to 3, so -1 cannot be mistaken for one. An exception of another type
// passes through and fails the test.
int constructionCode(const std::function<void()>& construct)
{
    try {
        construct();
    } catch (const ImageConstructionException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "TiledImage::construct");
        return e.getErrorCode();
    }
    return -1;
}

struct LimitCase {
    const char* name;
    int width;
    int height;
    int tileClass;
    int code; // -1: accepted
};

// Inherits the session from TiledImageTest, because accepted sizes really are constructed.
class TiledImageLimitTest : public TiledImageTest, public ::testing::WithParamInterface<LimitCase> {};

// Sizes at the limit are built; one past it, and grids whose tile positions or count would not
// fit the records' 16-bit positions or 32 bits, are refused before anything is allocated.
TEST_P(TiledImageLimitTest, BlankAndRowsFormsRefuseWithCodeTwo)
{
    const LimitCase c = GetParam();
    RgbModel model(32);
    // Takes the model's own pixel type; another type would be refused with code 1 and hide the
    // size check.
    PixelValue clear(model.pixelType());
    TiledImage blank;
    EXPECT_EQ(constructionCode([&] { blank.construct(Size(c.width, c.height), model, clear, c.tileClass); }), c.code);
    EXPECT_EQ(blank.isConstructed(), c.code < 0);
    if (c.code < 0) {
        int rows = 0, columns = 0;
        const std::int64_t count = blank.tileCount(rows, columns);
        const std::int64_t side = blank.tileSize().width;
        // Rounds up, so a partly filled tile counts as a whole one. A width of 65535 * 64 with a
        // side of 64 gives 65535 columns, and a height of 1 gives (1 + 63) / 64 = 1 row.
        EXPECT_EQ(rows, (c.height + side - 1) / side);
        EXPECT_EQ(columns, (c.width + side - 1) / side);
        EXPECT_EQ(count, std::int64_t{rows} * columns);
    }
    // The product is taken in 64 bits, because 0x7fffffff squared would overflow an int.
    if (std::int64_t{c.width} * c.height <= 0x7fffffff || c.code >= 0) {
        TiledImage fromRows;
        auto* rows = new PatternRows(Size(c.width, c.height), new RgbModel(32));
        // Refused sizes go through the rows form too. For an accepted size the provider is not
        // handed to construct, so the test deletes it itself.
        if (c.code >= 0)
            EXPECT_EQ(constructionCode([&] { fromRows.construct(rows, 0, c.tileClass); }), c.code);
        else
            delete rows;
    }
}

// 65535 is the largest 16-bit value, which makes smallTilesLast the widest accepted grid of 64
// pixel tiles. Squared it gives 4294836225 tiles, more than a signed 32-bit count can hold.
INSTANTIATE_TEST_SUITE_P(
    Sizes, TiledImageLimitTest,
    ::testing::Values(LimitCase{"widest", TiledImage::kMaximumSide, 1, 1, -1},
                      LimitCase{"tallest", 1, TiledImage::kMaximumSide, 1, -1},
                      LimitCase{"onePastWidth", TiledImage::kMaximumSide + 1, 1, 1, 2},
                      LimitCase{"onePastHeight", 1, TiledImage::kMaximumSide + 1, 1, 2},
                      LimitCase{"largestSide", 0x7fffffff, 0x7fffffff, 4, 2}, LimitCase{"zeroWidth", 0, 10, 0, 2},
                      LimitCase{"negativeHeight", 10, -1, 0, 2},
                      // 131070 tile columns of 64 pixels pass the records' range
                      LimitCase{"smallTilesTooMany", TiledImage::kMaximumSide, 1, 0, 2},
                      LimitCase{"smallTilesLast", 65535 * 64, 1, 0, -1},
                      // 65535 x 65535 tiles pass 32 bits
                      LimitCase{"tileCountOverflow", 65535 * 64, 65535 * 64, 0, 2},
                      LimitCase{"tileCountOverflow128", TiledImage::kMaximumSide, TiledImage::kMaximumSide, 1, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TiledImageTest, ConstructionErrorsLeaveTheImageNotConstructed)
{
    RgbModel rgb(32);
    TiledImage wrongColour;
    // Code 1 stands for a clear colour whose pixel type differs from the model's.
    EXPECT_EQ(constructionCode([&] { wrongColour.construct(Size(10, 10), rgb, PixelValue(PixelType::kGray8), 0); }), 1);
    EXPECT_FALSE(wrongColour.isConstructed());

    RgbGrayModel gray;
    TiledImage notAllowed;
    // Code 0 covers a class this model does not allow as well as the values 7 and -1. The same
    // object is tried three times, so a refused construct must leave it able to take another call.
    EXPECT_EQ(constructionCode([&] { notAllowed.construct(Size(10, 10), gray, PixelValue(gray.pixelType()), 0); }), 0);
    EXPECT_EQ(constructionCode([&] { notAllowed.construct(Size(10, 10), gray, PixelValue(gray.pixelType()), 7); }), 0);
    EXPECT_EQ(constructionCode([&] { notAllowed.construct(Size(10, 10), gray, PixelValue(gray.pixelType()), -1); }), 0);
    EXPECT_FALSE(notAllowed.isConstructed());

    TiledImage rowsNotAllowed;
    EXPECT_EQ(
        constructionCode([&] { rowsNotAllowed.construct(new PatternRows(Size(5, 5), new RgbGrayModel()), 0, 0); }), 0);
    EXPECT_FALSE(rowsNotAllowed.isConstructed());

    // A representation that is not a tiled image cannot be copied.
    NullImageImp other;
    TiledImage copy;
    // Code 3 is the answer when the source of a copy is not a tiled image.
    EXPECT_EQ(constructionCode([&] { copy.construct(other); }), 3);
    EXPECT_FALSE(copy.isConstructed());
    // The buffer form is not offered.
    EXPECT_EQ(copy.construct(static_cast<void*>(nullptr), 0, 0, Size(1, 1), rgb), nullptr);
}

TEST_F(TiledImageTest, BlankImageReadsAsTheClearColourAndHasOneTileForOnePixel)
{
    RgbModel rgb(32);
    PixelValue clear(rgb.pixelType());
    clear.set<std::uint32_t>(0x11223344u);
    TiledImage image;
    image.construct(Size(1, 1), rgb, clear, 0);
    int rows = 0, columns = 0;
    EXPECT_EQ(image.tileCount(rows, columns), 1);
    // Filling with the clear colour at construction does not count as a modification.
    EXPECT_FALSE(image.isModified());
    const Raster r = readTiles(image);
    std::uint32_t v = 0;
    std::memcpy(&v, r.row(0), 4);
    EXPECT_EQ(v, 0x11223344u);

    TiledImage wide;
    // One row of tiles is enough for 3 pixels, but 1025 pixels across need a second column.
    wide.construct(Size(1025, 3), rgb, clear, 4);
    EXPECT_EQ(wide.tileCount(rows, columns), 2);
    EXPECT_EQ(columns, 2);
    PagingSystemInterface* system = nullptr;
    PageSetHandle set = 0;
    wide.pagingInfo(system, set);
    EXPECT_EQ(system, fixture.session->pagingSystem());
    // No page set exists yet, as nothing has been stored in any tile.
    EXPECT_EQ(set, kNullPageSetHandle);
}

TEST_F(TiledImageTest, FillClearRepeatsTheColourByDataType)
{
    struct Case {
        std::uint32_t type;
        std::vector<unsigned char> colour;
        std::vector<unsigned char> expected; // first 16 bytes of a filled buffer
    };
    // The 1-bit case uses colour byte 2, whose lowest bit is clear, and still expects 0xff: the
    // whole byte is tested for being nonzero, not its last bit.
    const std::vector<Case> cases = {
        {DataType::k1Bit, {2}, std::vector<unsigned char>(16, 0xff)},
        {DataType::k8Bit, {7}, std::vector<unsigned char>(16, 7)},
        {DataType::k16Bit, {1, 2}, {1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2}},
        {DataType::k32Bit, {1, 2, 3, 4}, {1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4}},
        {DataType::k64Bit, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8}},
        {DataType::k128Bit,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, c.type);
        PixelValue clear(model.pixelType());
        std::memcpy(clear.value, c.colour.data(), c.colour.size());
        TiledImage image;
        image.construct(Size(200, 200), model, clear, 5);
        // Starts out as 0xaa so that a byte left unwritten shows up. Comparing both halves of 16
        // bytes checks that the pattern goes on without a shift; the 128-bit colour fills exactly
        // one half.
        std::vector<unsigned char> buffer(32, 0xaa);
        image.fillClear(buffer.data(), 32);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin(), buffer.begin() + 16), c.expected);
        EXPECT_EQ(std::vector<unsigned char>(buffer.begin() + 16, buffer.end()), c.expected);
    }
}

// Keeps the tiles in the order they were reported, so the tests can check the order as well as the
// set.
class CountingReactor : public ImageReactorInterface {
public:
    void notify(int tileRow, int tileColumn) override { told.push_back(TileIndex(tileRow, tileColumn)); }
    std::vector<TileIndex> told;
};

// loadInto gives false when the tile has no stored data, and the clear colour then has to be
// filled in by the caller. The data is copied out, so the result stays valid after the unlock.
std::vector<unsigned char> tileOf(TiledImage& image, TileIndex index)
{
    DataBuffer buffer(image.tileBytes());
    TileRecord* record = image.lockTileForRead(index);
    if (!record->loadInto(buffer))
        image.fillClear(buffer.data(), image.tileBytes());
    image.unlockTileRead(record);
    return std::vector<unsigned char>(buffer.data(), buffer.data() + image.tileBytes());
}

// Overwrites the whole tile with one byte value. The record may be a new one if the tile was
// shared, so it is taken from the lock and not looked up beforehand.
void writeTile(TiledImage& image, TileIndex index, unsigned char value)
{
    std::vector<unsigned char> data(static_cast<std::size_t>(image.tileBytes()), value);
    TileRecord* record = image.lockTileForWrite(index);
    image.tileWritten(record, data.data());
    image.unlockTileWrite(record);
}

// A copy shares every tile record until either image writes one; the writer gets a record of its
// own and the other image keeps its pixels.
TEST_F(TiledImageTest, CopiesShareTilesUntilOneIsWritten)
{
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k8Bit);
    PixelValue clear(model.pixelType());
    TiledImage original;
    // 300 x 200 pixels in tiles of 128 make a grid of 2 rows and 3 columns, the bounds of the
    // loops below.
    original.construct(new PatternRows(Size(300, 200), model.clone()), 0, 1);
    const Raster before = readTiles(original);
    TiledImage copy;
    copy.construct(original);
    EXPECT_EQ(copy.sourceIdentity(), original.sourceIdentity());
    // The copy counts as modified before anything is written to it.
    EXPECT_TRUE(copy.isModified());
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(copy.grid().tileAt(TileIndex(r, c)), original.grid().tileAt(TileIndex(r, c)));
            EXPECT_EQ(copy.grid().tileAt(TileIndex(r, c))->shareCount(), 2);
        }
    CountingReactor originalReactor, copyReactor;
    original.addReactor(&originalReactor);
    copy.addReactor(&copyReactor);

    // Kept from before the write to compare with the copy's new record. It stays valid because the
    // original still holds it, which is why its share count falls to 1 and not to 0.
    TileRecord* shared = original.grid().tileAt(TileIndex(1, 2));
    writeTile(copy, TileIndex(1, 2), 0x5a);
    EXPECT_NE(copy.grid().tileAt(TileIndex(1, 2)), shared);
    EXPECT_EQ(shared->shareCount(), 1);
    EXPECT_EQ(copy.grid().tileAt(TileIndex(1, 2))->shareCount(), 1);
    EXPECT_EQ(tileOf(copy, TileIndex(1, 2)),
              std::vector<unsigned char>(static_cast<std::size_t>(copy.tileBytes()), 0x5a));
    EXPECT_EQ(readTiles(original).bytes, before.bytes);
    ASSERT_EQ(copyReactor.told.size(), 1u);
    EXPECT_EQ(copyReactor.told[0], TileIndex(1, 2));
    EXPECT_TRUE(originalReactor.told.empty());

    // A run through a shared tile row detaches each shared tile and tells every tile.
    std::vector<unsigned char> run(static_cast<std::size_t>(original.tileBytes()) * 3, 0x33);
    original.tileRowWritten(0, 0, 3, run.data());
    EXPECT_EQ(originalReactor.told, (std::vector<TileIndex>{TileIndex(0, 0), TileIndex(0, 1), TileIndex(0, 2)}));
    const Raster copyNow = readTiles(copy);
    for (int y = 0; y < 128; ++y)
        EXPECT_EQ(std::memcmp(copyNow.row(y), before.row(y), 256), 0) << y;
    EXPECT_EQ(tileOf(original, TileIndex(0, 1)),
              std::vector<unsigned char>(static_cast<std::size_t>(original.tileBytes()), 0x33));

    // A second reactor hears of the same tiles; a removed one hears nothing more.
    CountingReactor second;
    original.addReactor(&second);
    original.removeReactor(&originalReactor);
    // Writes column 1 from row 0 for two tiles, so the second reactor hears of (0, 1) and then (1,
    // 1). The removed one stays at the three tiles it heard of before.
    original.tileColumnWritten(1, 0, 2, run.data());
    EXPECT_EQ(second.told, (std::vector<TileIndex>{TileIndex(0, 1), TileIndex(1, 1)}));
    EXPECT_EQ(originalReactor.told.size(), 3u);
}

TEST_F(TiledImageTest, DestroyingOneOfTwoSharingImagesKeepsTheOthersTiles)
{
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k32Bit);
    // Both images live on the heap so that the original can be destroyed while the copy is still
    // in use.
    auto* original = new TiledImage();
    original->construct(new PatternRows(Size(130, 70), model.clone()), 0, 0);
    const Raster before = readTiles(*original);
    auto* copy = new TiledImage();
    copy->construct(*original);
    delete original;
    EXPECT_EQ(readTiles(*copy).bytes, before.bytes);
    EXPECT_EQ(copy->grid().tileAt(TileIndex(0, 0))->shareCount(), 1);
    // The copy now owns the records alone: writing no longer detaches.
    TileRecord* record = copy->grid().tileAt(TileIndex(0, 1));
    writeTile(*copy, TileIndex(0, 1), 9);
    // With a share count of 1 the write reuses the record, so the pointer does not change.
    EXPECT_EQ(copy->grid().tileAt(TileIndex(0, 1)), record);
    delete copy;
    auto* paging = dynamic_cast<TemporaryPagingAndJobManager*>(fixture.session->pagingSystem());
    // Once the last image is gone, no page set may remain in the paging system.
    EXPECT_EQ(paging->pageSetCount(), 0);
}

TEST_F(TiledImageTest, StoringNoDataMakesATileBlankAgain)
{
    RgbModel rgb(32);
    PixelValue clear(rgb.pixelType());
    clear.set<std::uint32_t>(0xff0000ffu);
    TiledImage image;
    image.construct(Size(100, 100), rgb, clear, 0);
    writeTile(image, TileIndex(0, 0), 1);
    EXPECT_FALSE(image.grid().tileAt(TileIndex(0, 0))->isBlank());
    EXPECT_TRUE(image.isModified());
    TileRecord* record = image.lockTileForWrite(TileIndex(0, 0));
    // Null data drops the stored pixels, and the tile reads as the clear colour again.
    image.tileWritten(record, nullptr);
    image.unlockTileWrite(record);
    EXPECT_TRUE(image.grid().tileAt(TileIndex(0, 0))->isBlank());
    const Raster r = readTiles(image);
    std::uint32_t v = 0;
    // 40 bytes at 4 per pixel is pixel 10, so this looks at (10, 10), inside the tile that was
    // written and then cleared.
    std::memcpy(&v, r.row(10) + 40, 4);
    EXPECT_EQ(v, 0xff0000ffu);
}

TEST_F(TiledImageTest, UnlockedImageNeverLocksAndCannotBeSwitched)
{
    RgbModel rgb(32);
    TiledImage image;
    image.constructUnlocked(Size(100, 100), rgb, PixelValue(rgb.pixelType()), 0);
    EXPECT_FALSE(image.tileLocking());
    EXPECT_FALSE(image.grid().tileLocking());
    PagingSystemInterface* system = nullptr;
    PageSetHandle set = kNullPageSetHandle;
    image.pagingInfo(system, set);
    // Unlike the blank image built with construct, this one has a page set from the start.
    EXPECT_NE(set, kNullPageSetHandle);
    image.lockTileForWrite(TileIndex(0, 0));
    // The record has no lock object, so the call above took nothing that would need an unlock.
    EXPECT_EQ(image.grid().tileAt(TileIndex(0, 0))->lock(), nullptr);
    // The true result does not mean that locking was switched: it is still off afterwards.
    EXPECT_TRUE(image.disableTileLocking(false));
    EXPECT_FALSE(image.tileLocking());
}

// The decomposers write each strip through the job manager and land pasted regions exactly,
// keeping the pixels of partly covered tiles outside the region.
TEST_F(TiledImageTest, OrientedPasteAtAnOffsetKeepsTheRestOfTheTiles)
{
    DataModel model(ModelKind::kPlain, SampleFormat::kUnsigned, DataType::k16Bit);
    PixelValue clear(model.pixelType());
    clear.set<std::uint16_t>(0xbeef);
    // The limit changes on the running session, so both budgets have to give the same pixels.
    for (std::int32_t budget : {0, 16}) {
        fixture.session->setMemoryLimit(budget);
        for (int orientation = 0; orientation < 8; ++orientation) {
            SCOPED_TRACE(orientation);
            TiledImage image;
            image.construct(Size(300, 260), model, clear, 1);
            const std::int64_t w = 150, h = 90, x = 60, y = 100;
            // Orientations 0 to 3 cover 150 x 90 pixels and end at column 210 and row 190. The
            // others cover 90 x 150 and end at column 150 and row 250, so each result fits into
            // 300 x 260 without clipping.
            decomposeOriented(&image, new PatternRows(Size(150, 90), model.clone()), Offset(60, 100), orientation,
                              false, clear);
            const Raster r = readTiles(image);
            std::vector<int> covered(300 * 260, 0);
            unsigned char got[2];
            for (std::int64_t i = 0; i < h; ++i)
                for (std::int64_t j = 0; j < w; ++j) {
                    std::int64_t column = 0, row = 0;
                    placement(orientation, w, h, i, j, column, row);
                    // placement answers positions within the pasted region, so the paste offset
                    // has to be added to get image positions.
                    column += x;
                    row += y;
                    covered[static_cast<std::size_t>(row * 300 + column)] = 1;
                    getPixel(r.row(row), DataType::k16Bit, column, got);
                    ASSERT_EQ(got[0], patternByte(i, j, 0));
                    ASSERT_EQ(got[1], patternByte(i, j, 1));
                }
            for (std::int64_t row = 0; row < 260; ++row)
                for (std::int64_t column = 0; column < 300; ++column)
                    if (!covered[static_cast<std::size_t>(row * 300 + column)]) {
                        getPixel(r.row(row), DataType::k16Bit, column, got);
                        // Joins the two bytes with the low one first, the order in which a
                        // little-endian machine stores the 16-bit clear colour.
                        ASSERT_EQ(got[0] | got[1] << 8, 0xbeef) << column << ", " << row;
                    }
        }
    }
}

} // namespace
