/*
 * Checks the RGB data model and the pixel filters that convert to and from it. The model tests
 * look at construction, cloning, equality and the choice of converter. The filter tests wrap an
 * in-memory source in a converter, then either pull whole rows through it or convert one pixel
 * value in place. A source made with new belongs to the filter it is given to, so the tests don't
 * delete it. Packed pixels are compared as words whose lowest byte is the first channel and whose
 * top byte is alpha.
 */
#include "core/models/RgbModel.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModelRows.h"
#include "core/models/RgbPaletteModel.h"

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

// A zero alpha gives 24 bits and a nonzero one 32; the row with alpha 7 shows that the value need
// not be exactly 1.
struct RgbCtorCase {
    std::int32_t alpha, order;
    std::uint32_t bits;
};

class RgbModelCtorTest : public ::testing::TestWithParam<RgbCtorCase> {};

TEST_P(RgbModelCtorTest, AlphaAndOrderGiveBitsAndOrder)
{
    const auto c = GetParam();
    RgbModel m(c.alpha, c.order);
    EXPECT_EQ(m.bitsPerPixel(), c.bits);
    EXPECT_EQ(m.channelOrder(), static_cast<std::uint32_t>(c.order));
    EXPECT_EQ(m.modelKind(), 1u);
    EXPECT_EQ(m.dataType(), 3u);
    EXPECT_EQ(m.pixelType(), 9u);
    EXPECT_EQ(m.layoutCode(), 0u);
    EXPECT_EQ(m.sampleFormat(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Table, RgbModelCtorTest,
                         ::testing::Values(RgbCtorCase{0, 1, 24}, RgbCtorCase{1, 2, 32}, RgbCtorCase{7, 1, 32},
                                           RgbCtorCase{0, 2, 24}));

TEST(RgbModelTest, InvalidChannelOrderThrows)
{
    for (int order : {0, 3, -1}) {
        try {
            RgbModel m(1, order);
            // ADD_FAILURE does not leave the function, so the remaining orders are still tried
            // after one is wrongly accepted.
            ADD_FAILURE() << "order " << order << " accepted";
        } catch (const IVRAException& e) {
            EXPECT_EQ(std::string(e.what()), "RgbModel::constructor invalid channel order");
        }
    }
}

TEST(RgbModelTest, BitsConstructorAcceptsOnly24And32)
{
    // An unsupported depth does not throw: 16 falls back to 32, the same depth the default
    // constructor gives.
    EXPECT_EQ(RgbModel(16).bitsPerPixel(), 32u);
    EXPECT_EQ(RgbModel(24).bitsPerPixel(), 24u);
    EXPECT_EQ(RgbModel(32).bitsPerPixel(), 32u);
    EXPECT_EQ(RgbModel().bitsPerPixel(), 32u);
    EXPECT_EQ(RgbModel().channelOrder(), 1u);
}

TEST(RgbModelTest, CloneKeepsBitsAndOrderAndEqualityIgnoresOrder)
{
    RgbModel m(0, 2);
    std::unique_ptr<DataModel> c(m.clone());
    ASSERT_NE(dynamic_cast<RgbModel*>(c.get()), nullptr);
    EXPECT_EQ(c->bitsPerPixel(), 24u);
    EXPECT_EQ(c->channelOrder(), 2u);
    EXPECT_TRUE(c->equals(m));
    // Equality rests on the bit depth: 24 against 32 differs, while two 32-bit models with orders
    // 1 and 2 are equal.
    EXPECT_FALSE(RgbModel(0, 1).equals(RgbModel(1, 1)));
    EXPECT_TRUE(RgbModel(1, 1).equals(RgbModel(1, 2)));
}

TEST(RgbModelTest, RgbFamilyKinds)
{
    for (int kind = -1; kind <= 13; ++kind)
        EXPECT_EQ(isRgbFamilyKind(kind), kind == 1 || kind == 5 || kind == 7 || kind == 8 || kind == 9) << kind;
}

TEST(RgbModelTest, ConvertingToAnotherRgbModelReturnsTheInput)
{
    // The models differ in both depth and order, yet no converter is built. Getting the same
    // pointer back also means nothing takes over the input, which lives on the stack here.
    RgbModel a(1, 1), b(0, 2);
    MemorySource input(a, 1, {{1, 2, 3, 4}});
    EXPECT_TRUE(a.canConvertTo(&b));
    EXPECT_EQ(a.createConverterTo(&b, &input), &input);
    EXPECT_EQ(a.createConverterFrom(&b, &input), &input);
}

TEST(RgbToGrayTest, PixelValueFollowsInputOrderAndOtherTypesPass)
{
    RgbModel order2(1, 2);
    RgbToGray f(new MemorySource(order2, 1, {{0, 0, 255, 255}}));
    // Order 2 keeps red in the third byte, so this is pure red and gives 0.299 * 255 = 76. Read in
    // order 1 it would be blue and give about 29.
    auto v = pixelValue(9, {0, 0, 255, 255});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 7u);
    EXPECT_EQ(v.value[0], 76);
    EXPECT_EQ(v.value[1], 0);
    auto g = pixelValue(7, {33});
    f.convertPixelValue(g);
    EXPECT_EQ(g.pixelType, 7u);
    EXPECT_EQ(g.value[0], 33);
}

TEST(RgbToGrayTest, GrayInputIsConvertedToRgbInFront)
{
    // The required RGB model puts a gray-to-RGB converter in front; the levels survive the trip.
    RgbGrayModel gray;
    auto* source = new MemorySource(gray, 4, {{0, 76, 200, 255}});
    RgbToGray f(source);
    const auto rows = pullAll(f);
    // This has to be an ASSERT, because the lines below index rows[0].
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], 0);
    EXPECT_EQ(rows[0][1], 76);
    EXPECT_EQ(rows[0][2], 200);
    EXPECT_EQ(rows[0][3], 255);
    EXPECT_EQ(source->pulls, 1);
}

TEST(RgbToGrayTest, UnconvertibleInputFailsWithNoValidInputsAndIsDeletedOnce)
{
    // A data model of kind 0 has no colour side: nothing can be connected. The converter has
    // taken the input over, so it is gone when the exception leaves.
    DataModel plain(0, 3, 1, 8);
    // The source reports its destruction here: 0 would mean a leak and 2 a double delete.
    int deletions = 0;
    auto* input = new MemorySource(plain, 1, {{1}}, &deletions);
    try {
        RgbToGray f(input);
        ADD_FAILURE() << "constructed";
    } catch (const ImageFilterException& e) {
        EXPECT_EQ(e.getErrorCode(), 1);
        EXPECT_EQ(std::string(e.what()), "No valid inputs");
    }
    EXPECT_EQ(deletions, 1);
}

TEST(ConvertToRgbTest, RowsRemainingCountsDownWithEachRow)
{
    RgbGrayModel gray;
    // The second argument goes with the kind of input: 3 for gray here, 4 for the bitonal source
    // in the next test.
    ConvertToRgb f(new MemorySource(gray, 1, {{1}, {2}, {3}, {4}}), 3);
    EXPECT_EQ(f.getRowsRemaining(), 4);
    EXPECT_EQ(f.getDataModel()->bitsPerPixel(), 32u);
    const auto rows = pullAll(f);
    EXPECT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3][0], 4);
    EXPECT_EQ(f.getRowsRemaining(), 0);
}

TEST(ConvertToRgbTest, BitonalWidthThreeReadsOnlyTopThreeBits)
{
    BitonalModel bitonal;
    // 0xBF is 1011 1111, so the top three bits 1, 0, 1 give white, black, white, and the five
    // lower set bits must not produce pixels.
    ConvertToRgb f(new MemorySource(bitonal, 3, {{0xBF}}), 4);
    // The rows are prefilled with 0x11, so the fourth pixel keeps that value unless the filter
    // writes beyond the width of three.
    const auto rows = pullAll(f, 0x11);
    const std::vector<std::uint8_t> expect = {255, 255, 255, 255, 0,    0,    0,    255,
                                              255, 255, 255, 255, 0x11, 0x11, 0x11, 0x11};
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 16), expect);
}

TEST(ConvertToRgbTest, PixelValuesMapThroughTableAndRgbValuesPass)
{
    RgbGrayModel gray;
    gray.setAlphaOf(200, 9);
    ConvertToRgb f(new MemorySource(gray, 1, {{0}}), 3);
    auto v = pixelValue(7, {200});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 9u);
    // Level 200 is 0xC8 and fills the three colour bytes; the alpha 9 set for that level lands in
    // the top byte.
    EXPECT_EQ(loadWord(v.value), 0x09C8C8C8u);
    auto rgba = pixelValue(9, {1, 2, 3, 4});
    f.convertPixelValue(rgba);
    EXPECT_EQ(loadWord(rgba.value), 0x04030201u);
}

TEST(ConverterForwardingTest, GrayValueThroughChainBecomesRgbaWithLevelAlpha)
{
    // Gray source, gray-to-RGB converter, then RGB-to-gray over it: forwarding to the outer
    // filter converts the value by every converter on the way.
    RgbGrayModel gray;
    gray.setAlphaOf(200, 17);
    ConvertGrayTo toRgb(new MemorySource(gray, 1, {{0}}), 1);
    auto v = pixelValue(7, {200});
    toRgb.forwardToInputFilter(v);
    EXPECT_EQ(v.pixelType, 9u);
    EXPECT_EQ(loadWord(v.value), (17u << 24) | 0xC8C8C8u);

    auto* inner = new ConvertGrayTo(new MemorySource(gray, 1, {{0}}), 1);
    // The value goes gray 200, then RGBA with three equal channels, then gray again. Equal
    // channels weigh out to the same level, so 200 comes back.
    RgbToGray outer(inner);
    auto w = pixelValue(7, {200});
    outer.forwardToInputFilter(w);
    EXPECT_EQ(w.pixelType, 7u);
    EXPECT_EQ(w.value[0], 200);
}

} // namespace

namespace {

TEST(Rgb8ToWideTest, PixelValuesBecomeFloatsAndHalvesInInputOrder)
{
    RgbModel order2(1, 2);
    Rgb8ToRgb32f toFloat(new MemorySource(order2, 1, {{0}}));
    // In order 2 the third byte is red, so 128 comes out first and 255 third: the result is
    // red-first whatever the input order.
    auto v = pixelValue(9, {255, 0, 128, 51});
    toFloat.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 5u);
    float f[4];
    // The value is held as raw bytes, so the four floats are copied out rather than read through a
    // cast pointer.
    std::memcpy(f, v.value, 16);
    EXPECT_EQ(f[0], 0.501960813999176f); // float of 128 / 255 (Python struct 'f')
    EXPECT_EQ(f[2], 1.0f);
    EXPECT_EQ(f[3], 0.20000000298023224f); // float of 51 / 255

    RgbModel opaque24(0, 1);
    Rgb8ToRgb16f toHalf(new MemorySource(opaque24, 1, {{0}}));
    // The fourth byte is 0, but a 24-bit model has no alpha, so it must be ignored. Full scale is
    // 1.0, which is 0x3C00 as a half float.
    auto h = pixelValue(9, {0, 255, 0, 0});
    toHalf.convertPixelValue(h);
    EXPECT_EQ(h.pixelType, 4u);
    std::uint16_t bits[4];
    std::memcpy(bits, h.value, 8);
    EXPECT_EQ(bits[0], 0);
    EXPECT_EQ(bits[1], 0x3C00);
    EXPECT_EQ(bits[3], 0x3C00); // 24-bit input is opaque
    auto gray = pixelValue(7, {5});
    toHalf.convertPixelValue(gray);
    EXPECT_EQ(gray.pixelType, 7u);
}

} // namespace
