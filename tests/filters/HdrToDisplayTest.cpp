/*
 * Checks the conversion of half and float HDR rows to 8-bit display pixels with red in byte 0. The
 * tests feed rows held in memory through the filter and look at the bytes and the model that come
 * out: the tone curve, the dither that varies with position, the handling of alpha, and the
 * refusal of another input model. One test reaches the filter indirectly, by connecting float rows
 * to a consumer that requires 8-bit RGB. Sources are made with new and handed over, with no delete
 * here.
 */
#include "core/rows/HdrToDisplay.h"

#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/rows/ImageFilter.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace Ivra {
namespace {

using testing::MemoryRowSource;
using testing::pullAll;

// Packs the values as 16-bit half patterns in the machine's own byte order; memcpy avoids reading
// the byte vector through a wider integer type.
std::vector<std::uint8_t> halves(std::initializer_list<float> values)
{
    std::vector<std::uint16_t> bits;
    for (float v : values)
        bits.push_back(halfBitsOf(v));
    std::vector<std::uint8_t> out(bits.size() * 2);
    std::memcpy(out.data(), bits.data(), out.size());
    return out;
}

std::vector<std::uint8_t> floats(std::initializer_list<float> values)
{
    std::vector<std::uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

struct OrderCase {
    const char* name;
    bool floatInput;
    // 1 is red first and 2 is blue first; alpha stays in fourth place in both.
    std::int32_t order;
};

class HdrToDisplayOrderTest : public ::testing::TestWithParam<OrderCase> {};

// A pixel whose red is 1.0 (and nothing else) comes out with red in byte 0, as the output model
// (channel order 1) declares, for half and float inputs of either order.
TEST_P(HdrToDisplayOrderTest, RedComesOutInByteZero)
{
    const OrderCase& c = GetParam();
    const bool blueFirst = c.order == 2;
    RowProviderInterface* source;
    if (c.floatInput)
        source =
            new MemoryRowSource(RgbModel32f(1, c.order), 1, {blueFirst ? floats({0, 0, 1, 1}) : floats({1, 0, 0, 1})});
    else
        source =
            new MemoryRowSource(RgbModel16f(1, c.order), 1, {blueFirst ? halves({0, 0, 1, 1}) : halves({1, 0, 0, 1})});
    ConvertHDRtoDisplay filter(source);
    ASSERT_TRUE(filter.isValid());
    EXPECT_EQ(filter.getDataModel()->modelKind(), 1u);
    EXPECT_EQ(filter.getDataModel()->channelOrder(), 1u);
    EXPECT_EQ(filter.getDataModel()->bitsPerPixel(), 32u);
    const auto rows = pullAll(filter);
    // 1.0 lands at 164 rather than 255, which leaves the codes above it for brighter values.
    EXPECT_EQ(rows[0][0], 164);
    EXPECT_EQ(rows[0][1], 0);
    EXPECT_EQ(rows[0][2], 0);
    EXPECT_EQ(rows[0][3], 255);
}

INSTANTIATE_TEST_SUITE_P(Inputs, HdrToDisplayOrderTest,
                         ::testing::Values(OrderCase{"HalfRedFirst", false, 1}, OrderCase{"HalfBlueFirst", false, 2},
                                           OrderCase{"FloatRedFirst", true, 1}, OrderCase{"FloatBlueFirst", true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HdrToDisplayTest, DitherFollowsRowsAndColumnsAndValuesAboveOneCompress)
{
    // 0.18 maps to about 84.66: 85 only where the dither is 0.34 or more.
    std::vector<std::vector<std::uint8_t>> rows(
        5, halves({0.18f, 0.18f, 0.18f, 1,     0.18f, 0.18f, 0.18f, 1, 0.18f, 0.18f,
                   0.18f, 1,     0.18f, 0.18f, 0.18f, 1,     2,     2, 2,     1}));
    auto* source = new MemoryRowSource(RgbModel16f(), 5, rows);
    ConvertHDRtoDisplay filter(source);
    EXPECT_EQ(filter.getRowsRemaining(), 5);
    const auto out = pullAll(filter);
    EXPECT_EQ(source->pulled(), 5);
    EXPECT_EQ(filter.getRowsRemaining(), 0);
    // At 84.66 a dither of 0.34 just reaches 85.00, so each entry tells on which side of 0.34 the
    // dither lies at that row and column; the fifth row expects the same as the first.
    const int expect[5][4] = {{84, 85, 84, 85}, {85, 84, 85, 85}, {84, 85, 84, 85}, {85, 85, 85, 84}, {84, 85, 84, 85}};
    for (int r = 0; r < 5; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out[r][4 * i], expect[r][i]) << r << " " << i;
    // 2.0 is above white yet below saturation.
    EXPECT_GT(out[0][16], 164);
    EXPECT_LT(out[0][16], 255);
}

TEST(HdrToDisplayTest, NinetySixBitFloatGivesTwentyFourBitOutputWithAnOpaqueFourthByte)
{
    // The input rows still hold four floats per pixel; the fourth, here 0.2 and 0, is ignored and
    // comes out as 255, while 100 saturates. Output pixels are 4 bytes apart although the model
    // declares 24 bits.
    ConvertHDRtoDisplay filter(new MemoryRowSource(RgbModel32f(0, 1), 2, {floats({0, 0, 0, 0.2f, 100, 100, 100, 0})}));
    ASSERT_TRUE(filter.isValid());
    EXPECT_EQ(filter.getDataModel()->bitsPerPixel(), 24u);
    const auto rows = pullAll(filter);
    EXPECT_EQ(rows[0][3], 255);
    EXPECT_EQ(rows[0][4], 255);
    EXPECT_EQ(rows[0][7], 255);
}

TEST(HdrToDisplayTest, AlphaOfHalfInputIsScaledWithoutDither)
{
    ConvertHDRtoDisplay filter(new MemoryRowSource(RgbModel16f(1, 1), 2, {halves({0, 0, 0, 0.5f, 0, 0, 0, 1.25f})}));
    const auto rows = pullAll(filter);
    // 0.5 * 255 = 127.5 is cut to 127, and 1.25, which would give 318.75, is held at 255.
    EXPECT_EQ(rows[0][3], 127);
    EXPECT_EQ(rows[0][7], 255);
}

TEST(HdrToDisplayTest, AnotherInputModelGivesAnInvalidFilter)
{
    // An unsupported model does not make the constructor throw, so a caller has to ask isValid
    // before pulling rows.
    ConvertHDRtoDisplay filter(new MemoryRowSource(RgbGrayModel(), 2, {{1, 2}}));
    EXPECT_FALSE(filter.isValid());
    EXPECT_FALSE(filter.isInitialised());
}

// A filter that needs 8-bit RGB: connecting a float source inserts the display conversion, which
// itself puts the float-to-half converter in front.
class RgbConsumer : public ImageFilter {
public:
    explicit RgbConsumer(RowProviderInterface* input)
    {
        const RgbModel required;
        connected = connectInput(input, &required);
        // Must follow the connection, because input 0 is then whatever was connected, possibly an
        // inserted conversion, and the size is read from it.
        init(getInput(0)->getSize());
    }
    void getNextRow(DataBuffer& row) override { getInput(0)->getNextRow(row); }
    std::int32_t getRowsRemaining() override { return getInput(0)->getRowsRemaining(); }
    bool connected = false;
};

TEST(HdrToDisplayTest, ConnectingFloatRowsToAnRgbFilterInsertsTheConversion)
{
    // Channels are stored blue first, so 100 in third place is red and in first place blue; both
    // saturate to 255. The alphas 1 and 0 become 255 and 0.
    auto* source = new MemoryRowSource(RgbModel32f(1, 2), 2, {floats({0, 0, 100, 1, 100, 0, 0, 0})});
    RgbConsumer consumer(source);
    ASSERT_TRUE(consumer.connected);
    EXPECT_NE(dynamic_cast<ConvertHDRtoDisplay*>(consumer.getInput(0)), nullptr);
    EXPECT_EQ(consumer.getDataModel()->modelKind(), 1u);
    const auto rows = pullAll(consumer);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(source->pulled(), 1);
    const std::vector<std::uint8_t> expect = {255, 0, 0, 255, 0, 0, 255, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 8), expect);
}

TEST(HdrToDisplayTest, PixelValuesPassUnconverted)
{
    ConvertHDRtoDisplay filter(new MemoryRowSource(RgbModel16f(), 1, {halves({1, 1, 1, 1})}));
    // Type 4 with the bits of half 1.0 must come back unchanged, not as the display value 164 that
    // a row pixel would get.
    PixelValue value(4);
    storeU16(value.value, kHalfOne);
    filter.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 4u);
    EXPECT_EQ(loadU16(value.value), kHalfOne);
}

} // namespace
} // namespace Ivra
