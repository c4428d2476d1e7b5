/*
 * Checks a tone curve table and the row conversion that uses it against a curve computed here in
 * double precision. The first tests compare the derived constants and the table entries, indexed
 * by half-float bits, with that reference and with a few known points. The rest send short rows
 * through halfRgbaToDisplay and look at the bytes that come out, for dithering, clamping, channel
 * order and alpha.
 */
#include "core/rows/HdrToneCurve.h"

#include "core/models/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Ivra {
namespace {

// The curve in double precision, with the knee factor solved independently by Newton's method.
double referenceKneeFactor()
{
    // Input 32 has to land on 2^3.5. The part above the knee at 1 is x = 31 and y = 2^3.5 - 1,
    // about 10.3137, so f solves log(31f + 1) / f = y.
    const double x = 31.0, y = std::pow(2.0, 3.5) - 1.0;
    double f = 0.2;
    for (int i = 0; i < 50; ++i) {
        const double g = std::log(x * f + 1.0) / f - y;
        // Derivative of g by the quotient rule. From 0.2 the steps settle near 0.18487, where
        // log(6.731) / 0.18487 is about 10.3137.
        const double dg = (x / (x * f + 1.0)) / f - std::log(x * f + 1.0) / (f * f);
        f -= g / dg;
    }
    return f;
}

double referenceDisplay(double v)
{
    if (std::isnan(v) || std::isinf(v))
        return 0.0;
    const double f = referenceKneeFactor();
    double x = v > 0.0 ? v : 0.0;
    x *= std::pow(2.0, 2.47393);
    // The log segment equals 1 at x = 1, so it joins the straight part without a jump. For v = 1,
    // x = 5.5555 becomes about 4.305, and the power and scale below turn that into 164.36.
    if (x > 1.0)
        x = 1.0 + std::log((x - 1.0) * f + 1.0) / f;
    x = std::pow(x, 0.4545) * 84.66;
    return x < 0.0 ? 0.0 : (x > 255.0 ? 255.0 : x);
}

TEST(HdrToneCurveTest, DerivedConstantsMatchTheirClosedForms)
{
    const HdrCurveConstants c = hdrCurveConstants(HdrToneParameters{});
    EXPECT_NEAR(c.multiplier, 5.555551, 1e-5);
    EXPECT_EQ(c.kneeLow, 1.0f);
    EXPECT_NEAR(c.kneeFactor, referenceKneeFactor(), 1e-5);
    EXPECT_NEAR(c.kneeFactor, 0.18487, 1e-5);
}

TEST(HdrToneCurveTest, TableAgreesWithADoublePrecisionCurveForEveryHalf)
{
    const float* table = hdrDefaultToneTable();
    // The counter is wider than 16 bits because a std::uint16_t would wrap before reaching 65536
    // and the loop would never end.
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto bits = static_cast<std::uint16_t>(h);
        const float v = floatOfHalfBits(bits);
        ASSERT_NEAR(table[h], referenceDisplay(v), 2e-3) << std::hex << h;
        if (isHalfNonFinite(bits) || !(v > 0.0f)) {
            ASSERT_EQ(table[h], 0.0f) << std::hex << h;
        }
    }
}

TEST(HdrToneCurveTest, TableKeepsKnownPoints)
{
    const float* table = hdrDefaultToneTable();
    // The half nearest to 0.18 can be off by about 0.00006, which moves the result by about 0.013,
    // hence the wider tolerance.
    EXPECT_NEAR(table[halfBitsOf(0.18f)], 84.66f, 0.02f);
    EXPECT_NEAR(table[kHalfOne], 164.36f, 0.01f);
    EXPECT_EQ(table[halfBitsOf(5.76f)], 255.0f);
    // 0x7BFF is the largest finite half, 65504. The next code, 0x7C00, is infinity and must drop
    // to 0 instead of staying at 255.
    EXPECT_EQ(table[0x7BFF], 255.0f);
    EXPECT_EQ(table[0x7C00], 0.0f);
    EXPECT_EQ(table[0x7E00], 0.0f);
    EXPECT_EQ(table[halfBitsOf(-3.0f)], 0.0f);
    // Monotonic over the positive finite halves: brighter input is never darker.
    for (std::uint32_t h = 1; h < 0x7C00; ++h)
        ASSERT_GE(table[h], table[h - 1]) << std::hex << h;
}

// One input pixel of equal red, green and blue through every dither position.
std::vector<std::uint8_t> displayBytes(float level, std::int32_t ditherRow, std::int32_t width = 4)
{
    std::vector<std::uint8_t> in(8 * static_cast<std::size_t>(width)), out(4 * static_cast<std::size_t>(width));
    const std::uint16_t h = halfBitsOf(level);
    for (std::int32_t i = 0; i < width; ++i) {
        const Samples16 px = {{h, h, h, kHalfOne}};
        std::memcpy(in.data() + 8 * i, &px, 8);
    }
    rows::halfRgbaToDisplay(in.data(), out.data(), width, hdrDefaultToneTable(), ditherRow, false, false);
    return out;
}

TEST(HdrToneCurveTest, DitherDecidesBetweenNeighbouringBytes)
{
    for (int row = 0; row < 4; ++row) {
        const auto dark = displayBytes(0.18f, row);
        const auto mid = displayBytes(1.0f, row);
        for (int col = 0; col < 4; ++col) {
            const float t = kHdrDither[row][col];
            // The expected byte is the table value plus t, cut to an integer: 84.66 + t reaches 85
            // once t is 0.34, and 164.36 + t reaches 165 once t is 0.64.
            EXPECT_EQ(dark[4 * col], t < 0.34f ? 84 : 85) << row << col;
            EXPECT_EQ(mid[4 * col], t < 0.64f ? 164 : 165) << row << col;
            EXPECT_EQ(mid[4 * col + 3], 255);
        }
    }
}

TEST(HdrToneCurveTest, DarkBrightAndNonFiniteValuesGiveFixedBytes)
{
    const float cases[] = {0.0f,
                           -0.0f,
                           -1.0f,
                           5.76f,
                           100.0f,
                           65504.0f,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    const int expect[] = {0, 0, 0, 255, 255, 255, 0, 0};
    for (int k = 0; k < 8; ++k)
        for (int row = 0; row < 4; ++row) {
            const auto out = displayBytes(cases[k], row);
            for (int col = 0; col < 4; ++col)
                ASSERT_EQ(out[4 * col], expect[k]) << cases[k] << " " << row << col;
        }
}

TEST(HdrToneCurveTest, OutputIsRedFirstWhateverTheInputOrder)
{
    const Samples16 redFirst = {{kHalfOne, 0, 0, kHalfOne}};
    const Samples16 blueFirst = {{0, 0, kHalfOne, kHalfOne}};
    std::uint8_t in[8], out[4];
    std::memcpy(in, &redFirst, 8);
    rows::halfRgbaToDisplay(in, out, 1, hdrDefaultToneTable(), 0, false, false);
    EXPECT_EQ(out[0], 164);
    EXPECT_EQ(out[2], 0);
    std::memcpy(in, &blueFirst, 8);
    rows::halfRgbaToDisplay(in, out, 1, hdrDefaultToneTable(), 0, true, false);
    EXPECT_EQ(out[0], 164);
    EXPECT_EQ(out[2], 0);
}

TEST(HdrToneCurveTest, AlphaClampsInsteadOfWrapping)
{
    const float alphas[] = {
        1.0f, 0.5f, 0.0f, 1.2f, -0.1f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    // 0.5 scales to 127.5 and is cut to 127. 1.2 scales to 306, which would wrap to 50 in a byte
    // if it were not clamped.
    const int expect[] = {255, 127, 0, 255, 0, 0, 255};
    for (int k = 0; k < 7; ++k) {
        const Samples16 px = {{0, 0, 0, halfBitsOf(alphas[k])}};
        std::uint8_t in[8], out[4];
        std::memcpy(in, &px, 8);
        rows::halfRgbaToDisplay(in, out, 1, hdrDefaultToneTable(), 1, false, false);
        EXPECT_EQ(out[3], expect[k]) << alphas[k];
        rows::halfRgbaToDisplay(in, out, 1, hdrDefaultToneTable(), 1, false, true);
        EXPECT_EQ(out[3], 255) << alphas[k];
    }
}

} // namespace
} // namespace Ivra
