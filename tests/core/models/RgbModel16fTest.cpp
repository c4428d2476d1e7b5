#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Ivra {
namespace {

using testing::bytesOfValues;
using testing::MemoryRowSource;
using testing::pullAll;

std::vector<std::uint8_t> halves(std::initializer_list<float> values)
{
    std::vector<std::uint16_t> bits;
    for (float v : values)
        bits.push_back(halfBitsOf(v));
    std::vector<std::uint8_t> out(bits.size() * 2);
    std::memcpy(out.data(), bits.data(), out.size());
    return out;
}

std::vector<std::uint8_t> floats(std::initializer_list<float> values) { return bytesOfValues<float>(values); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(RgbModel16fTest, ToGrayClampsLevelsOutsideTheUnitRange)
{
    auto* source = new MemoryRowSource(
        RgbModel16f(), 6, {halves({1, 1, 1, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f, 1, 1.5f, 1.5f, 1.5f, 1, kNaN, 0, 0, 1, -1, -1, -1, 1})});
    Rgb16fToGray converter(source);
    const auto rows = pullAll(converter);
    const std::uint8_t expect[] = {255, 0, 127, 255, 0, 0};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(rows[0][i], expect[i]) << i;
}

TEST(RgbModel16fTest, ToFloatWritesBlueFirstAndDeclaresIt)
{
    for (std::int32_t order : {1, 2}) {
        Rgb16fToRgb32f converter(new MemoryRowSource(RgbModel16f(1, order), 2, {halves({1, 0, 0.25f, 1, 3.5f, 2, 1, 0.5f})}));
        EXPECT_EQ(converter.getDataModel()->modelKind(), 9u);
        EXPECT_EQ(converter.getDataModel()->channelOrder(), 2u);
        EXPECT_EQ(converter.getDataModel()->bitsPerPixel(), 128u);
        const auto rows = pullAll(converter);
        if (order == 1)
            EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 32), floats({0.25f, 0, 1, 1, 1, 2, 3.5f, 0.5f}));
        else
            EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 32), floats({1, 0, 0.25f, 1, 3.5f, 2, 1, 0.5f}));

        PixelValue value(4);
        const auto px = halves({1, 0, 0.25f, 1});
        std::memcpy(value.value, px.data(), 8);
        converter.forwardToInputFilter(value);
        EXPECT_EQ(value.pixelType, 5u);
        EXPECT_EQ(std::vector<std::uint8_t>(value.value, value.value + 16),
                  order == 1 ? floats({0.25f, 0, 1, 1}) : floats({1, 0, 0.25f, 1}));
    }
    // 48-bit input: the padding sample becomes an opaque alpha.
    Rgb16fToRgb32f padded(new MemoryRowSource(RgbModel16f(0, 1), 1, {halves({1, 1, 1, 0})}));
    EXPECT_EQ(loadF32(pullAll(padded)[0].data() + 12), 1.0f);
}

TEST(RgbModel16fTest, GrayAndBitonalSourcesBecomeHalfPixels)
{
    ConvertToRgb16f fromGray(new MemoryRowSource(RgbGrayModel(), 2, {{255, 0}}), 3);
    EXPECT_EQ(fromGray.getDataModel()->modelKind(), 8u);
    EXPECT_EQ(fromGray.getDataModel()->bitsPerPixel(), 64u);
    EXPECT_EQ(fromGray.getDataModel()->sampleFormat(), 5u);
    auto rows = pullAll(fromGray);
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 16), halves({1, 1, 1, 1, 0, 0, 0, 1}));

    BitonalModel bitonal;
    bitonal.setAlphaOf(0, 51);
    ConvertToRgb16f fromBits(new MemoryRowSource(bitonal, 2, {{0x80}}), 4);
    rows = pullAll(fromBits);
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 16),
              halves({1, 1, 1, 1, 0, 0, 0, static_cast<float>(51 / 255.0)}));

    PixelValue same(4);
    same.value[0] = 0x12;
    fromGray.forwardToInputFilter(same);
    EXPECT_EQ(same.value[0], 0x12);
    PixelValue gray(7);
    gray.value[0] = 255;
    fromGray.forwardToInputFilter(gray);
    EXPECT_EQ(gray.pixelType, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(gray.value, gray.value + 8), halves({1, 1, 1, 1}));
}

} // namespace
} // namespace Ivra
