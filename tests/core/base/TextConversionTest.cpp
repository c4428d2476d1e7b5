/*
 * Checks conversion between UTF-8 and UTF-16, through the plain string functions and through
 * StringBuffer::convert, against reference tables and by round trips. Bytes that don't form valid
 * UTF-8 turn into lone low surrogates, 0xDC00 plus the byte, and turn back into the same bytes on
 * the return trip. The buffer tests add further rules: the converted text gets a terminator,
 * reading ends at the first terminator or at the buffer's length, and some pairs of encodings copy
 * the source or leave the destination alone instead of converting.
 */
#include "core/base/TextConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/StringBuffer.h"

namespace {

#include "data/utf_reference_cases.inc"

using Ivra::StringBuffer;

// Both sizes count bytes, also for UTF-16 data, which is kept as a raw byte string: an
// expectedBytes of 6 means three units. Neither size includes a terminator.
struct ReferenceCase {
    const char* name;
    const char* input;
    std::size_t inputBytes;
    const char* expected;
    std::size_t expectedBytes;
};

// Copies the bytes because a char pointer need not be aligned for char16_t. An odd last byte is
// dropped, so 5 bytes give two units, and the units take the byte order of the machine.
std::u16string unitsOf(const char* bytes, std::size_t n)
{
    std::u16string s(n / 2, u'\0');
    std::memcpy(s.data(), bytes, n / 2 * 2);
    return s;
}

// GoogleTest builds test names from this, so the names within a table must be unique and free of
// spaces and punctuation.
std::string name(const testing::TestParamInfo<ReferenceCase>& info) { return info.param.name; }

class Utf8ToUtf16Test : public testing::TestWithParam<ReferenceCase> {};

TEST_P(Utf8ToUtf16Test, MatchesPythonSurrogateEscape)
{
    const ReferenceCase& c = GetParam();
    EXPECT_EQ(Ivra::utf8ToUtf16(std::string_view(c.input, c.inputBytes)), unitsOf(c.expected, c.expectedBytes));
}

TEST_P(Utf8ToUtf16Test, StringBufferConvertGivesTerminatedWideText)
{
    const ReferenceCase& c = GetParam();
    const StringBuffer source = StringBuffer::fromUtf8(std::string_view(c.input, c.inputBytes));
    StringBuffer wide;
    StringBuffer::convert(source, wide, StringBuffer::kWide);
    if (c.inputBytes == 0) {
        // An empty source is copied as it is.
        EXPECT_EQ(wide.encoding(), StringBuffer::kUtf8);
        // The one byte is the terminator; the encoding stays UTF-8 although wide text was asked
        // for.
        EXPECT_EQ(wide.length(), 1);
        return;
    }
    ASSERT_EQ(wide.encoding(), StringBuffer::kWide);
    // The wide terminator adds two bytes: one expected unit of 2 bytes gives a length of 4.
    ASSERT_EQ(wide.length(), static_cast<std::int32_t>(c.expectedBytes + 2));
    EXPECT_EQ(std::memcmp(wide.data(), c.expected, c.expectedBytes), 0);
    EXPECT_EQ(wide.data()[c.expectedBytes], 0);
    EXPECT_EQ(wide.data()[c.expectedBytes + 1], 0);
}

INSTANTIATE_TEST_SUITE_P(Reference, Utf8ToUtf16Test,
                         testing::ValuesIn(std::initializer_list<ReferenceCase>{UTF8_TO_UTF16_CASES}), name);

class Utf16ToUtf8Test : public testing::TestWithParam<ReferenceCase> {};

TEST_P(Utf16ToUtf8Test, MatchesPythonSurrogateEscape)
{
    const ReferenceCase& c = GetParam();
    EXPECT_EQ(Ivra::utf16ToUtf8(unitsOf(c.input, c.inputBytes)), std::string(c.expected, c.expectedBytes));
}

TEST_P(Utf16ToUtf8Test, StringBufferConvertGivesTerminatedUtf8ForTargetsOneAndFour)
{
    const ReferenceCase& c = GetParam();
    const StringBuffer source = StringBuffer::fromUtf16(unitsOf(c.input, c.inputBytes));
    // The requested encoding is not always the resulting one, so the loop also runs target 0,
    // whose result carries a different number.
    for (const std::uint32_t target : {StringBuffer::kUtf8, StringBuffer::kMultibyte, StringBuffer::kEightBit}) {
        StringBuffer narrow;
        StringBuffer::convert(source, narrow, target);
        if (c.inputBytes == 0) {
            // An empty source is copied as it is.
            EXPECT_EQ(narrow, source);
            continue;
        }
        // Target 0 gives multibyte text (encoding 4).
        EXPECT_EQ(narrow.encoding(), target == StringBuffer::kUtf8 ? StringBuffer::kUtf8 : StringBuffer::kMultibyte);
        ASSERT_EQ(narrow.length(), static_cast<std::int32_t>(c.expectedBytes + 1));
        EXPECT_EQ(std::memcmp(narrow.data(), c.expected, c.expectedBytes), 0);
        EXPECT_EQ(narrow.data()[c.expectedBytes], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Reference, Utf16ToUtf8Test,
                         testing::ValuesIn(std::initializer_list<ReferenceCase>{UTF16_TO_UTF8_CASES}), name);

TEST(TextConversionTest, RandomIllFormedInputMatchesPythonSurrogateEscape)
{
    const std::initializer_list<ReferenceCase> utf8 = {UTF8_RANDOM_CASES};
    for (const ReferenceCase& c : utf8) {
        EXPECT_EQ(Ivra::utf8ToUtf16(std::string_view(c.input, c.inputBytes)), unitsOf(c.expected, c.expectedBytes))
            << c.name;
        // The same through a buffer whose length excludes the bytes after the input.
        const StringBuffer source(static_cast<std::int32_t>(c.inputBytes), c.input, StringBuffer::kUtf8);
        StringBuffer wide;
        StringBuffer::convert(source, wide, StringBuffer::kWide);
        // toUtf16 leaves out the terminator that convert added, so the result compares directly
        // with the plain reference units.
        EXPECT_EQ(wide.toUtf16(), unitsOf(c.expected, c.expectedBytes)) << c.name;
    }
    const std::initializer_list<ReferenceCase> utf16 = {UTF16_RANDOM_CASES};
    for (const ReferenceCase& c : utf16) {
        EXPECT_EQ(Ivra::utf16ToUtf8(unitsOf(c.input, c.inputBytes)), std::string(c.expected, c.expectedBytes))
            << c.name;
        const StringBuffer source(static_cast<std::int32_t>(c.inputBytes), c.input, StringBuffer::kWide);
        StringBuffer narrow;
        StringBuffer::convert(source, narrow, StringBuffer::kUtf8);
        EXPECT_EQ(narrow.toUtf8(), std::string(c.expected, c.expectedBytes)) << c.name;
    }
}

// Lets the test compare a very long text with one stored number. The loop variable must be
// unsigned: a negative char would be sign-extended and flip the upper bits of the hash. The
// multiplication wraps modulo 2 to the 64th, which is well defined for unsigned types.
std::uint64_t fnv1a64(std::string_view data)
{
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : data) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

TEST(TextConversionTest, EveryScalarValueEncodesAsPythonDoesAndRoundTrips)
{
    std::u16string all;
    for (char32_t cp = 1; cp < 0x110000; ++cp) {
        // Surrogates are not scalar values, and a pair of them in the input would be read as one
        // different character.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            // Splits the 20 bits above 0x10000 into two halves. For U+1F600 the remainder is
            // 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten, 0x200, give 0xDE00.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = Ivra::utf16ToUtf8(all);
    // Size and hash stand in for the full expected text; the round trip below then checks the
    // decoder against the same characters.
    EXPECT_EQ(utf8.size(), kEveryScalarUtf8Bytes);
    EXPECT_EQ(fnv1a64(utf8), kEveryScalarUtf8Fnv1a);
    EXPECT_EQ(Ivra::utf8ToUtf16(utf8), all);
}

TEST(TextConversionTest, AnyBytesComeBackFromUtf16Unchanged)
{
    // File names need not be UTF-8: every byte string survives the trip through UTF-16.
    std::uint32_t state = 20261227;
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 1 to 13, so sequences are also cut short at the end of the string.
        std::string bytes(1 + round % 13, '\0');
        for (char& c : bytes) {
            state = state * 1664525u + 1013904223u;
            // Takes the top eight bits of the state and maps them to 1 to 255, so no zero byte
            // occurs: 0 becomes 1, 254 becomes 255, and 255 wraps to 1.
            c = static_cast<char>(1 + (state >> 24) % 255);
        }
        EXPECT_EQ(Ivra::utf16ToUtf8(Ivra::utf8ToUtf16(bytes)), bytes);
    }
}

TEST(TextConversionTest, SequenceCutByTheViewEndIsNotCompletedFromBeyondIt)
{
    // The bytes after the view would complete the character; they must not be read.
    const char bytes[] = "\xf0\x9f\x98\x80";
    // Each of the two bytes is escaped by itself: 0xF0 gives 0xDCF0 and 0x9F gives 0xDC9F.
    EXPECT_EQ(Ivra::utf8ToUtf16(std::string_view(bytes, 2)), u"\xDCF0\xDC9F");
}

TEST(TextConversionTest, ConversionStopsAtTheBufferLengthWithoutTerminator)
{
    // Length 1 over the two bytes of a two-byte character and no terminator in range.
    const unsigned char bytes[] = {0xC3, 0xA9, 'x', 0};
    StringBuffer source(1, bytes, StringBuffer::kUtf8);
    StringBuffer wide;
    StringBuffer::convert(source, wide, StringBuffer::kWide);
    EXPECT_EQ(wide.toUtf16(), u"\xDCC3");
    // One escaped unit plus the wide terminator.
    EXPECT_EQ(wide.length(), 4);
}

TEST(TextConversionTest, ConversionStopsAtTheFirstTerminator)
{
    const char16_t units[] = {u'a', 0, u'b', 0};
    // The length of 8 bytes spans all four units, yet the zero in second place ends the text, so
    // 'b' must not appear.
    StringBuffer source(8, units, StringBuffer::kWide);
    StringBuffer narrow;
    StringBuffer::convert(source, narrow, StringBuffer::kUtf8);
    EXPECT_EQ(narrow.length(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(narrow.data()), "a");
}

TEST(TextConversionTest, OddTrailingByteOfWideTextBecomesReplacement)
{
    // One whole unit and half of another. The low byte comes first, so this reads as 'a' on a
    // little-endian machine.
    const unsigned char bytes[] = {'a', 0, 'b'};
    StringBuffer source(3, bytes, StringBuffer::kWide);
    EXPECT_EQ(source.toUtf16(), u"a\uFFFD");
    StringBuffer narrow;
    StringBuffer::convert(source, narrow, StringBuffer::kUtf8);
    EXPECT_EQ(narrow.toUtf8(), "a\xef\xbf\xbd");
}

struct CopyCase {
    const char* name;
    std::uint32_t sourceEncoding;
    std::uint32_t target;
    bool copied; // true: the destination becomes a copy of the source; false: it is untouched
};

class ConvertCopyTest : public testing::TestWithParam<CopyCase> {};

TEST_P(ConvertCopyTest, SourceIsCopiedOrDestinationLeftAlone)
{
    const CopyCase& c = GetParam();
    const unsigned char bytes[] = {'a', 0, 'b', 0, 0, 0};
    const StringBuffer source(6, bytes, c.sourceEncoding);
    // Filled beforehand, so that a call which does nothing can be told from one which empties the
    // destination.
    StringBuffer destination = StringBuffer::fromUtf8("untouched");
    const StringBuffer before = destination;
    StringBuffer::convert(source, destination, c.target);
    if (c.copied)
        EXPECT_EQ(destination, source);
    else
        EXPECT_EQ(destination, before);
}

// Raw 16-bit sources are copied for targets 1, 2 and 4, and narrow sources are copied for narrow
// targets. Target 3 from UTF-8 or wide text, and the unknown target 9, change nothing.
INSTANTIATE_TEST_SUITE_P(Table, ConvertCopyTest,
                         testing::Values(CopyCase{"WideToWide", 2, 2, true}, CopyCase{"Raw16ToWide", 3, 2, true},
                                         CopyCase{"Raw16ToUtf8", 3, 1, true}, CopyCase{"Raw16ToMultibyte", 3, 4, true},
                                         CopyCase{"Utf8ToUtf8", 1, 1, true}, CopyCase{"EightBitToUtf8", 0, 1, true},
                                         CopyCase{"Utf8ToMultibyte", 1, 4, true}, CopyCase{"Utf8ToRaw16", 1, 3, false},
                                         CopyCase{"WideToRaw16", 2, 3, false}, CopyCase{"WideToUnknown", 2, 9, false}),
                         [](const testing::TestParamInfo<CopyCase>& i) { return std::string(i.param.name); });

TEST(TextConversionTest, ConvertIntoItselfWorks)
{
    StringBuffer b = StringBuffer::fromUtf16(u"\u00e9\U0001F600");
    // Source and destination are the same object, so the source has to be read in full before its
    // block is replaced.
    StringBuffer::convert(b, b, StringBuffer::kUtf8);
    EXPECT_EQ(b.encoding(), StringBuffer::kUtf8);
    EXPECT_EQ(b.toUtf8(), "\xc3\xa9\xf0\x9f\x98\x80");
}

} // namespace
