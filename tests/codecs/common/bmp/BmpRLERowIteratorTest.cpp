/*
 * Feeds hand-written RLE8 and RLE4 codes through readBmpLayout and BmpRLERowIterator and compares
 * the rows that come out. The table cases share decode(), which builds a whole BMP in memory,
 * parses its header and collects the rows. The protocol tests drive begin(), nextRow() and
 * readRow() themselves to check row counting and codes that run out, and a last one checks gray
 * levels.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BmpTestSupport.h"
#include "MemoryStream.h"
#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/common/bmp/BmpRLERowIterator.h"
#include "core/base/Exceptions.h"

namespace {

using Rows = std::vector<std::vector<unsigned char>>;

struct RleCase {
    const char* name;
    int bits;
    int width;
    int height;
    std::vector<unsigned char> codes;
    Rows expected; // stored order, first width bytes of each row
};

// A colour palette keeps the indexes as they are (a gray one would widen RLE4 levels).
std::vector<unsigned char> colorPalette(int n)
{
    // The first two bytes of entry i differ by 4i + 1, which is never a multiple of 256, so no
    // entry is gray even after the casts wrap.
    std::vector<unsigned char> p;
    for (int i = 0; i < n; ++i) {
        p.push_back(static_cast<unsigned char>(i * 7 + 1));
        p.push_back(static_cast<unsigned char>(i * 3));
        p.push_back(static_cast<unsigned char>(255 - i));
        p.push_back(0);
    }
    return p;
}

Rows decode(int bits, int width, int height, const std::vector<unsigned char>& codes)
{
    bmptest::BmpBuilder b;
    b.width = width;
    b.height = height;
    b.bits = bits;
    b.compression = bits == 8 ? 1 : 2;
    b.palette = colorPalette(1 << bits);
    b.pixels = codes;
    bmptest::MemoryStream stream(b.build());
    BmpLayout layout;
    // The ASSERT macros need a void function, so a bad header is recorded here but does not stop
    // the decoding.
    EXPECT_EQ(readBmpLayout(stream, layout), BmpLayout::kOk);
    BmpRLERowIterator it(&stream, layout);
    Rows rows = bmptest::readRows(it);
    // The expected rows list pixels only, one byte each, so bytes that rowBytes counts beyond the
    // width are dropped.
    for (auto& r : rows)
        r.resize(std::size_t(width));
    return rows;
}

class BmpRLERowIteratorTest : public ::testing::TestWithParam<RleCase> {};

TEST_P(BmpRLERowIteratorTest, DecodesCodes)
{
    const RleCase& c = GetParam();
    EXPECT_EQ(decode(c.bits, c.width, c.height, c.codes), c.expected);
}

// Codes are count and value pairs; after a 0 count, 0 ends the line, 1 ends the bitmap, 2 is a
// delta and 3 or more starts an absolute block. In Rle8DeltaJumpsRowsLeavingThemBlank, 2, 4 fills
// row 0 and 0, 0 moves to row 1. Then 0, 2, 1, 1 goes one right and one down, so 1, 7 sets the
// second pixel of row 2: {0, 7}.
const RleCase kCases[] = {
    {"Rle8RunsAndEndOfLineAfterFullRow", 8, 4, 2, {4, 9, 0, 0, 2, 9, 2, 7, 0, 0, 0, 1}, {{9, 9, 9, 9}, {9, 9, 7, 7}}},
    {"Rle8AbsoluteBlockSkipsItsPadByte", 8, 3, 2, {0, 3, 1, 2, 3, 0, 0, 0, 3, 8, 0, 1}, {{1, 2, 3}, {8, 8, 8}}},
    {"Rle8EndOfLineEndsRowEarlyWithZeros", 8, 4, 2, {1, 5, 0, 0, 4, 6, 0, 1}, {{5, 0, 0, 0}, {6, 6, 6, 6}}},
    {"Rle8DeltaMovesRightInTheRow", 8, 4, 1, {1, 5, 0, 2, 1, 0, 2, 6, 0, 1}, {{5, 0, 6, 6}}},
    {"Rle8DeltaJumpsRowsLeavingThemBlank", 8, 2, 3, {2, 4, 0, 0, 0, 2, 1, 1, 1, 7, 0, 1}, {{4, 4}, {0, 0}, {0, 7}}},
    {"Rle8EndOfBitmapBlanksTheRest", 8, 2, 3, {2, 4, 0, 1}, {{4, 4}, {0, 0}, {0, 0}}},
    {"Rle8RowsCodedToPaddedWidth", 8, 3, 2, {4, 1, 0, 0, 2, 2, 2, 3, 0, 0, 0, 1}, {{1, 1, 1}, {2, 2, 3}}},
    {"Rle8DataEndingAfterFullRowsIsEnough", 8, 2, 2, {2, 1, 0, 0, 2, 3}, {{1, 1}, {3, 3}}},
    {"Rle4RunAlternatesNibbles", 4, 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
    {"Rle4AbsoluteBlockOddCount", 4, 5, 1, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1}, {{1, 2, 3, 4, 5}}},
    {"Rle4OverlongRunIsCut", 4, 3, 2, {255, 0x12, 0, 0, 0, 7, 0x45, 0x67, 0x89, 0x20, 0, 1}, {{1, 2, 1}, {4, 5, 6}}},
    {"Rle4EndOfLineAfterSomePixels", 4, 4, 2, {2, 0x33, 0, 0, 4, 0x44, 0, 1}, {{3, 3, 0, 0}, {4, 4, 4, 4}}},
};

INSTANTIATE_TEST_SUITE_P(Codes, BmpRLERowIteratorTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpRLERowIteratorProtocolTest, NextRowAnswersTrueHeightTimesThenFalse)
{
    bmptest::BmpBuilder b;
    b.width = 2;
    b.height = 3;
    b.bits = 8;
    b.compression = 1;
    b.palette = colorPalette(256);
    // The bitmap ends before any pixel, yet the row count must still follow the header: three true
    // answers for height 3, then false.
    b.pixels = {0, 1};
    bmptest::MemoryStream stream(b.build());
    BmpLayout layout;
    ASSERT_EQ(readBmpLayout(stream, layout), BmpLayout::kOk);
    BmpRLERowIterator it(&stream, layout);
    it.begin();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(it.nextRow());
    EXPECT_FALSE(it.nextRow());
    it.end();
}

TEST(BmpRLERowIteratorProtocolTest, CodesEndingBeforeTheRowsThrowCorrupt)
{
    // Row 0 is complete; row 1 has no codes at all.
    bmptest::BmpBuilder b;
    b.width = 2;
    b.height = 2;
    b.bits = 8;
    b.compression = 1;
    b.palette = colorPalette(256);
    b.pixels = {2, 4, 0, 0};
    bmptest::MemoryStream stream(b.build());
    BmpLayout layout;
    ASSERT_EQ(readBmpLayout(stream, layout), BmpLayout::kOk);
    BmpRLERowIterator it(&stream, layout);
    it.begin();
    // Running out of bytes is an error, unlike the end-of-bitmap code, which leaves the remaining
    // rows blank. The failure must last: readRow() after the failed nextRow() throws too instead
    // of handing out a stale row.
    EXPECT_THROW(it.nextRow(), Ivra::FormatCodecException);
    Ivra::DataBuffer row(it.rowBytes());
    EXPECT_THROW(it.readRow(row), Ivra::FormatCodecException);
}

TEST(BmpRLERowIteratorProtocolTest, Rle4GrayLevelsAreWidenedLikeUncompressedRows)
{
    bmptest::BmpBuilder b;
    b.width = 2;
    b.height = 1;
    b.bits = 4;
    b.compression = 2;
    // Equal channels make this palette gray, and 17 * i spreads 16 levels over 0..255. The codes
    // below hold nibbles 1 and 15, hence 17 and 255.
    for (int i = 0; i < 16; ++i)
        for (unsigned char v : {static_cast<unsigned char>(17 * i), static_cast<unsigned char>(17 * i),
                                static_cast<unsigned char>(17 * i), static_cast<unsigned char>(0)})
            b.palette.push_back(v);
    b.pixels = {2, 0x1F, 0, 1};
    bmptest::MemoryStream stream(b.build());
    BmpLayout layout;
    ASSERT_EQ(readBmpLayout(stream, layout), BmpLayout::kOk);
    EXPECT_EQ(layout.modelKind, 3);
    BmpRLERowIterator it(&stream, layout);
    auto rows = bmptest::readRows(it);
    EXPECT_EQ(rows[0][0], 17);
    EXPECT_EQ(rows[0][1], 255);
}

} // namespace
