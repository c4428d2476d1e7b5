/*
 * Runs Rgb16fToRgb32f over in-memory rows in both channel orders and checks that the declared
 * model, the pulled rows and a single forwarded pixel value agree. The output is blue first
 * whatever the input order.
 */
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
using testing::floats;
using testing::halves;
using testing::MemoryRowSource;
using testing::pullAll;

TEST(RgbModel16fTest, ToFloatWritesBlueFirstAndDeclaresIt)
{
    for (std::int32_t order : {1, 2}) {
        Rgb16fToRgb32f converter(
            new MemoryRowSource(RgbModel16f(1, order), 2, {halves({1, 0, 0.25f, 1, 3.5f, 2, 1, 0.5f})}));
        EXPECT_EQ(converter.getDataModel()->modelKind(), 9u);
        EXPECT_EQ(converter.getDataModel()->channelOrder(), 2u);
        EXPECT_EQ(converter.getDataModel()->bitsPerPixel(), 128u);
        const auto rows = pullAll(converter);
        // Compares two pixels of 16 bytes. Under order 1 the samples 1, 0, 0.25 come out as 0.25,
        // 0, 1; under order 2 they stay in place.
        if (order == 1)
            EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 32),
                      floats({0.25f, 0, 1, 1, 1, 2, 3.5f, 0.5f}));
        else
            EXPECT_EQ(std::vector<std::uint8_t>(rows[0].begin(), rows[0].begin() + 32),
                      floats({1, 0, 0.25f, 1, 3.5f, 2, 1, 0.5f}));

        // A value tagged 4 carries four halves in its first 8 bytes. Forwarding converts it in
        // place to 16 bytes of floats and changes the tag to 5.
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
    // Byte 12 starts the fourth float. The input sample there is 0, so a plain copy would give 0.0
    // and fail.
    EXPECT_EQ(loadF32(pullAll(padded)[0].data() + 12), 1.0f);
}

} // namespace
} // namespace Ivra
