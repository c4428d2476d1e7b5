#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/images/TiledImage.h"
#include "core/models/BitonalModel.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "ImagesTestSupport.h"

using namespace Ivra;
using namespace ImagesTest;

namespace {

// (data type, tile-size class, memory budget in kilobytes: 0 automatic, 16 a single unit)
using OrientationCase = std::tuple<std::uint32_t, int, std::int32_t>;

class TiledImageOrientationTest : public ::testing::TestWithParam<OrientationCase> {
protected:
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

// Every orientation writes each source pixel exactly where the placement table puts it, through
// full strips and through the chunked path alike, the tiles reach the paging file, and reading
// in each of the eight orders gives the pixels in that order.
TEST_P(TiledImageOrientationTest, EveryOrientationPlacesEachSourcePixel)
{
    const auto [dataType, tileClass, budget] = GetParam();
    fixture.start(budget);
    std::int32_t side = 0, unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(tileClass), side, unused);
    // Crosses a tile boundary both ways and ends inside a tile.
    const std::int64_t w = side + 37;
    const std::int64_t h = side / 2 + 11;
    const int n = pixelBytes(dataType) ? pixelBytes(dataType) : 1;
    for (int orientation = 0; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        auto* model = new DataModel(ModelKind::kPlain, SampleFormat::kUnsigned, dataType);
        auto* image = new TiledImage();
        image->construct(new PatternRows(Size(static_cast<int>(w), static_cast<int>(h)), model), orientation,
                         tileClass);
        const Size expected = orientation < 4 ? Size(static_cast<int>(w), static_cast<int>(h))
                                              : Size(static_cast<int>(h), static_cast<int>(w));
        ASSERT_EQ(image->size(), expected);
        ASSERT_EQ(image->tileSize(), Size(side, side));
        EXPECT_TRUE(image->isConstructed());
        const Raster raster = readTiles(*image);
        int mismatches = 0;
        unsigned char got[16] = {}, want[16] = {};
        for (std::int64_t i = 0; i < h && mismatches < 5; ++i)
            for (std::int64_t j = 0; j < w && mismatches < 5; ++j) {
                std::int64_t column = 0, row = 0;
                placement(orientation, w, h, i, j, column, row);
                getPixel(raster.row(row), dataType, column, got);
                for (int b = 0; b < n; ++b)
                    want[b] = pixelBytes(dataType) ? patternByte(i, j, b) : (patternByte(i, j, 0) & 1);
                if (std::memcmp(got, want, static_cast<std::size_t>(n)) != 0) {
                    ADD_FAILURE() << "source (" << i << ", " << j << ") at image (" << column << ", " << row << ")";
                    ++mismatches;
                }
            }
        // Every reading order gives the image's pixels in that order; the construction's own
        // order gives back the source rows.
        for (int order = 0; order < 8 && mismatches == 0; ++order) {
            SCOPED_TRACE(order);
            std::unique_ptr<RowProviderInterface> rows(image->read(image->size(), Offset(0, 0), order));
            ASSERT_NE(rows, nullptr);
            const Size out = rows->getSize();
            ASSERT_EQ(out, order < 4 ? image->size() : Size(image->size().height, image->size().width));
            DataBuffer row(rows->getRowBytes());
            for (std::int64_t i = 0; i < out.height && mismatches == 0; ++i) {
                ASSERT_GT(rows->getRowsRemaining(), 0);
                rows->getNextRow(row);
                for (std::int64_t j = 0; j < out.width; ++j) {
                    std::int64_t column = 0, imageRow = 0;
                    placement(order, out.width, out.height, i, j, column, imageRow);
                    getPixel(row.data(), dataType, j, got);
                    getPixel(raster.row(imageRow), dataType, column, want);
                    if (std::memcmp(got, want, static_cast<std::size_t>(n)) != 0) {
                        ADD_FAILURE() << "order row " << i << " pixel " << j;
                        ++mismatches;
                        break;
                    }
                    if (order == orientation) {
                        const unsigned char source =
                            pixelBytes(dataType) ? patternByte(i, j, 0) : (patternByte(i, j, 0) & 1);
                        ASSERT_EQ(got[0], source);
                    }
                }
            }
        }
        auto* paging = dynamic_cast<TemporaryPagingAndJobManager*>(fixture.session->pagingSystem());
        ASSERT_NE(paging, nullptr);
        EXPECT_GT(paging->usedRunCount(0), 0);
        delete image;
    }
}

// Every tile-size class each data type allows, with the automatic budget and with one unit.
std::vector<OrientationCase> allowedCases()
{
    std::vector<OrientationCase> cases;
    for (std::uint32_t type = DataType::k1Bit; type <= DataType::k128Bit; ++type)
        for (int tileClass = 0; tileClass < 5; ++tileClass)
            if (DataModel::isTileSizeClassAllowedFor(type, static_cast<std::uint32_t>(tileClass)))
                for (std::int32_t budget : {0, 16})
                    cases.emplace_back(type, tileClass, budget);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(AllTypesAndTileSizes, TiledImageOrientationTest, ::testing::ValuesIn(allowedCases()));

class TiledImageBitonalColumnsTest : public ::testing::Test {
protected:
    void TearDown() override { fixture.stop(); }
    SessionFixture fixture;
};

// Column orientations of bitonal rows go through the transparent splitter, which writes only
// the set bits: over the clear (0) tiles the result is still the exact source.
TEST_F(TiledImageBitonalColumnsTest, TransparentColumnPathStillGivesTheSource)
{
    fixture.start();
    const std::int64_t w = 700, h = 77;
    for (int orientation = 4; orientation < 8; ++orientation) {
        SCOPED_TRACE(orientation);
        TiledImage image;
        image.construct(new PatternRows(Size(700, 77), new BitonalModel()), orientation, 5);
        const Raster raster = readTiles(image);
        unsigned char got[1];
        for (std::int64_t i = 0; i < h; ++i)
            for (std::int64_t j = 0; j < w; ++j) {
                std::int64_t column = 0, row = 0;
                placement(orientation, w, h, i, j, column, row);
                getPixel(raster.row(row), DataType::k1Bit, column, got);
                ASSERT_EQ(got[0], patternByte(i, j, 0) & 1) << i << ", " << j;
            }
    }
}

} // namespace
