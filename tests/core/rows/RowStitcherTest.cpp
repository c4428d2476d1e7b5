/*
 * Checks the stitchers that copy pixels from source tiles into an output row, and the factory that
 * picks their class from data type, direction, transparency and key type. A run goes through
 * setSource, setOutput and then one or more stitch calls, between which the stitcher keeps its
 * output position. Random runs are compared with a per-pixel loop, and small fixed cases pin the
 * arithmetic. Directions 0 and 1 read along a source row, 2 and 3 down a source column, and odd
 * directions fill the output from its far end.
 */
#include "core/rows/RowStitcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/rows/PixelTestSupport.h"

namespace Ivra {
namespace {

using namespace PixelTest;

struct StitcherCase {
    int dataType;
    int direction;
    bool transparent;
    std::uint32_t keyType;
};

// Googletest needs unique names within a suite, so transparent cases append the key type, which
// may be all that differs; a plain case occurs once per type and direction.
std::string stitcherName(const ::testing::TestParamInfo<StitcherCase>& info)
{
    const StitcherCase& c = info.param;
    return "Type" + std::to_string(c.dataType) + "Direction" + std::to_string(c.direction) +
           (c.transparent ? "TransparentKey" + std::to_string(c.keyType) : std::string("Plain"));
}

// Builds 64 cases: 6 types by 4 directions, plain and transparent, give 48, and types 3 and 1 add
// 8 each. The added cases keep the data type but change the key's pixel type, which can change the
// class the factory picks.
std::vector<StitcherCase> stitcherCases()
{
    std::vector<StitcherCase> cases;
    for (int type = 0; type <= 5; ++type)
        for (int direction = 0; direction <= 3; ++direction) {
            cases.push_back({type, direction, false, 1});
            cases.push_back({type, direction, true, static_cast<std::uint32_t>(type)});
            if (type == 3) {
                cases.push_back({type, direction, true, PixelType::kRgba8});
                cases.push_back({type, direction, true, PixelType::kRaw8});
            }
            if (type == 1) {
                cases.push_back({type, direction, true, PixelType::kGray8});
                cases.push_back({type, direction, true, PixelType::kRaw16});
            }
        }
    return cases;
}

class RowStitcherTest : public ::testing::TestWithParam<StitcherCase> {};

// Several pieces from several source tiles, at random offsets, strides and lines, compared with
// a plain per-pixel loop; the second output of the column stitchers is checked alongside.
TEST_P(RowStitcherTest, StitchingMatchesAPlainLoopOnRandomData)
{
    const StitcherCase c = GetParam();
    const int size = pixelBytes(c.dataType);
    const bool column = c.direction >= 2;
    const bool reversed = c.direction == 1 || c.direction == 3;
    // The seed depends only on the case, so a failure repeats: type 1, direction 2, plain, key
    // type 1 gives 1000 + 100 + 20 + 1 = 1121.
    std::mt19937 rng(1000 + c.dataType * 100 + c.direction * 10 + c.keyType + (c.transparent ? 5 : 0));
    for (int trial = 0; trial < 150; ++trial) {
        const PixelValue key = keyValue(rng, c.keyType);
        std::unique_ptr<RowStitcher> stitcher(createRowStitcher(c.dataType, c.direction, c.transparent, &key));
        ASSERT_NE(stitcher, nullptr);
        const Transparency rule = ruleFor(c.dataType, c.transparent, &key, false);
        auto* columnStitcher = dynamic_cast<ColumnStitcher*>(stitcher.get());
        EXPECT_EQ(columnStitcher != nullptr, column && !c.transparent && c.dataType != 0);

        // Source tiles: rows of tilePixels pixels, stride in bytes (padded for the wide types).
        const std::int32_t tilePixels = 2 + static_cast<std::int32_t>(rng() % 70);
        const std::int32_t tileRows = 2 + static_cast<std::int32_t>(rng() % 70);
        // Size 0 marks one-bit pixels, eight to a byte: 10 pixels take (10 + 7) / 8 = 2 bytes plus
        // 0 to 2 spare ones. Wider types are padded by whole pixels, so the stride stays a
        // multiple of the pixel size.
        const std::int32_t stride = size == 0 ? (tilePixels + 7) / 8 + static_cast<std::int32_t>(rng() % 3)
                                              : tilePixels * size + size * static_cast<std::int32_t>(rng() % 3);
        // Counts padding as pixels, so that line * rowPixels lands on a row start: 10 four-byte
        // pixels padded by 2 give stride 48 and 12 pixels per row.
        const std::int64_t rowPixels = size == 0 ? std::int64_t{stride} * 8 : stride / size;
        // For columns this is a pixel index that stops at tilePixels - 2, which leaves a
        // right-hand neighbour for the second output; tilePixels is at least 2, so the modulus is
        // not zero.
        const std::int32_t line = static_cast<std::int32_t>(rng() % (column ? tilePixels - 1 : tileRows));
        // Column 0 has no left neighbour, so the second output takes the right one there.
        const std::int32_t side = column ? (line == 0 ? 1 : (rng() % 2 ? 1 : -1)) : 0;
        stitcher->setSource(stride, line);

        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 150);
        auto output = randomPixels(rng, width, size);
        auto second = randomPixels(rng, width, size);
        auto expected = output;
        auto expectedSecond = second;
        const std::int32_t start = static_cast<std::int32_t>(rng() % width);
        const std::int32_t count = static_cast<std::int32_t>(rng() % (width - start + 1));
        stitcher->setOutput(output.data(), start, count);
        const bool useSecond = columnStitcher && rng() % 2;
        if (useSecond)
            columnStitcher->setSecondOutput(second.data(), side);

        std::int32_t position = reversed ? start + count - 1 : start;
        std::int32_t left = count;
        std::vector<std::vector<unsigned char>> tiles;
        // The second condition lets the body run once when count is 0, so an empty stitch is tried
        // too.
        while (left > 0 || (left == 0 && tiles.empty())) {
            const std::int32_t limit = column ? tileRows : tilePixels;
            const std::int32_t n = std::min<std::int32_t>(left, static_cast<std::int32_t>(rng() % (limit + 1)));
            const std::int32_t x = static_cast<std::int32_t>(rng() % (limit - n + 1));
            tiles.push_back(randomPixels(rng, rowPixels * tileRows, size, rule));
            const unsigned char* tile = tiles.back().data();
            for (std::int32_t i = 0; i < n; ++i) {
                // For columns x selects the first row and line the pixel inside it; for rows line
                // selects the row and x the first pixel.
                const std::int64_t at =
                    column ? (std::int64_t{x} + i) * rowPixels + line : std::int64_t{line} * rowPixels + x + i;
                const Pixel p = get(tile, at, size);
                const std::int64_t out = reversed ? position - i : position + i;
                // A skipped pixel keeps the random value the output started with. The second
                // output has no such test, as only plain stitchers offer one.
                if (!rule.skips(p))
                    put(expected.data(), out, size, p);
                if (useSecond)
                    put(expectedSecond.data(), out, size, get(tile, at + side, size));
            }
            stitcher->stitch(tile, x, n);
            position += reversed ? -n : n;
            left -= n;
        }
        // Whole buffers are compared, so a write outside the run fails too; when no second output
        // is set, second must keep its initial pixels.
        ASSERT_EQ(output, expected) << "width " << width << " start " << start << " count " << count << " stride "
                                    << stride << " line " << line;
        ASSERT_EQ(second, expectedSecond);
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RowStitcherTest, ::testing::ValuesIn(stitcherCases()), stitcherName);

TEST(RowStitcherTest, RowOffsetIsStrideOverPixelSizeTimesLine)
{
    std::unique_ptr<RowStitcher> stitcher(createRowStitcher(3, 0, false, nullptr));
    std::vector<std::uint32_t> source(64);
    for (std::uint32_t i = 0; i < source.size(); ++i)
        source[i] = i;
    std::uint32_t out[2] = {};
    stitcher->setSource(64, 3);
    stitcher->setOutput(out, 0, 2);
    stitcher->stitch(source.data(), 5, 2);
    EXPECT_EQ(out[0], 53u);
    EXPECT_EQ(out[1], 54u);
}

TEST(RowStitcherTest, RightLeftWritesDownwardAcrossPieces)
{
    std::unique_ptr<RowStitcher> stitcher(createRowStitcher(1, 1, false, nullptr));
    const unsigned char source[3] = {10, 11, 12};
    unsigned char out[16] = {};
    stitcher->setSource(3, 0);
    stitcher->setOutput(out, 10, 5);
    stitcher->stitch(source, 0, 3);
    EXPECT_EQ(out[14], 10);
    EXPECT_EQ(out[13], 11);
    EXPECT_EQ(out[12], 12);
    // There is no new setOutput: the position left by the first piece, 11, carries on, and
    // position 9, below start, stays untouched.
    stitcher->stitch(source, 0, 2);
    EXPECT_EQ(out[11], 10);
    EXPECT_EQ(out[10], 11);
    EXPECT_EQ(out[9], 0);
}

TEST(RowStitcherTest, OneBitRightLeftReversesTheBits)
{
    std::unique_ptr<RowStitcher> stitcher(createRowStitcher(0, 1, false, nullptr));
    const unsigned char source[1] = {0xc0}; // 1 1 0
    unsigned char out[1] = {0x00};
    stitcher->setSource(1, 0);
    stitcher->setOutput(out, 0, 3);
    stitcher->stitch(source, 0, 3);
    EXPECT_EQ(out[0], 0x60); // position 2 = 1, position 1 = 1, position 0 = 0
}

struct StitcherFactoryCase {
    int dataType;
    int direction;
    bool transparent;
    std::uint32_t keyType;
    int expected; // index into the checks below, -1 for null
};

class RowStitcherFactoryTest : public ::testing::TestWithParam<StitcherFactoryCase> {};

TEST_P(RowStitcherFactoryTest, ChoosesTheClassOfTheTable)
{
    const StitcherFactoryCase c = GetParam();
    PixelValue key(c.keyType);
    std::unique_ptr<RowStitcher> s(createRowStitcher(c.dataType, c.direction, c.transparent, &key));
    const RowStitcher* p = s.get();
    // typeid compares the exact class, so a derived one would not match, and on a null p it throws
    // std::bad_typeid, which fails the case.
    switch (c.expected) {
    case -1: EXPECT_EQ(p, nullptr); break;
    case 0: EXPECT_TRUE(typeid(*p) == typeid(RgbaTransparentRowRowStitcher)); break;
    case 1: EXPECT_TRUE(typeid(*p) == typeid(ThirtyTwoBitTransparentRowRowStitcher)); break;
    case 2: EXPECT_TRUE(typeid(*p) == typeid(OneBitLeftRightRowStitcher)); break;
    case 3: EXPECT_TRUE(typeid(*p) == typeid(OneTwentyEightBitColumnRowStitcher)); break;
    case 4: EXPECT_TRUE(typeid(*p) == typeid(SixteenBitTransparentColumnRowStitcher)); break;
    case 5: EXPECT_TRUE(typeid(*p) == typeid(RgbaTransparentColumnRowStitcher)); break;
    case 6: EXPECT_TRUE(typeid(*p) == typeid(OneBitColumnRowStitcher)); break;
    case 7: EXPECT_TRUE(typeid(*p) == typeid(EightBitRightLeftRowStitcher)); break;
    }
}

// The first two entries differ in key type alone, yet expect different classes. The last three
// step outside directions 0 to 3 or types 0 to 5 and expect null.
INSTANTIATE_TEST_SUITE_P(
    Table, RowStitcherFactoryTest,
    ::testing::Values(StitcherFactoryCase{3, 0, true, 9, 0}, StitcherFactoryCase{3, 0, true, 3, 1},
                      StitcherFactoryCase{0, 0, false, 1, 2}, StitcherFactoryCase{5, 3, false, 1, 3},
                      StitcherFactoryCase{2, 2, true, 2, 4}, StitcherFactoryCase{3, 3, true, 9, 5},
                      StitcherFactoryCase{0, 2, false, 1, 6}, StitcherFactoryCase{1, 1, false, 1, 7},
                      StitcherFactoryCase{1, 4, false, 1, -1}, StitcherFactoryCase{6, 0, false, 1, -1},
                      StitcherFactoryCase{-1, 0, false, 1, -1}));

// Only creation is checked for the 24 combinations; nothing is stitched without a key.
TEST(RowStitcherTest, NullKeyStillMakesATransparentStitcher)
{
    for (int type = 0; type <= 5; ++type)
        for (int direction = 0; direction <= 3; ++direction)
            EXPECT_NE(std::unique_ptr<RowStitcher>(createRowStitcher(type, direction, true, nullptr)), nullptr);
}

} // namespace
} // namespace Ivra
