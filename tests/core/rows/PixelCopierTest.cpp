/*
 * Tests the pixel row routines by comparing them with simple reference loops on pseudo-random
 * data. It starts with bit runs and raw fills and copies, then moves on to the copier, blender and
 * column copier objects made by the factories, and ends with the bitonal run scanner. In the
 * random copy and fill tests, a second buffer receives the expected result pixel by pixel, and the
 * whole buffers are compared, so a write outside the requested range fails too. Fixed seeds make
 * failures repeatable. A pixel size of 0 stands for one-bit pixels throughout.
 */
#include "core/rows/PixelCopier.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/rows/PixelTestSupport.h"

namespace Ivra {
namespace {

using namespace PixelTest;

// Unpacks bits into one byte each, so that ranges starting at different bit offsets can be
// compared as vectors.
std::vector<unsigned char> bitsOf(const std::vector<unsigned char>& bytes, std::int64_t from, std::int64_t count)
{
    std::vector<unsigned char> bits;
    for (std::int64_t i = 0; i < count; ++i)
        bits.push_back(get(bytes.data(), from + i, 0)[0]);
    return bits;
}

TEST(BitRunTest, ScanBitRunMatchesANaiveWalk)
{
    std::mt19937 rng(11);
    for (int trial = 0; trial < 3000; ++trial) {
        const auto buffer = randomPixels(rng, 400, 0);
        const std::int64_t start = rng() % 200;
        // The scan stays inside the 400 pixels: start is at most 199 and limit at most 150, so the
        // last pixel touched is 348.
        const std::int32_t limit = 1 + static_cast<std::int32_t>(rng() % 150);
        const unsigned char first = get(buffer.data(), start, 0)[0];
        std::int32_t expected = 0;
        while (expected < limit && get(buffer.data(), start + expected, 0)[0] == first)
            ++expected;

        // The scanner takes a byte pointer plus a bit index and advances both. Start 13, for
        // example, becomes byte 1, bit 5.
        const unsigned char* p = buffer.data() + start / 8;
        std::int32_t bit = static_cast<std::int32_t>(start % 8);
        std::int32_t value = -1;
        ASSERT_EQ(scanBitRun(p, bit, value, limit), expected) << "start " << start << " limit " << limit;
        EXPECT_EQ(value, first);
        // The end position is checked only when a change of colour stopped the run, not when the
        // limit did.
        if (expected < limit) {
            const std::int64_t next = start + expected;
            EXPECT_EQ(p, buffer.data() + next / 8);
            EXPECT_EQ(bit, next % 8);
        }
    }
}

TEST(BitRunTest, ScanBitRunReadsNoByteBeyondItsLimit)
{
    // A run of ones up to the limit at the very end of an exactly sized buffer.
    for (int bits = 1; bits <= 80; ++bits) {
        // The size is rounded up to whole bytes, so 9 bits take 2. Bits after the limit in the
        // last byte are ones too, so only the limit can end the run, and a further read would
        // leave the allocation, where a memory checker can notice it.
        std::vector<unsigned char> exact(static_cast<std::size_t>((bits + 7) / 8), 0xff);
        const unsigned char* p = exact.data();
        std::int32_t bit = 0;
        std::int32_t value = 0;
        EXPECT_EQ(scanBitRun(p, bit, value, bits), bits);
    }
}

TEST(BitRunTest, SetBitRunMatchesANaiveLoop)
{
    std::mt19937 rng(12);
    for (int trial = 0; trial < 3000; ++trial) {
        auto buffer = randomPixels(rng, 160, 0);
        auto expected = buffer;
        const std::int64_t position = rng() % 60;
        // Counts run from -2 to 77; zero and negative ones must leave the buffer alone, just as
        // the reference loop does.
        const std::int32_t count = static_cast<std::int32_t>(rng() % 80) - 2;
        const int value = rng() & 1;
        for (std::int32_t i = 0; i < count; ++i)
            put(expected.data(), position + i, 0, Pixel{static_cast<unsigned char>(value)});
        // Any nonzero value has to set bits, not just 1, so a value from 1 to 200 is passed.
        setBitRun(buffer.data(), value ? (1 + static_cast<int>(rng() % 200)) : 0, position, count);
        ASSERT_EQ(buffer, expected) << "position " << position << " count " << count;
    }
}

TEST(BitRunTest, SetBitRunSpansTwoBytes)
{
    unsigned char buffer[2] = {0, 0};
    // Bit 0 is the most significant bit of a byte. Positions 6 and 7 are therefore the low two
    // bits of the first byte, 0x03, and positions 8 and 9 the top two of the second, 0xc0.
    setBitRun(buffer, 1, 6, 4);
    EXPECT_EQ(buffer[0], 0x03);
    EXPECT_EQ(buffer[1], 0xc0);
}

// The order matters, because bitCopyName uses the numeric value as an index into its names.
enum class BitCopy { CopyBits, CopyBitRuns, OrBitRuns };

class BitCopyTest : public ::testing::TestWithParam<BitCopy> {};

TEST_P(BitCopyTest, MatchesANaiveBitLoopAtEveryOffset)
{
    std::mt19937 rng(13);
    for (int trial = 0; trial < 4000; ++trial) {
        const auto source = randomPixels(rng, 300, 0);
        auto destination = randomPixels(rng, 300, 0);
        auto expected = destination;
        // Byte-aligned pairs are frequent so that the whole-byte path runs.
        const bool aligned = rng() % 3 == 0;
        const std::int64_t from = aligned ? 8 * (rng() % 10) : rng() % 80;
        const std::int64_t to = aligned ? 8 * (rng() % 10) : rng() % 80;
        const std::int32_t count = static_cast<std::int32_t>(rng() % 150);
        for (std::int32_t i = 0; i < count; ++i) {
            const Pixel bit = get(source.data(), from + i, 0);
            // The OR variant never clears a destination bit, so the reference loop writes only
            // where the source bit is 1.
            if (GetParam() != BitCopy::OrBitRuns || bit[0])
                put(expected.data(), to + i, 0, bit);
        }
        switch (GetParam()) {
        // Mind the argument order: copyBits takes the destination first, the other two take the
        // source first.
        case BitCopy::CopyBits: copyBits(destination.data(), to, source.data(), from, count); break;
        case BitCopy::CopyBitRuns: copyBitRuns(source.data(), from, destination.data(), to, count); break;
        case BitCopy::OrBitRuns: orBitRuns(source.data(), from, destination.data(), to, count); break;
        }
        ASSERT_EQ(destination, expected) << "from " << from << " to " << to << " count " << count;
    }
}

std::string bitCopyName(const ::testing::TestParamInfo<BitCopy>& info)
{
    static const char* const names[] = {"CopyBits", "CopyBitRuns", "OrBitRuns"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Routines, BitCopyTest,
                         ::testing::Values(BitCopy::CopyBits, BitCopy::CopyBitRuns, BitCopy::OrBitRuns), bitCopyName);

TEST(BitRunTest, CopyBitsOfTheDocumentedCases)
{
    std::mt19937 rng(14);
    const auto source = randomPixels(rng, 64, 0);
    // In both pairs source and destination share the same offset within a byte: 3 and 11 are both
    // bit 3, and 8 and 16 are both bit 0.
    for (auto [from, to] : {std::pair{3, 11}, std::pair{8, 16}}) {
        // The pattern mixes ones and zeros, so stray writes of either value can show up outside
        // the copied 20 bits.
        std::vector<unsigned char> destination(8, 0x5a);
        copyBits(destination.data(), to, source.data(), from, 20);
        EXPECT_EQ(bitsOf(destination, to, 20), bitsOf(source, from, 20));
        std::vector<unsigned char> untouched(8, 0x5a);
        EXPECT_EQ(bitsOf(destination, 0, to), bitsOf(untouched, 0, to));
        EXPECT_EQ(bitsOf(destination, to + 20, 64 - to - 20), bitsOf(untouched, to + 20, 64 - to - 20));
    }
}

TEST(CopyRoutineTest, FillsWriteExactlyCountPixelsAtAnyAlignment)
{
    std::mt19937 rng(15);
    for (int size : {1, 2, 4, 8, 16}) {
        for (int offset = 0; offset < 16; ++offset) {
            for (int count = 0; count <= 40; ++count) {
                // The furthest write ends at byte 15 + 40 * 16 = 655 of 688, which leaves a margin
                // behind it to reveal overruns.
                std::vector<unsigned char> buffer(16 + 40 * 16 + 32, 0xcc);
                unsigned char value[16];
                for (unsigned char& b : value)
                    b = static_cast<unsigned char>(rng());
                auto expected = buffer;
                for (int i = 0; i < count; ++i)
                    std::memcpy(expected.data() + offset + i * size, value, size);
                unsigned char* d = buffer.data() + offset;
                std::uint16_t v16;
                std::uint32_t v32;
                std::uint64_t v64;
                std::uint32_t words[4];
                // Each width takes its value from the same leading bytes through memcpy. The bytes
                // in memory then match the reference on any byte order, with no misaligned access.
                std::memcpy(&v16, value, 2);
                std::memcpy(&v32, value, 4);
                std::memcpy(&v64, value, 8);
                std::memcpy(words, value, 16);
                switch (size) {
                case 1: fillPixels8(d, value[0], count); break;
                case 2: fillPixels16(d, v16, count); break;
                case 4: fillPixels32(d, v32, count); break;
                case 8: fillPixels64(d, v64, count); break;
                default: fillPixels128(d, words, count); break;
                }
                ASSERT_EQ(buffer, expected) << "size " << size << " offset " << offset << " count " << count;
            }
        }
    }
}

TEST(CopyRoutineTest, CopiesMoveExactlyTheirBytesAtAnyAlignment)
{
    std::mt19937 rng(16);
    for (int from = 0; from < 9; ++from)
        for (int to = 0; to < 9; ++to)
            for (std::size_t count : {0u, 1u, 7u, 22u, 23u, 24u, 40u, 77u}) {
                const auto source = randomPixels(rng, 120, 1);
                std::vector<unsigned char> destination(120, 0xcc);
                auto expected = destination;
                std::memcpy(expected.data() + to, source.data() + from, count);
                fastCopyBytes(destination.data() + to, source.data() + from, count);
                ASSERT_EQ(destination, expected);
            }
    std::vector<unsigned char> source(16 * 9), out(16 * 9, 0);
    for (std::size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i);
    // Each source byte holds its own index. The calls should fill bytes 0 to 5, 8 to 23 and 32 to
    // 47; those with a count of 0 or -1 must write nothing, and the gaps stay 0.
    copyPixels16(out.data(), source.data(), 3);
    copyPixels16(out.data() + 6, source.data(), 0);
    copyPixels64(out.data() + 8, source.data() + 8, 2);
    copyPixels128(out.data() + 32, source.data() + 32, 1);
    copyPixels32(out.data() + 48, source.data() + 48, -1);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i], (i < 6 || (i >= 8 && i < 24) || (i >= 32 && i < 48)) ? source[i] : 0) << i;
}

// A key for each case: pixel type and whether copies are transparent.
struct CopierCase {
    int dataType;
    bool transparent;
    std::uint32_t keyType;
};

// GoogleTest needs unique names made of letters, digits and underscores, so all three fields go
// in, as in "Type1TransparentKey7". Two equal cases would collide.
std::string copierName(const ::testing::TestParamInfo<CopierCase>& info)
{
    return "Type" + std::to_string(info.param.dataType) + (info.param.transparent ? "Transparent" : "Plain") + "Key" +
           std::to_string(info.param.keyType);
}

std::vector<CopierCase> copierCases()
{
    std::vector<CopierCase> cases;
    // Each pixel type gets a plain case and a transparent one whose key has the same type number.
    // The cases after the loop pair types 1 and 3 with other key types.
    for (int type = 0; type <= 5; ++type) {
        cases.push_back({type, false, 1});
        cases.push_back({type, true, static_cast<std::uint32_t>(type == 0 ? 0 : type)});
    }
    cases.push_back({1, true, 7});
    cases.push_back({1, true, 8});
    cases.push_back({1, true, 2}); // an 8-bit copier ignores a key of another pixel type
    cases.push_back({3, true, 9});
    cases.push_back({3, true, 1}); // 32-bit with a key that is not a raw 32-bit element: alpha
    return cases;
}

class PixelCopierTest : public ::testing::TestWithParam<CopierCase> {};

TEST_P(PixelCopierTest, CopyAndFillMatchAPlainLoopOnRandomData)
{
    const CopierCase c = GetParam();
    std::mt19937 rng(100 + c.dataType * 10 + c.keyType);
    const int size = pixelBytes(c.dataType);
    for (int trial = 0; trial < 300; ++trial) {
        const PixelValue key = keyValue(rng, c.keyType);
        std::unique_ptr<PixelCopier> copier(createPixelCopier(c.dataType, c.transparent, &key));
        ASSERT_NE(copier, nullptr);
        // The reference rule is derived from the same type, transparency flag and key as the
        // copier, and decides below which source pixels leave the destination as it was.
        const Transparency rule = ruleFor(c.dataType, c.transparent, &key, false);
        const auto source = randomPixels(rng, 200, size, rule);
        auto destination = randomPixels(rng, 200, size);
        auto expected = destination;
        const std::int32_t from = static_cast<std::int32_t>(rng() % 60);
        const std::int32_t to = static_cast<std::int32_t>(rng() % 60);
        // Counts from -3 to 126 cover empty and negative runs. With offsets of at most 59, the
        // last pixel is 184 of 200.
        const std::int32_t count = static_cast<std::int32_t>(rng() % 130) - 3;
        for (std::int32_t i = 0; i < count; ++i) {
            const Pixel p = get(source.data(), from + i, size);
            if (!rule.skips(p))
                put(expected.data(), to + i, size, p);
        }
        copier->copy(destination.data(), to, source.data(), from, count);
        ASSERT_EQ(destination, expected) << "copy from " << from << " to " << to << " count " << count;

        const PixelValue value = keyValue(rng, c.keyType);
        Pixel fillPixel{};
        std::memcpy(fillPixel.data(), value.value, 16);
        // For one-bit pixels any nonzero first byte means 1, so it is reduced to a single bit
        // before the reference loop stores it.
        if (size == 0)
            fillPixel[0] = value.value[0] != 0;
        // Fill ignores transparency: every pixel is written without asking the rule. Both buffers
        // still carry the result of the copy, so this check builds on the previous one.
        for (std::int32_t i = 0; i < count; ++i)
            put(expected.data(), to + i, size, fillPixel);
        copier->fill(destination.data(), to, value, count);
        ASSERT_EQ(destination, expected) << "fill at " << to << " count " << count;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PixelCopierTest, ::testing::ValuesIn(copierCases()), copierName);

struct FactoryCase {
    int dataType;
    bool transparent;
    std::uint32_t keyType;
    // The exact class name as text, or "null" when the factory must refuse the type.
    const char* expected;
};

class PixelCopierFactoryTest : public ::testing::TestWithParam<FactoryCase> {};

// Demands the exact class: an object of a class derived from T passes the dynamic_cast but fails
// the typeid comparison. The cast comes first, so a null pointer never reaches typeid.
template <typename T> bool is(const PixelCopier* p)
{
    return dynamic_cast<const T*>(p) != nullptr && typeid(*p) == typeid(T);
}

TEST_P(PixelCopierFactoryTest, ChoosesTheClassOfTheTable)
{
    const FactoryCase c = GetParam();
    PixelValue key(c.keyType);
    std::unique_ptr<PixelCopier> copier(createPixelCopier(c.dataType, c.transparent, &key));
    const std::string expected = c.expected;
    if (expected == "null") {
        EXPECT_EQ(copier, nullptr);
        return;
    }
    ASSERT_NE(copier, nullptr);
    const PixelCopier* p = copier.get();
    // A name missing from this list never matches, so a table row with a new class needs a line
    // here as well.
    const bool matches =
        (expected == "OneBitPixelCopier" && is<OneBitPixelCopier>(p)) ||
        (expected == "OneBitTransparentPixelCopier" && is<OneBitTransparentPixelCopier>(p)) ||
        (expected == "EightBitPixelCopier" && is<EightBitPixelCopier>(p)) ||
        (expected == "EightBitTransparentPixelCopier" && is<EightBitTransparentPixelCopier>(p)) ||
        (expected == "SixteenBitTransparentPixelCopier" && is<SixteenBitTransparentPixelCopier>(p)) ||
        (expected == "ThirtyTwoBitPixelCopier" && is<ThirtyTwoBitPixelCopier>(p)) ||
        (expected == "ThirtyTwoBitTransparentPixelCopier" && is<ThirtyTwoBitTransparentPixelCopier>(p)) ||
        (expected == "RgbaTransparentPixelCopier" && is<RgbaTransparentPixelCopier>(p)) ||
        (expected == "SixtyFourBitTransparentPixelCopier" && is<SixtyFourBitTransparentPixelCopier>(p)) ||
        (expected == "OneTwentyEightBitPixelCopier" && is<OneTwentyEightBitPixelCopier>(p));
    EXPECT_TRUE(matches) << expected;
}

INSTANTIATE_TEST_SUITE_P(Table, PixelCopierFactoryTest,
                         ::testing::Values(FactoryCase{0, false, 1, "OneBitPixelCopier"},
                                           FactoryCase{0, true, 1, "OneBitTransparentPixelCopier"},
                                           FactoryCase{1, false, 1, "EightBitPixelCopier"},
                                           FactoryCase{1, true, 2, "EightBitTransparentPixelCopier"},
                                           FactoryCase{2, true, 2, "SixteenBitTransparentPixelCopier"},
                                           FactoryCase{3, false, 9, "ThirtyTwoBitPixelCopier"},
                                           FactoryCase{3, true, 3, "ThirtyTwoBitTransparentPixelCopier"},
                                           FactoryCase{3, true, 9, "RgbaTransparentPixelCopier"},
                                           FactoryCase{4, true, 4, "SixtyFourBitTransparentPixelCopier"},
                                           FactoryCase{5, false, 5, "OneTwentyEightBitPixelCopier"},
                                           FactoryCase{6, false, 1, "null"}, FactoryCase{-1, true, 1, "null"}));

TEST(PixelCopierTest, EightBitKeyOfAnotherPixelTypeIsZero)
{
    PixelValue key(PixelType::kRaw16);
    // The 16-bit key holds 0x7f, but the 8-bit copier must take its key as 0. So 0x7f is copied,
    // 0x00 is skipped and leaves the 9, and 0x11 is copied.
    key.value[0] = 0x7f;
    std::unique_ptr<PixelCopier> copier(createPixelCopier(1, true, &key));
    const unsigned char source[3] = {0x7f, 0x00, 0x11};
    unsigned char destination[3] = {9, 9, 9};
    copier->copy(destination, 0, source, 0, 3);
    EXPECT_EQ(destination[0], 0x7f);
    EXPECT_EQ(destination[1], 9);
    EXPECT_EQ(destination[2], 0x11);
}

struct TableCheck {
    // May lie outside 0 to 255; the expected sums for -5 equal those for 0, and those for 300
    // equal those for 255.
    int opacity;
    int sumA, sumB, weightedA, weightedB; // from a Python script of the same formula
};

class BlendTablesTest : public ::testing::TestWithParam<TableCheck> {};

TEST_P(BlendTablesTest, TablesMatchTheScriptedFormula)
{
    const TableCheck c = GetParam();
    const BlendTables tables(c.opacity);
    int sumA = 0, sumB = 0, weightedA = 0, weightedB = 0;
    for (int i = 0; i < 256; ++i) {
        sumA += tables.tableA[i];
        sumB += tables.tableB[i];
        // The plain sum cannot notice entries in the wrong place; weighting each by its index can.
        // At opacity 255 table A maps i to i, so the sum is 32640 and the weighted sum 5559680,
        // which is 59515 modulo 100003. The modulus keeps the running value well within an int.
        weightedA = (weightedA + i * tables.tableA[i]) % 100003;
        weightedB = (weightedB + i * tables.tableB[i]) % 100003;
    }
    EXPECT_EQ(sumA, c.sumA);
    EXPECT_EQ(sumB, c.sumB);
    EXPECT_EQ(weightedA, c.weightedA);
    EXPECT_EQ(weightedB, c.weightedB);
}

// python3: a=clamp(op); b=clamp(255-op); A=[int((i/255)*(a/255)*255) for i in range(256)] ...
INSTANTIATE_TEST_SUITE_P(Opacities, BlendTablesTest,
                         ::testing::Values(TableCheck{0, 0, 32640, 0, 59515}, TableCheck{1, 1, 32385, 255, 26875},
                                           TableCheck{100, 12675, 19715, 64312, 63331},
                                           TableCheck{128, 16257, 16129, 71822, 55311},
                                           TableCheck{200, 25475, 6915, 44541, 83102},
                                           TableCheck{254, 32385, 1, 26875, 255}, TableCheck{255, 32640, 0, 59515, 0},
                                           TableCheck{300, 32640, 0, 59515, 0}, TableCheck{-5, 0, 32640, 0, 59515}));

class RgbaBlenderTest : public ::testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(RgbaBlenderTest, CopyAndFillMatchTheBlendFormula)
{
    const auto [opacity, transparent] = GetParam();
    std::mt19937 rng(200 + opacity);
    std::unique_ptr<PixelCopier> blender(createBlender(opacity, transparent, nullptr));
    ASSERT_NE(blender, nullptr);
    // The transparent class must appear exactly when it was asked for.
    EXPECT_EQ(dynamic_cast<RgbaTransparentBlender*>(blender.get()) != nullptr, transparent);
    Transparency alpha;
    alpha.mode = Transparency::Alpha;
    for (int trial = 0; trial < 100; ++trial) {
        const auto source = randomPixels(rng, 100, 4, alpha);
        auto destination = randomPixels(rng, 100, 4);
        auto expected = destination;
        const std::int32_t from = rng() % 30, to = rng() % 30, count = rng() % 70;
        for (std::int32_t i = 0; i < count; ++i) {
            const unsigned char* s = source.data() + 4 * (from + i);
            // Only a source alpha of 0 is skipped, and only by the transparent blender. Other
            // alpha values do not affect this decision, and the strength of the blend is given by
            // opacity.
            if (!transparent || s[3] != 0)
                blendReference(expected.data() + 4 * (to + i), s, opacity);
        }
        blender->copy(destination.data(), to, source.data(), from, count);
        ASSERT_EQ(destination, expected);
        PixelValue value(PixelType::kRgba8);
        for (int k = 0; k < 4; ++k)
            value.value[k] = static_cast<unsigned char>(rng());
        // Fill blends every pixel in both variants, with no test for an alpha of 0, on top of what
        // the copy left.
        for (std::int32_t i = 0; i < count; ++i)
            blendReference(expected.data() + 4 * (to + i), value.value, opacity);
        blender->fill(destination.data(), to, value, count);
        ASSERT_EQ(destination, expected);
    }
}

// Six opacities with both transparency settings give 12 cases; -5 and 300 lie outside the range of
// a byte.
INSTANTIATE_TEST_SUITE_P(Opacities, RgbaBlenderTest,
                         ::testing::Combine(::testing::Values(-5, 0, 77, 128, 255, 300), ::testing::Bool()));

TEST(RgbaBlenderTest, FullOpacityCopiesColourAndKeepsAlphaZeroOpacityChangesNothing)
{
    const unsigned char source[4] = {10, 200, 33, 44};
    unsigned char destination[4] = {90, 91, 92, 93};
    RgbaBlender(255).copy(destination, 0, source, 0, 1);
    // At full opacity the three colour bytes are replaced, while the destination keeps its own
    // alpha of 93 rather than taking 44.
    EXPECT_EQ(std::vector<unsigned char>(destination, destination + 4), (std::vector<unsigned char>{10, 200, 33, 93}));
    RgbaBlender(0).copy(destination, 0, source, 0, 1);
    EXPECT_EQ(std::vector<unsigned char>(destination, destination + 4), (std::vector<unsigned char>{10, 200, 33, 93}));
}

class PixelColumnCopierTest : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(PixelColumnCopierTest, CopyMatchesAPlainLoopOnRandomData)
{
    const auto [dataType, direction] = GetParam();
    const int size = pixelBytes(dataType);
    std::mt19937 rng(300 + dataType * 4 + direction);
    std::unique_ptr<PixelColumnCopier> copier(createPixelColumnCopier(dataType, direction));
    ASSERT_NE(copier, nullptr);
    for (int trial = 0; trial < 200; ++trial) {
        const std::int32_t pixelsPerRow = 1 + static_cast<std::int32_t>(rng() % 37);
        const std::int32_t column = static_cast<std::int32_t>(rng() % pixelsPerRow);
        const std::int32_t rows = 40;
        // One-bit rows start on a byte boundary, so 13 pixels occupy 16. Other types have no
        // padding.
        const std::int64_t rowPixels = size == 0 ? ((pixelsPerRow + 7) / 8) * 8 : pixelsPerRow;
        auto destination = randomPixels(rng, rowPixels * rows, size);
        auto expected = destination;
        const auto source = randomPixels(rng, 120, size);
        const std::int32_t startRow = rng() % 10, from = rng() % 40, count = rng() % 30;
        for (std::int32_t i = 0; i < count; ++i) {
            // Direction 3 reads the run backwards, from its last pixel to its first, while the
            // destination rows still go up by one.
            const std::int32_t s = direction == 3 ? from + count - 1 - i : from + i;
            put(expected.data(), (startRow + i) * rowPixels + column, size, get(source.data(), s, size));
        }
        // The column must be set before copying. The copier gets the unpadded width, so for
        // one-bit pixels it has to work out the byte-aligned row length itself.
        copier->setColumn(pixelsPerRow, column);
        copier->copy(destination.data(), startRow, source.data(), from, count);
        ASSERT_EQ(destination, expected) << "pitch " << pixelsPerRow << " column " << column;
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PixelColumnCopierTest,
                         ::testing::Combine(::testing::Range(0, 6), ::testing::Values(2, 3)));

TEST(PixelColumnCopierTest, UnknownDirectionOrTypeGivesNull)
{
    // Direction 0 is refused for a valid type, and type 6 for a valid direction.
    EXPECT_EQ(std::unique_ptr<PixelColumnCopier>(createPixelColumnCopier(1, 0)), nullptr);
    EXPECT_EQ(std::unique_ptr<PixelColumnCopier>(createPixelColumnCopier(6, 2)), nullptr);
}

TEST(PixelColumnCopierTest, UpwardCopyReversesTheRun)
{
    std::unique_ptr<PixelColumnCopier> copier(createPixelColumnCopier(1, 3));
    const unsigned char source[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    unsigned char destination[3 * 4] = {};
    copier->setColumn(3, 1);
    // Source elements 4 to 6 go to rows 1 to 3 of column 1 in reverse, so 6 lands at index 4, 5 at
    // index 7 and 4 at index 10.
    copier->copy(destination, 1, source, 4, 3);
    EXPECT_EQ(destination[1 * 3 + 1], 6);
    EXPECT_EQ(destination[2 * 3 + 1], 5);
    EXPECT_EQ(destination[3 * 3 + 1], 4);
}

TEST(BitonalScannerTest, RunsOfTheDocumentedRow)
{
    std::unique_ptr<BitonalScanner> scanner(createBitonalScanner(16));
    const unsigned char row[2] = {0xf0, 0x0f};
    EXPECT_EQ(scanner->setRow(row), 0);
    std::int32_t value = -1;
    EXPECT_EQ(scanner->runAt(0, value), 4);
    EXPECT_EQ(value, 1);
    // The row reads 11110000 00001111. From position 5 the zeros last up to position 11, which
    // makes 7.
    EXPECT_EQ(scanner->runAt(5, value), 7);
    EXPECT_EQ(value, 0);
    // Position 3 lies before the 5 already asked for, so the answer is 0 although one pixel of the
    // first run remains there. Positions must not go back within a row.
    EXPECT_EQ(scanner->runAt(3, value), 0);
}

TEST(BitonalScannerTest, RunAtMatchesANaiveWalkAtOddWidths)
{
    std::mt19937 rng(17);
    for (int trial = 0; trial < 500; ++trial) {
        const std::int32_t width = 1 + static_cast<std::int32_t>(rng() % 200);
        const auto row = randomPixels(rng, width, 0);
        OneBitScanner scanner(width);
        scanner.setRow(row.data());
        // Positions only move forward, by 1 to 9, so queries begin inside runs as well as at their
        // starts, and some runs are passed over entirely.
        for (std::int32_t position = static_cast<std::int32_t>(rng() % 5); position < width;
             position += 1 + static_cast<std::int32_t>(rng() % 9)) {
            const unsigned char bit = get(row.data(), position, 0)[0];
            std::int32_t end = position;
            // The run is cut off at the row width, even if the padding bits of the last byte would
            // continue it.
            while (end < width && get(row.data(), end, 0)[0] == bit)
                ++end;
            std::int32_t value = -1;
            ASSERT_EQ(scanner.runAt(position, value), end - position) << "width " << width << " at " << position;
            EXPECT_EQ(value, bit);
        }
    }
}

} // namespace
} // namespace Ivra
