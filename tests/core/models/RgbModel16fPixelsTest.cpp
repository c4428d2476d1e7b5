/*
 * Checks the row functions that read or produce half-float samples, one or two pixels at a time.
 * Samples are packed into a byte row, passed through a rows function and read back as bytes, bit
 * patterns or floats, and the comparisons are exact. Each gray case goes through both the byte and
 * the half output, because the two treat values outside 0 to 1 differently. The widening tests use
 * one buffer as source and destination, so it must have room for the wider pixels before the call.
 */
#include "core/models/HalfFloat.h"
#include "core/models/RgbModel16fPixels.h"
#include "core/models/RgbModel16iPixels.h"
#include "core/models/RgbModel32fPixels.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace Ivra {
namespace {

using testing::bytesOf;
using testing::floatsAt;
using testing::halves;
using testing::kInf;
using testing::kNaN;
using testing::samplesAt;

TEST(RgbModel16fPixelsTest, GrayOfHalfPixels)
{
    struct Case {
        Samples16 px;
        std::uint32_t order;
        int byte;
        float level;
    };
    // Red alone weighs 0.299 and 0.299 * 255 = 76.2 is cut to 76; under order 2 the same first
    // sample is blue, and 0.114 * 255 = 29.07 gives 29. 0.5 gives 127 from 127.5, so the byte is
    // truncated, not rounded.
    const Case cases[] = {
        {halves(1, 1, 1, 1), 1, 255, 1.0f},
        {halves(0, 0, 0, 1), 1, 0, 0.0f},
        {halves(0.5f, 0.5f, 0.5f, 1), 1, 127, 0.5f},
        {halves(1, 0, 0, 1), 1, 76, floatOfHalfBits(halfBitsOf(0.299f))},
        {halves(1, 0, 0, 1), 2, 29, floatOfHalfBits(halfBitsOf(0.114f))},
        // Above white: the level is kept, the byte clamps instead of wrapping to 126.
        {halves(1.5f, 1.5f, 1.5f, 1), 1, 255, 1.5f},
        {halves(-2, -2, -2, 1), 1, 0, -2.0f},
        {halves(kInf, 0, 0, 1), 1, 255, kInf},
        {halves(kNaN, 0, 0, 1), 1, 0, kNaN},
    };
    for (const Case& c : cases) {
        const auto row = bytesOf(c.px);
        std::uint8_t b[1], h[2];
        rows::rgb16fToGray8(row.data(), b, 1, c.order);
        rows::rgb16fToGray16f(row.data(), h, 1, c.order);
        EXPECT_EQ(b[0], c.byte) << c.level;
        // NaN compares unequal even to itself, so EXPECT_EQ could not pass for that case.
        if (std::isnan(c.level))
            EXPECT_TRUE(std::isnan(floatOfHalfBits(loadU16(h))));
        else
            EXPECT_EQ(floatOfHalfBits(loadU16(h)), c.level);
    }
}

TEST(RgbModel16fPixelsTest, WideningToFloatPutsBlueFirst)
{
    auto row = bytesOf(halves(1.0f, 0.0f, 0.25f, 1.0f));
    row.resize(16);
    auto copy = row;
    rows::rgb16fToFloatBlueFirst(row.data(), row.data(), 1, 1, false);
    EXPECT_EQ(row, bytesOf(Samples32f{{0.25f, 0.0f, 1.0f, 1.0f}}));
    // Order 2 input has blue first already, so the samples keep their places.
    rows::rgb16fToFloatBlueFirst(copy.data(), copy.data(), 1, 2, false);
    EXPECT_EQ(copy, bytesOf(Samples32f{{1.0f, 0.0f, 0.25f, 1.0f}}));

    // 48-bit input: the fourth sample is padding and becomes an opaque alpha.
    auto pad = bytesOf(Samples16{{kHalfOne, 0, 0, 0x1234}});
    pad.resize(16);
    rows::rgb16fToFloatBlueFirst(pad.data(), pad.data(), 1, 1, true);
    EXPECT_EQ(floatsAt(pad.data()).s[3], 1.0f);
}

TEST(RgbModel16fPixelsTest, GrayHalvesWidenAndGrayBytesBecomeUnitHalves)
{
    // Two halves take 4 bytes and grow to two pixels of 8. Writing the first pixel before reading
    // the second level would overwrite bytes 2 and 3, and the check for 3.0 would fail.
    std::vector<std::uint8_t> row(16);
    storeU16(row.data(), kHalfOne);
    storeU16(row.data() + 2, halfBitsOf(3.0f));
    rows::gray16fToRgb16f(row.data(), row.data(), 2);
    EXPECT_EQ(samplesAt(row.data()).s[0], kHalfOne);
    EXPECT_EQ(samplesAt(row.data()).s[2], kHalfOne);
    EXPECT_EQ(samplesAt(row.data()).s[3], kHalfOne);
    EXPECT_EQ(samplesAt(row.data() + 8).s[1], halfBitsOf(3.0f));
    EXPECT_EQ(samplesAt(row.data() + 8).s[3], kHalfOne);

    std::vector<std::uint8_t> g(16);
    g[0] = 255;
    g[1] = 128;
    rows::gray8ToRgb16f(g.data(), g.data(), 2);
    EXPECT_EQ(samplesAt(g.data()).s[0], kHalfOne);
    EXPECT_EQ(samplesAt(g.data() + 8).s[1], halfBitsOf(static_cast<float>(128 / 255.0)));
    EXPECT_EQ(samplesAt(g.data() + 8).s[3], kHalfOne);
}

} // namespace
} // namespace Ivra
