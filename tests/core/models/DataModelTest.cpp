/*
 * Pins down the arithmetic and lookup rules of the base pixel description and of the 16-byte pixel
 * value. The first half covers row sizes, bit widths, tile classes, equality and cloning,
 * including data types outside 0 to 5, which must give fixed fallbacks instead of failing. The
 * second half checks how a pixel value's type decides which of its bytes are cleared, and how its
 * bytes line up with a row.
 */
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

using Ivra::DataModel;
using Ivra::PixelValue;

namespace {

// Width is in pixels and signed 64-bit, so negative widths and products beyond 32 bits can both be
// expressed.
struct RowBytesCase {
    std::int64_t width;
    std::uint32_t dataType;
    std::int64_t bytes;
};

class DataModelRowBytesTest : public ::testing::TestWithParam<RowBytesCase> {};

TEST_P(DataModelRowBytesTest, PadsToEightBytes)
{
    const RowBytesCase& c = GetParam();
    EXPECT_EQ(DataModel::rowBytes(c.width, c.dataType), c.bytes) << "width " << c.width << " type " << c.dataType;
}

// Sizes round up to a multiple of eight: 65 one-bit pixels need 9 bytes and take 16, and 3 pixels
// of 32 bits need 12 and take 16. Unknown data types and widths of zero or less give 0. The
// largest width at 16 bytes per pixel is 34359738352, already a multiple of eight.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataModelRowBytesTest,
    ::testing::Values(RowBytesCase{1, 0, 8}, RowBytesCase{1, 1, 8}, RowBytesCase{1, 2, 8}, RowBytesCase{1, 3, 8},
                      RowBytesCase{1, 4, 8}, RowBytesCase{1, 5, 16}, RowBytesCase{65, 0, 16}, RowBytesCase{64, 0, 8},
                      RowBytesCase{13, 0, 8}, RowBytesCase{13, 1, 16}, RowBytesCase{3, 3, 16}, RowBytesCase{5, 2, 16},
                      RowBytesCase{1, 6, 0}, RowBytesCase{100, 99, 0}, RowBytesCase{0, 1, 0}, RowBytesCase{-8, 1, 0},
                      RowBytesCase{-8, 0, 0},
                      // Products that overflow 32 bits.
                      RowBytesCase{2147483647, 5, 34359738352}, RowBytesCase{2147483647, 0, 268435456},
                      RowBytesCase{300000000, 3, 1200000000}, RowBytesCase{300000000, 4, 2400000000}));

TEST(DataModelTest, BitsOfDataTypeAndOutOfRangeTypes)
{
    const std::uint32_t bits[] = {1, 8, 16, 32, 64, 128};
    for (std::uint32_t t = 0; t < 6; ++t)
        EXPECT_EQ(DataModel::bitsOfDataType(t), bits[t]);
    // Types past the table fall back to 8 bits, so an index taken from the input cannot read
    // beyond it.
    EXPECT_EQ(DataModel::bitsOfDataType(6), 8u);
    EXPECT_EQ(DataModel::bitsOfDataType(0xFFFFFFFFu), 8u);

    // A hostile data type from a file: kept, 8 bits, raw pixel type 1, no tile class, no row bytes.
    const DataModel odd(0, 3, 77, 4000000000u);
    EXPECT_EQ(odd.dataType(), 77u);
    EXPECT_EQ(odd.dataTypeBits(), 8u);
    EXPECT_EQ(odd.pixelType(), 1u);
    EXPECT_EQ(odd.bitsPerPixel(), 4000000000u);
    for (std::uint32_t c = 0; c < 8; ++c)
        EXPECT_FALSE(odd.isTileSizeClassAllowed(c));
    // The 8-bit fallback does not apply to row sizes; with it, ten pixels would have given 16.
    EXPECT_EQ(DataModel::rowBytes(10, odd.dataType()), 0);
}

TEST(DataModelTest, ConstructorsFillDerivedFields)
{
    // The explicit 48 bits are kept, although data type 2 alone stands for 16.
    const DataModel full(7, 4, 2, 48);
    EXPECT_EQ(full.modelKind(), 7u);
    EXPECT_EQ(full.sampleFormat(), 4u);
    EXPECT_EQ(full.dataType(), 2u);
    EXPECT_EQ(full.dataTypeBits(), 16u);
    EXPECT_EQ(full.bitsPerPixel(), 48u);
    EXPECT_EQ(full.preferredTileSizeClass(), 2u);
    EXPECT_EQ(full.pixelType(), 2u);
    EXPECT_EQ(full.layoutCode(), 0u);
    EXPECT_EQ(full.channelOrder(), 0u);
    EXPECT_TRUE(full.isDataType(2));
    EXPECT_FALSE(full.isDataType(1));

    // Without a bit count the constructor takes it from the data type, here 128 for type 5.
    const DataModel bitsFromType(0, 3, 5);
    EXPECT_EQ(bitsFromType.bitsPerPixel(), 128u);
    EXPECT_EQ(bitsFromType.preferredTileSizeClass(), 0u);
    EXPECT_EQ(DataModel(0, 3, 0).preferredTileSizeClass(), 3u);
    EXPECT_EQ(DataModel(0, 3, 4).preferredTileSizeClass(), 1u);
}

TEST(DataModelTest, AllowedTileSizeClassesFollowTheDataType)
{
    // Rows: data types 0 to 5; columns: classes 0 to 6.
    const bool allowed[6][7] = {
        {false, false, false, true, true, false, false}, {false, true, true, true, true, false, false},
        {false, true, true, true, false, false, false},  {true, true, true, true, true, false, false},
        {true, true, true, false, false, false, false},  {true, true, false, false, false, false, false},
    };
    for (std::uint32_t t = 0; t < 6; ++t) {
        const DataModel m(0, 3, t);
        for (std::uint32_t c = 0; c < 7; ++c)
            EXPECT_EQ(m.isTileSizeClassAllowed(c), allowed[t][c]) << "type " << t << " class " << c;
        // The default choice must itself be allowed: type 5 permits only classes 0 and 1 and
        // prefers 0.
        EXPECT_TRUE(m.isTileSizeClassAllowed(m.preferredTileSizeClass()));
    }
}

TEST(DataModelTest, TileSizeOfClassLeavesOutputsForUnknownClasses)
{
    // The side doubles with each class, 64 << c.
    const std::int32_t sides[] = {64, 128, 256, 512, 1024};
    for (std::uint32_t c = 0; c < 5; ++c) {
        std::int32_t w = -1, h = -1;
        DataModel::tileSizeOfClass(c, w, h);
        EXPECT_EQ(w, sides[c]);
        EXPECT_EQ(h, sides[c]);
    }
    // Unequal start values show that neither output is touched or mixed up with the other.
    std::int32_t w = 7, h = 9;
    DataModel::tileSizeOfClass(5, w, h);
    // This class has its top bit set and would turn negative if it were compared as a signed
    // number.
    DataModel::tileSizeOfClass(0x80000000u, w, h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 9);
}

TEST(DataModelTest, EqualityComparesKindDataTypeAndBitsOnly)
{
    // 16-bit integer and half-float gray have the same layout but different kinds.
    EXPECT_FALSE(DataModel(10, 3, 2, 16).equals(DataModel(11, 5, 2, 16)));
    EXPECT_TRUE(DataModel(10, 3, 2, 16).notEquals(DataModel(11, 5, 2, 16)));
    // Only the bit count differs here, and only the data type in the next line; either is enough
    // to make models unequal.
    EXPECT_FALSE(DataModel(1, 3, 3, 24).equals(DataModel(1, 3, 3, 32)));
    EXPECT_FALSE(DataModel(0, 3, 1, 8).equals(DataModel(0, 3, 2, 8)));
    // The sample format takes no part.
    EXPECT_TRUE(DataModel(0, 3, 2, 16).equals(DataModel(0, 4, 2, 16)));
    EXPECT_FALSE(DataModel(0, 3, 2, 16).notEquals(DataModel(0, 4, 2, 16)));
}

TEST(DataModelTest, CloneOfPlainModelKeepsItsFields)
{
    const DataModel plain(0, 4, 3, 32);
    std::unique_ptr<DataModel> copy(plain.clone());
    EXPECT_EQ(copy->modelKind(), 0u);
    EXPECT_EQ(copy->sampleFormat(), 4u);
    EXPECT_EQ(copy->dataType(), 3u);
    EXPECT_EQ(copy->bitsPerPixel(), 32u);
    EXPECT_TRUE(copy->equals(plain));
    // Comparing typeid demands exactly the base class, which equals() alone would not show.
    EXPECT_EQ(typeid(*copy), typeid(DataModel));
}

TEST(PixelValueTest, ConstructorZeroesAllBytes)
{
    const PixelValue v(13);
    EXPECT_EQ(v.pixelType, 13u);
    for (unsigned char b : v.value)
        EXPECT_EQ(b, 0);
}

TEST(PixelValueTest, ClearZeroesOnlyTheBytesOfTheType)
{
    struct Case {
        std::uint32_t type;
        std::size_t used;
    };
    const Case cases[] = {{0, 1},
                          {1, 1},
                          {2, 2},
                          {3, 4},
                          {4, 8},
                          {5, 16},
                          {6, 1},
                          {7, 1},
                          {8, 1},
                          {9, 4},
                          {11, 2},
                          {12, 2},
                          {13, 4},
                          // Unused and unknown types clear everything.
                          {10, 16},
                          {99, 16}};
    for (const Case& c : cases) {
        PixelValue v(c.type);
        // The constructor has already zeroed the bytes, so a non-zero fill is needed to see which
        // ones clear() touches.
        std::memset(v.value, 0xAB, sizeof v.value);
        v.clear();
        // Bytes below the used size must be 0 and the rest must keep 0xAB; for type 9 that means
        // bytes 0 to 3 are cleared and 4 to 15 are not.
        for (std::size_t i = 0; i < sizeof v.value; ++i)
            EXPECT_EQ(v.value[i], i < c.used ? 0 : 0xAB) << "type " << c.type << " byte " << i;
        EXPECT_EQ(v.pixelType, c.type);
    }
}

TEST(PixelValueTest, FloatGrayClearsToZero)
{
    PixelValue v(13);
    v.set(1.0f);
    EXPECT_EQ(v.get<float>(), 1.0f);
    // Type 13 uses four bytes, so the whole float is cleared and reads back as exactly 0.
    v.clear();
    EXPECT_EQ(v.get<float>(), 0.0f);
}

TEST(PixelValueTest, BytesMatchTheRowLayout)
{
    PixelValue v(9);
    const unsigned char bgra[4] = {10, 20, 30, 40};
    // The first byte lands in the lowest bits of the word: 10, 20, 30, 40 are 0x0A, 0x14, 0x1E,
    // 0x28, which read as 0x281E140A.
    v.setBytes(bgra);
    EXPECT_EQ(std::memcmp(v.data(), bgra, 4), 0);
    // Little-endian word view: red byte first under channel order 1.
    EXPECT_EQ(v.get<std::uint32_t>(), 0x281E140Au);
}

} // namespace
