// Chains over the library's own colour models: the filter base inserts the real converters.

#include "core/rows/ImageFilter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbPaletteModel.h"
#include "filters/FilterTestSupport.h"

using namespace FilterTest;
using Ivra::Size;

namespace {

TEST(ImageFilterChainTest, GrayThroughRgbAndBackToBitonalPullsEachSourceRowOnce)
{
    Counters counters;
    const Size size(21, 9);
    Ivra::RgbModel rgb;
    Ivra::RgbGrayModel gray;
    Ivra::BitonalModel bitonal;
    auto* source = new CountingSource(gray, size, &counters);
    auto* toRgb = new PassFilter(source, &rgb);
    auto* toGray = new PassFilter(toRgb, &gray);
    std::unique_ptr<PassFilter> toBitonal(new PassFilter(toGray, &bitonal));
    EXPECT_EQ(toBitonal->getDataModel()->modelKind(), Ivra::ModelKind::kBitonal);
    EXPECT_EQ(toBitonal->getRowBytes(), 8);
    EXPECT_TRUE(toBitonal->isValid());

    const auto rows = pullAll(*toBitonal, 0x00);
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(counters.pulls, 9);
    // Gray g becomes (g, g, g), whose gray is g again; levels above 127 are white, first pixel in
    // the highest bit. Expected bits straight from the source's bytes.
    for (std::int32_t r = 0; r < size.height; ++r) {
        for (std::int32_t i = 0; i < size.width; ++i) {
            const int level = (r * 16 + i) & 0xFF;
            const int bit = (rows[r][i / 8] >> (7 - i % 8)) & 1;
            EXPECT_EQ(bit, level > 127 ? 1 : 0) << "row " << r << " pixel " << i;
        }
    }

    toBitonal.reset(); // the sanitizer build checks the three converters and filters go too
    EXPECT_EQ(counters.deletions, 1);
}

TEST(ImageFilterChainTest, IndexesBeyondAHostilePaletteGiveOpaqueBlack)
{
    // Palettes of 0 and 1 entries from a file: the model keeps 2 (entry 0 the given one, opaque
    // black when none is given; entry 1 mid-gray), and every index byte 0 to 255 is safe.
    const std::uint32_t red = 0xFF0000FFu;
    struct Case {
        std::int32_t count;
        unsigned char first;
    };
    for (const Case c : {Case{0, 0x00}, Case{1, 0xFF}}) {
        Counters counters;
        Ivra::RgbPaletteModel palette(c.count, &red);
        Ivra::RgbModel rgb;
        std::unique_ptr<PassFilter> filter(new PassFilter(new CountingSource(palette, Size(256, 1), &counters), &rgb));
        const auto rows = pullAll(*filter);
        ASSERT_EQ(rows.size(), 1u);
        // RGB rows keep four bytes a pixel at 24 and 32 bits per pixel. Source pixel i holds index i.
        ASSERT_GE(rows[0].size(), 256u * 4);
        EXPECT_EQ(rows[0][0], c.first) << c.count;
        EXPECT_EQ(rows[0][1], 0x00);
        EXPECT_EQ(rows[0][4], 0x80);
        for (int i = 2; i < 256; ++i) {
            EXPECT_EQ(rows[0][4 * i], 0) << i;
            EXPECT_EQ(rows[0][4 * i + 1], 0) << i;
            EXPECT_EQ(rows[0][4 * i + 2], 0) << i;
        }
    }
}

} // namespace
