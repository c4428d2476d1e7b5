/*
 * Checks message patterns whose numbered placeholders are filled one at a time, and the single
 * number or text conversion that can also be called directly. A pattern has to be set first; each
 * setArgument then rewrites the text it finds, and getText hands out the current state. Refused
 * arguments are checked for their answer and, in several tests, for leaving the text alone. Number
 * conversions are compared with the C library's own output.
 */
#include "codecs/framework/text/FormatString.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using namespace Ivra;

// Reads the result as wide text and checks that its stored length agrees with the length found
// from the data. The checks are EXPECT because a function that returns a value cannot use the
// ASSERT macros.
std::u16string textOf(const FormatString& f)
{
    StringBuffer out;
    EXPECT_TRUE(f.getText(out));
    EXPECT_EQ(out.encoding(), 2u);
    EXPECT_EQ(out.length(), StringBuffer::byteLengthOf(out.data(), 2));
    return out.toUtf16();
}

TEST(FormatStringTest, TwoTextArguments)
{
    FormatString f;
    // The part between the exclamation marks is a printf conversion without its percent sign.
    ASSERT_TRUE(f.setFormat(StringBuffer::fromUtf16(u"%1!s! %2!s!")));
    EXPECT_TRUE(f.setArgument(1, StringBuffer::fromUtf16(u"NAD83")));
    EXPECT_TRUE(f.setArgument(2, StringBuffer::fromUtf16(u"UTM zone 17")));
    EXPECT_EQ(textOf(f), u"NAD83 UTM zone 17");
}

TEST(FormatStringTest, NumberWithSpecificationAndTextWithout)
{
    FormatString f;
    f.setFormat(StringBuffer::fromUtf8("zone %1!d! of %2"));
    EXPECT_TRUE(f.setArgument(1, 17u));
    EXPECT_TRUE(f.setArgument(2, StringBuffer::fromUtf8("WGS 84")));
    EXPECT_EQ(textOf(f), u"zone 17 of WGS 84");
}

TEST(FormatStringTest, MissingPlaceholderAnswersFalseAndKeepsText)
{
    FormatString f;
    f.setFormat(StringBuffer::fromUtf16(u"only %1"));
    EXPECT_FALSE(f.setArgument(2, 5u));
    EXPECT_FALSE(f.setArgument(0, 5u));
    EXPECT_EQ(textOf(f), u"only %1");
    FormatString unclosed;
    // The specification has no closing exclamation mark, so this does not count as a placeholder.
    unclosed.setFormat(StringBuffer::fromUtf16(u"%1!d"));
    EXPECT_FALSE(unclosed.setArgument(1, 5u));
}

TEST(FormatStringTest, WithoutPatternThereIsNoText)
{
    FormatString f;
    StringBuffer out = StringBuffer::fromUtf8("kept");
    EXPECT_FALSE(f.getText(out));
    // A failed getText must leave the caller's buffer as it was.
    EXPECT_EQ(out.toUtf8(), "kept");
    EXPECT_FALSE(f.setFormat(StringBuffer::fromUtf16(u"")));
    EXPECT_FALSE(f.setArgument(1, 1u));
    // A buffer without data leaves the text as it was.
    f.setFormat(StringBuffer::fromUtf16(u"x"));
    EXPECT_TRUE(f.setFormat(StringBuffer()));
}

TEST(FormatStringTest, ArgumentOneAlsoMatchesTheStartOfTen)
{
    FormatString f;
    f.setFormat(StringBuffer::fromUtf16(u"%10 and %1"));
    // The search takes the first "%1" it meets, which is the start of "%10": 7 replaces those two
    // characters and the 0 stays behind, giving "70". One call fills one place, so the later "%1"
    // remains.
    EXPECT_TRUE(f.setArgument(1, 7u));
    EXPECT_EQ(textOf(f), u"70 and %1");
}

TEST(FormatStringTest, ValueLongerThanTheLimitIsRefused)
{
    FormatString f;
    // The width would stretch the single digit to 200 characters. The argument is refused as a
    // whole, not cut, and the placeholder stays in the text.
    f.setFormat(StringBuffer::fromUtf16(u"[%1!200d!]"));
    EXPECT_FALSE(f.setArgument(1, 3u));
    EXPECT_EQ(textOf(f), u"[%1!200d!]");
}

TEST(FormatStringTest, NonAsciiTextArgumentKeepsItsCharacters)
{
    FormatString f;
    f.setFormat(StringBuffer::fromUtf16(u"<%1>"));
    // The last character takes two UTF-16 units, which must both arrive.
    EXPECT_TRUE(f.setArgument(1, StringBuffer::fromUtf16(u"D\u00e9partement \U0001F30D")));
    EXPECT_EQ(textOf(f), u"<D\u00e9partement \U0001F30D>");
}

// The conversion is written without its percent sign, and the value is unsigned even for signed
// conversions: 0xFFFFFFD6 under "05d" reads as -42 and gives "-0042".
struct ConversionCase {
    const char* conversion;
    unsigned value;
};

class FormatConversionTest : public testing::TestWithParam<ConversionCase> {};

// The C library's printf is the reference for number conversions.
TEST_P(FormatConversionTest, NumberMatchesPrintf)
{
    const ConversionCase& c = GetParam();
    char expected[200];
    const std::string format = std::string("%") + c.conversion;
    std::snprintf(expected, sizeof expected, format.c_str(), c.value);
    // Widening unit by unit is correct because the conversions are plain ASCII.
    std::u16string conversion(c.conversion, c.conversion + std::char_traits<char>::length(c.conversion));
    std::u16string out;
    ASSERT_TRUE(formatConversion(conversion, c.value, 127, out));
    EXPECT_EQ(out, std::u16string(expected, expected + std::char_traits<char>::length(expected))) << format;
}

// Several cases hold printf's special rules: ".0d" of 0 gives no characters, "#x" of 0 has no
// prefix, and in "08.3x" the precision cancels the zero flag, so 0x1F becomes "01f" behind five
// blanks.
INSTANTIATE_TEST_SUITE_P(Printf, FormatConversionTest,
                         testing::Values(ConversionCase{"d", 17}, ConversionCase{"d", 0xFFFFFFFFu},
                                         ConversionCase{"+d", 5}, ConversionCase{" d", 5}, ConversionCase{"5d", 42},
                                         ConversionCase{"-5d", 42}, ConversionCase{"05d", 42},
                                         ConversionCase{"05d", 0xFFFFFFD6u}, ConversionCase{".3d", 7},
                                         ConversionCase{".0d", 0}, ConversionCase{"i", 3},
                                         ConversionCase{"u", 0xFFFFFFFFu}, ConversionCase{"x", 0xBEEF},
                                         ConversionCase{"#X", 0xBEEF}, ConversionCase{"#x", 0}, ConversionCase{"o", 8},
                                         ConversionCase{"#o", 8}, ConversionCase{"08.3x", 0x1F},
                                         ConversionCase{"c", 65}));

TEST(FormatConversionTest, TextPrecisionAndWidth)
{
    std::u16string out;
    // Precision applies before width: "abc" is cut to "ab", then filled on the right to six
    // characters.
    ASSERT_TRUE(formatConversion(u"-6.2s", u"abc", 127, out));
    EXPECT_EQ(out, u"ab    ");
    ASSERT_TRUE(formatConversion(u"4s", u"abc", 127, out));
    EXPECT_EQ(out, u" abc");
    // A number conversion refuses text, and an unknown conversion letter is refused as well.
    EXPECT_FALSE(formatConversion(u"d", u"abc", 127, out));
    EXPECT_FALSE(formatConversion(u"q", 1u, 127, out));
}

} // namespace
