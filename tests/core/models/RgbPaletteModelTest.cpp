/*
 * Checks the palette model and the filters that turn palette indices into RGB or gray and gray or
 * bitonal pixels into indices. The model tests push extreme counts, depths and index ranges
 * through the constructors and the entry accessors, since the stored count has to stay between 2
 * and 256. Two limits recur: writing entries is bounded by what the bit depth can index, reading
 * them back by the entry count. Entries are packed words with red in the low byte and alpha in the
 * top byte. The filter tests use the same in-memory source for whole rows and for single pixel
 * values.
 */
#include "core/models/RgbPaletteModel.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModelRows.h"

#include "core/models/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ivra;
using ModelTest::MemorySource;
using ModelTest::pixelValue;
using ModelTest::pullAll;

// Builds n opaque grays where entry i has level i in all three channels, for example 0xFF050505
// for i = 5. With n up to 256 the product stays within the three colour bytes.
std::vector<std::uint32_t> ramp(int n)
{
    std::vector<std::uint32_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 0x010101);
    return v;
}

// Every used entry is what was given, every other index reads opaque black.
void expectPadded(const RgbPaletteModel& p, const std::uint32_t* given)
{
    for (int i = 0; i < 256; ++i) {
        const auto index = static_cast<std::uint8_t>(i);
        // The ASSERTs below end only this helper, not the calling test. With a null given, just
        // the padding is checked.
        if (i >= p.entryCount()) {
            ASSERT_EQ(p.entry(index), kOpaqueBlack) << i;
        } else if (given) {
            ASSERT_EQ(p.entry(index), given[i]) << i;
        }
    }
}

TEST(RgbPaletteModelTest, CountConstructor)
{
    RgbPaletteModel one(1);
    EXPECT_EQ(one.entryCount(), 2);
    // The count constructor reports 2 bits for two entries, whereas the constructor that takes a
    // depth can report 1 for the same count.
    EXPECT_EQ(one.bitsPerPixel(), 2u);
    EXPECT_EQ(one.entry(0), kOpaqueBlack);
    EXPECT_EQ(one.entry(1), kOpaqueBlack);
    RgbPaletteModel big(300);
    EXPECT_EQ(big.entryCount(), 256);
    EXPECT_EQ(big.bitsPerPixel(), 8u);
    EXPECT_EQ(big.modelKind(), 2u);
    EXPECT_EQ(big.pixelType(), 8u);
    EXPECT_EQ(big.channelOrder(), 1u);
}

TEST(RgbPaletteModelTest, OneEntryGainsMidGray)
{
    const std::uint32_t red = 0xFF0000FFu;
    // A lone entry is brought up to the minimum of two by adding opaque mid gray, not the black
    // that a palette built without entries gets.
    RgbPaletteModel p(1, &red);
    EXPECT_EQ(p.entryCount(), 2);
    EXPECT_EQ(p.entry(0), red);
    EXPECT_EQ(p.entry(1), 0xFF808080u);
    EXPECT_EQ(p.bitsPerPixel(), 2u);
}

TEST(RgbPaletteModelTest, BitsLimitTheCount)
{
    const auto e = ramp(20);
    // Four bits can index 2^4 = 16 entries, so the last four of the 20 given are dropped and
    // indices 16 to 19 read as padding.
    RgbPaletteModel p(4, 20, e.data());
    EXPECT_EQ(p.entryCount(), 16);
    EXPECT_EQ(p.bitsPerPixel(), 4u);
    expectPadded(p, e.data());
}

struct HostileCase {
    std::int32_t bits; // 0: the (count, entries) constructor
    std::int32_t count;
    std::int32_t expectCount;
    std::uint32_t expectBits;
};

class RgbPaletteHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(RgbPaletteHostileTest, CountsAndBitsFromFilesStayInRange)
{
    // Only as many entries as the expected count exist behind the pointer: a read past them is
    // caught by the sanitizer build.
    const auto c = GetParam();
    const auto given = ramp(c.expectCount);
    // With a count below 1 the pointer is null, so the constructor has to settle the count before
    // it reads an entry.
    const std::uint32_t* entries = c.count >= 1 ? given.data() : nullptr;
    std::unique_ptr<RgbPaletteModel> p(c.bits == 0 ? new RgbPaletteModel(c.count, entries)
                                                   : new RgbPaletteModel(c.bits, c.count, entries));
    EXPECT_EQ(p->entryCount(), c.expectCount);
    EXPECT_EQ(p->bitsPerPixel(), c.expectBits);
    // Below two, the contents don't come from the ramp: ramp(2) holds 0xFF010101 at index 1, which
    // a palette built from a null pointer can't know.
    if (c.count >= 2)
        expectPadded(*p, given.data());
    std::unique_ptr<DataModel> clone(p->clone());
    EXPECT_TRUE(clone->equals(*p));
}

// The first six rows use the count constructor, the others the one with a depth. Depths are
// brought into 1 to 8: -1 and INT_MIN act as 1, and 9 and above as 8. Depths of 31, 32 and 64
// matter because shifting a 32-bit 1 that far overflows or is undefined, so the depth has to be
// limited before a count is derived from it.
INSTANTIATE_TEST_SUITE_P(
    Table, RgbPaletteHostileTest,
    ::testing::Values(HostileCase{0, 0, 2, 2}, HostileCase{0, -7, 2, 2}, HostileCase{0, INT_MIN, 2, 2},
                      HostileCase{0, 256, 256, 8}, HostileCase{0, 257, 256, 8}, HostileCase{0, INT_MAX, 256, 8},
                      HostileCase{8, 0, 2, 8}, HostileCase{8, INT_MAX, 256, 8}, HostileCase{1, 200, 2, 1},
                      HostileCase{0 - 1, 200, 2, 1}, HostileCase{9, 300, 256, 8}, HostileCase{16, 300, 256, 8},
                      HostileCase{31, 300, 256, 8}, HostileCase{32, 300, 256, 8}, HostileCase{64, 300, 256, 8},
                      HostileCase{INT_MAX, 300, 256, 8}, HostileCase{INT_MIN, 5, 2, 1}));

struct RangeCase {
    std::int32_t first, count;
    bool ok;
};

class RgbPaletteSetEntriesTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RgbPaletteSetEntriesTest, StoresInsideIndexRangeOrThrowsUnchanged)
{
    const auto c = GetParam();
    // The vector from ramp dies at the end of this declaration, so the palette must keep its own
    // copy of the entries.
    RgbPaletteModel p(8, 10, ramp(10).data());
    const std::vector<std::uint32_t> src(256, 0x12345678u);
    if (c.ok) {
        // A count of 0 or below stores nothing and returns 0 instead of throwing.
        EXPECT_EQ(p.setEntries(c.first, c.count, src.data()), c.count < 1 ? 0 : c.count);
        // Storing at 250 to 255 is allowed because 8 bits can index it, but it does not raise the
        // entry count.
        EXPECT_EQ(p.entryCount(), 10);
        return;
    }
    try {
        p.setEntries(c.first, c.count, src.data());
        ADD_FAILURE() << "accepted";
    } catch (const RgbPaletteModelException& e) {
        EXPECT_EQ(e.getErrorCode(), 0);
        EXPECT_EQ(std::string(e.what()), "Attempt to set invalid palette entries");
    }
    // A rejected call must store nothing at all, not even the part of the range that would have
    // fitted.
    expectPadded(p, ramp(10).data());
}

// 250 + 6 = 256 just fits and 251 + 6 = 257 does not. In the rows with INT_MAX as the count, first
// + count overflows a signed 32-bit value and would come out negative, so a plain comparison of
// the sum would let them through.
INSTANTIATE_TEST_SUITE_P(Table, RgbPaletteSetEntriesTest,
                         ::testing::Values(RangeCase{250, 6, true}, RangeCase{251, 6, false}, RangeCase{0, 256, true},
                                           RangeCase{-1, 1, false}, RangeCase{5, 0, true}, RangeCase{5, -3, true},
                                           RangeCase{INT_MAX, INT_MAX, false}, RangeCase{1, INT_MAX, false},
                                           RangeCase{INT_MIN, 1, false}));

TEST(RgbPaletteModelTest, SetEntriesLimitedByBits)
{
    RgbPaletteModel p(4, 16, ramp(16).data());
    // Index 15 is the last one that 4 bits can address, so 16 throws although the model pads its
    // reads up to 255.
    EXPECT_EQ(p.setEntries(15, 1, ramp(1).data()), 1);
    EXPECT_THROW(p.setEntries(16, 1, ramp(1).data()), RgbPaletteModelException);
}

TEST(RgbPaletteModelTest, GetEntriesOnlyBelowCount)
{
    RgbPaletteModel p(8, 10, ramp(10).data());
    std::uint32_t out[10] = {};
    EXPECT_EQ(p.getEntries(0, 10, out), 10);
    EXPECT_EQ(out[9], ramp(10)[9]);
    EXPECT_EQ(p.getEntries(3, 0, out), 0);
    // Reading is bounded by the count of 10: 8 + 3 = 11 is one too many, even though the 8-bit
    // depth would allow those indices for writing.
    for (auto [first, count] : {std::pair{8, 3}, std::pair{-1, 2}, std::pair{INT_MAX, INT_MAX}}) {
        try {
            p.getEntries(first, count, out);
            ADD_FAILURE() << first << "," << count;
        } catch (const RgbPaletteModelException& e) {
            EXPECT_EQ(std::string(e.what()), "Attempt to get invalid palette entries");
        }
    }
}

TEST(RgbPaletteModelTest, EqualityComparesColoursNotAlpha)
{
    // b has the colours of a with other alphas, c differs by one step of red, and d only adds a
    // third entry.
    const std::uint32_t a[2] = {0xFF0000FFu, 0xFF00FF00u};
    const std::uint32_t b[2] = {0x000000FFu, 0x1000FF00u};
    const std::uint32_t c[2] = {0xFF0000FEu, 0xFF00FF00u};
    const std::uint32_t d[3] = {0xFF0000FFu, 0xFF00FF00u, 0};
    EXPECT_TRUE(RgbPaletteModel(2, a).equals(RgbPaletteModel(2, b)));
    EXPECT_FALSE(RgbPaletteModel(2, a).equals(RgbPaletteModel(2, c)));
    EXPECT_FALSE(RgbPaletteModel(2, a).equals(RgbPaletteModel(3, d)));
    EXPECT_TRUE(RgbPaletteModel(2, a).notEquals(RgbPaletteModel(3, d)));
    // Kind 2 without being a palette model: unequal, no throw.
    DataModel impostor(2, 3, 1, 8);
    EXPECT_FALSE(RgbPaletteModel(2, a).equals(impostor));
}

TEST(ConvertPaletteToTest, RgbBitsFollowUsedAlphas)
{
    const std::uint32_t opaque[2] = {0xFF0000FFu, 0xFFFFFFFFu};
    const std::uint32_t clear[2] = {0xFF0000FFu, 0x00FFFFFFu};
    RgbPaletteModel o(2, opaque), c(2, clear);
    // The second argument picks the target: 1 for RGB here, 3 for gray in the tests below.
    ConvertPaletteTo f1(new MemorySource(o, 1, {{0}}), 1);
    ConvertPaletteTo f2(new MemorySource(c, 1, {{0}}), 1);
    // With all used entries opaque the RGB output needs no alpha and is 24-bit; one entry with
    // alpha 0 makes it 32-bit.
    EXPECT_EQ(f1.getDataModel()->bitsPerPixel(), 24u);
    EXPECT_EQ(f2.getDataModel()->bitsPerPixel(), 32u);
}

TEST(ConvertPaletteToTest, EveryIndexByteIsDefinedForASmallPalette)
{
    // Entry 5 is set beyond the count; like every index past the count it reads opaque black.
    const std::uint32_t two[2] = {0xFF0000FFu, 0xFF00FF00u};
    RgbPaletteModel p(8, 2, two);
    const std::uint32_t white = 0xFFFFFFFFu;
    p.setEntries(5, 1, &white);
    // Column i holds index i, so a single converted row shows the result for all 256 byte values.
    std::vector<std::uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);

    ConvertPaletteTo toRgb(new MemorySource(p, 256, {all}), 1);
    const auto rgbRows = pullAll(toRgb);
    EXPECT_EQ(loadWord(&rgbRows[0][0]), two[0]);
    // Pixels are four bytes apart in the row even though the entries in use are opaque, so index 1
    // starts at byte 4.
    EXPECT_EQ(loadWord(&rgbRows[0][4]), two[1]);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(loadWord(&rgbRows[0][4 * i]), kOpaqueBlack) << i;

    ConvertPaletteTo toGray(new MemorySource(p, 256, {all}), 3);
    const auto grayRows = pullAll(toGray);
    // Red gives 0.299 * 255 = 76 and green 0.587 * 255 = 150 after rounding.
    EXPECT_EQ(grayRows[0][0], 76);
    EXPECT_EQ(grayRows[0][1], 150);
    for (int i = 2; i < 256; ++i)
        ASSERT_EQ(grayRows[0][i], 0) << i;

    auto v = pixelValue(8, {200});
    toRgb.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 9u);
    EXPECT_EQ(loadWord(v.value), kOpaqueBlack);
}

TEST(ConvertPaletteToTest, GrayTargetCarriesEntryAlphas)
{
    // The entries are black with alpha 0x7F and opaque white. Alphas move to the gray level of
    // their entry, not to its index, so the alpha of index 1 is found at level 255.
    const std::uint32_t entries[2] = {0x7F000000u, 0xFFFFFFFFu};
    RgbPaletteModel p(2, entries);
    ConvertPaletteTo f(new MemorySource(p, 1, {{0}}), 3);
    auto* gray = dynamic_cast<RgbGrayModel*>(f.getDataModel());
    ASSERT_NE(gray, nullptr);
    EXPECT_EQ(gray->alphaOf(0), 0x7F);
    EXPECT_EQ(gray->alphaOf(255), 0xFF);
    auto v = pixelValue(8, {1});
    f.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 7u);
    EXPECT_EQ(v.value[0], 255);
}

TEST(ConvertToPaletteTest, GrayRampAndBitonalEntries)
{
    RgbGrayModel gray;
    ConvertToPalette fromGray(new MemorySource(gray, 3, {{5, 128, 250}}), 3);
    auto* ramp = dynamic_cast<RgbPaletteModel*>(fromGray.getDataModel());
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->entryCount(), 256);
    // Entry i is gray level i, so the level can serve as the index and the row bytes come through
    // unchanged.
    EXPECT_EQ(ramp->entry(128), 0xFF808080u);
    const auto rows = pullAll(fromGray);
    EXPECT_EQ(rows[0][0], 5);
    EXPECT_EQ(rows[0][2], 250);

    BitonalModel bitonal;
    bitonal.setAlphaOf(1, 0x40);
    ConvertToPalette fromBitonal(new MemorySource(bitonal, 3, {{0xA0}}), 4);
    auto* bw = dynamic_cast<RgbPaletteModel*>(fromBitonal.getDataModel());
    ASSERT_NE(bw, nullptr);
    EXPECT_EQ(bw->entryCount(), 2);
    // Indices are still stored as whole bytes although two entries would fit in one bit.
    EXPECT_EQ(bw->bitsPerPixel(), 8u);
    EXPECT_EQ(bw->entry(0), 0xFF000000u);
    EXPECT_EQ(bw->entry(1), 0x40FFFFFFu);
    auto v = pixelValue(6, {1});
    fromBitonal.convertPixelValue(v);
    EXPECT_EQ(v.pixelType, 8u);
    EXPECT_EQ(v.value[0], 1);
    // A value that already is a palette index passes untouched, even one beyond the two entries.
    auto idx = pixelValue(8, {77});
    fromBitonal.convertPixelValue(idx);
    EXPECT_EQ(idx.value[0], 77);
}

} // namespace
