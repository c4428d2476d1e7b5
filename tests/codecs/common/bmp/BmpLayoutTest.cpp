/*
 * Builds BMP files byte by byte in memory and checks three layers on them: readBmpLayout, which
 * turns headers into a status and a layout; BmpReadFileFrame, which offers rows, orientation and
 * density on top of that; and the row iterator's pixel conversion. Most cases start from a valid
 * small file and change one thing, so the status can be put down to that change. The layout
 * function reports damage as a status, while the frame's constructor throws.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "BmpTestSupport.h"
#include "MemoryStream.h"
#include "core/base/AllocationCap.h"
#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/common/bmp/BmpReadFileFrame.h"
#include "codecs/common/bmp/BmpProperties.h"
#include "core/base/Exceptions.h"

namespace {

using bmptest::BmpBuilder;

// Rows are padded to four bytes: for w = 2 that is (48 + 31) / 32 * 4 = 8 bytes, two of them
// padding. A test that changes width or height afterwards keeps these pixels.
BmpBuilder rgb24(int w, int h)
{
    BmpBuilder b;
    b.width = w;
    b.height = h;
    b.bits = 24;
    b.pixels.assign(std::size_t(((24 * w + 31) / 32) * 4 * h), 0x40);
    return b;
}

// Entry i is the gray (i, i, i, 0). The pixels fit the fixed size of 3 x 2: with 4 or 8 bits a row
// takes one 4-byte unit, so 8 bytes in all.
BmpBuilder indexed(int bits, int entries)
{
    BmpBuilder b;
    b.width = 3;
    b.height = 2;
    b.bits = bits;
    for (int i = 0; i < entries; ++i)
        for (int c = 0; c < 4; ++c)
            b.palette.push_back(static_cast<unsigned char>(c == 3 ? 0 : i));
    b.pixels.assign(std::size_t(((bits * 3 + 31) / 32) * 4 * 2), 0);
    return b;
}

// A two-pixel file of bit fields, the masks right after a 40-byte header (four with alpha for
// compression 6).
std::vector<unsigned char> bitFields(int bits, std::uint32_t compression, std::initializer_list<std::uint32_t> masks)
{
    BmpBuilder b;
    b.width = 2;
    b.height = 1;
    b.bits = bits;
    b.compression = compression;
    for (std::uint32_t m : masks)
        BmpBuilder::put32(b.extra, m);
    // Two 16-bit pixels fill one 4-byte unit, two 32-bit pixels take 8 bytes.
    b.pixels.assign(bits == 16 ? 4 : 8, 0);
    return b.build();
}

struct StatusCase {
    const char* name;
    std::function<std::vector<unsigned char>()> file;
    BmpLayout::Status status;
};

// Works on its own copy and returns it, so it can wrap a build() call. The position must lie
// inside the file; it is not checked.
std::vector<unsigned char> withByte(std::vector<unsigned char> v, std::size_t at, unsigned char x)
{
    v[at] = x;
    return v;
}

std::vector<unsigned char> with32(std::vector<unsigned char> v, std::size_t at, std::uint32_t x)
{
    // Lowest byte first, as BMP stores its integers: 0xFFFFFFF0 is written as F0 FF FF FF. The
    // cases below use offset 10 for the start of the pixels and 14 for the header size.
    for (int i = 0; i < 4; ++i)
        v[at + std::size_t(i)] = static_cast<unsigned char>(x >> (8 * i));
    return v;
}

const StatusCase kStatusCases[] = {
    {"ThirteenBytes",
     [] {
         auto v = rgb24(2, 2).build();
         v.resize(13);
         return v;
     },
     BmpLayout::kNotBmp},
    {"WrongSignature", [] { return withByte(rgb24(2, 2).build(), 1, 'A'); }, BmpLayout::kNotBmp},
    {"Plain24Bit", [] { return rgb24(2, 2).build(); }, BmpLayout::kOk},
    {"OneByteShortOfItsRows",
     [] {
         auto v = rgb24(2, 2).build();
         v.pop_back();
         return v;
     },
     BmpLayout::kCorrupt},
    {"TopDownOneByteShort",
     [] {
         auto b = rgb24(2, 2);
         // The size check has to use the height without its sign, or a missing byte in a top-down
         // file would go unseen.
         b.height = -2;
         auto v = b.build();
         v.pop_back();
         return v;
     },
     BmpLayout::kCorrupt},
    {"CompressionFour",
     [] {
         auto b = rgb24(2, 2);
         b.compression = 4;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"BitFieldsWith24Bits",
     [] {
         // Bit fields need 16 or 32 bits for a pixel, so this is unsupported and not corrupt.
         auto b = rgb24(2, 2);
         b.compression = 3;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"BitFields565",
     [] {
         BmpBuilder b;
         b.width = 2;
         b.height = 1;
         b.bits = 16;
         b.compression = 3;
         for (std::uint32_t m : {0xF800u, 0x7E0u, 0x1Fu})
             BmpBuilder::put32(b.extra, m);
         b.pixels.assign(4, 0);
         return b.build();
     },
     BmpLayout::kOk},
    {"BitFieldsWithUnusualMasks",
     [] {
         // Three neighbouring runs of four bits, with the top four bits unused: odd, but free of
         // overlap and inside the pixel.
         return bitFields(16, 3, {0xF00u, 0xF0u, 0xFu});
     },
     BmpLayout::kOk},
    {"BitFieldsOverlapping",
     [] {
         // 0xF80 covers bits 7 to 11 and 0xF0 bits 4 to 7, so both claim bit 7.
         return bitFields(16, 3, {0xF80u, 0xF0u, 0xFu});
     },
     BmpLayout::kCorrupt},
    {"BitFieldsAlphaOverlapsBlue",
     [] {
         // The alpha mask covers bits 0 to 8 and so takes in all of blue.
         return bitFields(32, 6, {0xFF0000u, 0xFF00u, 0xFFu, 0x1FFu});
     },
     BmpLayout::kCorrupt},
    {"BitFieldsNotOneRun",
     [] {
         // Red has bits 0 to 7 and 16 to 23 with a gap between them; a mask must be one unbroken
         // run.
         return bitFields(32, 3, {0xFF00FFu, 0xFF00u, 0u});
     },
     BmpLayout::kCorrupt},
    {"BitFieldsPastThePixel",
     [] {
         // Red starts at bit 16, the first one outside a 16-bit pixel.
         return bitFields(16, 3, {0x1F0000u, 0x3E0u, 0x1Fu});
     },
     BmpLayout::kCorrupt},
    {"BitFields565WithAnAlphaMaskBeyondThePixel",
     [] {
         // An alpha mask outside the 16 bits is tolerated, unlike a colour mask in the case
         // before.
         return bitFields(16, 6, {0xF800u, 0x7E0u, 0x1Fu, 0xFF000000u});
     },
     BmpLayout::kOk},
    {"BitFieldsAllZero",
     [] {
         return bitFields(32, 3, {0u, 0u, 0u});
     },
     BmpLayout::kCorrupt},
    {"BitFieldsWiderThanSixteen",
     [] {
         // Red is one run of 21 bits, inside the pixel and without overlap, so the masks are
         // consistent and the answer is unsupported, not corrupt.
         return bitFields(32, 3, {0xFFFFF800u, 0x7E0u, 0x1Fu});
     },
     BmpLayout::kUnsupported},
    {"AlphaBitFieldsWithoutRoomForFourMasks",
     [] {
         // Three masks are written, then the compression field at 14 + 16 = 30 is changed to 6,
         // which asks for a fourth mask where the pixels already begin.
         auto v = bitFields(32, 3, {0xFF0000u, 0xFF00u, 0xFFu});
         return withByte(v, 30, 6);
     },
     BmpLayout::kCorrupt},
    {"AlphaBitFieldsWith24Bits",
     [] {
         auto b = rgb24(2, 2);
         b.compression = 6;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"Rle8WithEightBitsOnly",
     [] {
         auto b = rgb24(2, 2);
         b.compression = 1;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"WidthZero",
     [] {
         auto b = rgb24(2, 2);
         b.width = 0;
         return b.build();
     },
     BmpLayout::kCorrupt},
    {"WidthNegative",
     [] {
         auto b = rgb24(2, 2);
         b.width = -4;
         return b.build();
     },
     BmpLayout::kCorrupt},
    {"HeightZero",
     [] {
         auto b = rgb24(2, 2);
         b.height = 0;
         return b.build();
     },
     BmpLayout::kCorrupt},
    {"HeightMostNegative",
     [] {
         // The one height whose sign cannot be turned in 32 bits: its magnitude 2147483648 is
         // above the largest int32.
         auto b = rgb24(2, 2);
         b.height = INT32_MIN;
         return b.build();
     },
     BmpLayout::kCorrupt},
    {"BitCountZero",
     [] {
         auto b = rgb24(2, 2);
         b.bits = 0;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"BitCountSeven",
     [] {
         auto b = rgb24(2, 2);
         b.bits = 7;
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"HeaderSizeFive", [] { return with32(rgb24(2, 2).build(), 14, 5); }, BmpLayout::kCorrupt},
    {"HeaderSizePastTheFile", [] { return with32(rgb24(2, 2).build(), 14, 0xFFFFFFF0u); }, BmpLayout::kCorrupt},
    {"PixelOffsetInsideTheHeader", [] { return with32(rgb24(2, 2).build(), 10, 20); }, BmpLayout::kCorrupt},
    {"PixelOffsetFarPastTheFile", [] { return with32(rgb24(2, 2).build(), 10, 0xFFFFFF00u); }, BmpLayout::kCorrupt},
    {"HugeRowsOfATinyFile",
     [] {
         // Uncompressed rows of this size would need far more than the file's 16 pixel bytes, and
         // the size sums no longer fit 32 bits.
         auto b = rgb24(2, 2);
         b.width = 0x7FFFFFFF;
         b.height = 0x7FFFFFFF;
         return b.build();
     },
     BmpLayout::kCorrupt},
    {"HugeRunLengthImageOverTheCap",
     [] {
         // Run-length data cannot be held against the file length, so the size of the decoded
         // image decides, and the answer is unsupported where the uncompressed case above is
         // corrupt.
         auto b = indexed(8, 256);
         b.compression = 1;
         b.width = 0x7FFFFFFF;
         b.height = 0x7FFFFFFF;
         b.pixels = {0, 1};
         return b.build();
     },
     BmpLayout::kUnsupported},
    {"PaletteWithNoRoomBeforeThePixels",
     [] {
         // With no entries written the pixels start right behind the header, and an indexed file
         // without a palette is corrupt.
         auto b = indexed(8, 0);
         return b.build();
     },
     BmpLayout::kCorrupt},
};

class BmpLayoutStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(BmpLayoutStatusTest, AnswersStatus)
{
    bmptest::MemoryStream s(GetParam().file());
    BmpLayout l;
    EXPECT_EQ(readBmpLayout(s, l), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(Headers, BmpLayoutStatusTest, ::testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpLayoutTest, ColoursUsedBeyondTheBitCountAreCut)
{
    auto b = indexed(8, 256);
    // Eight bits can address 256 entries, so the other 744 claimed here mean nothing.
    b.colorsUsed = 1000;
    bmptest::MemoryStream s(b.build());
    BmpLayout l;
    ASSERT_EQ(readBmpLayout(s, l), BmpLayout::kOk);
    EXPECT_EQ(l.paletteCount, 256);
}

TEST(BmpLayoutTest, PaletteIsCutToTheRoomBeforeThePixels)
{
    auto b = indexed(8, 16); // colours used 0 claims 256 entries; 16 fit
    bmptest::MemoryStream s(b.build());
    BmpLayout l;
    ASSERT_EQ(readBmpLayout(s, l), BmpLayout::kOk);
    EXPECT_EQ(l.paletteCount, 16);
    EXPECT_EQ(l.modelKind, 3); // entries (i, i, i)
}

TEST(BmpLayoutTest, GrayAndPaletteDecidedByTheEntries)
{
    auto gray = indexed(8, 256);
    bmptest::MemoryStream s(gray.build());
    BmpLayout l;
    ASSERT_EQ(readBmpLayout(s, l), BmpLayout::kOk);
    // With eight bits and entry i equal to (i, i, i), a pixel's byte is already its gray level.
    EXPECT_EQ(l.modelKind, 3);
    // Changes the second byte of entry 77 from 77 to 3. One entry with unequal channels is enough
    // to make the image a palette one. The same layout object is filled again, so values left from
    // the read before would show.
    gray.palette[4 * 77 + 1] = 3;
    bmptest::MemoryStream s2(gray.build());
    ASSERT_EQ(readBmpLayout(s2, l), BmpLayout::kOk);
    EXPECT_EQ(l.modelKind, 2);
    EXPECT_EQ(l.paletteCount, 256);
    // A 4-bit file of levels 0..15 is a dark palette image, not a full gray ramp.
    bmptest::MemoryStream s3(indexed(4, 16).build());
    ASSERT_EQ(readBmpLayout(s3, l), BmpLayout::kOk);
    EXPECT_EQ(l.modelKind, 2);
}

TEST(BmpLayoutTest, CoreHeaderTakesThreeByteEntries)
{
    BmpBuilder b;
    b.headerSize = 12;
    b.width = 3;
    b.height = 2;
    b.bits = 8;
    // Entries are stored blue, green, red: blue rises with i while green and red fall.
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            b.palette.push_back(static_cast<unsigned char>(c == 0 ? i : 255 - i));
    b.pixels.assign(8, 5);
    bmptest::MemoryStream s(b.build());
    BmpLayout l;
    ASSERT_EQ(readBmpLayout(s, l), BmpLayout::kOk);
    EXPECT_TRUE(l.coreHeader);
    EXPECT_EQ(l.paletteCount, 256);
    EXPECT_EQ(l.modelKind, 2);
    EXPECT_EQ(l.palette[3 * 5], 255 - 5); // red is the third stored byte
    EXPECT_EQ(l.palette[3 * 5 + 2], 5);
    // The 12-byte header has no resolution fields; a negative value stands for none.
    EXPECT_LT(l.xResolution, 0);
}

struct FrameCase {
    const char* name;
    std::function<BmpBuilder()> file;
    // Column the region starts at, counted in pixels and not bytes.
    int startColumn;
    std::vector<unsigned char> firstRow; // first delivered bytes
};

const FrameCase kFrameCases[] = {
    {"InvertedBitonalIsComplemented",
     [] {
         BmpBuilder b;
         b.width = 8;
         b.height = 1;
         b.bits = 1;
         // Entry 0 is white and entry 1 black, so the bits are flipped to make a set bit white:
         // 0x0F comes out as 0xF0.
         b.palette = {255, 255, 255, 0, 0, 0, 0, 0};
         b.pixels = {0x0F, 0, 0, 0};
         return b;
     },
     0,
     {0xF0}},
    {"BlackWhiteBitonalAsStored",
     [] {
         BmpBuilder b;
         b.width = 8;
         b.height = 1;
         b.bits = 1;
         b.palette = {0, 0, 0, 0, 255, 255, 255, 0};
         b.pixels = {0x0F, 0, 0, 0};
         return b;
     },
     0,
     {0x0F}},
    {"FourBitRegionStartsAtALowNibble",
     [] {
         BmpBuilder b = indexed(4, 16);
         b.width = 5;
         b.height = 1;
         // Changes the first byte of entry 1 from 1 to 9, so the image stays a palette one and
         // indices are delivered.
         b.palette[4] = 9; // not gray
         // Five pixels 1 to 5, two in a byte with the high half first. Starting at column 1 means
         // starting in the low half of 0x12, and each index comes out in a byte of its own.
         b.pixels = {0x12, 0x34, 0x50, 0};
         return b;
     },
     1,
     {2, 3, 4, 5}},
    {"SixteenBit555GetsTopBit",
     [] {
         BmpBuilder b;
         b.width = 2;
         b.height = 1;
         b.bits = 16;
         // The stored values are 0x0421 and 0x7FFF, low byte first. With the top bit set they
         // become 0x8421 and 0xFFFF.
         b.pixels = {0x21, 0x04, 0xFF, 0x7F};
         return b;
     },
     0,
     {0x21, 0x84, 0xFF, 0xFF}},
    {"SixteenBitRegionFromColumnOne",
     [] {
         BmpBuilder b;
         b.width = 2;
         b.height = 1;
         b.bits = 16;
         // Column 1 is two bytes in: 0x0201 becomes 0x8201, delivered as 01 82.
         b.pixels = {0x21, 0x04, 0x01, 0x02};
         return b;
     },
     1,
     {0x01, 0x82}},
    {"ThirtyTwoBitDropsTheFourthByte",
     [] {
         BmpBuilder b;
         b.width = 1;
         b.height = 1;
         b.bits = 32;
         // Stored as blue, green, red and a fourth byte; delivered as red, green, blue and a
         // constant 255 in place of the stored 0.
         b.pixels = {10, 20, 30, 0};
         return b;
     },
     0,
     {30, 20, 10, 255}},
};

class BmpRowIteratorTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(BmpRowIteratorTest, DeliversFirstRow)
{
    // The frame keeps working on this stream, so the stream is declared first and outlives it.
    bmptest::MemoryStream s(GetParam().file().build());
    BmpReadFileFrame frame(&s);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    ASSERT_TRUE(it);
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_TRUE(region);
    // The start has to be set before the first row is read.
    region->setRegionStart(0, GetParam().startColumn);
    auto rows = bmptest::readRows(*it);
    const auto& want = GetParam().firstRow;
    // Keeps the range in the next line inside the row; bytes after the expected ones are not
    // compared.
    ASSERT_GE(rows[0].size(), want.size());
    EXPECT_EQ(std::vector<unsigned char>(rows[0].begin(), rows[0].begin() + std::ptrdiff_t(want.size())), want);
}

INSTANTIATE_TEST_SUITE_P(Rows, BmpRowIteratorTest, ::testing::ValuesIn(kFrameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpReadFileFrameTest, BottomUpAndTopDownOrientationAndRandomAccess)
{
    auto b = rgb24(2, 2);
    // Stored rows: bottom row (1,2,3) pixels, then top row (4,5,6).
    b.pixels = {1, 2, 3, 1, 2, 3, 0, 0, 4, 5, 6, 4, 5, 6, 0, 0};
    bmptest::MemoryStream s(b.build());
    BmpReadFileFrame up(&s);
    EXPECT_EQ(up.orientation(), 0);
    EXPECT_TRUE(up.supports(2));
    std::unique_ptr<Ivra::RowIteratorInterface> it(up.createRowIterator());
    auto rows = bmptest::readRows(*it);
    EXPECT_EQ(rows[0][0], 6); // red of the last stored row comes first
    // The same pixel bytes under a negative height: the first stored row is now the top one, which
    // changes the orientation and what the frame supports.
    b.height = -2;
    bmptest::MemoryStream s2(b.build());
    BmpReadFileFrame down(&s2);
    EXPECT_EQ(down.orientation(), 2);
    EXPECT_FALSE(down.supports(2));
}

TEST(BmpReadFileFrameTest, ResolutionGivesDensityProperty)
{
    auto b = rgb24(1, 1);
    // The header counts pixels per metre, the property per centimetre: 3780 / 100 = 37.8.
    b.xRes = 3780;
    b.yRes = 3780;
    bmptest::MemoryStream s(b.build());
    BmpReadFileFrame frame(&s);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByKind(3));
    auto* d = dynamic_cast<Ivra::FormatCodecDensity*>(p.get());
    ASSERT_TRUE(d);
    double x = 0, y = 0;
    d->getDensity(x, y);
    EXPECT_DOUBLE_EQ(x, 37.8);
    EXPECT_DOUBLE_EQ(y, 37.8);
    EXPECT_FALSE(d->setUnit(2));
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> byName(frame.propertyByName(d->getName()));
    EXPECT_TRUE(byName);
    // A file without resolution has no density property at all, so null is expected and not a
    // density of zero.
    auto none = rgb24(1, 1);
    bmptest::MemoryStream s2(none.build());
    BmpReadFileFrame frame2(&s2);
    EXPECT_EQ(frame2.propertyByKind(3), nullptr);
}

TEST(BmpReadFileFrameTest, CorruptHeadersThrowCorruptImageFile)
{
    auto b = rgb24(2, 2);
    b.width = 0;
    bmptest::MemoryStream s(b.build());
    try {
        // Reading the layout happens in the constructor, so a zero width throws before a frame
        // exists.
        BmpReadFileFrame frame(&s);
        FAIL();
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 8);
        EXPECT_STREQ(e.what(), "Corrupt image file");
    }
}

} // namespace
