/*
 * Exercises the 8-bit gray model and the converters into and out of it, using in-memory rows as
 * input. A converter is built over a source and a mode number, its output model is inspected for
 * alphas, and then rows are pulled or single pixel values converted. The same mode numbers recur
 * on both sides: 1 for RGB, 2 for palette and 4 for bitonal. Alpha lives in the model, per gray
 * level, so it must be set before the source clones the model.
 */
#include "core/models/RgbGrayModel.h"

#include "core/models/BitonalModel.h"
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

TEST(RgbGrayModelTest, DefaultsAndCloneCopiesAlpha)
{
    RgbGrayModel m;
    EXPECT_EQ(m.modelKind(), 3u);
    EXPECT_EQ(m.pixelType(), 7u);
    EXPECT_EQ(m.dataType(), 1u);
    EXPECT_EQ(m.bitsPerPixel(), 8u);
    EXPECT_EQ(m.channelOrder(), 1u);
    // An int counter is needed, since an 8-bit one would wrap and the loop would not end.
    for (int g = 0; g < 256; ++g)
        ASSERT_EQ(m.alphaOf(static_cast<std::uint8_t>(g)), 255);
    m.setAlphaOf(42, 3);
    std::unique_ptr<DataModel> c(m.clone());
    auto* gray = dynamic_cast<RgbGrayModel*>(c.get());
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->alphaOf(42), 3);
    EXPECT_EQ(gray->alphaOf(41), 255);
    EXPECT_TRUE(RgbGrayModel().equals(m)); // alpha takes no part
}

TEST(ConvertGrayToTest, RgbWideningInPlaceOverLongRow)
{
    RgbGrayModel gray;
    gray.setAlphaOf(5, 0);
    const int width = 301;
    std::vector<std::uint8_t> levels(width);
    // The step 37 is odd, so the levels run through all 256 values before repeating. Level 5, the
    // transparent one, comes up at i = 0 and again at i = 256.
    for (int i = 0; i < width; ++i)
        levels[i] = static_cast<std::uint8_t>((i * 37 + 5) & 255);
    ConvertGrayTo f(new MemorySource(gray, width, {levels}), 1);
    EXPECT_EQ(f.getDataModel()->bitsPerPixel(), 32u);
    const auto rows = pullAll(f);
    for (int i = 0; i < width; ++i) {
        const std::uint32_t g = levels[i];
        // Alpha is looked up by level and sits in the top byte: level 5 gives 0x00050505, level 42
        // gives 0xFF2A2A2A.
        ASSERT_EQ(loadWord(&rows[0][4 * i]), ((g == 5 ? 0u : 255u) << 24) | g << 16 | g << 8 | g) << i;
    }
}

TEST(ConvertGrayToTest, BitonalTargetThresholdsAndTakesExtremeAlphas)
{
    RgbGrayModel gray;
    gray.setAlphaOf(0, 10);
    gray.setAlphaOf(255, 20);
    ConvertGrayTo f(new MemorySource(gray, 13, {{0, 128, 127, 255, 200, 0, 0, 0, 130, 1, 2, 3, 250}}), 4);
    auto* out = dynamic_cast<BitonalModel*>(f.getDataModel());
    ASSERT_NE(out, nullptr);
    // Each output bit takes the alpha of its extreme gray, 0 or 255; the alphas of the levels
    // between have no place in a two-entry model.
    EXPECT_EQ(out->alphaOf(0), 10);
    EXPECT_EQ(out->alphaOf(1), 20);
    const auto rows = pullAll(f);
    // Levels from 128 up set a bit, first pixel in the highest bit. The first eight give 01011000
    // = 0x58; the other five give 10001 padded with zeros = 0x88.
    EXPECT_EQ(rows[0][0], 0x58);
    EXPECT_EQ(rows[0][1], 0x88);
    EXPECT_EQ(rows[0][2], 0xEE); // nothing written past the two bytes

    for (auto [level, bit] : {std::pair{127, 0}, std::pair{128, 1}}) {
        auto v = pixelValue(7, {static_cast<std::uint8_t>(level)});
        f.convertPixelValue(v);
        EXPECT_EQ(v.pixelType, 6u);
        EXPECT_EQ(v.value[0], bit);
    }
}

TEST(ConvertGrayToTest, PaletteTargetCarriesAlphasIntoEntries)
{
    RgbGrayModel gray;
    gray.setAlphaOf(9, 1);
    ConvertGrayTo f(new MemorySource(gray, 1, {{9}}), 2);
    auto* out = dynamic_cast<RgbPaletteModel*>(f.getDataModel());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->entryCount(), 256);
    // Entry g is the gray repeated in all three channels below its alpha, so a level serves as its
    // own palette index. That is why the converted value below keeps its byte 9 and only changes
    // type.
    EXPECT_EQ(out->entry(9), 0x01090909u);
    EXPECT_EQ(out->entry(128), 0xFF808080u);
    auto v = pixelValue(7, {9});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 8u);
    EXPECT_EQ(v.value[0], 9);
}

TEST(ConvertToGrayTest, PaletteEntriesSharingALevelLeaveTheLaterAlpha)
{
    const std::uint32_t entries[3] = {0x10FFFFFFu, 0x20FFFFFFu, 0xFF000000u};
    RgbPaletteModel palette(3, entries);
    ConvertToGray f(new MemorySource(palette, 4, {{0, 1, 2, 200}}), 2);
    auto* out = dynamic_cast<RgbGrayModel*>(f.getDataModel());
    ASSERT_NE(out, nullptr);
    // Entries 0 and 1 are both white and land on level 255, which has room for one alpha. Entries
    // are taken in order, so 0x20 replaces 0x10.
    EXPECT_EQ(out->alphaOf(255), 0x20);
    EXPECT_EQ(out->alphaOf(0), 0xFF);
    const auto rows = pullAll(f);
    EXPECT_EQ(rows[0][0], 255);
    EXPECT_EQ(rows[0][1], 255);
    EXPECT_EQ(rows[0][2], 0);
    EXPECT_EQ(rows[0][3], 0); // past the palette: the gray of opaque black
}

TEST(ConvertToGrayTest, BitonalSourceAlphasAndValues)
{
    BitonalModel bitonal;
    bitonal.setAlphaOf(0, 0);
    ConvertToGray f(new MemorySource(bitonal, 2, {{0x80}}), 4);
    auto* out = dynamic_cast<RgbGrayModel*>(f.getDataModel());
    EXPECT_EQ(out->alphaOf(0), 0);
    EXPECT_EQ(out->alphaOf(255), 255);
    const auto rows = pullAll(f);
    // The byte 0x80 holds the bits 1 and 0 for the two pixels, which widen to the ends of the gray
    // range.
    EXPECT_EQ(rows[0][0], 255);
    EXPECT_EQ(rows[0][1], 0);
    auto v = pixelValue(6, {1});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 7u);
    EXPECT_EQ(v.value[0], 255);
    // A value that is already gray passes through unchanged.
    auto g = pixelValue(7, {77});
    f.convertPixelValue(g);
    EXPECT_EQ(g.value[0], 77);
}

TEST(ConvertToGrayTest, RgbValueReadInInputOrder)
{
    RgbModel order1(1, 1), order2(1, 2);
    ConvertToGray f1(new MemorySource(order1, 1, {{0}}), 1);
    ConvertToGray f2(new MemorySource(order2, 1, {{0}}), 1);
    auto v1 = pixelValue(9, {255, 0, 0, 255});
    auto v2 = pixelValue(9, {255, 0, 0, 255});
    f1.convertPixelValue(v1);
    f2.convertPixelValue(v2);
    // The first byte is red under order 1 and blue under order 2: 255 x 0.299 = 76.2 and 255 x
    // 0.114 = 29.1.
    EXPECT_EQ(v1.value[0], 76);
    EXPECT_EQ(v2.value[0], 29);
    EXPECT_EQ(v2.pixelType, 7u);
}

TEST(ConvertToGrayTest, RgbModeOverNarrowInputNeverReadsPastItsRow)
{
    // Mode 1 reads four bytes a pixel; a gray input delivers one. The owned row is sized for the
    // mode, so the read stays inside it (the sanitizer build checks this).
    RgbGrayModel gray;
    ConvertToGray f(new MemorySource(gray, 64, {std::vector<std::uint8_t>(64, 255)}), 1);
    const auto rows = pullAll(f);
    EXPECT_EQ(rows.size(), 1u);
}

TEST(PaletteToGrayToBitonalChainTest, ThresholdsPaletteGrays)
{
    // A bitonal filter over a palette source: palette to gray, then gray to bitonal.
    const std::uint32_t entries[2] = {0xFF000000u, 0xFFFFFFFFu};
    RgbPaletteModel palette(2, entries);
    BitonalModel bitonal;
    RgbGrayModel gray;
    RowProviderInterface* source = new MemorySource(palette, 4, {{1, 0, 1, 1}});
    auto* toGray = gray.createConverterFrom(&palette, source);
    // Getting the source back would mean no conversion, and the next stage would take the indices
    // 0 and 1 for gray levels.
    ASSERT_NE(toGray, source);
    std::unique_ptr<RowProviderInterface> chain(new GrayToBitonal(toGray));
    const auto rows = pullAll(*chain);
    // Indices 1, 0, 1, 1 become white, black, white, white, so the bits are 1011 followed by four
    // zeros.
    EXPECT_EQ(rows[0][0], 0xB0);
}

} // namespace
