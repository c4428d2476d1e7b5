/*
 * Checks that a FileSpecifier is a value made of a kind and a path buffer, and that equality
 * compares the kind, the encoding and the bytes. A table of pairs drives the equality checks, and
 * separate tests cover the default state, copying and the conversion of a plain path to wide text.
 */
#include "core/contracts/FileSpecifier.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Ivra::FileSpecifier;
using Ivra::StringBuffer;

TEST(FileSpecifierTest, DefaultIsNoFileWithEmptyPath)
{
    const FileSpecifier s;
    EXPECT_EQ(s.kind(), 1);
    EXPECT_TRUE(s.path().isEmpty());
    EXPECT_TRUE(s == FileSpecifier());
    EXPECT_FALSE(s != FileSpecifier());
}

struct EqualityCase {
    const char* name;
    FileSpecifier a;
    FileSpecifier b;
    bool equal;
};

class FileSpecifierEqualityTest : public testing::TestWithParam<EqualityCase> {};

// Each pair is compared in both directions and with both operators, so they can't drift apart.
TEST_P(FileSpecifierEqualityTest, ComparesKindEncodingAndBytes)
{
    const EqualityCase& c = GetParam();
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.a != c.b, !c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
}

const StringBuffer kWidePath = StringBuffer::fromUtf16(u"/tmp/a.png");

// Equality doesn't convert text: the same path in UTF-8 and in UTF-16 is unequal. The fromPath
// case matches kWidePath because fromPath stores UTF-16 with kind 0.
INSTANTIATE_TEST_SUITE_P(
    Table, FileSpecifierEqualityTest,
    testing::Values(
        EqualityCase{"SamePath", FileSpecifier(kWidePath, 0), FileSpecifier::fromPath("/tmp/a.png"), true},
        EqualityCase{"PathAgainstXml", FileSpecifier(kWidePath, 0), FileSpecifier(kWidePath, 2), false},
        EqualityCase{"Utf8AgainstWide", FileSpecifier(StringBuffer::fromUtf8("/tmp/a.png"), 0),
                     FileSpecifier(kWidePath, 0), false},
        EqualityCase{"LetterCase", FileSpecifier(kWidePath, 0), FileSpecifier::fromPath("/tmp/A.png"), false},
        EqualityCase{"EmptyAgainstPath", FileSpecifier(StringBuffer(), 0), FileSpecifier(kWidePath, 0), false},
        EqualityCase{"NoBlockAgainstNoBlock", FileSpecifier(StringBuffer(), 0), FileSpecifier(StringBuffer(), 0),
                     true}),
    [](const testing::TestParamInfo<EqualityCase>& i) { return std::string(i.param.name); });

TEST(FileSpecifierTest, CopiesAndSetReplaceBoth)
{
    FileSpecifier s(kWidePath, 0);
    FileSpecifier copy(s);
    EXPECT_TRUE(copy == s);
    s.set(StringBuffer::fromUtf16(u"<image/>"), 2);
    EXPECT_EQ(s.kind(), 2);
    EXPECT_EQ(s.path().toUtf8(), "<image/>");
    EXPECT_EQ(copy.path().toUtf8(), "/tmp/a.png");
    copy = s;
    EXPECT_TRUE(copy == s);
    // Equal content at different addresses shows that assignment copies the buffer instead of
    // sharing it.
    EXPECT_NE(copy.path().data(), s.path().data());
}

TEST(FileSpecifierTest, FromPathHoldsWideTextWithTerminator)
{
    const FileSpecifier s = FileSpecifier::fromPath("/d/\xc3\xa9.tif");
    EXPECT_EQ(s.kind(), 0);
    EXPECT_EQ(s.path().encoding(), 2u);
    // The length is in bytes and includes the terminator. The two UTF-8 bytes of the accented
    // letter become one unit, so the path has 8 units and takes 18 bytes.
    EXPECT_EQ(s.path().length(), 2 * 8 + 2);
    EXPECT_EQ(s.path().toUtf16(), u"/d/\u00e9.tif");
}

} // namespace
