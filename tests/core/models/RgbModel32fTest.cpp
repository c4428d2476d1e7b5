/*
 * Runs the 32-bit float converters over in-memory rows and checks the declared output model
 * together with the pixels. The halves come out blue first for either input order, and the alpha
 * setting of the source decides whether the fourth sample is kept or made opaque.
 */
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel32fPixels.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace Ivra {
namespace {

using testing::bytesOfValues;
using testing::floats;
using testing::halves;
using testing::MemoryRowSource;
using testing::pullAll;

TEST(RgbModel32fTest, GrayOfWhiteFloatPixelIsOne)
{
    // The comparison is exact, so the three weights must add up to 1.0f with no rounding error
    // left.
    const float pixel[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(grayFromRgb32f(pixel, 1), 1.0f);
}

TEST(RgbModel32fTest, ToHalfWritesBlueFirstAndKeepsAlphaByInputBits)
{
    for (std::int32_t order : {1, 2}) {
        Rgb32fToRgb16f converter(new MemoryRowSource(RgbModel32f(1, order), 1, {floats({1, 0.5f, 0.25f, 1})}));
        EXPECT_EQ(converter.getDataModel()->modelKind(), 8u);
        EXPECT_EQ(converter.getDataModel()->channelOrder(), 2u);
        EXPECT_EQ(converter.getDataModel()->bitsPerPixel(), 64u);
        const auto rows = pullAll(converter);
        EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 8),
                  order == 1 ? halves({0.25f, 0.5f, 1, 1}) : halves({1, 0.5f, 0.25f, 1}));
    }
    Rgb32fToRgb16f noAlpha(new MemoryRowSource(RgbModel32f(0, 1), 1, {floats({4, 0.5f, 0.25f, 0})}));
    // The model declares 48 bits, yet each pixel still fills four halves, 8 bytes, in the row.
    EXPECT_EQ(noAlpha.getDataModel()->bitsPerPixel(), 48u);
    const auto rows = pullAll(noAlpha);
    // Values above 1.0 are kept; the padding sample becomes an opaque alpha.
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 8), halves({0.25f, 0.5f, 4, 1}));
}

// Built over half-float RGB, the converters read the order of the converter put in front (which
// writes blue first), so red stays red.
TEST(RgbModel32fTest, ConvertersOverAnotherModelKeepRedRed)
{
    const std::vector<std::uint8_t> red = halves({1, 0, 0, 1});
    // The half row first becomes blue-first floats 0, 0, 1, 1. Read with order 2, the third sample
    // is red and gives 0.299 * 255 = 76.2, cut to 76; read with order 1, it would count as blue
    // and give 29.
    Rgb32fToGray gray(new MemoryRowSource(RgbModel16f(1, 1), 1, {red}));
    EXPECT_EQ(pullAll(gray)[0][0], 76);
    Rgb32fToRgb16f half(new MemoryRowSource(RgbModel16f(1, 1), 1, {red}));
    const auto rows = pullAll(half);
    EXPECT_EQ(half.getDataModel()->channelOrder(), 2u);
    // Red moves from first to third place exactly once. A second swap would put it back in front,
    // where the declared order 2 makes it blue.
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 8), halves({0, 0, 1, 1}));
}

} // namespace
} // namespace Ivra
