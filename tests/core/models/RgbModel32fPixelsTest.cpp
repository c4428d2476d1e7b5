/*
 * Checks the row functions on 32-bit float samples: gray from RGB pixels, narrowing to halves, and
 * gray levels turned into bytes or opaque pixels. Byte outputs clamp to 0 and 255 and truncate,
 * while float and half outputs keep values outside 0 to 1. Several calls use one buffer for input
 * and output, and their results must equal those of separate rows or known pixels.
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

TEST(RgbModel32fPixelsTest, GrayOfFloatPixels)
{
    struct Case {
        Samples32f px;
        std::uint32_t order;
        int byte;
        float level;
    };
    // The float level is kept as it is, so -1 in red gives -0.299 beside byte 0, and infinities
    // stay infinite. 3e38 lies near the float maximum of about 3.4e38 and must come back
    // unchanged, as the weights add up to 1.
    const Case cases[] = {
        {{{1, 1, 1, 1}}, 1, 255, 1.0f},
        {{{0, 0, 0, 1}}, 1, 0, 0.0f},
        {{{0.5f, 0.5f, 0.5f, 1}}, 1, 127, 0.5f},
        {{{1, 0, 0, 1}}, 1, 76, 0.299f},
        {{{1, 0, 0, 1}}, 2, 29, 0.114f},
        {{{1.5f, 1.5f, 1.5f, 1}}, 1, 255, 1.5f},
        {{{-1, 0, 0, 1}}, 1, 0, -0.299f},
        {{{kInf, 0, 0, 1}}, 1, 255, kInf},
        {{{-kInf, 0, 0, 1}}, 1, 0, -kInf},
        {{{kNaN, 0, 0, 1}}, 1, 0, kNaN},
        {{{3e38f, 3e38f, 3e38f, 1}}, 1, 255, 3e38f},
    };
    for (const Case& c : cases) {
        const auto row = bytesOf(c.px);
        // f is the four bytes of a single float, not four floats.
        std::uint8_t b[1], f[4];
        rows::rgb32fToGray8(row.data(), b, 1, c.order);
        rows::rgb32fToGray32f(row.data(), f, 1, c.order);
        EXPECT_EQ(b[0], c.byte) << c.level;
        if (std::isnan(c.level))
            EXPECT_TRUE(std::isnan(loadF32(f)));
        else
            EXPECT_EQ(loadF32(f), c.level);
    }
}

TEST(RgbModel32fPixelsTest, NarrowingToHalfPutsBlueFirst)
{
    auto row = bytesOf(Samples32f{{1.0f, 0.5f, 0.25f, 1.0f}});
    std::uint8_t out[8];
    rows::rgb32fToHalfBlueFirst(row.data(), out, 1, 1, false);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), bytesOf(halves(0.25f, 0.5f, 1.0f, 1.0f)));
    rows::rgb32fToHalfBlueFirst(row.data(), out, 1, 2, false);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), bytesOf(halves(1.0f, 0.5f, 0.25f, 1.0f)));

    // Values above 1.0 are kept; beyond the half range they become infinities.
    auto hdr = bytesOf(Samples32f{{7.5f, 1e6f, -1e6f, 0.0f}});
    // The largest finite half is 65504, so 1e6 becomes 0x7C00. The third sample, -1e6, moves to
    // the front and becomes 0xFC00. The last argument is true, so the input alpha of 0 is replaced
    // by 1.0.
    rows::rgb32fToHalfBlueFirst(hdr.data(), out, 1, 1, true);
    const Samples16 h = samplesAt(out);
    EXPECT_EQ(h.s[0], 0xFC00);
    EXPECT_EQ(h.s[1], 0x7C00);
    EXPECT_EQ(floatOfHalfBits(h.s[2]), 7.5f);
    EXPECT_EQ(h.s[3], kHalfOne);
}

TEST(RgbModel32fPixelsTest, NarrowingInPlaceMatchesSeparateRows)
{
    // 19 is no multiple of 4 or 8, so a loop working in blocks would have pixels left over.
    constexpr int w = 19;
    std::vector<std::uint8_t> src(16 * w);
    for (int i = 0; i < 4 * w; ++i)
        storeF32(src.data() + 4 * i, static_cast<float>(i) * 0.37f - 3.0f);
    // The copy is taken before either call, so both runs start from equal bytes. Pixel i is read
    // at 16 * i and written at 8 * i, so a front-to-back loop does not overwrite pixels still to
    // be read.
    std::vector<std::uint8_t> apart(8 * w), inPlace = src;
    rows::rgb32fToHalfBlueFirst(src.data(), apart.data(), w, 1, false);
    rows::rgb32fToHalfBlueFirst(inPlace.data(), inPlace.data(), w, 1, false);
    EXPECT_EQ(apart, std::vector<std::uint8_t>(inPlace.begin(), inPlace.begin() + 8 * w));
}

TEST(RgbModel32fPixelsTest, GrayLevelsBecomeBytesAndOpaquePixels)
{
    // 0.5 * 255 = 127.5 gives 127 and 0.25 * 255 = 63.75 gives 63, both truncated. NaN has no
    // level and becomes 0.
    const float levels[] = {1.0f, 0.5f, 1.5f, 0.25f, -0.5f, kNaN, kInf};
    const std::uint8_t expect[] = {255, 127, 255, 63, 0, 0, 255};
    std::vector<std::uint8_t> in(4 * 7), out(7);
    for (int i = 0; i < 7; ++i)
        storeF32(in.data() + 4 * i, levels[i]);
    rows::gray32fToGray8(in.data(), out.data(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(out[i], expect[i]) << levels[i];

    // Both input floats lie inside the first 16-byte output pixel. The level 2.5 is copied to
    // three samples without clamping, while alpha is 1.0.
    std::vector<std::uint8_t> row(32);
    storeF32(row.data(), 2.5f);
    storeF32(row.data() + 4, 0.0f);
    rows::gray32fToRgb32f(row.data(), row.data(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 16), bytesOf(Samples32f{{2.5f, 2.5f, 2.5f, 1.0f}}));
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 16, row.end()), bytesOf(Samples32f{{0, 0, 0, 1.0f}}));

    std::vector<std::uint8_t> g(32);
    g[0] = 0;
    g[1] = 255;
    rows::gray8ToRgb32f(g.data(), g.data(), 2);
    EXPECT_EQ(std::vector<std::uint8_t>(g.begin(), g.begin() + 16), bytesOf(Samples32f{{0, 0, 0, 1.0f}}));
    EXPECT_EQ(std::vector<std::uint8_t>(g.begin() + 16, g.end()), bytesOf(Samples32f{{1, 1, 1, 1}}));
}

} // namespace
} // namespace Ivra
