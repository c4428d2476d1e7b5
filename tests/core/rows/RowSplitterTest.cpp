/*
 * Checks the splitters, which cut one source row into pieces and write them into tiles along a row
 * or down a column, optionally mirrored, transparent or blended. The main test compares them with
 * a per-pixel loop on random data; small fixed cases, the factory's choice of class and a round
 * trip through the stitchers follow. Tests that move pixels set the source first, then the tile
 * column where one is needed, and only then split. Random seeds come from the case parameters, so
 * a failing case repeats.
 */
#include "core/rows/RowSplitter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/rows/PixelTestSupport.h"
#include "core/rows/RowStitcher.h"

namespace Ivra {
namespace {

using namespace PixelTest;

struct SplitterCase {
    int dataType;
    int direction;
    bool transparent;
    std::uint32_t keyType;
    int blendOpacity; // -1000: not a blend splitter
};

// Lies outside the tested opacities, so that 0 can be a real blend case.
constexpr int kNoBlend = -1000;

// Builds the test name, which GoogleTest requires to be unique and free of signs such as a minus,
// hence the clamp of negative opacities. Plain names leave out the key type, so two plain cases
// that differ only in it would collide.
std::string splitterName(const ::testing::TestParamInfo<SplitterCase>& info)
{
    const SplitterCase& c = info.param;
    std::string name = "Type" + std::to_string(c.dataType) + "Direction" + std::to_string(c.direction);
    if (c.blendOpacity != kNoBlend)
        name += "Blend" + std::to_string(c.blendOpacity < 0 ? 0 : c.blendOpacity);
    name += c.transparent ? "TransparentKey" + std::to_string(c.keyType) : std::string("Plain");
    return name;
}

// Yields 91 cases: 6 types by 5 directions, plain and transparent, make 60, the extra key types
// add 15, and the blends add 2 x 2 x 4 = 16. Direction 7 stands for values outside 0 to 3, which
// act as a mirrored row.
std::vector<SplitterCase> splitterCases()
{
    std::vector<SplitterCase> cases;
    for (int type = 0; type <= 5; ++type)
        for (int direction : {0, 1, 2, 3, 7}) {
            cases.push_back({type, direction, false, 1, kNoBlend});
            cases.push_back({type, direction, true, static_cast<std::uint32_t>(type), kNoBlend});
            if (type == 3) {
                // For 32-bit pixels the key's type decides the rule: anything but kRaw32 makes
                // alpha decide instead of a key comparison.
                cases.push_back({type, direction, true, PixelType::kRgba8, kNoBlend});
                cases.push_back({type, direction, true, PixelType::kRaw8, kNoBlend});
            }
            if (type == 1)
                cases.push_back({type, direction, true, PixelType::kRaw16, kNoBlend});
        }
    for (int direction : {0, 1})
        for (bool transparent : {false, true})
            for (int opacity : {0, 128, 255, 300})
                cases.push_back({3, direction, transparent, PixelType::kRgba8, opacity});
    return cases;
}

class RowSplitterTest : public ::testing::TestWithParam<SplitterCase> {};

// One input row split in walking order into pieces over several tiles, at random tile
// positions, compared with a plain per-pixel loop; column kinds also write a second source.
TEST_P(RowSplitterTest, SplittingMatchesAPlainLoopOnRandomData)
{
    const SplitterCase c = GetParam();
    const int size = pixelBytes(c.dataType);
    const bool blend = c.blendOpacity != kNoBlend;
    const bool column = !blend && (c.direction == 2 || c.direction == 3);
    // Among columns only direction 2 runs forward, among rows only 0. Every other value counts as
    // mirrored.
    const bool mirrored = column ? c.direction != 2 : c.direction != 0;
    std::mt19937 rng(2000 + c.dataType * 100 + c.direction * 10 + c.keyType + (c.transparent ? 5 : 0) +
                     (blend ? c.blendOpacity : 0));
    for (int trial = 0; trial < 150; ++trial) {
        const PixelValue key = keyValue(rng, c.keyType);
        std::unique_ptr<RowSplitter> splitter(
            blend ? createBlendRowSplitter(c.direction, c.blendOpacity, c.transparent, &key)
                  : createRowSplitter(c.dataType, c.direction, c.transparent, &key));
        ASSERT_NE(splitter, nullptr);
        Transparency rule = ruleFor(c.dataType, c.transparent, &key, true);
        // A transparent blend goes by alpha whatever key it is given.
        if (blend && c.transparent)
            rule.mode = Transparency::Alpha;
        auto* columnSplitter = dynamic_cast<ColumnSplitter*>(splitter.get());
        // Only opaque column splitters of at least 8 bits per pixel offer the second source.
        EXPECT_EQ(columnSplitter != nullptr, column && !c.transparent && c.dataType != 0);

        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 160);
        const auto source = randomPixels(rng, width, size, rule);
        const auto secondSource = randomPixels(rng, width, size, rule);
        splitter->setSource(source.data(), width);
        const std::int32_t tileWidth = 2 + static_cast<std::int32_t>(rng() % 60);
        const std::int32_t tileRows = 1 + static_cast<std::int32_t>(rng() % 60);
        // Reaches 0 to tileWidth - 1. The width is at least 2, which keeps the modulus above zero
        // and leaves a neighbouring column for the second source.
        const std::int32_t tileColumn = static_cast<std::int32_t>(rng() % (tileWidth - 1)) + (rng() % 2);
        // The neighbour has to stay inside the tile, so the first column goes right and the last
        // goes left. The -3 shows that only the sign counts: the write still lands one column
        // away.
        const std::int32_t side = tileColumn == 0 ? 1 : (tileColumn == tileWidth - 1 ? -1 : (rng() % 2 ? 1 : -3));
        splitter->setColumn(tileWidth, tileColumn);
        const bool useSecond = columnSplitter && rng() % 2;
        if (useSecond)
            columnSplitter->setSecondSource(secondSource.data(), side);
        // One-bit tile rows start on a byte boundary, so a width of 13 takes 16 pixels per row.
        const std::int64_t rowPixels = size == 0 ? ((tileWidth + 7) / 8) * 8 : tileWidth;
        const std::int64_t tilePixels = column ? rowPixels * tileRows : tileWidth;

        std::int32_t s = 0;
        while (s < width) {
            const std::int32_t limit = column ? tileRows : tileWidth;
            // May be 0, so empty pieces are tried too; s then stays put and the loop draws again.
            // The range of p below keeps p + n within the limit.
            const std::int32_t n = std::min(width - s, static_cast<std::int32_t>(rng() % (limit + 1)));
            const std::int32_t p = static_cast<std::int32_t>(rng() % (limit - n + 1));
            // The tile starts out random, so a skipped pixel must keep its old bytes to match.
            auto tile = randomPixels(rng, tilePixels, size);
            auto expected = tile;
            for (std::int32_t j = 0; j < n; ++j) {
                // s counts in walking order, so a mirrored splitter takes its pixels from the far
                // end of the row.
                const std::int64_t index = mirrored ? std::int64_t{width} - 1 - s - j : std::int64_t{s} + j;
                const std::int64_t at = column ? (std::int64_t{p} + j) * rowPixels + tileColumn : std::int64_t{p} + j;
                const Pixel px = get(source.data(), index, size);
                if (blend) {
                    if (!rule.skips(px))
                        blendReference(expected.data() + 4 * at, px.data(), c.blendOpacity);
                } else if (!rule.skips(px)) {
                    put(expected.data(), at, size, px);
                }
                if (useSecond)
                    put(expected.data(), at + (side >= 1 ? 1 : -1), size, get(secondSource.data(), index, size));
            }
            splitter->split(tile.data(), p, s, n);
            // Compares the whole buffer, spare bytes included, so a write outside the piece fails
            // as well.
            ASSERT_EQ(tile, expected) << "width " << width << " piece p " << p << " s " << s << " n " << n
                                      << " tile width " << tileWidth << " column " << tileColumn;
            s += n;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, RowSplitterTest, ::testing::ValuesIn(splitterCases()), splitterName);

TEST(RowSplitterTest, MirroredPiecesYieldTheMirroredRow)
{
    std::unique_ptr<RowSplitter> splitter(createRowSplitter(1, 1, false, nullptr));
    const unsigned char source[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    unsigned char first[8] = {};
    unsigned char second[8] = {};
    splitter->setSource(source, 10);
    splitter->split(first, 3, 0, 4);
    // Continues where the first piece stopped: s = 4 of 10 starts at source pixel 10 - 1 - 4 = 5
    // and runs down to 0.
    splitter->split(second, 0, 4, 6);
    EXPECT_EQ(std::vector<unsigned char>(first + 3, first + 7), (std::vector<unsigned char>{9, 8, 7, 6}));
    EXPECT_EQ(std::vector<unsigned char>(second, second + 6), (std::vector<unsigned char>{5, 4, 3, 2, 1, 0}));
}

TEST(RowSplitterTest, MirroredOneBitPieceTouchesOnlyItsBits)
{
    std::unique_ptr<RowSplitter> splitter(createRowSplitter(0, 1, false, nullptr));
    const unsigned char source[2] = {0xff, 0xff};
    unsigned char tile[5] = {0, 0, 0, 0, 0};
    splitter->setSource(source, 13);
    // Fills bits 16 to 28, which is all of tile[2] and the top five bits of tile[3], hence 0xf8.
    // The three unused source bits are set too and must not leak in.
    splitter->split(tile, 16, 0, 13);
    EXPECT_EQ(tile[1], 0);
    EXPECT_EQ(tile[2], 0xff);
    EXPECT_EQ(tile[3], 0xf8);
    EXPECT_EQ(tile[4], 0);
}

TEST(RowSplitterTest, BlendOfHalfOpacityOverWhiteAndBlack)
{
    std::unique_ptr<RowSplitter> splitter(createBlendRowSplitter(0, 128, false, nullptr));
    const unsigned char source[4] = {0, 0, 0, 255};
    unsigned char tile[4] = {255, 255, 255, 17};
    splitter->setSource(source, 1);
    splitter->split(tile, 0, 0, 1);
    // Black adds nothing and white keeps 255 - 128 = 127 parts of 255. The tile's alpha of 17 is
    // left alone.
    EXPECT_EQ(std::vector<unsigned char>(tile, tile + 4), (std::vector<unsigned char>{127, 127, 127, 17}));
}

TEST(RowSplitterTest, EightBitKeyIsTheFirstByteWhateverItsPixelType)
{
    PixelValue key(PixelType::kRaw16);
    key.value[0] = 0x7f;
    std::unique_ptr<RowSplitter> splitter(createRowSplitter(1, 0, true, &key));
    // The zero pixel tells the rules apart: if the key were read as 0, it would be skipped in
    // place of the first one.
    const unsigned char source[3] = {0x7f, 0x00, 0x11};
    unsigned char tile[3] = {9, 9, 9};
    splitter->setSource(source, 3);
    splitter->split(tile, 0, 0, 3);
    EXPECT_EQ(std::vector<unsigned char>(tile, tile + 3), (std::vector<unsigned char>{9, 0x00, 0x11}));
}

TEST(RowSplitterTest, TransparentRgbaPasteSkipsZeroAlphaWithTheDefaultKey)
{
    // A paste asks with a zero key that is not a raw 32-bit element: alpha decides.
    const PixelValue key;
    std::unique_ptr<RowSplitter> splitter(createRowSplitter(3, 0, true, &key));
    EXPECT_TRUE(typeid(*splitter) == typeid(RgbaTransparentRowSplitter));
    // The first pixel has colour but zero alpha and is skipped, though it differs from the zero
    // key. The second is black with alpha 9 and is written.
    const unsigned char source[8] = {1, 2, 3, 0, 0, 0, 0, 9};
    unsigned char tile[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    splitter->setSource(source, 2);
    splitter->split(tile, 0, 0, 2);
    EXPECT_EQ(std::vector<unsigned char>(tile, tile + 8), (std::vector<unsigned char>{7, 7, 7, 7, 0, 0, 0, 9}));
}

// One row of the factory table; expected is just the number of the switch branch that checks the
// class.
struct SplitterFactoryCase {
    int dataType;
    int direction;
    bool transparent;
    int expected; // -1 null
};

class RowSplitterFactoryTest : public ::testing::TestWithParam<SplitterFactoryCase> {};

TEST_P(RowSplitterFactoryTest, ChoosesTheClassOfTheTable)
{
    const SplitterFactoryCase c = GetParam();
    PixelValue key(PixelType::kRaw16);
    std::unique_ptr<RowSplitter> s(createRowSplitter(c.dataType, c.direction, c.transparent, &key));
    const RowSplitter* p = s.get();
    switch (c.expected) {
    case -1: EXPECT_EQ(p, nullptr); break;
    case 0:
        // Compares the exact type, so a derived class would fail. It must be an ASSERT, since the
        // cast below relies on it.
        ASSERT_TRUE(typeid(*p) == typeid(SixteenBitRowSplitter));
        EXPECT_EQ(static_cast<const SixteenBitRowSplitter*>(p)->direction(), 1);
        break;
    case 1:
        ASSERT_TRUE(typeid(*p) == typeid(SixteenBitTransparentColumnRowSplitter));
        EXPECT_EQ(static_cast<const SixteenBitTransparentColumnRowSplitter*>(p)->direction(), 3);
        break;
    case 2: EXPECT_TRUE(typeid(*p) == typeid(OneBitColumnRowSplitter)); break;
    case 3: EXPECT_TRUE(typeid(*p) == typeid(OneBitTransparentRowSplitter)); break;
    case 4: EXPECT_TRUE(typeid(*p) == typeid(OneTwentyEightBitColumnRowSplitter)); break;
    }
}

// Types 6 and -1 lie just outside the valid 0 to 5 and give null. Direction 5 is accepted and
// gives a row splitter.
INSTANTIATE_TEST_SUITE_P(Table, RowSplitterFactoryTest,
                         ::testing::Values(SplitterFactoryCase{2, 1, false, 0}, SplitterFactoryCase{2, 3, true, 1},
                                           SplitterFactoryCase{0, 2, false, 2}, SplitterFactoryCase{0, 5, true, 3},
                                           SplitterFactoryCase{5, 2, false, 4}, SplitterFactoryCase{6, 0, false, -1},
                                           SplitterFactoryCase{-1, 0, false, -1}));

class SplitStitchRoundTripTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

// Splitting a row into tiles and stitching it back in the same orientation gives the row.
TEST_P(SplitStitchRoundTripTest, RowComesBackFromItsTiles)
{
    const auto [dataType, direction] = GetParam();
    const int size = pixelBytes(dataType);
    std::mt19937 rng(3000 + dataType * 10 + direction);
    const bool column = direction >= 2;
    for (int trial = 0; trial < 40; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 200);
        const std::int32_t tileEdge = 1 + static_cast<std::int32_t>(rng() % 40);
        // Rounds up, so width 100 with edge 40 gives 3 tiles, the last one holding 20 pixels.
        const std::int32_t tileCount = (width + tileEdge - 1) / tileEdge;
        const std::int32_t stride = size == 0 ? (tileEdge + 7) / 8 : tileEdge * size;
        const std::int64_t rowPixels = size == 0 ? std::int64_t{stride} * 8 : tileEdge;
        const std::int32_t line = static_cast<std::int32_t>(rng() % tileEdge);
        const auto row = randomPixels(rng, width, size);
        std::vector<std::vector<unsigned char>> tiles(
            static_cast<std::size_t>(tileCount),
            std::vector<unsigned char>(static_cast<std::size_t>(stride) * tileEdge + 16));
        std::unique_ptr<RowSplitter> splitter(createRowSplitter(dataType, direction, false, nullptr));
        splitter->setSource(row.data(), width);
        // Takes the width in pixels with the padding of 1-bit rows included: an edge of 13 has a
        // stride of 2 bytes and passes 16.
        splitter->setColumn(static_cast<std::int32_t>(rowPixels), line);
        for (std::int32_t t = 0; t < tileCount; ++t) {
            const std::int32_t n = std::min(tileEdge, width - t * tileEdge);
            // Row kinds write tile row `line`; column kinds write column `line`.
            void* target = column ? static_cast<void*>(tiles[t].data())
                                  : static_cast<void*>(tiles[t].data() + static_cast<std::size_t>(stride) * line);
            splitter->split(target, 0, t * tileEdge, n);
        }
        std::unique_ptr<RowStitcher> stitcher(createRowStitcher(dataType, direction, false, nullptr));
        // The stitcher finds the line itself from the byte stride, so it gets the start of each
        // tile below, while a row splitter had to be handed the address of the line.
        stitcher->setSource(stride, line);
        // Random content makes a pixel that the stitcher misses likely to show up as a difference.
        auto back = randomPixels(rng, width, size);
        stitcher->setOutput(back.data(), 0, width);
        // stitch() is not told where in the output a tile goes, so the tiles must come in the
        // order they were split.
        for (std::int32_t t = 0; t < tileCount; ++t)
            stitcher->stitch(tiles[t].data(), 0, std::min(tileEdge, width - t * tileEdge));
        // Only the row's own pixels count; the spare bytes and unused bits behind them are random
        // in both buffers.
        for (std::int32_t i = 0; i < width; ++i)
            ASSERT_TRUE(samePixel(get(back.data(), i, size), get(row.data(), i, size), size))
                << "pixel " << i << " of " << width;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, SplitStitchRoundTripTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Values(0, 1, 2, 3)));

} // namespace
} // namespace Ivra
