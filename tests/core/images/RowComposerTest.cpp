/*
 * Checks that reading an image region row by row, in each of the eight orders, yields exactly the
 * pixels a plain reference picture gives. Tests build a TiledImage or StaticImage from a random
 * Picture, call read() for a provider, drain it into another Picture and compare that with
 * orientedReference(). Orders 0 to 3 keep width and height, 4 to 7 swap them. The remaining tests
 * cover skipped rows, invalid orders, blank tiles and regions outside the image.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>

#include "ImageOperationsSupport.h"
#include "core/base/Exceptions.h"
#include "core/images/RowComposer.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"

using namespace Ivra;
using namespace ImageOps;

namespace {

// In image pixels, before any reordering: x and y become the Offset and w and h the Size given to
// read().
struct Region {
    int x, y, w, h;
};

// The smallest tile-size class each data type allows (512, 128, 128, 64, 64, 64 pixels).
const int kSmallestClass[6] = {3, 1, 1, 0, 0, 0};

// Regions of a (2T + 72) x (T + 86) picture over tiles of side T: inside one tile, on tile
// edges, across several tiles with ragged ends, the whole image, the last pixel, a band that
// starts just before a tile edge.
std::vector<Region> regionsFor(int t)
{
    // The extra 72 and 86 pixels leave partial tiles at the right and bottom. For T = 128 the
    // picture is 328 x 214, so the third column is 72 wide and the second row 86 high.
    const int w = 2 * t + 72;
    const int h = t + 86;
    // For T = 64 the last region covers columns 60 to 129 and so touches three tile columns. For T
    // = 128 it covers 124 to 193 and touches two.
    return {{5, 7, 20, 30}, {t, 0, t, t},         {3, 10, w - 10, h - 20},
            {0, 0, w, h},   {w - 1, h - 1, 1, 1}, {t - 4, 1, 70, h - 10}};
}

// data type, reading order, memory limit in kilobytes (0 automatic, 16 one 32-bit tile a strip)
using ReadCase = std::tuple<int, int, int>;

class TiledImageReadingTest : public SessionTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(TiledImageReadingTest, EveryOrderGivesTheRegionsPixelsExactly)
{
    const auto [dataType, order, limit] = GetParam();
    // A limit of 0 leaves the session's setting as it is.
    if (limit != 0)
        session->setMemoryLimit(limit);
    const int bits = bitsOf(dataType);
    auto model = modelOfDataType(dataType);
    std::int32_t t = 0, unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(kSmallestClass[dataType]), t, unused);
    const Picture picture = Picture::random(2 * t + 72, t + 86, bits, 17u + static_cast<unsigned>(dataType));
    auto* image = new TiledImage();
    std::unique_ptr<ImageRep> owner(image);
    image->construct(new PictureRows(picture, *model), 0, kSmallestClass[dataType]);
    // The regions are computed from t, so with another tile size they would no longer fall on the
    // tile edges they are meant to hit. That is why this stops the test.
    ASSERT_EQ(image->tileSize(), Size(t, t));
    for (const Region& r : regionsFor(t)) {
        SCOPED_TRACE(testing::Message() << "region " << r.x << "," << r.y << " " << r.w << "x" << r.h);
        // The size is given in image orientation even for orders 4 to 7, where the drained picture
        // comes out h wide and w high.
        const Picture got = drain(image->read(Size(r.w, r.h), Offset(r.x, r.y), order), bits);
        EXPECT_TRUE(samePixels(got, orientedReference(picture, r.x, r.y, r.w, r.h, order)));
    }
}

// Gives 6 x 8 x 2 = 96 cases, each reading all six regions.
INSTANTIATE_TEST_SUITE_P(AllTypesAndOrders, TiledImageReadingTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 8), ::testing::Values(0, 16)));

using OrientCase = std::tuple<int, int>;
class TiledImageOrientedReadTest : public SessionTest, public ::testing::WithParamInterface<OrientCase> {};

// Rows written in orientation k come back unchanged when read in order k.
TEST_P(TiledImageOrientedReadTest, ConstructionInAnOrientationReadsBackInTheSameOrder)
{
    const auto [dataType, order] = GetParam();
    const int bits = bitsOf(dataType);
    auto model = modelOfDataType(dataType);
    const Picture rows = Picture::random(150, 90, bits, 99u + static_cast<unsigned>(order));
    TiledImage image;
    image.construct(new PictureRows(rows, *model), order, kSmallestClass[dataType]);
    const Size size = image.size();
    // Orders 4 to 7 turn rows into columns, so 90 rows of 150 pixels make an image 90 wide and 150
    // high.
    EXPECT_EQ(size, order < 4 ? Size(150, 90) : Size(90, 150));
    EXPECT_TRUE(samePixels(drain(image.read(size, Offset(0, 0), order), bits), rows));
}

INSTANTIATE_TEST_SUITE_P(AllTypesAndOrders, TiledImageOrientedReadTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 8)));

class StaticImageReadingTest : public SessionTest, public ::testing::WithParamInterface<std::tuple<int, int>> {};

// A stride wider than a row (and for 16- to 128-bit data not a whole number of pixels).
TEST_P(StaticImageReadingTest, EveryOrderReadsTheBufferAtItsStride)
{
    const auto [dataType, order] = GetParam();
    const int bits = bitsOf(dataType);
    auto model = modelOfDataType(dataType);
    const int width = 37;
    const int height = 23;
    // Rounds the row up to whole bytes and adds 3 bytes of padding. One-bit pixels give (37 + 7) /
    // 8 + 3 = 8, and 32-bit pixels give 148 + 3 = 151, which is not a multiple of 4.
    const int stride = static_cast<int>((std::int64_t{bits} * width + 7) / 8) + 3;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(stride) * height);
    Picture picture = Picture::random(width, height, bits, 5u);
    for (int y = 0; y < height; ++y)
        std::memcpy(buffer.data() + std::int64_t{y} * stride, picture.row(y),
                    static_cast<std::size_t>((bits * width + 7) / 8));
    StaticImage image;
    image.construct(buffer.data(), static_cast<int>(buffer.size()), stride, Size(width, height), *model);
    // The whole image, an inner part whose left edge at x = 3 is not on a byte boundary for 1-bit
    // pixels, and the last pixel.
    const Region regions[] = {{0, 0, width, height}, {3, 2, 30, 20}, {36, 22, 1, 1}};
    for (const Region& r : regions) {
        const Picture got = drain(image.read(Size(r.w, r.h), Offset(r.x, r.y), order), bits);
        EXPECT_TRUE(samePixels(got, orientedReference(picture, r.x, r.y, r.w, r.h, order)));
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypesAndOrders, StaticImageReadingTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Range(0, 8)));

class RowComposerTest : public SessionTest {};

TEST_F(RowComposerTest, SkippedRowsAreNotDeliveredInAnyOrder)
{
    auto model = modelOfDataType(1);
    const Picture picture = Picture::random(140, 130, 8, 3u);
    TiledImage image;
    // Tiles of 128 pixels split the 140 x 130 picture into 2 x 2, leaving a last column 12 wide
    // and a last row 2 high.
    image.construct(new PictureRows(picture, *model), 0, 1);
    for (int order = 0; order < 8; ++order) {
        std::unique_ptr<RowProviderInterface> rows(image.read(Size(140, 130), Offset(0, 0), order));
        // The test needs skipRow() from the concrete type, so a provider of another class ends the
        // test here.
        auto* composer = dynamic_cast<RowComposer*>(rows.get());
        ASSERT_NE(composer, nullptr);
        const Picture reference = orientedReference(picture, 0, 0, 140, 130, order);
        DataBuffer row(rows->getRowBytes());
        // Skip every third row, including runs that cross tile boundaries and paired columns.
        for (int i = 0; i < reference.height; ++i) {
            // Row 70 also satisfies i % 3 == 1, so the long run is rows 60 to 70. Row 71 is the
            // next one delivered.
            if (i % 3 == 1 || (i >= 60 && i < 70)) {
                composer->skipRow();
                continue;
            }
            rows->getNextRow(row);
            // Comparing with reference row i shows that a skipped row still moves the provider on
            // by one. One byte per pixel makes the width the byte count.
            ASSERT_EQ(std::memcmp(row.data(), reference.row(i), static_cast<std::size_t>(reference.width)), 0)
                << "order " << order << " row " << i;
        }
        EXPECT_EQ(rows->getRowsRemaining(), 0);
    }
}

TEST_F(RowComposerTest, OrderOutsideTheRangeGivesNoProvider)
{
    auto model = modelOfDataType(1);
    TiledImage tiled;
    tiled.construct(Size(10, 10), *model, PixelValue(7), 5);
    // The two image kinds answer a bad order differently: a tiled image gives a null pointer,
    // while the static image below gives a provider with no rows. Callers have to handle both.
    EXPECT_EQ(createImageRowProvider(&tiled, Size(10, 10), Offset(0, 0), 8), nullptr);
    EXPECT_EQ(createImageRowProvider(&tiled, Size(10, 10), Offset(0, 0), -1), nullptr);
    std::vector<unsigned char> buffer(100);
    StaticImage still;
    still.construct(buffer.data(), 100, 10, Size(10, 10), *model);
    std::unique_ptr<RowProviderInterface> rows(createImageRowProvider(&still, Size(10, 10), Offset(0, 0), 8));
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(rows->getRowsRemaining(), 0);
}

TEST_F(RowComposerTest, BlankTilesReadAsTheClearColour)
{
    RgbModel model;
    PixelValue clear(9);
    // Stored little-endian, this value has the bytes 10 20 40 80 in memory, the order the pixel
    // check below expects.
    clear.set<std::uint32_t>(0x80402010u);
    TiledImage image;
    image.construct(Size(100, 70), model, clear, 0);
    // No tile has been written, so each pixel must come from the clear colour. Order 5 makes the
    // result 70 wide and 100 high.
    const Picture got = drain(image.read(Size(100, 70), Offset(0, 0), 5), 32);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            ASSERT_EQ(got.pixel(x, y), (std::vector<unsigned char>{0x10, 0x20, 0x40, 0x80}));
}

TEST_F(RowComposerTest, ReadRefusesRegionsOutsideTheImage)
{
    RgbGrayModel model;
    TiledImage image;
    image.construct(Size(50, 40), model, PixelValue(7), 5);
    std::vector<unsigned char> buffer(50 * 40);
    StaticImage still;
    still.construct(buffer.data(), 50 * 40, 50, Size(50, 40), model);
    // Column 49 is the last valid one, so a single pixel at 50 is refused, as are a negative
    // origin and a zero width.
    const struct {
        Size size;
        Offset origin;
        bool ok;
    } cases[] = {
        {{1, 1}, {49, 39}, true}, {{1, 1}, {50, 0}, false}, {{50, 40}, {0, 0}, true},
        {{51, 1}, {0, 0}, false}, {{1, 1}, {-1, 0}, false}, {{0, 1}, {0, 0}, false},
    };
    for (ImageRep* rep : {static_cast<ImageRep*>(&image), static_cast<ImageRep*>(&still)}) {
        for (const auto& c : cases) {
            if (c.ok) {
                // The temporary pointer frees the provider at once. An exception here is not
                // caught, so it fails the test.
                std::unique_ptr<RowProviderInterface>(rep->read(c.size, c.origin, 0));
                continue;
            }
            try {
                std::unique_ptr<RowProviderInterface>(rep->read(c.size, c.origin, 0));
                ADD_FAILURE() << "no exception";
            } catch (const ImageException& e) {
                // Both image classes must report the same code and text.
                EXPECT_EQ(e.getErrorCode(), 0);
                EXPECT_STREQ(e.what(), "Image::read: Region Out Of Bounds");
            }
        }
    }
}

} // namespace
