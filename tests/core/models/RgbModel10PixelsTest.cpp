/*
 * Tests the pixel and row routines for packed 10-bit colour, where one 32-bit word holds three
 * 10-bit channels and a 2-bit alpha. Words are built with pack, converted, and compared with rgba
 * words, unit floats or halves. The order argument decides whether the low field is red or blue,
 * and several row routines are run with one buffer as both source and destination.
 */
#include "core/models/RgbModel10Pixels.h"

#include "core/models/HalfFloat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace Ivra {
namespace {

// Fields are not masked, so colours must stay within 1023 and alpha within 3; a larger colour
// would spill into the next field. pack(1023, 0, 0, 3) is 0xC00003FF.
constexpr std::uint32_t pack(std::uint32_t first, std::uint32_t green, std::uint32_t third, std::uint32_t alpha)
{
    return (alpha << 30) | (third << 20) | (green << 10) | first;
}

std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a)
{
    return (a << 24) | (b << 16) | (g << 8) | r;
}

TEST(RgbModel10PixelsTest, WhitePixelIsFullScaleInEveryForm)
{
    const std::uint32_t white = pack(1023, 1023, 1023, 3);
    EXPECT_EQ(grayFromRgb10(white, 1), 1023);
    EXPECT_EQ(rgb10ToRgba8(white, 1), 0xFFFFFFFFu);
    float f[4];
    rgb10ToUnitFloats(white, 2, f);
    for (float v : f)
        EXPECT_EQ(v, 1.0f);

    std::uint8_t row[8] = {}, out[8];
    storeU32(row, white);
    rows::rgb10ToGray(row, out, 1, 1);
    EXPECT_EQ(out[0], 255);
    // Runs last because it widens the 4-byte pixel over itself to 8 bytes, destroying the packed
    // word.
    rows::rgb10ToHalf(row, row, 1, 1, false);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loadU16(row + 2 * i), kHalfOne);
}

TEST(RgbModel10PixelsTest, LowFieldIsRedUnderOrderOneAndBlueUnderOrderTwo)
{
    const std::uint32_t low = pack(1023, 0, 0, 3);
    EXPECT_EQ(rgb10ToRgba8(low, 1), rgba(255, 0, 0, 255));
    EXPECT_EQ(rgb10ToRgba8(low, 2), rgba(0, 0, 255, 255));
    float f[4];
    rgb10ToUnitFloats(low, 1, f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[2], 0.0f);
    rgb10ToUnitFloats(low, 2, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[2], 1.0f);
    // Gray: red weight 0.299, blue 0.114.
    EXPECT_EQ(grayFromRgb10(low, 1), 306);
    EXPECT_EQ(grayFromRgb10(low, 2), 117);
}

TEST(RgbModel10PixelsTest, ChannelsAndAlphaScaleToBytesAndUnitFloats)
{
    // Reference: trunc(v x 255 / 1023) for the channels, a x 85 for alpha.
    for (std::uint32_t v = 0; v < 1024; ++v) {
        const std::uint32_t word = rgb10ToRgba8(pack(v, v, v, v & 3), 1);
        const std::uint32_t b = v * 255 / 1023;
        ASSERT_EQ(word, rgba(b, b, b, (v & 3) * 85)) << v;
        float f[4];
        rgb10ToUnitFloats(pack(v, 0, 0, v & 3), 1, f);
        ASSERT_EQ(f[0], static_cast<float>(v / 1023.0)) << v;
        ASSERT_EQ(f[3], static_cast<float>((v & 3) / 3.0)) << v;
    }
}

TEST(RgbModel10PixelsTest, GrayLevelsScaleToEightBits)
{
    std::uint8_t row[4], out[1];
    storeU32(row, pack(512, 512, 512, 3));
    EXPECT_EQ(grayFromRgb10(pack(512, 512, 512, 0), 1), 512);
    rows::rgb10ToGray(row, out, 1, 1);
    // Scaling down to a byte truncates: 512 x 255 / 1023 = 127.6 gives 127.
    EXPECT_EQ(out[0], 127);
}

TEST(RgbModel10PixelsTest, ThirtyBitRowsAreOpaque)
{
    std::uint8_t row[16] = {};
    storeU32(row, pack(1023, 0, 0, 0));
    std::uint8_t out[16];
    // The last argument forces full alpha whatever the field holds; here the field is 0, so the
    // second call shows the difference.
    rows::rgb10ToRgba8(row, out, 1, 1, true);
    EXPECT_EQ(loadU32(out), rgba(255, 0, 0, 255));
    rows::rgb10ToRgba8(row, out, 1, 1, false);
    EXPECT_EQ(loadU32(out), rgba(255, 0, 0, 0));
    rows::rgb10ToFloat(row, row, 1, 1, true);
    EXPECT_EQ(loadF32(row + 12), 1.0f);
}

TEST(RgbModel10PixelsTest, GrayBytesBecomeTopTenBitsOfTheSixteenBitLevel)
{
    const std::uint8_t gray[] = {255, 128, 1, 0};
    std::vector<std::uint8_t> row(16);
    std::memcpy(row.data(), gray, 4);
    rows::gray8ToRgb10(row.data(), row.data(), 4);
    // A byte is widened to 16 bits as v x 257 and its top ten bits kept: 128 x 257 = 32896, and
    // 32896 >> 6 = 514.
    const std::uint32_t expect[] = {1023, 514, 4, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loadU32(row.data() + 4 * i), pack(expect[i], expect[i], expect[i], 3)) << i;
}

TEST(RgbModel10PixelsTest, BitonalEntriesTakeTheTopTwoAlphaBits)
{
    EXPECT_EQ(rgb10BitonalEntry(true, 255), pack(1023, 1023, 1023, 3));
    EXPECT_EQ(rgb10BitonalEntry(false, 128), pack(0, 0, 0, 2));
    // 63 >> 6 is 0, so black with a low alpha becomes an all-zero word.
    EXPECT_EQ(rgb10BitonalEntry(false, 63), 0u);
}

TEST(RgbModel10PixelsTest, WideningRowsInPlaceMatchSeparateRows)
{
    constexpr int w = 37;
    std::vector<std::uint8_t> src(4 * w);
    for (int i = 0; i < w; ++i)
        storeU32(src.data() + 4 * i, 0x9E3779B9u * static_cast<std::uint32_t>(i + 1));
    for (auto fn : {rows::rgb10ToHalf, rows::rgb10ToFloat}) {
        // Sized for the float output. The half routine fills only the first 8 x w bytes and the
        // rest stays zero in both buffers, so whole vectors can be compared.
        std::vector<std::uint8_t> apart(16 * w), inPlace(16 * w);
        std::memcpy(inPlace.data(), src.data(), src.size());
        fn(src.data(), apart.data(), w, 2, false);
        fn(inPlace.data(), inPlace.data(), w, 2, false);
        EXPECT_EQ(apart, inPlace);
    }
}

} // namespace
} // namespace Ivra
