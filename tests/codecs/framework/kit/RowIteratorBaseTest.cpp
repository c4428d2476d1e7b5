/*
 * Checks how a row iterator built on RowIteratorBase picks its source rows and columns, using a
 * small subclass whose output bytes are the coordinates themselves. Region and subsampling are set
 * first, the row buffer is then sized with rowBytes(), and begin() must come before readRow() and
 * nextRow(). A decode failure stays in force until the next begin(). The last test covers
 * ByteReader: its cursor, its byte orders and the limits of a child reader.
 */
#include <gtest/gtest.h>

#include <vector>

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/base/Exceptions.h"

namespace {

// Delivers each pixel as its frame row and column (one byte each), so a test sees exactly
// which source positions the base asked for.
class CoordinateRows : public Ivra::RowIteratorBase<Ivra::SubSamplingRowIteratorInterface> {
public:
    // The third argument is the frame's row size: decodeRow writes two bytes per pixel.
    CoordinateRows(std::int32_t h, std::int32_t w) : RowIteratorBase(h, w, 2 * w) {}
    std::int32_t failAtRow = -1;

protected:
    void decodeRow(std::int32_t row, unsigned char* out) override
    {
        if (row == failAtRow)
            fail();
        for (std::int32_t x = 0; x < width(); ++x) {
            // A byte holds the coordinates unambiguously only below 256; the largest frame here is
            // 100 by 200.
            out[2 * x] = static_cast<unsigned char>(row);
            out[2 * x + 1] = static_cast<unsigned char>(sourceColumn(x));
        }
    }
};

TEST(RowIteratorBaseTest, RegionCornersAreClampedIntoTheFrame)
{
    CoordinateRows it(100, 200);
    it.setRegionStart(-5, 1000000);
    std::int32_t r = 0, c = 0;
    it.regionStart(r, c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 199);
    it.setRegionStart(10, 20);
    it.setRegionEnd(19, 59);
    // The end corner is inclusive: 19 - 10 + 1 = 10 rows and 59 - 20 + 1 = 40 columns.
    EXPECT_EQ(it.height(), 10);
    EXPECT_EQ(it.width(), 40);
    it.resetRegion();
    EXPECT_EQ(it.height(), 100);
    EXPECT_EQ(it.width(), 200);
}

TEST(RowIteratorBaseTest, SubSamplingSetsTheDeliveredSizeAndMapsOntoTheRegion)
{
    CoordinateRows it(100, 200);
    it.setRegionStart(10, 20);
    it.setRegionEnd(59, 119);
    it.setSubSampling({50, 25});
    EXPECT_EQ(it.width(), 50);
    EXPECT_EQ(it.height(), 25);
    Ivra::DataBuffer row(it.rowBytes());
    it.begin();
    it.readRow(row);
    EXPECT_EQ(row.data()[0], 10);
    EXPECT_EQ(row.data()[1], 20);
    // Column 49 of 50 over a region 100 wide is 20 + 98 = 118, not the region's last column 119.
    EXPECT_EQ(row.data()[2 * 49 + 1], 20 + 49 * 100 / 50);
    it.nextRow();
    it.readRow(row);
    EXPECT_EQ(row.data()[0], 12); // every second row of 50
    it.end();
    // Clearing the subsampling keeps the region, so its own 50 by 100 comes back.
    it.clearSubSampling();
    EXPECT_EQ(it.height(), 50);
    EXPECT_EQ(it.width(), 100);
}

TEST(RowIteratorBaseTest, NextRowAnswersTrueHeightTimesAndReadsPastTheRegionFail)
{
    CoordinateRows it(3, 2);
    Ivra::DataBuffer row(it.rowBytes());
    EXPECT_THROW(it.readRow(row), Ivra::FormatCodecException); // before begin
    it.begin();
    // begin() already stands on the first row, so the third true does not promise another row to
    // read.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(it.nextRow());
    EXPECT_FALSE(it.nextRow());
    EXPECT_THROW(it.readRow(row), Ivra::FormatCodecException);
    Ivra::DataBuffer small(1);
    it.begin();
    EXPECT_THROW(it.readRow(small), Ivra::FormatCodecException);
}

TEST(RowIteratorBaseTest, AFailedRowLatchesUntilTheNextBegin)
{
    CoordinateRows it(4, 2);
    it.failAtRow = 1;
    Ivra::DataBuffer row(it.rowBytes());
    it.begin();
    it.readRow(row);
    it.nextRow();
    EXPECT_THROW(it.readRow(row), Ivra::FormatCodecException);
    // With the cause removed, the throws that follow can only come from the latch.
    it.failAtRow = -1;
    EXPECT_THROW(it.nextRow(), Ivra::FormatCodecException);
    EXPECT_THROW(it.readRow(row), Ivra::FormatCodecException);
    it.begin();
    EXPECT_NO_THROW(it.readRow(row));
}

TEST(ByteReaderTest, ReadsBothByteOrdersAndChildrenStayInsideTheirRange)
{
    const unsigned char bytes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Ivra::ByteReader le(bytes, sizeof bytes);
    EXPECT_EQ(le.u16(), 0x0201);
    EXPECT_EQ(le.u32be(), 0x03040506u);
    Ivra::ByteReader be(bytes, sizeof bytes, Ivra::ByteReader::kBigEndian);
    EXPECT_EQ(be.u32(), 0x01020304u);
    // The failed read must leave the cursor where it was: the child taken next starts at byte 5.
    EXPECT_THROW(be.u64le(), Ivra::FormatCodecException); // 6 bytes left
    Ivra::ByteReader child = be.child(4);
    EXPECT_EQ(child.order(), Ivra::ByteReader::kBigEndian);
    EXPECT_EQ(child.u16(), 0x0506);
    EXPECT_EQ(child.u16(), 0x0708);
    EXPECT_THROW(child.u8(), Ivra::FormatCodecException); // the parent's bytes 9 and 10 stay out
    // Taking the child moved the parent past all four of its bytes: 10 - 4 - 4 = 2.
    EXPECT_EQ(be.remaining(), 2u);
    EXPECT_THROW(be.child(3), Ivra::FormatCodecException);
    try {
        be.skip(3);
        FAIL();
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 8);
    }
}

} // namespace
