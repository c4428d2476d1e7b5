/*
 * Checks pixel format conversion on tiny images whose results can be worked out by hand. Except
 * for the last test, cases go through convert, which turns the raw output block into an owned byte
 * vector, and word then reads 16-bit results out of those bytes. Integer word targets are listed
 * in a table, while float and half-float targets are compared by value or bit pattern. Unsupported
 * pairs are also checked for what they report. The last test calls the 5-bit unpacker directly.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/IvraImageHandler.h"

using namespace Pelk::Devices;

namespace {

struct Converted {
    bool ok = false;
    std::vector<unsigned char> bytes;
};

Converted convert(_EFormat from, std::vector<unsigned char> source, _EFormat to)
{
    Converted out;
    // Null and -1 are start values that a successful conversion has to replace. The null also lets
    // the failure branch prove that no block was handed out.
    unsigned char* block = nullptr;
    std::int64_t size = -1;
    out.ok = IvraImageHandler::FormatConversion(from, source.size(), source.data(), to, block, size);
    // The bytes are copied before the block is released, so callers own plain data and free
    // nothing. After a failure bytes stays empty, which makes a later size check fail as well.
    if (out.ok)
        out.bytes.assign(block, block + size);
    else
        EXPECT_EQ(block, nullptr);
    Pelk::Objects::PelkDelete(block);
    return out;
}

std::uint16_t word(const std::vector<unsigned char>& b, std::size_t i)
{
    // Copied with memcpy because a byte vector promises no alignment for 16-bit reads. The index
    // counts words, not bytes, and the value is read in host byte order.
    std::uint16_t v;
    std::memcpy(&v, b.data() + 2 * i, 2);
    return v;
}

} // namespace

struct WordCase {
    _EFormat from;
    std::vector<unsigned char> source;
    _EFormat to;
    std::vector<std::uint16_t> words;
};

class FormatConversionWordsTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(FormatConversionWordsTest, GivesTheSixteenBitValues)
{
    const WordCase& c = GetParam();
    Converted out = convert(c.from, c.source, c.to);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.bytes.size(), 2 * c.words.size());
    for (std::size_t i = 0; i < c.words.size(); ++i)
        EXPECT_EQ(word(out.bytes, i), c.words[i]) << i;
}

// Gray 128 gives 15 in each 5-bit field, since 128 * 31 / 255 = 15.6 is cut, and with the alpha
// bit that is 0xBDEF = 48623. White as 5-6-5 is 0xFFDF = 65503: green is 62, not 63. Alpha 254
// already clears the one-bit alpha, hence 0x7C00 beside 0xFC00. Bytes going to 16-bit channels
// keep their value and are not scaled up.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatConversionWordsTest,
    ::testing::Values(WordCase{FormatL8, {255, 128}, FormatB5G5R5A1, {65535, 48623}},
                      WordCase{FormatL8, {255}, FormatR5G6B5, {65503}},
                      WordCase{FormatL8, {7, 255}, FormatR16, {7, 255}}, WordCase{FormatL8, {9}, FormatR16G16, {9, 9}},
                      WordCase{FormatR8G8B8A8, {255, 0, 0, 255, 255, 0, 0, 254}, FormatB5G5R5A1, {0xFC00, 0x7C00}},
                      WordCase{FormatR8G8B8A8, {255, 1, 2, 3}, FormatR16G16B16A16, {255, 1, 2, 3}},
                      WordCase{FormatB8G8R8A8, {1, 2, 3, 4}, FormatR16G16B16A16, {3, 2, 1, 4}}));

TEST(FormatConversionTest, GrayToRgbaAndFloatForms)
{
    Converted rgba = convert(FormatL8, {10}, FormatB8G8R8A8);
    ASSERT_TRUE(rgba.ok);
    EXPECT_EQ(rgba.bytes, (std::vector<unsigned char>{10, 10, 10, 255}));

    float half = 0.5f;
    std::vector<unsigned char> source(4);
    std::memcpy(source.data(), &half, 4);
    // A single float lands in red alone, with green and blue 0 and alpha 1. Gray bytes behave
    // differently and are spread over all three colours.
    Converted wide = convert(FormatR32F, source, FormatR32G32B32A32F);
    ASSERT_TRUE(wide.ok);
    float f[4];
    ASSERT_EQ(wide.bytes.size(), 16u);
    std::memcpy(f, wide.bytes.data(), 16);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.0f);
    EXPECT_EQ(f[2], 0.0f);
    EXPECT_EQ(f[3], 1.0f);

    Converted three = convert(FormatR32F, source, FormatR32G32B32F);
    EXPECT_EQ(three.bytes.size(), 12u);

    Converted unit = convert(FormatR8G8B8A8, {0, 51, 255, 128}, FormatR32G32B32A32F);
    ASSERT_EQ(unit.bytes.size(), 16u);
    std::memcpy(f, unit.bytes.data(), 16);
    EXPECT_FLOAT_EQ(f[1], 0.2f);
    EXPECT_EQ(f[2], 1.0f);
}

TEST(FormatConversionTest, HalfFloatsMatchBinary16OfByteOverTwoFiftyFive)
{
    // Binary16 bit patterns of b / 255 for a few bytes (Python struct format "e" of the float).
    const std::vector<std::pair<unsigned char, std::uint16_t>> expected = {{0, 0x0000},   {1, 0x1c04},   {51, 0x3266},
                                                                           {128, 0x3804}, {254, 0x3bf8}, {255, 0x3c00}};
    std::vector<unsigned char> source;
    for (auto& e : expected)
        source.push_back(e.first);
    // Six test bytes are padded to eight, because the source must hold whole four-byte pixels. The
    // loop below ignores the two padding results.
    while (source.size() % 4 != 0)
        source.push_back(0);
    // The expected patterns need rounding to nearest: 254 / 255 is 1.99216 * 2^-1, whose fraction
    // times 1024 is 1015.97, so the mantissa is 1016 and the word 0x3bf8. Cutting would give
    // 0x3bf7.
    Converted out = convert(FormatR8G8B8A8, source, FormatR16G16B16A16F);
    ASSERT_TRUE(out.ok);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(word(out.bytes, i), expected[i].second) << int(expected[i].first);
}

TEST(FormatConversionTest, UnsupportedPairsFail)
{
    HostTest::ReportCapture reports;
    EXPECT_FALSE(convert(FormatL8, {1, 2, 3, 4}, FormatR32F).ok);
    ASSERT_EQ(reports.errors().size(), 1u);
    EXPECT_EQ(reports.errors()[0], u"Currently not supported");
    // Cleared so that the final check sees the second pair alone: that one fails without any
    // report, whereas the first leaves an error.
    reports.clear();
    float v = 1.0f;
    std::vector<unsigned char> source(4);
    std::memcpy(source.data(), &v, 4);
    EXPECT_FALSE(convert(FormatR32F, source, FormatL8).ok);
    EXPECT_TRUE(reports.reports().empty());
}

TEST(FormatConversionTest, SixteenBitWordsBecomeFloatRgbaOfTheirLevels)
{
    const std::uint16_t rgba[8] = {0, 65535, 32768, 257, 1, 2, 65534, 0};
    std::vector<unsigned char> source(16);
    std::memcpy(source.data(), rgba, 16);
    Converted out = convert(FormatR16G16B16A16, source, FormatR32G32B32A32F);
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(out.bytes.size(), 32u);
    for (int i = 0; i < 8; ++i) {
        float v;
        std::memcpy(&v, out.bytes.data() + 4 * i, 4);
        // Exact equality holds only if the quotient is formed in double and then narrowed once to
        // float, as in the expected value.
        EXPECT_EQ(v, static_cast<float>(rgba[i] / 65535.0)) << i;
    }

    // Gray levels spread to opaque RGBA, as halves.
    const std::uint16_t gray[2] = {65535, 13107};
    std::vector<unsigned char> levels(4);
    std::memcpy(levels.data(), gray, 4);
    out = convert(FormatR16, levels, FormatR16G16B16A16F);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.bytes.size(), 16u);
    const std::uint16_t one = 0x3C00, fifth = 0x3266; // 1.0 and 0.2 as binary16
    const std::vector<std::uint16_t> expected = {one, one, one, one, fifth, fifth, fifth, one};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(word(out.bytes, i), expected[i]) << i;

    EXPECT_FALSE(convert(FormatR16G16B16A16, source, FormatL8).ok);
}

TEST(FormatConversionTest, FloatRgbaGoesThroughTheHostConvertor)
{
    const float px[8] = {1.0f, 0.0f, 0.5f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    std::vector<unsigned char> source(32);
    std::memcpy(source.data(), px, 32);
    Converted out = convert(FormatR32G32B32A32F, source, FormatB8G8R8A8);
    ASSERT_TRUE(out.ok);
    // Output is blue first. Blue 0.5 is 127.5 and rounds up to 128, and the second pixel keeps
    // green 255 although its alpha is 0, so colour is not multiplied by alpha.
    EXPECT_EQ(out.bytes, (std::vector<unsigned char>{128, 0, 255, 255, 0, 255, 0, 0}));
}

TEST(UnpackRgb5bTest, LayoutsAndChannelOrders)
{
    // The 9s are markers: an output that still holds 9 was not written.
    std::uint8_t a = 9, b = 9, c = 9, alpha = 9;
    // Layout 1: 1 in bits 0-4, 2 in 5-9, 3 in 10-14, alpha set.
    const std::uint16_t p1 = 1 | (2 << 5) | (3 << 10) | 0x8000;
    Pelk::Devices::unpackRgb5b(p1, a, b, c, alpha, 1, 1);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(alpha, 1);
    Pelk::Devices::unpackRgb5b(p1, a, b, c, alpha, 1, 2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(c, 1);
    alpha = 9;
    // 40 does not fit in five bits, so this value proves that layout 2 has a six-bit middle field.
    // It has no alpha bit, and alpha must keep its marker.
    const std::uint16_t p2 = 4 | (40 << 5) | (5 << 11);
    Pelk::Devices::unpackRgb5b(p2, a, b, c, alpha, 2, 1);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 40);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(alpha, 9);
    // An unknown layout number leaves the outputs as they were.
    a = 77;
    Pelk::Devices::unpackRgb5b(p2, a, b, c, alpha, 3, 1);
    EXPECT_EQ(a, 77);
}
