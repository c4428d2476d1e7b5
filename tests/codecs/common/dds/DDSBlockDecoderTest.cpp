/*
 * Checks the DXT block decoders on blocks built by hand, from single palette entries up to whole
 * surfaces. The first tests give all 16 pixels of a block one index, so that a wrong value points
 * at one table entry. Later ones mix indices, clip blocks at the image edge and put an alpha part
 * before a colour part. colourBlock supplies the colour data throughout, and numberedSurface
 * chains such blocks so that a misplaced one shows in the blue channel.
 */
#include "codecs/common/dds/DDSBlockDecoder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

// A DXT1 colour block whose 16 pixels all take one index.
std::array<unsigned char, 8> colourBlock(unsigned c0, unsigned c1, unsigned index)
{
    // Multiplying by 0x55 repeats a 2-bit index four times, once per pixel of the row: 2 * 0x55 =
    // 0xAA. The index must be 0 to 3.
    const unsigned char row = static_cast<unsigned char>(index * 0x55);
    return {static_cast<unsigned char>(c0),
            static_cast<unsigned char>(c0 >> 8),
            static_cast<unsigned char>(c1),
            static_cast<unsigned char>(c1 >> 8),
            row,
            row,
            row,
            row};
}

// c0 and c1 are 5-6-5 colours; dxt1 says whether c0 <= c1 may select the three-colour mode.
struct ColourCase {
    unsigned c0, c1, index;
    bool dxt1;
    unsigned char rgba[4];
};

class DXTColourBlockTest : public testing::TestWithParam<ColourCase> {};

TEST_P(DXTColourBlockTest, PaletteEntryMatchesFormula)
{
    const ColourCase& c = GetParam();
    const auto block = colourBlock(c.c0, c.c1, c.index);
    unsigned char out[64];
    decodeColourBlock(block.data(), c.dxt1, out);
    for (int p = 0; p < 16; ++p)
        for (int ch = 0; ch < 4; ++ch)
            ASSERT_EQ(out[p * 4 + ch], c.rgba[ch]) << "pixel " << p << " channel " << ch;
}

// Divisions truncate. Entry 2 of red and blue is (2 * 255 + 0) / 3 = 170 red and 255 / 3 = 85
// blue; in three-colour mode it is the midpoint, 255 / 2 = 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, DXTColourBlockTest,
    testing::Values(
        // Three-colour mode: c0 <= c1.
        ColourCase{0xFFFF, 0xFFFF, 2, true, {255, 255, 255, 255}}, ColourCase{0xFFFF, 0xFFFF, 3, true, {0, 0, 0, 0}},
        ColourCase{0x001F, 0xF800, 2, true, {127, 0, 127, 255}},
        // Four-colour mode: pure red and pure blue.
        ColourCase{0xF800, 0x001F, 0, true, {255, 0, 0, 255}}, ColourCase{0xF800, 0x001F, 1, true, {0, 0, 255, 255}},
        ColourCase{0xF800, 0x001F, 2, true, {170, 0, 85, 255}}, ColourCase{0xF800, 0x001F, 3, true, {85, 0, 170, 255}},
        // DXT3/5 colour parts always have four colours, even with c0 <= c1.
        ColourCase{0xFFFF, 0xFFFF, 3, false, {255, 255, 255, 255}},
        ColourCase{0x001F, 0xF800, 3, false, {170, 0, 85, 255}},
        // 5-6-5 expansion by bit replication: 0x8410 is r16 g32 b16.
        ColourCase{0x8410, 0x0000, 0, true, {132, 130, 132, 255}}));

// The low nibble of a byte belongs to the earlier pixel: 0x8F gives 15 * 17 = 255 and then 8 * 17
// = 136.
TEST(DXTAlphaTest, ExplicitNibblesScaleBySeventeen)
{
    // Row 0: nibbles 0xF, 0x8, 0x0, 0x1.
    const unsigned char block[8] = {0x8F, 0x10, 0, 0, 0, 0, 0, 0};
    unsigned char alpha[16];
    decodeExplicitAlpha(block, alpha);
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[1], 136);
    EXPECT_EQ(alpha[2], 0);
    EXPECT_EQ(alpha[3], 17);
}

// With a0 > a1 the table has six blends in sevenths: index 2 of (255, 0) is 6 * 255 / 7 = 218.
// Otherwise it has four blends in fifths, then 0 and 255 at indices 6 and 7: index 2 of (0, 255)
// is 255 / 5 = 51.
struct InterpolatedCase {
    unsigned char a0, a1;
    unsigned index;
    unsigned char expected;
};

class DXTInterpolatedAlphaTest : public testing::TestWithParam<InterpolatedCase> {};

TEST_P(DXTInterpolatedAlphaTest, EveryPixelTakesTableValue)
{
    const InterpolatedCase& c = GetParam();
    std::uint64_t bits = 0;
    // Sixteen 3-bit indices, pixel 0 lowest, make 48 bits that are stored low byte first after the
    // two end values.
    for (int p = 0; p < 16; ++p)
        bits |= std::uint64_t(c.index) << (3 * p);
    unsigned char block[8] = {c.a0, c.a1};
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    unsigned char alpha[16];
    decodeInterpolatedAlpha(block, alpha);
    for (int p = 0; p < 16; ++p)
        ASSERT_EQ(alpha[p], c.expected) << p;
}

INSTANTIATE_TEST_SUITE_P(Cases, DXTInterpolatedAlphaTest,
                         testing::Values(InterpolatedCase{255, 0, 0, 255}, InterpolatedCase{255, 0, 1, 0},
                                         InterpolatedCase{255, 0, 2, 218}, InterpolatedCase{255, 0, 7, 36},
                                         InterpolatedCase{0, 255, 2, 51}, InterpolatedCase{0, 255, 5, 204},
                                         InterpolatedCase{0, 255, 6, 0}, InterpolatedCase{0, 255, 7, 255}));

TEST(DXTAlphaTest, InterpolatedIndicesFollowPixelOrder)
{
    // Pixel p takes index p % 8.
    std::uint64_t bits = 0;
    // Differing neighbours expose errors where an index straddles two bytes, as pixel 2 does with
    // bits 6 to 8.
    for (int p = 0; p < 16; ++p)
        bits |= std::uint64_t(p % 8) << (3 * p);
    unsigned char block[8] = {255, 0};
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
    unsigned char alpha[16];
    decodeInterpolatedAlpha(block, alpha);
    const unsigned char table[8] = {255, 0, 218, 182, 145, 109, 72, 36};
    for (int p = 0; p < 16; ++p)
        EXPECT_EQ(alpha[p], table[p % 8]) << p;
}

// A surface whose block k has colour c0 = k (so each block is told apart by its blue channel).
std::vector<unsigned char> numberedSurface(int blocks)
{
    std::vector<unsigned char> data;
    for (int k = 0; k < blocks; ++k) {
        // Numbering from 1 keeps the first block from being black; index 0 selects c0.
        const auto b = colourBlock(static_cast<unsigned>(k + 1), 0, 0);
        data.insert(data.end(), b.begin(), b.end());
    }
    return data;
}

TEST(DXTDecodeBlocksTest, SmallLevelTakesTopLeftOfOneBlock)
{
    const auto source = numberedSurface(1);
    // The last four bytes are a guard behind the 16 bytes of pixels.
    std::vector<unsigned char> out(2 * 2 * 4 + 4, 0xAB);
    decodeBlocks(out.data(), source.data(), 2, 2, kFourCCDXT1);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(out[p * 4 + 2], 8) << p; // blue 1 expands to 8
    // Nothing beyond the 2 x 2 pixels is written.
    for (int i = 16; i < 20; ++i)
        EXPECT_EQ(out[i], 0xAB);
}

TEST(DXTDecodeBlocksTest, EdgeBlocksAreClippedAndPlacedRowMajor)
{
    const auto source = numberedSurface(4);
    std::vector<unsigned char> out(5 * 5 * 4 + 4, 0xAB);
    decodeBlocks(out.data(), source.data(), 5, 5, kFourCCDXT1);
    const auto blueOf = [](unsigned k) { return static_cast<unsigned char>((k << 3) | (k >> 2)); };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            // A width of 5 needs two blocks a row, so pixel (4, 0) lies in block 2 and pixel (0,
            // 4) in block 3.
            const unsigned k = static_cast<unsigned>((y / 4) * 2 + (x / 4) + 1);
            EXPECT_EQ(out[(y * 5 + x) * 4 + 2], blueOf(k)) << x << "," << y;
        }
    for (int i = 100; i < 104; ++i)
        EXPECT_EQ(out[i], 0xAB);
}

TEST(DXTDecodeBlocksTest, AlphaPartPrecedesColourPart)
{
    unsigned char block[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}; // explicit: rows 0-1 opaque
    const auto colour = colourBlock(0xF800, 0x001F, 0);
    std::copy(colour.begin(), colour.end(), block + 8);
    unsigned char out[64];
    decodeBlocks(out, block, 4, 4, kFourCCDXT3);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[3], 255);
    // Pixel 8 starts row 2, the first row whose alpha bytes are zero.
    EXPECT_EQ(out[8 * 4 + 3], 0);
    // DXT2 decodes like DXT3: colours are not divided by alpha.
    unsigned char out2[64];
    decodeBlocks(out2, block, 4, 4, kFourCCDXT2);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 64), std::vector<unsigned char>(out2, out2 + 64));
}

// Sides round up to whole blocks, and at least one block is counted: 5 x 9 is 2 x 3 blocks, and 0
// x 0 still takes 16 bytes in DXT3.
TEST(DXTDecodeBlocksTest, SurfaceBytesCountWholeBlocks)
{
    EXPECT_EQ(dxtSurfaceBytes(6, 6, kFourCCDXT1), 32);
    EXPECT_EQ(dxtSurfaceBytes(1, 1, kFourCCDXT1), 8);
    EXPECT_EQ(dxtSurfaceBytes(5, 9, kFourCCDXT5), 2 * 3 * 16);
    EXPECT_EQ(dxtSurfaceBytes(0, 0, kFourCCDXT3), 16);
}

} // namespace
