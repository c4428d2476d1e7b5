/*
 * Runs the 10-bit colour converters end to end, from an in-memory source through the output model
 * to the pulled rows. tenBitSource supplies the same four pixels whatever model it is given, so
 * differences in the output come from the model's alpha setting and channel order. Single pixel
 * values go through forwardToInputFilter and must come out as the matching row pixel would. The
 * last test goes the other way, from gray and bitonal input to 10-bit pixels.
 */
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel10.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace Ivra {
namespace {

using testing::bytesOfValues;
using testing::MemoryRowSource;
using testing::pullAll;

// The low field comes first and is red or blue depending on the model's order. Arguments are not
// masked and must fit their fields.
constexpr std::uint32_t pack(std::uint32_t first, std::uint32_t green, std::uint32_t third, std::uint32_t alpha)
{
    return (alpha << 30) | (third << 20) | (green << 10) | first;
}

// Row 0: the low field full, then white; row 1: mid gray with alpha 1, then black.
MemoryRowSource* tenBitSource(const RgbModel10& model)
{
    // The four alphas are 3, 3, 1 and 2, so row 1 shows how partial alpha is scaled. The caller
    // receives a raw pointer and passes it on to a converter.
    return new MemoryRowSource(model, 2,
                               {bytesOfValues<std::uint32_t>({pack(1023, 0, 0, 3), pack(1023, 1023, 1023, 3)}),
                                bytesOfValues<std::uint32_t>({pack(512, 512, 512, 1), pack(0, 0, 0, 2)})});
}

TEST(RgbModel10Test, ToRgb8HonoursTheInputOrderAndPullsEachRowOnce)
{
    for (std::int32_t order : {1, 2}) {
        auto* source = tenBitSource(RgbModel10(1, order));
        Rgb10ToRgb8 converter(source);
        EXPECT_EQ(converter.getRowsRemaining(), 2);
        EXPECT_EQ(converter.getDataModel()->modelKind(), 1u);
        EXPECT_EQ(converter.getDataModel()->bitsPerPixel(), 32u);
        EXPECT_EQ(converter.getDataModel()->channelOrder(), 1u);
        const auto rows = pullAll(converter);
        // One pull per output row; a converter that read ahead or repeated a pull would leave
        // another count here.
        EXPECT_EQ(source->pulled(), 2);
        EXPECT_EQ(converter.getRowsRemaining(), 0);
        // The output is red first for either input order, so under order 2 the full low field has
        // to move to the third byte.
        const std::uint8_t lowField[] = {255, 0, 0, 255};
        const std::uint8_t lowFieldBlueFirst[] = {0, 0, 255, 255};
        EXPECT_EQ(std::memcmp(rows[0].data(), order == 1 ? lowField : lowFieldBlueFirst, 4), 0) << order;
        const std::uint8_t white[] = {255, 255, 255, 255};
        EXPECT_EQ(std::memcmp(rows[0].data() + 4, white, 4), 0);
        // 512 x 255 / 1023 truncates to 127, and alpha 1 of 3 becomes 85; the next pixel's alpha 2
        // becomes 170.
        const std::uint8_t gray[] = {127, 127, 127, 85};
        EXPECT_EQ(std::memcmp(rows[1].data(), gray, 4), 0);
        EXPECT_EQ(rows[1][7], 170);
    }
}

TEST(RgbModel10Test, ThirtyBitInputIsOpaqueInEveryConverter)
{
    {
        // A first model argument of 0 means the alpha field is not used. Row 1 is checked because
        // its fields hold 1 and 2, so full alpha can only come from ignoring them.
        Rgb10ToRgb8 converter(tenBitSource(RgbModel10(0, 1)));
        const auto rows = pullAll(converter);
        EXPECT_EQ(rows[1][3], 255);
        EXPECT_EQ(rows[1][7], 255);
    }
    {
        Rgb10ToRgb32f converter(tenBitSource(RgbModel10(0, 1)));
        const auto rows = pullAll(converter);
        EXPECT_EQ(loadF32(rows[1].data() + 12), 1.0f);
    }
}

TEST(RgbModel10Test, ToHalfAndFloatGiveUnitValues)
{
    Rgb10ToRgb16f half(tenBitSource(RgbModel10(1, 2)));
    EXPECT_EQ(half.getDataModel()->modelKind(), 8u);
    EXPECT_EQ(half.getDataModel()->channelOrder(), 1u);
    auto rows = pullAll(half);
    // Order 2: the low field is blue.
    EXPECT_EQ(loadU16(rows[0].data()), 0);
    // A half pixel takes 8 bytes, so offset 4 is blue and offset 6 alpha.
    EXPECT_EQ(loadU16(rows[0].data() + 4), kHalfOne);
    EXPECT_EQ(loadU16(rows[0].data() + 6), kHalfOne);
    // The expected third is rounded to float and then to half, and the comparison is of exact
    // bits.
    EXPECT_EQ(loadU16(rows[1].data() + 6), halfBitsOf(static_cast<float>(1 / 3.0)));

    Rgb10ToRgb32f flt(tenBitSource(RgbModel10(1, 1)));
    EXPECT_EQ(flt.getDataModel()->modelKind(), 9u);
    rows = pullAll(flt);
    EXPECT_EQ(loadF32(rows[0].data()), 1.0f);
    EXPECT_EQ(loadF32(rows[1].data()), static_cast<float>(512 / 1023.0));
    EXPECT_EQ(loadF32(rows[1].data() + 12), static_cast<float>(1 / 3.0));
    // Float pixels take 16 bytes: this is the alpha of the second pixel, 2 of 3.
    EXPECT_EQ(loadF32(rows[1].data() + 16 + 12), static_cast<float>(2 / 3.0));
}

TEST(RgbModel10Test, ToGrayGivesEightBitLevels)
{
    Rgb10ToGray converter(tenBitSource(RgbModel10(1, 1)));
    EXPECT_EQ(converter.getDataModel()->modelKind(), 3u);
    const auto rows = pullAll(converter);
    // Full red is 306 on the 10-bit scale, and 306 x 255 / 1023 = 76.3 truncates to 76.
    EXPECT_EQ(rows[0][0], 76);
    EXPECT_EQ(rows[0][1], 255);
    EXPECT_EQ(rows[1][0], 127);
    EXPECT_EQ(rows[1][1], 0);
}

TEST(RgbModel10Test, PixelValuesConvertLikeRowPixels)
{
    PixelValue value(3);
    storeU32(value.value, pack(1023, 0, 0, 3));
    auto* source = tenBitSource(RgbModel10(1, 2));
    Rgb10ToRgb8 converter(source);
    converter.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 9u);
    EXPECT_EQ(loadU32(value.value), 0xFFFF0000u); // blue under order 2

    // A value whose type is not the 10-bit one is left alone, both type and bytes.
    PixelValue other(7);
    other.value[0] = 42;
    converter.forwardToInputFilter(other);
    EXPECT_EQ(other.pixelType, 7u);
    EXPECT_EQ(other.value[0], 42);

    PixelValue g(3);
    storeU32(g.value, pack(512, 512, 512, 3));
    Rgb10ToGray gray(tenBitSource(RgbModel10()));
    gray.forwardToInputFilter(g);
    EXPECT_EQ(g.pixelType, 7u);
    EXPECT_EQ(g.value[0], 127);
}

TEST(RgbModel10Test, GrayAndBitonalSourcesBecomeTenBitPixels)
{
    auto* gray = new MemoryRowSource(RgbGrayModel(), 4, {{255, 128, 1, 0}});
    ConvertToRgb10 fromGray(gray, 3);
    EXPECT_EQ(fromGray.getDataModel()->modelKind(), 6u);
    EXPECT_EQ(fromGray.getDataModel()->bitsPerPixel(), 32u);
    auto rows = pullAll(fromGray);
    // Each gray byte v becomes v x 257 >> 6, so 255 reaches the full 1023 and 1 becomes 4.
    const std::uint32_t levels[] = {1023, 514, 4, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(loadU32(rows[0].data() + 4 * i), pack(levels[i], levels[i], levels[i], 3)) << i;

    BitonalModel bitonal;
    // Only the top two bits of an alpha survive: 128 >> 6 = 2 and 255 >> 6 = 3.
    bitonal.setAlphaOf(0, 128);
    bitonal.setAlphaOf(1, 255);
    ConvertToRgb10 fromBits(new MemoryRowSource(bitonal, 10, {{0xA5, 0x40}}), 4);
    rows = pullAll(fromBits);
    // Bits are read from the highest down: 0xA5 is 10100101, and the last two pixels come from the
    // top of 0x40.
    const int bits[] = {1, 0, 1, 0, 0, 1, 0, 1, 0, 1};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(loadU32(rows[0].data() + 4 * i), bits[i] ? pack(1023, 1023, 1023, 3) : pack(0, 0, 0, 2)) << i;

    PixelValue value(6);
    value.value[0] = 1;
    // The filler makes stale bytes visible: a converted value must have the bytes right after its
    // 4-byte pixel cleared.
    std::memset(value.value + 4, 0xAB, 12);
    fromBits.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 3u);
    EXPECT_EQ(loadU32(value.value), pack(1023, 1023, 1023, 3));
    EXPECT_EQ(loadU32(value.value + 4), 0u);
}

} // namespace
} // namespace Ivra
