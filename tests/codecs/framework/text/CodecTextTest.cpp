/*
 * Exercises the codecs' text helpers: splitting and joining paths, comparing string buffers across
 * encodings, folding ASCII case, stepping through lines and swapping the byte order of binary
 * records. Named tables drive the path splitting and buffer equality suites, while the other tests
 * feed literals straight to the functions. The line tests walk one cursor through successive
 * calls, so each call there depends on the one before. The record tests swap a copy of a
 * big-endian byte array and compare it with its little-endian twin, both taken from the data
 * include.
 */
#include "codecs/framework/text/CodecText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

#include "data/resource_record.inc"

using namespace Ivra;

TEST(CodecTextTest, SplitAndMakeRoundTripAndGiveSideFilePath)
{
    const PathParts p = splitFilePath(u"/data/maps.v2/scene.tif");
    EXPECT_EQ(p.drive, u"");
    EXPECT_EQ(p.folder, u"/data/maps.v2/");
    EXPECT_EQ(p.name, u"scene");
    EXPECT_EQ(p.extension, u".tif");
    EXPECT_EQ(makeCodecPath(p.drive, p.folder, p.name, p.extension), u"/data/maps.v2/scene.tif");
    // The folder keeps its closing slash and a split extension keeps its dot, yet makeCodecPath
    // also takes an extension without one and adds it. Replacing ".tif" by "tfw" is therefore
    // enough to reach the side file.
    EXPECT_EQ(makeCodecPath(p.drive, p.folder, p.name, u"tfw"), u"/data/maps.v2/scene.tfw");
}

// The drive is not part of the table; base is compared with the name field of the result.
struct SplitCase {
    const char* name;
    std::u16string path, folder, base, extension;
};

class SplitFilePathTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitFilePathTest, SplitsAtLastSlashAndLastDot)
{
    const SplitCase& c = GetParam();
    const PathParts p = splitFilePath(c.path);
    EXPECT_EQ(p.folder, c.folder);
    EXPECT_EQ(p.name, c.base);
    EXPECT_EQ(p.extension, c.extension);
}

// A dot counts only after the last slash, so "/x.d/file" has no extension, and of several dots the
// last one splits: "a.tar.gz" gives "a.tar" and ".gz". A name that starts with its only dot is all
// extension, so ".hidden" leaves the name empty.
INSTANTIATE_TEST_SUITE_P(Table, SplitFilePathTest,
                         testing::Values(SplitCase{"NoFolder", u"a.png", u"", u"a", u".png"},
                                         SplitCase{"NoExtension", u"/x/README", u"/x/", u"README", u""},
                                         SplitCase{"DotInFolderOnly", u"/x.d/file", u"/x.d/", u"file", u""},
                                         SplitCase{"TwoDots", u"a.tar.gz", u"", u"a.tar", u".gz"},
                                         SplitCase{"FolderOnly", u"/x/", u"/x/", u"", u""},
                                         SplitCase{"BackslashIsOrdinary", u"a\\b.c", u"", u"a\\b", u".c"},
                                         SplitCase{"LeadingDot", u"/h/.hidden", u"/h/", u"", u".hidden"}),
                         [](const testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST(CodecTextTest, MakeCodecPathLeavesOutEmptyParts)
{
    EXPECT_EQ(makeCodecPath(u"", u"", u"a", u""), u"a");
    // A folder without a closing slash gets one, while the dot already in ".b" is not doubled.
    EXPECT_EQ(makeCodecPath(u"", u"dir", u"a", u".b"), u"dir/a.b");
}

struct EqualCase {
    const char* name;
    StringBuffer a, b;
    bool equal;
};

class EqualStringBuffersTest : public testing::TestWithParam<EqualCase> {};

TEST_P(EqualStringBuffersTest, ComparesTextsOfCompatibleEncodings)
{
    EXPECT_EQ(equalStringBuffers(GetParam().a, GetParam().b), GetParam().equal);
    // The swapped call makes sure that the answer does not depend on the order of the arguments.
    EXPECT_EQ(equalStringBuffers(GetParam().b, GetParam().a), GetParam().equal);
}

// Encodings 0 and 4 compare with each other, and two wide buffers compare up to their terminator:
// the 8 bytes of u"ab\0x" hold four units, of which only "ab" counts. Pairs of encoding 1 or of
// encoding 3 are unequal even when their bytes agree.
INSTANTIATE_TEST_SUITE_P(
    Table, EqualStringBuffersTest,
    testing::Values(
        EqualCase{"EightBitAndMultibyte", StringBuffer::fromUtf8("Gamma", 0), StringBuffer::fromUtf8("Gamma", 4), true},
        EqualCase{"EightBitAgainstWide", StringBuffer::fromUtf8("Gamma", 0), StringBuffer::fromUtf16(u"Gamma"), false},
        EqualCase{"WideTerminatorsOnly", StringBuffer::fromUtf16(u""), StringBuffer::fromUtf16(u""), true},
        EqualCase{"WideDiffer", StringBuffer::fromUtf16(u"Gamma"), StringBuffer::fromUtf16(u"Gammb"), false},
        EqualCase{"WideBytesAfterTerminatorIgnored", StringBuffer(8, u"ab\0x", 2), StringBuffer::fromUtf16(u"ab"),
                  true},
        EqualCase{"Utf8PairIsUnequal", StringBuffer::fromUtf8("a", 1), StringBuffer::fromUtf8("a", 1), false},
        EqualCase{"Raw16PairIsUnequal", StringBuffer(4, u"a", 3), StringBuffer(4, u"a", 3), false},
        EqualCase{"PrefixIsUnequal", StringBuffer::fromUtf8("Gam", 0), StringBuffer::fromUtf8("Gamma", 0), false},
        EqualCase{"NoDataAgainstEmptyText", StringBuffer(), StringBuffer::fromUtf8("", 0), true}),
    [](const testing::TestParamInfo<EqualCase>& i) { return std::string(i.param.name); });

// The wider comparison lets encoding 1 match itself and encoding 4, but a narrow text still never
// equals a wide one here, and the pair of encoding 3 stays unequal.
TEST(CodecTextTest, AnyNarrowEqualityAlsoTakesUtf8)
{
    EXPECT_TRUE(equalStringBuffersAnyNarrow(StringBuffer::fromUtf8("Spot correlation", 1),
                                            StringBuffer::fromUtf8("Spot correlation", 4)));
    EXPECT_TRUE(equalStringBuffersAnyNarrow(StringBuffer::fromUtf8("a", 1), StringBuffer::fromUtf8("a", 1)));
    EXPECT_FALSE(equalStringBuffersAnyNarrow(StringBuffer::fromUtf8("a", 1), StringBuffer::fromUtf16(u"a")));
    EXPECT_FALSE(equalStringBuffersAnyNarrow(StringBuffer(4, u"a", 3), StringBuffer(4, u"a", 3)));
    EXPECT_TRUE(equalStringBuffersAnyNarrow(StringBuffer::fromUtf16(u"ab"), StringBuffer::fromUtf16(u"ab")));
}

TEST(CodecTextTest, EqualIgnoringAsciiCaseFoldsOnlyAsciiLetters)
{
    using namespace std::string_literals;
    struct Case {
        std::string a, b;
        bool equal;
    };
    // The s suffix keeps the full length of a literal with an embedded NUL: "ab\0c"s has four
    // characters, where a plain literal would be cut to "ab". The pairs '@' and '`', '[' and '{'
    // differ by 0x20 just as 'A' and 'a' do, so folding by that bit without a range check would
    // wrongly match them.
    const Case cases[] = {
        {"Geographic", "GEOGRAPHIC", true},
        {"wgs84", "WGS84", true},
        {"", "", true},
        // A prefix is not a match, either way round.
        {"UTM", "UTMX", false},
        {"UTMX", "UTM", false},
        // Only a-z fold: '@' and '`' sit next to the letters, Latin-1 e-acute next to E-acute.
        {"@", "`", false},
        {"[", "{", false},
        {"\xE9"s, "\xC9"s, false},
        // An embedded NUL is a byte like another.
        {"ab\0c"s, "AB\0C"s, true},
        {"ab\0c"s, "AB"s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(equalIgnoringAsciiCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Being checked at compile time, this also requires asciiUpper to stay usable in constant
    // expressions.
    static_assert(asciiUpper('z') == 'Z' && asciiUpper('a') == 'A' && asciiUpper('{') == '{' && asciiUpper('`') == '`');
}

TEST(CodecTextTest, SkipToNextLineFollowsLfsOrElseCrs)
{
    // The whole run of breaks is skipped, blank line included, so the answer is the 'b' at offset
    // 5.
    const char crlf[] = "a\r\n\r\nb";
    EXPECT_EQ(skipToNextLine(crlf), crlf + 5);
    EXPECT_EQ(skipToNextLine("no break"), nullptr);
    // Once the text has an LF, a lone CR is no line break: the answer is 'c' at offset 4, not 'b'
    // at 2.
    const char mixed[] = "a\rb\nc";
    EXPECT_EQ(skipToNextLine(mixed), mixed + 4);
    const char crOnly[] = "a\rb";
    EXPECT_EQ(skipToNextLine(crOnly), crOnly + 2);
    const char trailing[] = "a\n";
    // A break at the very end leads to the terminator, not to null; null is kept for a text
    // without a break.
    EXPECT_EQ(skipToNextLine(trailing), trailing + 2);
    EXPECT_EQ(skipToNextLine(nullptr), nullptr);
}

TEST(CodecTextTest, ReadLineDropsCrsAndEndsWithFalse)
{
    const char* cursor = "a\r\nb";
    // The filler leaves no early terminator in the buffer, so a line that was not terminated would
    // show.
    char line[8] = "zzzzzzz";
    ASSERT_TRUE(readLine(cursor, line, sizeof line));
    EXPECT_STREQ(line, "a");
    ASSERT_TRUE(readLine(cursor, line, sizeof line));
    EXPECT_STREQ(line, "b");
    // The last line counts although no break follows it; only the next call answers false, and it
    // empties the buffer.
    EXPECT_FALSE(readLine(cursor, line, sizeof line));
    EXPECT_STREQ(line, "");
}

TEST(CodecTextTest, ReadLineCutsALongLineToTheBufferAndSkipsTheRest)
{
    // Five bytes hold four characters and the terminator. The remaining "456789" is dropped, so
    // the second call starts at "next" and not in the middle of the long line.
    const char* cursor = "0123456789\nnext";
    char line[5] = {};
    ASSERT_TRUE(readLine(cursor, line, sizeof line));
    EXPECT_STREQ(line, "0123");
    ASSERT_TRUE(readLine(cursor, line, sizeof line));
    EXPECT_STREQ(line, "next");
}

TEST(CodecTextTest, SwapRecordTurnsBigEndianResourceRecordIntoLittleEndian)
{
    ASSERT_EQ(recordLayoutBytes(2), 208u);
    std::vector<unsigned char> record(kBigEndianRecord, kBigEndianRecord + 208);
    swapRecord(record.data(), record.size(), 2);
    EXPECT_EQ(std::memcmp(record.data(), kLittleEndianRecord, 208), 0);
    // The 144 text bytes at the end are the same in both orders.
    EXPECT_EQ(std::memcmp(record.data() + 64, kBigEndianRecord + 64, 144), 0);
}

TEST(CodecTextTest, SwapRecordStaysInsideTheRecord)
{
    std::vector<unsigned char> record(kBigEndianRecord, kBigEndianRecord + 12);
    // This byte lies behind the 12 passed as the size and shows any write past the end.
    record.push_back(0xEE);
    swapRecord(record.data(), 12, 2);
    // ssss and the first 4 bytes of a double do not fit a full double: only the shorts swap.
    EXPECT_EQ(std::memcmp(record.data(), kLittleEndianRecord, 8), 0);
    EXPECT_EQ(std::memcmp(record.data() + 8, kBigEndianRecord + 8, 4), 0);
    EXPECT_EQ(record[12], 0xEE);
}

TEST(CodecTextTest, SwapRecordIgnoresIndicesWithoutLayout)
{
    // Swapping these as shorts or as one 4-byte value would change both the first and the last
    // byte, so checking those two is enough.
    unsigned char bytes[4] = {1, 2, 3, 4};
    for (const int index : {-1, 0, 1, 19, 20}) {
        swapRecord(bytes, 4, index);
        EXPECT_EQ(recordLayoutBytes(index), 0u);
    }
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[3], 4);
}

} // namespace
