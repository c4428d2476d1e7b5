/*
 * Checks a byte buffer that carries a length and an encoding number, using only what callers can
 * observe. Tables drive the length measurement and the comparison operators, while single tests
 * cover construction, assignment, ownership and reading back as Unicode text. Two rules run
 * through the expectations. A length measured from text counts bytes and includes the terminator,
 * while an explicit length is taken as given. A buffer without a block is also a different state
 * from a buffer with a block of length zero.
 */
#include "core/base/StringBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Ivra::AsciiStringBuffer;
using Ivra::StringBuffer;

// The text pointer is untyped because one table holds both char and char16_t strings; the encoding
// number alone decides how the bytes are read.
struct LengthCase {
    const char* name;
    const void* text;
    std::uint32_t encoding;
    std::int32_t expected;
};

const char kAbc[] = "abc";
const char16_t kWideAbc[] = u"abc";
// U+1F600 takes two units, so with 'x' and the terminator this is four units, or 8 bytes.
const char16_t kWideAstral[] = u"\U0001F600x";
const char kUtf8Astral[] = "\xf0\x9f\x98\x80";

class ByteLengthOfTest : public testing::TestWithParam<LengthCase> {};

TEST_P(ByteLengthOfTest, CountsBytesWithTerminator)
{
    EXPECT_EQ(StringBuffer::byteLengthOf(GetParam().text, GetParam().encoding), GetParam().expected);
}

// Null text and an unknown encoding give 0, which keeps them apart from empty text: that still
// counts its terminator, 1 byte narrow or 2 bytes wide.
INSTANTIATE_TEST_SUITE_P(Table, ByteLengthOfTest,
                         testing::Values(LengthCase{"EightBit", kAbc, 0, 4}, LengthCase{"Utf8", kAbc, 1, 4},
                                         LengthCase{"Multibyte", kUtf8Astral, 4, 5}, LengthCase{"Wide", kWideAbc, 2, 8},
                                         LengthCase{"Raw16", kWideAbc, 3, 8},
                                         LengthCase{"WideSurrogatePair", kWideAstral, 2, 8},
                                         LengthCase{"UnknownEncoding", kAbc, 5, 0}, LengthCase{"EmptyNarrow", "", 0, 1},
                                         LengthCase{"EmptyWide", u"", 2, 2}, LengthCase{"Null", nullptr, 1, 0}),
                         [](const testing::TestParamInfo<LengthCase>& i) { return std::string(i.param.name); });

TEST(StringBufferTest, BoundedByteLengthStopsAtTheLimit)
{
    const char noTerminator[4] = {'a', 'b', 'c', 'd'};
    // The terminator is counted even when the limit ends the scan: 4 bytes read plus 1 gives 5,
    // and a limit of 2 gives 3.
    EXPECT_EQ(StringBuffer::byteLengthOf(noTerminator, 1, 4), 5);
    EXPECT_EQ(StringBuffer::byteLengthOf(noTerminator, 1, 2), 3);
    // A wide text measured within three bytes holds one whole unit.
    EXPECT_EQ(StringBuffer::byteLengthOf(noTerminator, 2, 3), 4);
}

TEST(StringBufferTest, DefaultHoldsNoBlock)
{
    StringBuffer b;
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.data(), nullptr);
    EXPECT_EQ(b.encoding(), 0u);
    EXPECT_TRUE(b.isEmpty());
}

TEST(StringBufferTest, LengthConstructorZeroFillsAndCopyingConstructorCopies)
{
    StringBuffer zeros(4, 2);
    ASSERT_NE(zeros.data(), nullptr);
    EXPECT_EQ(zeros.length(), 4);
    EXPECT_EQ(zeros.encoding(), 2u);
    // Emptiness depends on the content, not the length: four zero bytes count as empty.
    EXPECT_TRUE(zeros.isEmpty());

    StringBuffer copy(4, "ab\0d", 1);
    EXPECT_FALSE(copy.isEmpty());
    // The zero in the middle would end a string comparison early, so memcmp is what checks the
    // final 'd'.
    EXPECT_EQ(std::memcmp(copy.data(), "ab\0d", 4), 0);
}

TEST(StringBufferTest, DefaultAsciiBufferIsTheEmptyText)
{
    AsciiStringBuffer a;
    // Unlike a default StringBuffer, this one owns a block: the single terminator byte.
    EXPECT_EQ(a.length(), 1);
    ASSERT_NE(a.data(), nullptr);
    EXPECT_EQ(a.data()[0], 0);
    EXPECT_EQ(a.encoding(), 0u);
    EXPECT_TRUE(a.isEmpty());
}

TEST(StringBufferTest, AsciiAssignTakesTextWithTerminator)
{
    AsciiStringBuffer a("Out of bounds request");
    // 21 characters plus the terminator.
    EXPECT_EQ(a.length(), 22);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.data()), "Out of bounds request");
    a.assign("xy");
    EXPECT_EQ(a.length(), 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(a.data()), "xy");
    // Assigning from its own bytes keeps the text.
    a.assign(reinterpret_cast<const char*>(a.data()));
    EXPECT_STREQ(reinterpret_cast<const char*>(a.data()), "xy");
}

struct EqualityCase {
    const char* name;
    StringBuffer a;
    StringBuffer b;
    bool equal;
};

class StringBufferEqualityTest : public testing::TestWithParam<EqualityCase> {};

TEST_P(StringBufferEqualityTest, ComparesEncodingLengthAndBytes)
{
    const EqualityCase& c = GetParam();
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
}

// Equality needs a block on both sides. Two zero-length blocks match, but a missing block matches
// nothing, not even another missing block.
INSTANTIATE_TEST_SUITE_P(
    Table, StringBufferEqualityTest,
    testing::Values(EqualityCase{"SameBytes", StringBuffer(4, "abc", 0), StringBuffer(4, "abc", 0), true},
                    EqualityCase{"OtherEncoding", StringBuffer(4, "abc", 0), StringBuffer(4, "abc", 1), false},
                    EqualityCase{"OtherLength", StringBuffer(4, "abc", 0), StringBuffer(3, "abc", 0), false},
                    EqualityCase{"OtherByte", StringBuffer(4, "abc", 0), StringBuffer(4, "abd", 0), false},
                    EqualityCase{"BothWithoutBlock", StringBuffer(), StringBuffer(), false},
                    EqualityCase{"OneWithoutBlock", StringBuffer(), StringBuffer(0, 0), false},
                    EqualityCase{"ZeroLengthBlocks", StringBuffer(0, 0), StringBuffer(0, 0), true}),
    [](const testing::TestParamInfo<EqualityCase>& i) { return std::string(i.param.name); });

// Equality is therefore not reflexive, so comparing a buffer with itself can't stand in for an
// identity check.
TEST(StringBufferTest, BufferWithoutBlockIsNotEqualToItself)
{
    StringBuffer b;
    EXPECT_FALSE(b == b);
}

TEST(StringBufferTest, SelfAssignmentKeepsContents)
{
    StringBuffer b(4, "abc", 1);
    const unsigned char* before = b.data();
    StringBuffer& alias = b;
    b = alias;
    // The address must stay the same, so pointers taken from data() before a self-assignment still
    // point at the contents.
    EXPECT_EQ(b.data(), before);
    b.assign(alias);
    EXPECT_EQ(b.data(), before);
    EXPECT_EQ(b.length(), 4);
    EXPECT_STREQ(reinterpret_cast<const char*>(b.data()), "abc");
}

TEST(StringBufferTest, CopiesOwnTheirBytes)
{
    StringBuffer a(4, "abc", 1);
    StringBuffer b(a);
    StringBuffer c;
    c = a;
    // Changing the source after both copies were made would show through in b or c if either
    // shared its block.
    a.data()[0] = 'z';
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(b.data()[0], 'a');
    EXPECT_EQ(c.data()[0], 'a');
    EXPECT_EQ(c.encoding(), 1u);
}

TEST(StringBufferTest, SetWithoutBytesGivesWritableZeroedBlock)
{
    StringBuffer b(4, "abc", 0);
    // A null source asks for zero fill. The old length, encoding and contents are all replaced.
    b.set(6, nullptr, 2);
    EXPECT_EQ(b.length(), 6);
    EXPECT_EQ(b.encoding(), 2u);
    EXPECT_TRUE(b.isEmpty());
    b.data()[0] = 'q';
    EXPECT_FALSE(b.isEmpty());
}

TEST(StringBufferTest, SetFromItsOwnBytesKeepsThem)
{
    StringBuffer b(6, "hello", 1);
    // The source lies inside the block being replaced, so its bytes have to be taken before that
    // block is released or overwritten. Three bytes from offset 1 of "hello" are "ell".
    b.set(3, b.data() + 1, 0);
    EXPECT_EQ(std::memcmp(b.data(), "ell", 3), 0);
}

TEST(StringBufferTest, AssignFromBufferWithoutBlockEmpties)
{
    StringBuffer b(4, "abc", 0);
    b.assign(StringBuffer());
    EXPECT_EQ(b.length(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(StringBufferTest, WideCharEncodingIsTwo) { EXPECT_EQ(StringBuffer::wideCharEncoding(), 2u); }

TEST(StringBufferTest, Utf8AndUtf16ReadBack)
{
    const StringBuffer w = StringBuffer::fromUtf16(u"p\u00e5th/\U0001F600");
    EXPECT_EQ(w.encoding(), 2u);
    // The text has seven units, two of them for the emoji; with the terminator that makes 16
    // bytes.
    EXPECT_EQ(w.length(), StringBuffer::byteLengthOf(w.data(), 2));
    EXPECT_EQ(w.toUtf8(), "p\xc3\xa5th/\xf0\x9f\x98\x80");
    const StringBuffer n = StringBuffer::fromUtf8("p\xc3\xa5th");
    // The accented letter takes two bytes, so this is 5 bytes of text plus the terminator.
    EXPECT_EQ(n.length(), 6);
    EXPECT_EQ(n.toUtf16(), u"p\u00e5th");
}

} // namespace
