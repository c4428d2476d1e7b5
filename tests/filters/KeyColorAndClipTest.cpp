/*
 * Tests two row filters, one that maps transparent pixels to a key color and one that clips an
 * input to a bounding rectangle. Their source either repeats given pixel bytes or fills each row
 * from its row number and column, so an output byte can be checked against the place it came from.
 * The source also counts reads, which lets the clipping tests check when rows are skipped and that
 * rows below the region stay unread.
 */
#include "core/rows/InputClipFilter.h"
#include "core/rows/KeyColorMapper.h"

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using Ivra::DataBuffer;
using Ivra::DataModel;
using Ivra::IntRect;
using Ivra::Size;

// Rows whose pixels hold (row, column) patterns; counts reads.
class PatternSource : public Ivra::RowProviderInterface {
public:
    // The model is cloned, so a temporary can be passed.
    PatternSource(const DataModel& model, int width, int height, std::vector<std::uint8_t> pixel = {})
        : mModel(model.clone()), mWidth(width), mHeight(height), mPixel(std::move(pixel))
    {
    }
    void getNextRow(DataBuffer& row) override
    {
        EXPECT_LT(mNext, mHeight);
        const int bpp = static_cast<int>(DataModel::bitsOfDataType(mModel->dataType()) / 8);
        for (int x = 0; x < mWidth; ++x) {
            for (int b = 0; b < bpp; ++b) {
                // The sum wraps at 8 bits: row 49, column 99 gives 442, stored as 186. A given
                // pixel list repeats along the row and starts again on each row.
                row.data()[x * bpp + b] =
                    mPixel.empty() ? static_cast<std::uint8_t>(mNext * 7 + x) : mPixel[(x * bpp + b) % mPixel.size()];
            }
        }
        ++reads;
        ++mNext;
    }
    std::int32_t getRowsRemaining() override { return mHeight - mNext; }
    Size getSize() override { return {mWidth, mHeight}; }
    DataModel* getDataModel() override { return mModel.get(); }
    std::int64_t getRowBytes() override { return DataModel::rowBytes(mWidth, mModel->dataType()); }
    int reads = 0;

private:
    std::unique_ptr<DataModel> mModel;
    int mWidth, mHeight;
    std::vector<std::uint8_t> mPixel;
    int mNext = 0;
};

TEST(KeyColorMapperTest, TransparentPaletteEntriesMapToTheFirstOne)
{
    std::vector<std::uint32_t> entries(256, 0xFF000000u);
    // The top byte is alpha, so entries 3 and 7 are transparent, with different colors. The lower
    // index becomes the key and 7 is folded onto it, in rows and in single pixel values alike.
    entries[3] = 0x00112233u;
    entries[7] = 0x00445566u;
    Ivra::RgbPaletteModel palette(256, entries.data());
    Ivra::KeyColorMapper m(new PatternSource(palette, 4, 1, {3, 7, 5, 9}));
    EXPECT_EQ(m.getKeyColor().pixelType, Ivra::PixelType::kPaletteIndex);
    EXPECT_EQ(m.getKeyColor().value[0], 3);
    DataBuffer row(m.getRowBytes());
    m.getNextRow(row);
    EXPECT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + 4), (std::vector<std::uint8_t>{3, 3, 5, 9}));
    Ivra::PixelValue v(Ivra::PixelType::kPaletteIndex);
    v.value[0] = 7;
    m.forwardToInputFilter(v);
    EXPECT_EQ(v.value[0], 3);
    EXPECT_EQ(m.getRowsRemaining(), 0);
}

TEST(KeyColorMapperTest, OpaqueGrayPassesUnchanged)
{
    Ivra::KeyColorMapper m(new PatternSource(Ivra::RgbGrayModel(), 5, 2));
    EXPECT_FALSE(m.isActive());
    EXPECT_EQ(m.getKeyColor().value[0], 0);
    DataBuffer row(m.getRowBytes());
    m.getNextRow(row);
    m.getNextRow(row);
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(row.data()[x], 7 + x);
    }
}

TEST(KeyColorMapperTest, RgbaPixelsBecomeKeyOrOpaque)
{
    // The zero-alpha pixel stays (0, 1, 0, 0). The first pixel has the same color bytes with alpha
    // 128, and moving it to black keeps the two apart in color once its alpha becomes 255.
    const std::vector<std::uint8_t> px = {0, 1, 0, 128, 0, 1, 0, 0, 10, 20, 30, 200};
    Ivra::KeyColorMapper m(new PatternSource(Ivra::RgbModel(), 3, 1, px));
    DataBuffer row(m.getRowBytes());
    m.getNextRow(row);
    EXPECT_EQ(std::vector<std::uint8_t>(row.data(), row.data() + 12),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 0, 1, 0, 0, 10, 20, 30, 255}));
    EXPECT_EQ(m.getKeyColor().pixelType, Ivra::PixelType::kRgba8);
}

// x and y place the 100 by 50 source, and region is the rectangle expected after clipping.
// firstColumn counts the columns cut off at the left, dropped the rows skipped at the top.
struct ClipCase {
    int x, y;
    IntRect region;
    int firstColumn;
    int dropped;
    bool valid;
};

class InputClipFilterTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(InputClipFilterTest, ClipsToTheBoundsAndReadsOnlyVisibleRows)
{
    const ClipCase c = GetParam();
    auto* src = new PatternSource(Ivra::RgbGrayModel(), 100, 50);
    // Corners are inclusive, so 100 columns end at x + 99. The filter overwrites region with the
    // clipped rectangle, or leaves it as it was when nothing is visible.
    IntRect region(c.x, c.y, c.x + 99, c.y + 49);
    const IntRect bounds(0, 0, 79, 39);
    Ivra::InputClipFilter f(bounds, src, region);
    EXPECT_EQ(f.isValid(), c.valid);
    EXPECT_EQ(region, c.region);
    // The rows above the bounds are read and discarded during construction, before the first
    // getNextRow call.
    EXPECT_EQ(src->reads, c.dropped);
    if (!c.valid) {
        EXPECT_EQ(f.getSize(), (Size{100, 50}));
        return;
    }
    EXPECT_EQ(f.firstColumn(), c.firstColumn);
    const Size size = region.size();
    EXPECT_EQ(f.getRowsRemaining(), size.height);
    DataBuffer row(f.getRowBytes());
    for (int r = 0; r < size.height; ++r) {
        f.getNextRow(row);
        for (int x = 0; x < size.width; ++x) {
            ASSERT_EQ(row.data()[x], static_cast<std::uint8_t>((r + c.dropped) * 7 + x + c.firstColumn));
        }
    }
    EXPECT_EQ(src->reads, c.dropped + size.height) << "rows below the region are never read";
}

// The first case covers rows -5 to 44, so 5 are dropped and 40 kept. The last lies wholly above
// the bounds, and no row is read for it although y is negative.
INSTANTIATE_TEST_SUITE_P(Cases, InputClipFilterTest,
                         ::testing::Values(ClipCase{-10, -5, IntRect(0, 0, 79, 39), 10, 5, true},
                                           ClipCase{30, 20, IntRect(30, 20, 79, 39), 0, 0, true},
                                           ClipCase{200, 200, IntRect(200, 200, 299, 249), 0, 0, false},
                                           ClipCase{-10, -100, IntRect(-10, -100, 89, -51), 10, 0, false}));

TEST(InputClipFilterTest, RegionInBoundsNeedsBothCornersInside)
{
    const int w = 10, h = 10;
    auto inside = [&](int rw, int rh, int x, int y) { return Ivra::regionInBounds(&w, &h, &rw, &rh, &x, &y); };
    EXPECT_TRUE(inside(10, 10, 0, 0));
    EXPECT_FALSE(inside(10, 10, 1, 0));
    EXPECT_FALSE(inside(10, 10, -1, 0));
    // 7 + 3 - 1 and 6 + 4 - 1 both give 9, the last valid index. With y = 7 the last row would be
    // 10.
    EXPECT_TRUE(inside(3, 4, 7, 6));
    EXPECT_FALSE(inside(3, 4, 7, 7));
}

} // namespace
