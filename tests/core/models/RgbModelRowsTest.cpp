/*
 * Checks the gray rule and the row functions built on 8-bit pixels and on packed bits. The gray
 * rule is compared with the plain formula over the whole color cube and with sums computed outside
 * the program. The row tests use short inputs worked out by hand, with fill bytes behind the
 * output where a function must stop at the row width. In-place widening gets one buffer that holds
 * the narrow pixels at its start.
 */
#include "core/models/RgbModelRows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Ivra::grayRule;
namespace rows = Ivra::rows;

// The gray formula written as it is usually stated; an independent reference for grayRule.
int referenceGray(int r, int g, int b) { return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5); }

TEST(GrayRuleTest, MatchesFormulaOverWholeRgbCube)
{
    // weighted multiplies each gray by its place in the cube, from 1 to 2^24, so it changes when
    // two different results trade places, which sum would miss.
    std::uint64_t sum = 0, weighted = 0;
    int mismatches = 0;
    for (int r = 0; r < 256; ++r)
        for (int g = 0; g < 256; ++g)
            for (int b = 0; b < 256; ++b) {
                const int gray = grayRule(r, g, b);
                // Reports the first four mismatches and keeps counting the rest for the check
                // after the loops.
                if (gray != referenceGray(r, g, b) && ++mismatches < 5)
                    ADD_FAILURE() << r << "," << g << "," << b << ": " << gray;
                sum += gray;
                weighted += std::uint64_t(gray) * (std::uint64_t(r) * 65536 + g * 256 + b + 1);
            }
    EXPECT_EQ(mismatches, 0);
    // Sums over the cube computed with numpy by data/gray_reference.py.
    EXPECT_EQ(sum, 2139099967u);
    EXPECT_EQ(weighted, 19753256689861541u);
}

TEST(GrayRuleTest, HalfwayCasesTruncateInDoubleNotInExactArithmetic)
{
    // 0.587 * 36 + 0.114 * 12 is 22.5 exactly in decimals, just below it in double.
    EXPECT_EQ(grayRule(0, 36, 12), 22);
    // 46.96 + 12.54 is 59.5 in decimals, which would round to 60; in double the result falls just
    // short, so 59 is expected.
    EXPECT_EQ(grayRule(0, 80, 110), 59);
    EXPECT_EQ(grayRule(255, 255, 255), 255);
    EXPECT_EQ(grayRule(255, 0, 0), 76);
    EXPECT_EQ(grayRule(0, 255, 0), 150);
    EXPECT_EQ(grayRule(0, 0, 255), 29);
    EXPECT_EQ(grayRule(10, 20, 30), 18);
}

TEST(RgbRowsTest, RgbToGrayHonoursChannelOrder)
{
    // The first pixel has its first sample full and the second its third, so the two orders give
    // 76 and 29 in opposite places. The fourth bytes, 9 and 255, take no part.
    const std::uint8_t in[8] = {255, 0, 0, 9, 0, 0, 255, 255};
    std::uint8_t out1[2], out2[2];
    rows::rgb8ToGray(in, out1, 2, 1);
    rows::rgb8ToGray(in, out2, 2, 2);
    EXPECT_EQ(out1[0], 76);
    EXPECT_EQ(out1[1], 29);
    EXPECT_EQ(out2[0], 29);
    EXPECT_EQ(out2[1], 76);
}

TEST(RgbRowsTest, InPlaceWideningKeepsEveryPixel)
{
    // Entry i holds i in three bytes and 255 - i on top, so entry 3 is 0xFC030303. No two entries
    // are equal, and a wrong index shows up.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = 0x01000000u * (255 - i) + i * 0x010101u;
    const int width = 37;
    // The 37 indexes fill the start of a row of 148 bytes. A loop from the front would write pixel
    // 0 over bytes 0 to 3 and lose indexes 1 to 3 before using them.
    std::vector<std::uint8_t> row(4 * width, 0xEE);
    for (int i = 0; i < width; ++i)
        row[i] = static_cast<std::uint8_t>(i * 7 + 3);
    rows::lookup8To32InPlace(row.data(), width, table.data());
    for (int i = 0; i < width; ++i)
        EXPECT_EQ(Ivra::loadWord(&row[4 * i]), table[(i * 7 + 3) & 255]) << i;
}

TEST(BitRowsTest, UnpackReadsHighBitFirstAndStopsAtWidth)
{
    // 0xA5 is 10100101 and 0x40 starts with 01, which gives ten pixels. A clear bit writes the
    // first value passed, 0, and a set bit the second, 255; the last two bytes must keep their
    // fill.
    const std::uint8_t in[2] = {0xA5, 0x40};
    std::uint8_t out[12];
    std::memset(out, 0xEE, sizeof out);
    rows::unpackBits<std::uint8_t>(in, out, 10, 0, 255);
    const std::uint8_t expect[12] = {255, 0, 255, 0, 0, 255, 0, 255, 0, 255, 0xEE, 0xEE};
    EXPECT_EQ(0, std::memcmp(out, expect, sizeof out));

    // Width 3 reads only the top three bits.
    const std::uint8_t lowBitsSet = 0xBF;
    // 0xBF is 10111111, so its fourth bit is set and would turn words[3] into 9 if the loop ran
    // past width 3.
    std::uint32_t words[4] = {1, 1, 1, 1};
    rows::unpackBits<std::uint32_t>(&lowBitsSet, reinterpret_cast<std::uint8_t*>(words), 3, 7u, 9u);
    EXPECT_EQ(words[0], 9u);
    EXPECT_EQ(words[1], 7u);
    EXPECT_EQ(words[2], 9u);
    EXPECT_EQ(words[3], 1u);
}

TEST(BitRowsTest, UnpackWholeBytesFastPathMatchesBitPath)
{
    // The first two bytes have eight equal bits each, and the last four pixels come from the upper
    // half of the third byte, so whole and partial bytes are both covered.
    const std::uint8_t in[3] = {0xFF, 0x00, 0xFF};
    std::uint16_t out[20];
    rows::unpackBits<std::uint16_t>(in, reinterpret_cast<std::uint8_t*>(out), 20, 0x0001, 0xFFFF);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], (i < 8 || i >= 16) ? 0xFFFF : 0x0001) << i;
}

// levels holds one gray byte per pixel, and bytes the packed row expected from them, eight pixels
// to a byte.
struct PackCase {
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> bytes;
};

class PackBitsTest : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackBitsTest, WritesThresholdedBitsAndExactlyTheNeededBytes)
{
    const PackCase& c = GetParam();
    // Two extra bytes of 0xEE follow the expected output and must survive, which catches a write
    // beyond the last needed byte.
    std::vector<std::uint8_t> out(c.bytes.size() + 2, 0xEE);
    rows::packBits(c.levels.data(), out.data(), static_cast<std::int32_t>(c.levels.size()));
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        EXPECT_EQ(out[i], c.bytes[i]) << i;
    EXPECT_EQ(out[c.bytes.size()], 0xEE);
    EXPECT_EQ(out[c.bytes.size() + 1], 0xEE);
}

// A level of 128 or more sets its bit. In the first case 0, 128, 127, 255, 200, 0, 0, 0 gives
// 01011000 = 0x58, and the five levels left give 10001 with three zero bits after it, 0x88. The
// last two cases sit on either side of the threshold.
INSTANTIATE_TEST_SUITE_P(Rows, PackBitsTest,
                         ::testing::Values(PackCase{{0, 128, 127, 255, 200, 0, 0, 0, 130, 1, 2, 3, 250}, {0x58, 0x88}},
                                           PackCase{{200, 0, 0, 0, 0, 0, 0, 128}, {0x81}},
                                           PackCase{std::vector<std::uint8_t>(16, 255), {0xFF, 0xFF}},
                                           PackCase{std::vector<std::uint8_t>(64, 128),
                                                    std::vector<std::uint8_t>(8, 0xFF)},
                                           PackCase{{127}, {0x00}}, PackCase{{128}, {0x80}}));

TEST(WideRowsTest, EightBitToFloatHonoursOrderAndOpacity)
{
    const std::uint8_t in[4] = {255, 0, 128, 7};
    float f1[4], f2[4], fo[4];
    rows::rgb8ToFloat(in, reinterpret_cast<std::uint8_t*>(f1), 1, 1, false);
    rows::rgb8ToFloat(in, reinterpret_cast<std::uint8_t*>(f2), 1, 2, false);
    // With true as the last argument the alpha byte 7 is ignored and 1.0 is written instead.
    rows::rgb8ToFloat(in, reinterpret_cast<std::uint8_t*>(fo), 1, 1, true);
    const float half128 = 0.501960813999176f; // float of 128 / 255, from Python struct 'f'
    EXPECT_EQ(f1[0], 1.0f);
    EXPECT_EQ(f1[1], 0.0f);
    EXPECT_EQ(f1[2], half128);
    EXPECT_EQ(f1[3], static_cast<float>(7 / 255.0));
    EXPECT_EQ(f2[0], half128);
    EXPECT_EQ(f2[2], 1.0f);
    EXPECT_EQ(fo[3], 1.0f);
}

TEST(WideRowsTest, EightBitToHalfGivesKnownHalfPatterns)
{
    // Half bit patterns from Python struct 'e'.
    const std::uint8_t in[8] = {128, 1, 254, 0, 255, 0, 0, 255};
    // 0x3804 is 0.5 * (1 + 4 / 1024) = 0.50195, the half nearest to 128 / 255 = 0.50196. The alpha
    // bytes 0 and 255 give exactly 0.0 and 1.0, 0x3c00.
    Imath::half h[8];
    rows::rgb8ToHalf(in, reinterpret_cast<std::uint8_t*>(h), 2, 1, false);
    EXPECT_EQ(h[0].bits(), 0x3804);
    EXPECT_EQ(h[1].bits(), 0x1c04);
    EXPECT_EQ(h[2].bits(), 0x3bf8);
    EXPECT_EQ(h[3].bits(), 0x0000);
    EXPECT_EQ(h[4].bits(), 0x3c00);
    EXPECT_EQ(h[7].bits(), 0x3c00);
}

} // namespace
