/*
 * Checks a row source that writes one pixel value across every row it is asked for. The tests
 * build it from a size, a value and a model, then pull rows into buffers filled beforehand with a
 * known pattern, so that bytes the source left alone can be told from those it wrote.
 */
#include "filters/BlankSource.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"

using Ivra::BlankSource;
using Ivra::DataBuffer;
using Ivra::DataModel;
using Ivra::PixelValue;
using Ivra::Size;

namespace {

std::vector<unsigned char> pullOne(BlankSource& s, unsigned char fill = 0xEE)
{
    DataBuffer row(s.getRowBytes());
    std::memset(row.data(), fill, static_cast<std::size_t>(row.size()));
    s.getNextRow(row);
    return std::vector<unsigned char>(row.data(), row.data() + row.size());
}

TEST(BlankSourceTest, FillsTheWidthAndCountsPastTheHeight)
{
    PixelValue v(Ivra::PixelType::kGray8);
    v.value[0] = 42;
    BlankSource s(Size(5, 2), v, DataModel(3, 3, 1, 8));
    EXPECT_EQ(s.getRowBytes(), 8);
    EXPECT_EQ(s.getSize(), Size(5, 2));
    EXPECT_EQ(s.getRowsRemaining(), 2);
    const std::vector<unsigned char> expected = {42, 42, 42, 42, 42, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(pullOne(s), expected);
    EXPECT_EQ(pullOne(s), expected);
    EXPECT_EQ(s.getRowsRemaining(), 0);
    // It does not stop at the height.
    EXPECT_EQ(pullOne(s), expected);
    // Three pulls from a height of 2 leave 2 - 3 = -1, so a caller has to stop at 0 by itself.
    EXPECT_EQ(s.getRowsRemaining(), -1);
    EXPECT_TRUE(s.isValid());
    EXPECT_FALSE(s.hasClippedRows());
    EXPECT_EQ(s.getValidRangeCount(), 1);
    std::int32_t first = -1, count = -1;
    EXPECT_TRUE(s.getValidRange(first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 5);
}

TEST(BlankSourceTest, ClonesTheModel)
{
    DataModel model(0, 3, 2, 16);
    BlankSource s(Size(1, 1), PixelValue(2), model);
    // The source must hold its own copy: other tests pass a temporary model that is gone before
    // the first pull.
    EXPECT_NE(s.getDataModel(), &model);
    EXPECT_TRUE(s.getDataModel()->equals(model));
}

TEST(BlankSourceTest, FillsEveryDataTypeWithItsElement)
{
    PixelValue wide(5);
    for (int i = 0; i < 16; ++i)
        wide.value[i] = static_cast<unsigned char>(i + 1);
    BlankSource s128(Size(2, 1), wide, DataModel(9, 6, 5, 128));
    const auto r128 = pullOne(s128);
    ASSERT_EQ(r128.size(), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(r128[i], (i % 16) + 1);

    PixelValue half(2);
    half.set(std::uint16_t{0xBEEF});
    BlankSource s16(Size(3, 1), half, DataModel(10, 3, 2, 16));
    // Three 2-byte pixels fill 6 of the 8 row bytes, low byte first, and the padding keeps the
    // fill.
    const std::vector<unsigned char> e16 = {0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0xBE, 0xEE, 0xEE};
    EXPECT_EQ(pullOne(s16), e16);
}

TEST(BlankSourceTest, BitonalFillSetsOnlyThePixelsBits)
{
    PixelValue white(Ivra::PixelType::kBitonal);
    white.value[0] = 1;
    BlankSource on(Size(13, 1), white, DataModel(4, 3, 0, 1));
    EXPECT_EQ(on.getRowBytes(), 8);
    const auto a = pullOne(on, 0x00);
    // 13 pixels are one whole byte and the top 5 bits of the next, 11111000 or 0xF8; the low 3
    // bits and byte 2 stay as they were.
    EXPECT_EQ(a[0], 0xFF);
    EXPECT_EQ(a[1], 0xF8);
    EXPECT_EQ(a[2], 0x00);

    BlankSource off(Size(13, 1), PixelValue(Ivra::PixelType::kBitonal), DataModel(4, 3, 0, 1));
    // Starting from all ones makes the cleared bits visible: the second byte keeps 00000111, or
    // 0x07.
    const auto b = pullOne(off, 0xFF);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x07);
    EXPECT_EQ(b[2], 0xFF);
}

TEST(BlankSourceTest, HostileSizesAndTypesWriteNothing)
{
    // A width below zero gives rows of 0 bytes, and data type 42 has no element to write, so both
    // pulls must leave the 0x5A pattern whole.
    BlankSource negative(Size(-4, 3), PixelValue(1), DataModel(0, 3, 1, 8));
    EXPECT_EQ(negative.getRowBytes(), 0);
    DataBuffer row(8);
    std::memset(row.data(), 0x5A, 8);
    negative.getNextRow(row);
    BlankSource oddType(Size(4, 1), PixelValue(1), DataModel(0, 3, 42, 8));
    oddType.getNextRow(row);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(row.data()[i], 0x5A);

    // A buffer smaller than the row: only what fits is written.
    BlankSource big(Size(100, 1), PixelValue(1), DataModel(0, 3, 1, 8));
    DataBuffer small(8);
    big.getNextRow(small);
    // 100 one-byte pixels do not fit in 8 bytes, but the last byte that fits must still hold the
    // value, 0.
    EXPECT_EQ(small.data()[7], 0);
}

} // namespace
