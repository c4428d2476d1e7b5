/*
 * Checks the row functions on 16-bit integer samples: gray from RGB pixels in both channel orders,
 * 16-bit gray cut to bytes, and gray levels widened to opaque pixels. Bytes and 16-bit levels are
 * tied by the factor 257, since 255 * 257 = 65535. The widening tests run in place on a buffer
 * sized for the output.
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

TEST(RgbModel16iPixelsTest, GrayLevelsOfPrimariesFollowTheChannelOrder)
{
    // Red gives 0.299 * 65535 = 19594.97, so 19595 is the nearest level; read as blue it gives
    // 7470.99, hence 7471. The byte results match these levels divided by 257 and truncated: 76.2
    // to 76 and 29.07 to 29.
    auto px = bytesOf(Samples16{{65535, 0, 0, 65535}});
    std::uint8_t g16[2], g8[1];
    rows::rgb16iToGray16i(px.data(), g16, 1, 1);
    EXPECT_EQ(loadU16(g16), 19595);
    rows::rgb16iToGray16i(px.data(), g16, 1, 2);
    EXPECT_EQ(loadU16(g16), 7471);
    rows::rgb16iToGray8(px.data(), g8, 1, 1);
    EXPECT_EQ(g8[0], 76);
    rows::rgb16iToGray8(px.data(), g8, 1, 2);
    EXPECT_EQ(g8[0], 29);

    // The fourth sample is 0 here and white still reaches the full level, so alpha does not scale
    // the gray.
    auto white = bytesOf(Samples16{{65535, 65535, 65535, 0}});
    rows::rgb16iToGray16i(white.data(), g16, 1, 1);
    EXPECT_EQ(loadU16(g16), 65535);
    rows::rgb16iToGray8(white.data(), g8, 1, 1);
    EXPECT_EQ(g8[0], 255);
}

TEST(RgbModel16iPixelsTest, SixteenBitLevelsTruncateToEightBits)
{
    // 256 is still below one step of 257 and gives 0, where a shift right by 8 would give 1. 65279
    // is just above 254 * 257 = 65278.
    const std::uint16_t levels[] = {65535, 257, 256, 0, 514, 65279};
    const std::uint8_t expect[] = {255, 1, 0, 0, 2, 254};
    std::uint8_t in[12], out[6];
    for (int i = 0; i < 6; ++i)
        storeU16(in + 2 * i, levels[i]);
    rows::gray16iToGray8(in, out, 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expect[i]) << levels[i];
    // ASSERT ends the test at the first wrong level instead of reporting thousands.
    for (std::uint32_t v = 0; v < 65536; ++v)
        ASSERT_EQ(level16To8(v), v / 257) << v;
}

TEST(RgbModel16iPixelsTest, GrayWidensToOpaqueRgbInPlace)
{
    // The three levels lie in bytes 0 to 5, which the first output pixel covers, so they must be
    // read before it is written.
    std::vector<std::uint8_t> row(24);
    storeU16(row.data(), 1234);
    storeU16(row.data() + 2, 0);
    storeU16(row.data() + 4, 65535);
    rows::gray16iToRgb16i(row.data(), row.data(), 3);
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 8), bytesOf(Samples16{{1234, 1234, 1234, 65535}}));
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 8, row.begin() + 16), bytesOf(Samples16{{0, 0, 0, 65535}}));
    EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 16, row.end()), bytesOf(Samples16{{65535, 65535, 65535, 65535}}));

    std::vector<std::uint8_t> g(16);
    g[0] = 255;
    g[1] = 1;
    rows::gray8ToRgb16i(g.data(), g.data(), 2);
    EXPECT_EQ(samplesAt(g.data()).s[0], 65535);
    EXPECT_EQ(samplesAt(g.data()).s[3], 65535);
    EXPECT_EQ(samplesAt(g.data() + 8).s[2], 257);
    EXPECT_EQ(samplesAt(g.data() + 8).s[3], 65535);
}

} // namespace
} // namespace Ivra
