/*
 * Checks the functions for 16-bit packed pixels against references computed another way. All 65536
 * pixel values are taken apart by division, expanded in double and compared with the RGBA word,
 * gray, floats, split fields and repacked pixel. Weighted sums over the same range are then
 * compared with digests made outside the program. The row functions are checked last, against the
 * single-pixel functions that the earlier tests have tied to the references.
 */
#include "core/models/RgbModel5bPixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using namespace Ivra;

// Independent reading of a pixel: fields by division, expansion by floor in double.
struct Ref {
    // Raw fields from 0 to 31, or to 63 for green when green6 is set. alpha255 is already 0 or
    // 255.
    int red, green, blue, alpha255;
    bool green6;
};

// Layout 1 has three 5-bit fields with alpha in the top bit; another value is read as 5:6:5 and
// opaque, and the callers pass just 1 and 2. For p = 0x7C00 = 31744 in layout 1, first and green
// are 0 and third is 31744 / 1024 = 31.
Ref referenceFields(int p, int layout, int order)
{
    int first, green, third, alpha;
    bool g6 = layout == 2;
    if (layout == 1) {
        first = p % 32;
        green = (p / 32) % 32;
        third = (p / 1024) % 32;
        alpha = p / 32768 ? 255 : 0;
    } else {
        first = p % 32;
        green = (p / 32) % 64;
        third = p / 2048;
        alpha = 255;
    }
    // The low field is red under order 1 and blue under order 2; green stays in the middle.
    return order == 1 ? Ref{first, green, third, alpha, g6} : Ref{third, green, first, alpha, g6};
}

// Field 16 of 31 gives 16 * 255 / 31 = 131.6, floored to 131, and v == max gives exactly 255.
int ref8(int v, int max) { return static_cast<int>(std::floor(v * 255.0 / max)); }

// Works on the expanded 8-bit values, and adding 0.5 before the cut rounds to nearest: full green
// gives 149.685 + 0.5, so 150.
int refGray(int r, int g, int b) { return static_cast<int>(0.299 * r + 0.587 * g + 0.114 * b + 0.5); }

struct Combo {
    std::uint32_t layout, order;
};

class Rgb5bAllPixelsTest : public ::testing::TestWithParam<Combo> {};

TEST_P(Rgb5bAllPixelsTest, EveryPixelMatchesReferenceExpansion)
{
    const auto [layout, order] = GetParam();
    int failures = 0;
    // The limit keeps a broken function from reporting thousands of pixels. It is tested between
    // pixels, and one pixel can fail several checks, so the count may pass 5.
    for (int p = 0; p < 65536 && failures < 5; ++p) {
        const Ref f = referenceFields(p, layout, order);
        const int gmax = f.green6 ? 63 : 31;
        const int r8 = ref8(f.red, 31), g8 = ref8(f.green, gmax), b8 = ref8(f.blue, 31);
        // Red is in the lowest byte and alpha in the highest, whatever the field order of the
        // pixel.
        const std::uint32_t word =
            std::uint32_t(f.alpha255) << 24 | std::uint32_t(b8) << 16 | std::uint32_t(g8) << 8 | std::uint32_t(r8);
        const std::uint16_t px = static_cast<std::uint16_t>(p);
        if (rgb5bToRgba8(px, layout, order) != word) {
            ADD_FAILURE() << "rgba8 of " << p;
            ++failures;
        }
        if (grayFromRgb5b(px, layout, order) != refGray(r8, g8, b8)) {
            ADD_FAILURE() << "gray of " << p;
            ++failures;
        }
        float fl[4];
        rgb5bToUnitFloats(px, layout, order, fl);
        // Compared without tolerance: each expected float is a quotient taken in double and
        // narrowed once. Green is divided by 63 in layout 2 and by 31 in layout 1.
        if (fl[0] != float(f.red / 31.0) || fl[1] != float(f.green / double(gmax)) || fl[2] != float(f.blue / 31.0) ||
            fl[3] != (f.alpha255 ? 1.0f : 0.0f)) {
            ADD_FAILURE() << "floats of " << p;
            ++failures;
        }
        std::uint8_t r, g, b, a;
        // The split gives raw fields, not expanded bytes, and alpha as 0 or 1; layout 2 has no
        // alpha bit and gives 1.
        splitRgb5bPixel(px, layout, order, r, g, b, a);
        if (r != f.red || g != f.green || b != f.blue || a != (f.alpha255 ? 1 : 0)) {
            ADD_FAILURE() << "split of " << p;
            ++failures;
        }
        // Packs the fields just split, so the round trip must restore the pixel bit for bit.
        if (packRgb5bPixel(r, g, b, a != 0, layout, order) != px) {
            ADD_FAILURE() << "pack of " << p;
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndOrders, Rgb5bAllPixelsTest,
                         ::testing::Values(Combo{1, 1}, Combo{1, 2}, Combo{2, 1}, Combo{2, 2}));

struct DigestCase {
    std::uint32_t layout, order;
    std::uint64_t rgbaDigest, grayDigest;
};

class Rgb5bDigestTest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(Rgb5bDigestTest, AllPixelsMatchPythonDigests)
{
    // Sums of (p + 1) * value over all pixels, made with numpy by data/rgb5b_reference.py.
    const auto c = GetParam();
    // The factor p + 1 makes the sum change when two pixels trade different values, and lets pixel
    // 0 count. The largest possible total is about 2^31 * 2^32 = 2^63, so 64 unsigned bits hold
    // it.
    std::uint64_t rgba = 0, gray = 0;
    for (std::uint32_t p = 0; p < 65536; ++p) {
        rgba += (p + 1) * std::uint64_t(rgb5bToRgba8(static_cast<std::uint16_t>(p), c.layout, c.order));
        gray += (p + 1) * std::uint64_t(grayFromRgb5b(static_cast<std::uint16_t>(p), c.layout, c.order));
    }
    EXPECT_EQ(rgba, c.rgbaDigest);
    EXPECT_EQ(gray, c.grayDigest);
}

INSTANTIATE_TEST_SUITE_P(LayoutsAndOrders, Rgb5bDigestTest,
                         ::testing::Values(DigestCase{1, 1, 6911609578824175616u, 279043019892u},
                                           DigestCase{1, 2, 6908529400035378176u, 287736275430u},
                                           DigestCase{2, 1, 9211599083796467712u, 285242064447u},
                                           DigestCase{2, 2, 9205435715291415552u, 302637771356u}));

TEST(Rgb5bPixelsTest, KnownPixels)
{
    EXPECT_EQ(rgb5bToRgba8(0xFFFF, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(rgb5bToRgba8(0x7FFF, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(rgb5bToRgba8(0x001F, 1, 1), 0x000000FFu); // alpha bit clear
    // 5:6:5 0xF800: blue under order 1, red under order 2.
    EXPECT_EQ(rgb5bToRgba8(0xF800, 2, 1), 0xFFFF0000u);
    EXPECT_EQ(rgb5bToRgba8(0xF800, 2, 2), 0xFF0000FFu);
    // Full 6-bit green expands to 255 and gives 150. The next two pixels are both pure red, in the
    // low field under order 1 and in the high field under order 2, so both give 76.
    EXPECT_EQ(grayFromRgb5b(0x07E0, 2, 1), 150);
    EXPECT_EQ(grayFromRgb5b(0x001F, 1, 1), 76);
    EXPECT_EQ(grayFromRgb5b(0x7C00, 1, 2), 76);
    EXPECT_EQ(expand5To8(16), 131);
    EXPECT_EQ(unit5(16), 0.5161290168762207f); // float of 16 / 31, from Python struct 'f'
}

TEST(Rgb5bPixelsTest, PackUsesOnlyLowBits)
{
    // Red 31 sits in the low field and green 63 above it: 31 + 63 * 32 = 2047 = 0x07FF. Order 2
    // moves red to the top bits instead.
    EXPECT_EQ(packRgb5bPixel(31, 63, 0, false, 2, 1), 0x07FF);
    EXPECT_EQ(packRgb5bPixel(31, 63, 0, false, 2, 2), 0xFFE0);
    EXPECT_EQ(packRgb5bPixel(0xFF, 0xFF, 0xFF, true, 1, 1), 0xFFFF);
    // 0xE0 has its low five bits clear and 0xC0 its low six, so nothing is left after masking.
    EXPECT_EQ(packRgb5bPixel(0xE0, 0xC0, 0xE0, false, 2, 1), 0x0000);
    // 7 is no known layout, and the result is 0 even with full fields and alpha set.
    EXPECT_EQ(packRgb5bPixel(31, 31, 31, true, 7, 1), 0);
}

TEST(Rgb5bPixelsTest, UnknownLayoutReadsOpaqueBlack)
{
    EXPECT_EQ(rgb5bToRgba8(0xFFFF, 3, 1), 0xFF000000u);
    EXPECT_EQ(grayFromRgb5b(0xFFFF, 0, 1), 0);
    // The 9s show whether the function has written the samples checked below.
    float f[4] = {9, 9, 9, 9};
    rgb5bToUnitFloats(0xFFFF, 5, 2, f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f);
}

TEST(Rgb5bPixelsTest, StoreHalfRgbaSwapsFirstAndThirdForOrderTwo)
{
    Imath::half out[4];
    storeHalfRgba(out, Imath::half(0.25f), Imath::half(0.5f), Imath::half(0.75f), Imath::half(1.0f), 2);
    EXPECT_EQ(float(out[0]), 0.75f);
    EXPECT_EQ(float(out[1]), 0.5f);
    EXPECT_EQ(float(out[2]), 0.25f);
    EXPECT_EQ(float(out[3]), 1.0f);
    storeHalfRgba(out, Imath::half(0.25f), Imath::half(0.5f), Imath::half(0.75f), Imath::half(1.0f), 1);
    EXPECT_EQ(float(out[0]), 0.25f);
}

TEST(Rgb5bRowsTest, InPlaceRowsMatchPixelFunctions)
{
    const int width = 11;
    const std::uint32_t layout = 1, order = 2;
    std::vector<std::uint16_t> px(width);
    // The cast keeps the low 16 bits: i = 9 gives 46600 + 32768 = 79368, stored as 13832.
    for (int i = 0; i < width; ++i)
        px[i] = static_cast<std::uint16_t>(0x1234 * (i + 1) + 0x8000 * (i & 1));

    // Sized for the widest output, 16 bytes per float pixel. Every conversion overwrites its
    // input, so the row is refilled from px before each call and px serves as the reference.
    std::vector<std::uint8_t> row(16 * width);
    std::memcpy(row.data(), px.data(), 2 * width);
    rows::rgb5bToRgba8(row.data(), row.data(), width, layout, order);
    for (int i = 0; i < width; ++i) {
        std::uint32_t w;
        std::memcpy(&w, &row[4 * i], 4);
        EXPECT_EQ(w, rgb5bToRgba8(px[i], layout, order)) << i;
    }

    std::memcpy(row.data(), px.data(), 2 * width);
    rows::rgb5bToFloat(row.data(), row.data(), width, layout, order);
    for (int i = 0; i < width; ++i) {
        float f[4], e[4];
        std::memcpy(f, &row[16 * i], 16);
        rgb5bToUnitFloats(px[i], layout, order, e);
        // Comparing bytes is stricter than ==, which would accept -0.0 for 0.0.
        EXPECT_EQ(0, std::memcmp(f, e, 16)) << i;
    }

    std::memcpy(row.data(), px.data(), 2 * width);
    rows::rgb5bToHalf(row.data(), row.data(), width, layout, order);
    for (int i = 0; i < width; ++i) {
        Imath::half h[4];
        float e[4];
        std::memcpy(h, &row[8 * i], 8);
        rgb5bToUnitFloats(px[i], layout, order, e);
        // The expected half is made from the float value, so the row function must round to the
        // same bits as Imath does from that float.
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(h[c].bits(), Imath::half(e[c]).bits()) << i << "," << c;
    }

    std::memcpy(row.data(), px.data(), 2 * width);
    rows::rgb5bToGray(row.data(), row.data(), width, layout, order);
    for (int i = 0; i < width; ++i)
        EXPECT_EQ(row[i], grayFromRgb5b(px[i], layout, order)) << i;
}

} // namespace
