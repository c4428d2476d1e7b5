/*
 * Checks both directions of the 1-bit conversion: bitonal rows expanded to gray, RGB or palette,
 * and gray rows thresholded into packed bits. The converter tests hand over a heap-allocated
 * MemorySource, which the converter then owns, and look at pulled rows, single pixel values or the
 * data model the converter reports. The first pixel of a byte sits in its top bit, and row bytes
 * past the last pixel must keep their 0xEE fill.
 */
#include "core/models/BitonalModel.h"

#include "core/base/Exceptions.h"
#include "core/models/RgbModelRows.h"
#include "core/models/RgbPaletteModel.h"

#include "core/models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Ivra;
using ModelTest::MemorySource;
using ModelTest::pixelValue;
using ModelTest::pullAll;

TEST(BitonalModelTest, DefaultsAndCloneCopiesBothAlphas)
{
    BitonalModel m;
    EXPECT_EQ(m.modelKind(), 4u);
    EXPECT_EQ(m.pixelType(), 6u);
    EXPECT_EQ(m.dataType(), 0u);
    EXPECT_EQ(m.bitsPerPixel(), 1u);
    EXPECT_EQ(m.channelOrder(), 1u);
    m.setAlphaOf(0, 1);
    m.setAlphaOf(1, 2);
    std::unique_ptr<DataModel> c(m.clone());
    auto* b = dynamic_cast<BitonalModel*>(c.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->alphaOf(0), 1);
    EXPECT_EQ(b->alphaOf(1), 2);
    // The alphas 1 and 2 set above take no part in equality, so the clone still equals a default
    // model.
    EXPECT_TRUE(b->equals(BitonalModel()));
}

TEST(ConvertBitonalToTest, TenPixelsToGray)
{
    BitonalModel m;
    // 0xA5 is 10100101 and gives the first eight pixels; the top two bits of 0x40, 01, give the
    // last two.
    ConvertBitonalTo f(new MemorySource(m, 10, {{0xA5, 0x40}}), 3);
    const auto rows = pullAll(f);
    const std::vector<std::uint8_t> expect = {255, 0, 255, 0, 0, 255, 0, 255, 0, 255};
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 10), expect);
    // Ten gray pixels fill bytes 0 to 9, so byte 10 shows whether the converter writes past the
    // width.
    EXPECT_EQ(rows[0][10], 0xEE);
}

TEST(ConvertBitonalToTest, RgbTargetIsAlways32BitsAndCarriesAlphas)
{
    BitonalModel opaque;
    ConvertBitonalTo f0(new MemorySource(opaque, 1, {{0}}), 1);
    EXPECT_EQ(f0.getDataModel()->bitsPerPixel(), 32u);

    BitonalModel m;
    m.setAlphaOf(1, 0);
    // 0x50 is 01010000, so pixel 8 is black at byte 32 and pixel 9 white at byte 36. Only white
    // was given alpha 0; black stays opaque.
    ConvertBitonalTo f(new MemorySource(m, 12, {{0xFF, 0x50}}), 1);
    const auto rows = pullAll(f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(loadWord(&rows[0][4 * i]), 0x00FFFFFFu) << i;
    EXPECT_EQ(loadWord(&rows[0][32]), 0xFF000000u);
    EXPECT_EQ(loadWord(&rows[0][36]), 0x00FFFFFFu);
    // A single value must come out with the same colour and alpha as a pixel in a row.
    auto v = pixelValue(6, {1});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 9u);
    EXPECT_EQ(loadWord(v.value), 0x00FFFFFFu);
}

TEST(ConvertBitonalToTest, PaletteTargetHasBlackAndWhite)
{
    BitonalModel m;
    ConvertBitonalTo f(new MemorySource(m, 3, {{0xA0}}), 2);
    auto* p = dynamic_cast<RgbPaletteModel*>(f.getDataModel());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->entryCount(), 2);
    EXPECT_EQ(p->bitsPerPixel(), 8u);
    EXPECT_EQ(p->entry(0), 0xFF000000u);
    EXPECT_EQ(p->entry(1), 0xFFFFFFFFu);
}

TEST(ConvertBitonalToTest, OtherTargetIsInvalidAndUninitialised)
{
    BitonalModel m;
    // The constructor accepts a target kind it cannot serve; the error appears only once the
    // filter is used.
    ConvertBitonalTo f(new MemorySource(m, 3, {{0xA0}}), 5);
    EXPECT_FALSE(f.isValid());
    try {
        f.getSize();
        // Reached only when getSize() does not throw, which would otherwise let the test pass
        // unnoticed.
        ADD_FAILURE() << "initialised";
    } catch (const ImageFilterException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
    }
}

TEST(ConvertBitonalToTest, ForwardedValueBecomesGray255)
{
    BitonalModel m;
    ConvertBitonalTo f(new MemorySource(m, 1, {{0}}), 3);
    auto v = pixelValue(6, {1});
    f.forwardToInputFilter(v);
    EXPECT_EQ(v.pixelType, 7u);
    EXPECT_EQ(v.value[0], 255);
    // A value that is already gray must keep its level; read as a bit, 1 would turn into 255.
    auto other = pixelValue(7, {1});
    f.forwardToInputFilter(other);
    EXPECT_EQ(other.value[0], 1);
}

struct ThresholdCase {
    // One gray level per pixel, so the length is also the row width.
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> bytes;
};

class GrayToBitonalTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(GrayToBitonalTest, WritesExactlyTheBitBytes)
{
    const auto& c = GetParam();
    RgbGrayModel gray;
    GrayToBitonal f(new MemorySource(gray, static_cast<std::int32_t>(c.levels.size()), {c.levels}));
    const auto rows = pullAll(f);
    ASSERT_EQ(rows.size(), 1u);
    for (std::size_t i = 0; i < c.bytes.size(); ++i)
        EXPECT_EQ(rows[0][i], c.bytes[i]) << i;
    for (std::size_t i = c.bytes.size(); i < rows[0].size(); ++i)
        EXPECT_EQ(rows[0][i], 0xEE) << i;
}

// The threshold lies between 127 and 128: levels 200 and 128 at the two ends give 10000001, or
// 0x81. Nine white pixels need a second byte, whose seven unused bits are zero.
INSTANTIATE_TEST_SUITE_P(Table, GrayToBitonalTest,
                         ::testing::Values(ThresholdCase{{200, 0, 0, 0, 0, 0, 0, 128}, {0x81}},
                                           ThresholdCase{std::vector<std::uint8_t>(16, 127), {0x00, 0x00}},
                                           ThresholdCase{{255, 255, 255, 255, 255, 255, 255, 255, 255}, {0xFF, 0x80}}));

TEST(GrayToBitonalTest, AlphasAndValues)
{
    RgbGrayModel gray;
    gray.setAlphaOf(0, 3);
    gray.setAlphaOf(255, 4);
    GrayToBitonal f(new MemorySource(gray, 1, {{0}}));
    auto* out = dynamic_cast<BitonalModel*>(f.getDataModel());
    ASSERT_NE(out, nullptr);
    // Black takes the alpha of gray level 0 and white that of level 255.
    EXPECT_EQ(out->alphaOf(0), 3);
    EXPECT_EQ(out->alphaOf(1), 4);
    auto v = pixelValue(7, {128});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 6u);
    EXPECT_EQ(v.value[0], 1);
}

} // namespace
