/*
 * Checks the binary16 conversions and the row routines built on them exhaustively, since 65536
 * patterns are few enough to try one by one. decodeBinary16 and referenceByte work out expected
 * values in double, apart from the code under test, and the row tests combine them to predict
 * converted bytes and samples. Encoding is probed where rounding decides: at the midpoint of
 * neighbouring halves and one float step to either side. The tests share no state, so their order
 * does not matter.
 */
#include "core/models/HalfFloat.h"
#include "core/models/RgbModel16fPixels.h"
#include "core/models/RgbModel32fPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Ivra {
namespace {

// IEEE 754 binary16, decoded from its definition: 1 sign bit, 5 exponent bits (bias 15), 10
// fraction bits; exponent 0 holds zeros and subnormals, exponent 31 infinities and NaN.
double decodeBinary16(std::uint16_t h)
{
    const int exponent = (h >> 10) & 31;
    const int fraction = h & 1023;
    double v;
    // Subnormals have no implicit leading 1, so 0x0001 is 1 x 2^-24. Normal numbers add 1024 for
    // it: 0x3C00 has exponent 15 and fraction 0, giving 1024 x 2^-10 = 1.0.
    if (exponent == 0)
        v = std::ldexp(static_cast<double>(fraction), -24);
    else if (exponent == 31)
        v = fraction != 0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    else
        v = std::ldexp(static_cast<double>(1024 + fraction), exponent - 25);
    // Negation keeps the sign of a zero, so 0x8000 decodes to -0.0 and not to 0.0.
    return (h & 0x8000) ? -v : v;
}

// The clamping rule: trunc(x) held to 0..255, NaN 0.
int referenceByte(double x)
{
    // NaN has to be caught here: it fails both range comparisons and would reach the cast to int,
    // which is undefined for it.
    if (std::isnan(x) || x <= 0.0)
        return 0;
    if (x >= 255.0)
        return 255;
    return static_cast<int>(std::floor(x));
}

TEST(HalfFloatTest, EveryBitPatternDecodesToItsBinary16Value)
{
    // The counter is wider than the pattern, because a 16-bit one would wrap to 0 and never reach
    // 65536.
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto bits = static_cast<std::uint16_t>(h);
        const double expected = decodeBinary16(bits);
        const float got = floatOfHalfBits(bits);
        if (std::isnan(expected)) {
            ASSERT_TRUE(std::isnan(got)) << std::hex << h;
            ASSERT_TRUE(isHalfNonFinite(bits));
        } else {
            ASSERT_EQ(static_cast<double>(got), expected) << std::hex << h;
            // -0.0 == 0.0 holds, so the value comparison alone would miss a lost sign.
            ASSERT_EQ(std::signbit(got), (h & 0x8000) != 0) << std::hex << h;
            ASSERT_EQ(isHalfNonFinite(bits), std::isinf(expected)) << std::hex << h;
        }
    }
}

// h is the running state: passing the last result back in hashes a long sequence piece by piece.
// The multiplication wraps modulo 2^64.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Digests printed by data/half_reference.py from Python's struct 'e' conversions.
TEST(HalfFloatTest, DecodingAndRoundingAgreeWithPythonsBinary16)
{
    std::uint64_t decode = 0xCBF29CE484222325ull;
    for (std::uint32_t h = 0; h < 65536; ++h) {
        float v = floatOfHalfBits(static_cast<std::uint16_t>(h));
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        // NaN has many encodings, so each one is hashed as a single fixed pattern and its sign and
        // payload do not affect the digest.
        if (std::isnan(v))
            bits = 0x7FC00000u;
        decode = fnv1a(decode, &bits, 4);
    }
    EXPECT_EQ(decode, 0x1F87F165810EA7C5ull);

    std::uint64_t encode = 0xCBF29CE484222325ull;
    // The bound keeps k + 1 at or below 0x7BFF, the largest finite half. Neighbouring halves add
    // and halve exactly in float, so mid is a true tie; for k = 0 it is 2^-25.
    for (std::uint32_t k = 0; k < 0x7BFF; ++k) {
        const float mid =
            (floatOfHalfBits(static_cast<std::uint16_t>(k)) + floatOfHalfBits(static_cast<std::uint16_t>(k + 1))) /
            2.0f;
        const std::uint16_t h = halfBitsOf(mid);
        encode = fnv1a(encode, &h, 2);
    }
    EXPECT_EQ(encode, 0xF2F117124E3E0B9Dull);
}

TEST(HalfFloatTest, EveryNonNaNPatternSurvivesTheRoundTripThroughFloat)
{
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto bits = static_cast<std::uint16_t>(h);
        // A bit comparison would demand that NaN payloads be kept; the check after the loop only
        // asks that a NaN stays a NaN.
        if (std::isnan(decodeBinary16(bits)))
            continue;
        ASSERT_EQ(halfBitsOf(static_cast<float>(decodeBinary16(bits))), bits) << std::hex << h;
    }
    EXPECT_TRUE(std::isnan(floatOfHalfBits(halfBitsOf(std::numeric_limits<float>::quiet_NaN()))));
}

TEST(HalfFloatTest, FloatsBetweenTwoHalvesRoundToNearestWithTiesToEven)
{
    for (std::uint32_t k = 0; k < 0x7BFF; ++k) {
        for (std::uint32_t sign : {0u, 0x8000u}) {
            const auto lo = static_cast<std::uint16_t>(k | sign), hi = static_cast<std::uint16_t>((k + 1) | sign);
            const float mid = static_cast<float>((decodeBinary16(lo) + decodeBinary16(hi)) / 2.0);
            // The even neighbour is the one with a clear lowest bit, whatever the sign. The tie
            // between 0x0000 and 0x0001 goes to 0x0000, the one between 0x0001 and 0x0002 to
            // 0x0002.
            const std::uint16_t even = (k & 1) ? hi : lo;
            ASSERT_EQ(halfBitsOf(mid), even) << std::hex << k;
            // hi has the larger magnitude under both signs, so the step away from zero must follow
            // the sign. One float step off the tie is enough to settle the result.
            const float outward = std::nextafter(mid, sign ? -1e9f : 1e9f);
            const float inward = std::nextafter(mid, 0.0f);
            ASSERT_EQ(halfBitsOf(outward), hi) << std::hex << k;
            ASSERT_EQ(halfBitsOf(inward), lo) << std::hex << k;
        }
    }
}

TEST(HalfFloatTest, FloatsPastTheLargestHalfOverflowToInfinityFromTheMidpoint)
{
    // The largest half is 65504 and the next step would be 65536, which puts the midpoint at
    // 65520. 0x7BFF is odd, so the tie itself goes up to infinity.
    EXPECT_EQ(halfBitsOf(std::nextafter(65520.0f, 0.0f)), 0x7BFF);
    EXPECT_EQ(halfBitsOf(65520.0f), 0x7C00);
    EXPECT_EQ(halfBitsOf(-65520.0f), 0xFC00);
    EXPECT_EQ(halfBitsOf(std::numeric_limits<float>::max()), 0x7C00);
    EXPECT_EQ(halfBitsOf(std::numeric_limits<float>::infinity()), 0x7C00);
    // Half the smallest subnormal is 2^-25, about 2.98e-8. Smaller magnitudes round to zero but
    // keep their sign.
    EXPECT_EQ(halfBitsOf(1.0e-9f), 0x0000);
    EXPECT_EQ(halfBitsOf(-1.0e-9f), 0x8000);
}

struct ClampCase {
    double level;
    int byte;
};

class HalfFloatClampTest : public ::testing::TestWithParam<ClampCase> {};

TEST_P(HalfFloatClampTest, LevelBecomesTheClampedByte)
{
    EXPECT_EQ(unitLevelToByte(GetParam().level), GetParam().byte);
}

// Levels are scaled by 255 and truncated: 0.5 gives 127.5 and so 127, 0.25 gives 63.75 and so 63.
// The last case would become 255 if the result were rounded.
INSTANTIATE_TEST_SUITE_P(Levels, HalfFloatClampTest,
                         ::testing::Values(ClampCase{0.0, 0}, ClampCase{0.5, 127}, ClampCase{1.0, 255},
                                           ClampCase{0.25, 63}, ClampCase{1.5, 255}, ClampCase{-0.1, 0},
                                           ClampCase{-1e300, 0}, ClampCase{1e300, 255},
                                           ClampCase{std::numeric_limits<double>::infinity(), 255},
                                           ClampCase{-std::numeric_limits<double>::infinity(), 0},
                                           ClampCase{std::numeric_limits<double>::quiet_NaN(), 0}, ClampCase{-0.0, 0},
                                           ClampCase{254.9999 / 255.0, 254}));

// Every half pattern as a gray level: the 8-bit results follow the clamping rule on the decoded
// value, and the float results are the decoded value itself (values above 1.0 kept).
TEST(HalfFloatTest, EveryHalfGrayLevelConvertsByTheClampingRule)
{
    std::vector<std::uint8_t> in(2 * 65536), bytes(65536), rgb(8 * 65536);
    for (std::uint32_t h = 0; h < 65536; ++h)
        storeU16(in.data() + 2 * h, static_cast<std::uint16_t>(h));
    rows::gray16fToGray8(in.data(), bytes.data(), 65536);
    rows::gray16fToRgb16f(in.data(), rgb.data(), 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const double v = decodeBinary16(static_cast<std::uint16_t>(h));
        ASSERT_EQ(bytes[h], referenceByte(v * 255.0)) << std::hex << h;
        const Samples16 expected = {
            {static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(h), kHalfOne}};
        // Comparing bits means NaN payloads and the sign of zero must pass through unchanged.
        ASSERT_EQ(std::memcmp(rgb.data() + 8 * h, &expected, 8), 0) << std::hex << h;
    }
}

TEST(HalfFloatTest, EveryHalfSampleWidensToItsExactFloatInBlueFirstOrder)
{
    // Pixel h holds pattern h in its first sample, its complement in the third.
    std::vector<std::uint8_t> row(16 * 65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const Samples16 px = {
            {static_cast<std::uint16_t>(h), kHalfOne, static_cast<std::uint16_t>(~h), static_cast<std::uint16_t>(h)}};
        std::memcpy(row.data() + 8 * h, &px, 8);
    }
    // Source and destination are the same buffer, whose first half holds the 8-byte pixels that
    // grow to 16 bytes. Output pixel 0 covers input pixels 0 and 1, so a plain front-to-back pass
    // would destroy unread input.
    rows::rgb16fToFloatBlueFirst(row.data(), row.data(), 65536, 1, false);
    auto same = [](float got, double expected) {
        return std::isnan(expected) ? std::isnan(got) : static_cast<double>(got) == expected;
    };
    for (std::uint32_t h = 0; h < 65536; ++h) {
        float px[4];
        std::memcpy(px, row.data() + 16 * h, 16);
        const double first = decodeBinary16(static_cast<std::uint16_t>(h));
        const double third = decodeBinary16(static_cast<std::uint16_t>(~h));
        ASSERT_TRUE(same(px[0], third)) << std::hex << h;
        ASSERT_EQ(px[1], 1.0f);
        ASSERT_TRUE(same(px[2], first)) << std::hex << h;
        ASSERT_TRUE(same(px[3], first)) << std::hex << h;
    }
}

// Every half pattern as red, green and blue of a gray conversion: the 8-bit gray never wraps.
TEST(HalfFloatTest, GrayOfEveryHalfPixelStaysInTheByteRange)
{
    std::vector<std::uint8_t> row(8 * 65536), gray(65536);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const auto b = static_cast<std::uint16_t>(h);
        const Samples16 px = {{b, b, b, kHalfOne}};
        std::memcpy(row.data() + 8 * h, &px, 8);
    }
    rows::rgb16fToGray8(row.data(), gray.data(), 65536, 1);
    for (std::uint32_t h = 0; h < 65536; ++h) {
        const double v = decodeBinary16(static_cast<std::uint16_t>(h));
        // Floating-point addition is not associative, so the order of the terms is part of the
        // expected result. The sum is then narrowed to float and to half before scaling, as each
        // narrowing can move a level across a byte boundary.
        const float g = static_cast<float>((0.587 * v + 0.299 * v) + 0.114 * v);
        const double back = decodeBinary16(halfBitsOf(g));
        ASSERT_EQ(gray[h], referenceByte(back * 255.0)) << std::hex << h;
    }
}

} // namespace
} // namespace Ivra
