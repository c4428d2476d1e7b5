/*
 * Runs the 16-bit integer converters over in-memory sources, first on whole rows drawn by pullAll
 * and then on single pixel values. Rgb16iToGray weighs the samples by the channel order of its
 * source. ConvertToRgb16i makes opaque pixels from gray, while for bitonal input the alpha comes
 * from the entry set for the bit.
 */
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16i.h"
#include "core/models/DeepModelsTestSupport.h"

#include <gtest/gtest.h>

namespace Ivra {
namespace {

using testing::bytesOfValues;
using testing::MemoryRowSource;
using testing::pullAll;

TEST(RgbModel16iTest, ToGrayReadsTheInputOrder)
{
    for (std::int32_t order : {1, 2}) {
        // The raw pointer is kept so that the source can be asked for its row count after the
        // converter has drained it.
        auto* source = new MemoryRowSource(
            RgbModel16i(1, order), 3,
            {bytesOfValues<std::uint16_t>({65535, 0, 0, 65535, 65535, 65535, 65535, 0, 257, 257, 257, 65535}),
             bytesOfValues<std::uint16_t>({0, 0, 0, 0, 0, 65535, 0, 0, 512, 512, 512, 512})});
        Rgb16iToGray converter(source);
        EXPECT_EQ(converter.getDataModel()->modelKind(), 3u);
        const auto rows = pullAll(converter);
        EXPECT_EQ(source->pulled(), 2);
        EXPECT_EQ(rows[0][0], order == 1 ? 76 : 29);
        EXPECT_EQ(rows[0][1], 255);
        EXPECT_EQ(rows[0][2], 1);
        // Pure green gives 0.587 * 65535 = 38469, and 38469 / 257 = 149.7 is truncated to 149, not
        // rounded to 150. In the same way 512 / 257 = 1.99 gives 1 for the next pixel.
        EXPECT_EQ(rows[1][1], 149);
        EXPECT_EQ(rows[1][2], 1);

        PixelValue value(4);
        const auto firstOnly = bytesOfValues<std::uint16_t>({65535, 0, 0, 0});
        std::memcpy(value.value, firstOnly.data(), 8);
        converter.forwardToInputFilter(value);
        EXPECT_EQ(value.pixelType, 7u);
        EXPECT_EQ(value.value[0], order == 1 ? 76 : 29);
    }
}

TEST(RgbModel16iTest, GrayAndBitonalSourcesBecomeSixteenBitPixels)
{
    ConvertToRgb16i fromGray(new MemoryRowSource(RgbGrayModel(), 2, {{255, 1}}), 3);
    EXPECT_EQ(fromGray.getDataModel()->modelKind(), 7u);
    EXPECT_EQ(fromGray.getDataModel()->bitsPerPixel(), 64u);
    auto rows = pullAll(fromGray);
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 16),
              bytesOfValues<std::uint16_t>({65535, 65535, 65535, 65535, 257, 257, 257, 65535}));

    BitonalModel bitonal;
    // 0xA0 starts with the bits 1, 0, 1, read from the high end. A set bit gives white with alpha
    // 128 * 257 = 32896, and a clear bit gives four zeros because entry 0 has alpha 0.
    bitonal.setAlphaOf(0, 0);
    bitonal.setAlphaOf(1, 128);
    ConvertToRgb16i fromBits(new MemoryRowSource(bitonal, 3, {{0xA0}}), 4);
    rows = pullAll(fromBits);
    EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 24),
              bytesOfValues<std::uint16_t>({65535, 65535, 65535, 128 * 257, 0, 0, 0, 0, 65535, 65535, 65535, 128 * 257}));

    // A value tagged 6 holds the bit in its first byte, so 0 selects entry 0.
    PixelValue value(6);
    value.value[0] = 0;
    fromBits.forwardToInputFilter(value);
    EXPECT_EQ(value.pixelType, 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(value.value, value.value + 8), bytesOfValues<std::uint16_t>({0, 0, 0, 0}));
    // Tag 4 is what the converter itself produces, so such a value passes through unchanged.
    PixelValue same(4);
    same.value[0] = 9;
    fromGray.forwardToInputFilter(same);
    EXPECT_EQ(same.value[0], 9);
    EXPECT_EQ(same.pixelType, 4u);
}

} // namespace
} // namespace Ivra
