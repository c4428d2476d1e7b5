/*
 * Checks the 16-bit packed RGB model and its converters to and from other pixel formats. The model
 * tests cover its fields, its clone and which other models it accepts. The converter tests feed
 * rows from a memory source, or tagged pixel values converted in place, and look for the effect of
 * layout and channel order. A value's tag changes with its bytes, so both are checked.
 */
#include "core/models/RgbModel5b.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModelRows.h"

#include "core/models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Ivra;
using ModelTest::MemorySource;
using ModelTest::pixelValue;
using ModelTest::pullAll;

TEST(RgbModel5bTest, FieldsAndClone)
{
    // The second argument is the channel order and the third the layout.
    RgbModel5b m(0, 2, 2);
    EXPECT_EQ(m.modelKind(), 5u);
    EXPECT_EQ(m.pixelType(), 2u);
    EXPECT_EQ(m.sampleFormat(), 7u);
    EXPECT_EQ(m.dataType(), 2u);
    EXPECT_EQ(m.bitsPerPixel(), 16u);
    EXPECT_EQ(m.layoutCode(), 2u);
    // The test takes over the pointer from clone and reads the copy through the base type.
    std::unique_ptr<DataModel> c(m.clone());
    EXPECT_EQ(c->layoutCode(), 2u);
    EXPECT_EQ(c->channelOrder(), 2u);
    EXPECT_EQ(c->sampleFormat(), 7u);
    EXPECT_TRUE(c->equals(RgbModel5b(1, 1, 1))); // layout and order take no part
}

TEST(RgbModel5bTest, InvalidChannelOrderThrows)
{
    // EXPECT_THROW alone would not check the message. Reaching ADD_FAILURE means that order 3 was
    // accepted.
    try {
        RgbModel5b m(1, 3, 1);
        ADD_FAILURE() << "accepted";
    } catch (const IVRAException& e) {
        EXPECT_EQ(std::string(e.what()), "RgbModel5b::constructor invalid channel order");
    }
}

TEST(RgbModel5bTest, ConvertsToAnotherFiveBitModelOnlyOfTheSameLayout)
{
    // a and b differ in channel order but share layout 1, while c has layout 2.
    RgbModel5b a(1, 1, 1), b(1, 2, 1), c(0, 1, 2);
    EXPECT_TRUE(a.canConvertTo(&b));
    EXPECT_FALSE(a.canConvertTo(&c));
    MemorySource input(a, 1, {{0, 0}});
    // The input itself comes back both times, even for c, which canConvertTo refuses. The returned
    // pointer therefore does not tell whether the models fit; canConvertTo does.
    EXPECT_EQ(a.createConverterTo(&b, &input), &input);
    EXPECT_EQ(a.createConverterTo(&c, &input), &input);
    // c is accepted here despite its other layout, so the layout rule holds in the direction of
    // canConvertTo only.
    EXPECT_TRUE(a.canConvertFrom(&c));
    RgbGrayModel gray;
    RgbModel rgb;
    EXPECT_FALSE(a.canConvertFrom(&gray));
    EXPECT_FALSE(a.canConvertFrom(&rgb));
}

TEST(Rgb5bToRgb8Test, HonoursInputChannelOrderInRowsAndValues)
{
    // 5:6:5 0xF800: the high field is blue under order 1 and red under order 2.
    for (int order : {1, 2}) {
        RgbModel5b m(0, order, 2);
        // Pixels are stored low byte first, so the row holds 0xF800 and 0x07E0. The second is pure
        // green and must come out the same under both orders.
        Rgb5bToRgb8 f(new MemorySource(m, 2, {{0x00, 0xF8, 0xE0, 0x07}}));
        const auto rows = pullAll(f);
        const std::uint32_t high = order == 1 ? 0xFFFF0000u : 0xFF0000FFu;
        EXPECT_EQ(loadWord(&rows[0][0]), high) << order;
        EXPECT_EQ(loadWord(&rows[0][4]), 0xFF00FF00u) << order;
        auto v = pixelValue(2, {0x00, 0xF8});
        f.convertPixelValue(v);
        EXPECT_EQ(v.pixelType, 9u);
        EXPECT_EQ(loadWord(v.value), high);
    }
}

TEST(Rgb5bToGrayTest, ValueAndOrder)
{
    RgbModel5b m(0, 2, 2);
    Rgb5bToGray f(new MemorySource(m, 1, {{0, 0}}));
    auto v = pixelValue(2, {0x00, 0xF8}); // red under order 2
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 7u);
    EXPECT_EQ(v.value[0], 76);
    // A value already tagged 7 is gray and passes through unchanged.
    auto g = pixelValue(7, {9});
    f.convertPixelValue(g);
    EXPECT_EQ(g.value[0], 9);
}

TEST(ConvertToRgb5bTest, TenBitonalPixelsGiveTwentyBytes)
{
    BitonalModel m;
    // Entry 0 becomes transparent, so a clear bit gives 0x0000. Each 0x80 sets the first of its
    // eight pixels, which puts 0xFFFF at positions 0 and 8.
    m.setAlphaOf(0, 0);
    ConvertToRgb5b f(new MemorySource(m, 10, {{0x80, 0x80}}), 4);
    EXPECT_EQ(f.getDataModel()->layoutCode(), 1u);
    EXPECT_EQ(f.getDataModel()->channelOrder(), 2u);
    const auto rows = pullAll(f);
    // One word more than the ten pixels is copied. px[10] must still hold 0xEE bytes, which shows
    // that nothing was written past the twentieth byte.
    std::uint16_t px[11];
    std::memcpy(px, rows[0].data(), sizeof px);
    EXPECT_EQ(px[0], 0xFFFF);
    for (int i = 1; i < 8; ++i)
        EXPECT_EQ(px[i], 0x0000) << i;
    EXPECT_EQ(px[8], 0xFFFF);
    EXPECT_EQ(px[9], 0x0000);
    EXPECT_EQ(px[10], 0xEEEE);
    auto v = pixelValue(6, {1});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 2u);
    EXPECT_EQ(v.value[0], 0xFF);
    EXPECT_EQ(v.value[1], 0xFF);
}

} // namespace

namespace {

TEST(Rgb5bToWideTest, PixelValuesHonourLayoutAlphaAndOrder)
{
    RgbModel5b layout1(1, 1, 1);
    Rgb5bToRgb32f toFloat(new MemorySource(layout1, 1, {{0, 0}}));
    auto v = pixelValue(2, {0x1F, 0x00}); // red 31, alpha bit clear
    toFloat.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 5u);
    float f[4];
    std::memcpy(f, v.value, 16);
    // Field 31 of 31 gives 1.0 in the first float, and the clear alpha bit gives 0.0 instead of an
    // opaque pixel.
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(f[3], 0.0f);

    RgbModel5b layout2(0, 2, 2);
    Rgb5bToRgb16f toHalf(new MemorySource(layout2, 1, {{0, 0}}));
    auto h = pixelValue(2, {0x1F, 0x00}); // blue under order 2
    toHalf.convertPixelValue(h);
    EXPECT_EQ(h.pixelType, 4u);
    std::uint16_t bits[4];
    std::memcpy(bits, h.value, 8);
    // Blue lands in the third place, so this output is red first although the source has order 2.
    // 0x3C00 is 1.0 as a half, and alpha gets it because layout 2 has no alpha bit.
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[2], 0x3C00);
    EXPECT_EQ(bits[3], 0x3C00);
}

} // namespace
