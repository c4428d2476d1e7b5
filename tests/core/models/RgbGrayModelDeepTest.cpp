#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel32f.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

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

std::vector<std::uint8_t> head(const std::vector<std::uint8_t>& row, std::size_t n)
{
    return std::vector<std::uint8_t>(row.begin(), row.begin() + static_cast<std::ptrdiff_t>(n));
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RgbGrayModel16iTest, LevelsBecomeBytesAndOpaqueRgb)
{
    const auto levels = bytesOfValues<std::uint16_t>({65535, 257, 256, 0});
    ConvertGray16iTo toGray(new MemoryRowSource(RgbGrayModel16i(), 4, {levels}), 3);
    EXPECT_EQ(toGray.getDataModel()->modelKind(), 3u);
    EXPECT_EQ(head(pullAll(toGray)[0], 4), (std::vector<std::uint8_t>{255, 1, 0, 0}));

    ConvertGray16iTo toRgb(new MemoryRowSource(RgbGrayModel16i(), 4, {levels}), 7);
    EXPECT_EQ(toRgb.getDataModel()->modelKind(), 7u);
    EXPECT_EQ(toRgb.getDataModel()->bitsPerPixel(), 48u);
    EXPECT_EQ(head(pullAll(toRgb)[0], 16), bytesOfValues<std::uint16_t>({65535, 65535, 65535, 65535, 257, 257, 257, 65535}));

    PixelValue value(11);
    storeU16(value.value, 257);
    toGray.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 7u);
    EXPECT_EQ(value.value[0], 1);
}

TEST(RgbGrayModel16iTest, RgbBecomesLevelsInTheInputOrderAndEveryRowIsPulledOnce)
{
    for (std::int32_t order : {1, 2}) {
        auto* source = new MemoryRowSource(RgbModel16i(1, order), 1,
                                           {bytesOfValues<std::uint16_t>({65535, 0, 0, 0}),
                                            bytesOfValues<std::uint16_t>({65535, 65535, 65535, 0}),
                                            bytesOfValues<std::uint16_t>({0, 0, 0, 65535})});
        ConvertToGray16i converter(source, 7);
        EXPECT_EQ(converter.getRowsRemaining(), 3);
        EXPECT_EQ(converter.getDataModel()->modelKind(), 10u);
        const auto rows = pullAll(converter);
        EXPECT_EQ(source->pulled(), 3);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(loadU16(rows[0].data()), order == 1 ? 19595 : 7471);
        EXPECT_EQ(loadU16(rows[1].data()), 65535);
        EXPECT_EQ(loadU16(rows[2].data()), 0);

        PixelValue own(11);
        storeU16(own.value, 1234);
        converter.forwardToInputFilter(own);
        EXPECT_EQ(loadU16(own.value), 1234);
        PixelValue rgb(4);
        const auto px = bytesOfValues<std::uint16_t>({65535, 0, 0, 0});
        std::memcpy(rgb.value, px.data(), 8);
        converter.forwardToInputFilter(rgb);
        EXPECT_EQ(rgb.pixelType, 11u);
        EXPECT_EQ(loadU16(rgb.value), order == 1 ? 19595 : 7471);
    }
}

TEST(RgbGrayModel16fTest, LevelsBecomeClampedBytesAndHalfRgb)
{
    const auto levels = halves({1, 0.5f, 1.5f, -0.25f, kNaN, kInf});
    ConvertGray16fTo toGray(new MemoryRowSource(RgbGrayModel16f(), 6, {levels}), 3);
    EXPECT_EQ(head(pullAll(toGray)[0], 6), (std::vector<std::uint8_t>{255, 127, 255, 0, 0, 255}));

    ConvertGray16fTo toRgb(new MemoryRowSource(RgbGrayModel16f(), 2, {halves({1, 3})}), 8);
    EXPECT_EQ(toRgb.getDataModel()->modelKind(), 8u);
    EXPECT_EQ(toRgb.getDataModel()->bitsPerPixel(), 48u);
    EXPECT_EQ(head(pullAll(toRgb)[0], 16), halves({1, 1, 1, 1, 3, 3, 3, 1}));

    PixelValue value(12);
    storeU16(value.value, kHalfOne);
    toRgb.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 4u);
    EXPECT_EQ(head(std::vector<std::uint8_t>(value.value, value.value + 16), 8), halves({1, 1, 1, 1}));
}

TEST(RgbGrayModel16fTest, RgbBecomesHalfLevelsAboveOneKept)
{
    ConvertToGray16f converter(new MemoryRowSource(RgbModel16f(1, 2), 3, {halves({1, 1, 1, 1, 0, 0, 1, 1, 2, 2, 2, 1})}), 8);
    const auto rows = pullAll(converter);
    EXPECT_EQ(loadU16(rows[0].data()), kHalfOne);
    EXPECT_EQ(loadU16(rows[0].data() + 2), halfBitsOf(0.299f)); // order 2: the third sample is red
    EXPECT_EQ(floatOfHalfBits(loadU16(rows[0].data() + 4)), 2.0f);
}

TEST(RgbGrayModel32fTest, LevelsBecomeClampedBytesAndFloatRgb)
{
    const auto levels = bytesOfValues<float>({1, 0.5f, 1.5f, 0.25f, -1, kNaN});
    ConvertGray32fTo toGray(new MemoryRowSource(RgbGrayModel32f(), 6, {levels}), 3);
    EXPECT_EQ(head(pullAll(toGray)[0], 6), (std::vector<std::uint8_t>{255, 127, 255, 63, 0, 0}));

    ConvertGray32fTo toRgb(new MemoryRowSource(RgbGrayModel32f(), 1, {bytesOfValues<float>({2.5f})}), 9);
    EXPECT_EQ(toRgb.getDataModel()->bitsPerPixel(), 96u);
    EXPECT_EQ(head(pullAll(toRgb)[0], 16), bytesOfValues<float>({2.5f, 2.5f, 2.5f, 1}));

    PixelValue value(13);
    storeF32(value.value, 0.25f);
    toGray.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 7u);
    EXPECT_EQ(value.value[0], 63);
}

TEST(RgbGrayModel32fTest, RgbBecomesFloatLevels)
{
    ConvertToGray32f converter(new MemoryRowSource(RgbModel32f(), 2, {bytesOfValues<float>({1, 1, 1, 1, 0, 0, 0, 1})}), 9);
    EXPECT_EQ(converter.getDataModel()->modelKind(), 12u);
    const auto rows = pullAll(converter);
    EXPECT_EQ(loadF32(rows[0].data()), 1.0f);
    EXPECT_EQ(loadF32(rows[0].data() + 4), 0.0f);
}

// Taken as it is, an input of another model with narrower rows is read without overrunning
// its row (the converter's row is sized for pixels of its own depth).
TEST(RgbGrayModel32fTest, NarrowInputOfAnotherModelIsReadSafely)
{
    ConvertToGray32f converter(new MemoryRowSource(RgbGrayModel16f(), 5, {halves({1, 1, 1, 1, 1})}), 9);
    EXPECT_EQ(pullAll(converter).size(), 1u);
}

} // namespace
} // namespace Ivra
