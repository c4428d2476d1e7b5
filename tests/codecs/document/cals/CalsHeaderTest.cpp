/*
 * Checks the CALS raster header and the codec's answers about it. The header is a 2048-byte block
 * whose first part is eleven text records of 128 bytes, each a keyword, a colon and a value filled
 * up with blanks. Tests either set values and compare whole records, or copy a foreign record into
 * the block and read it through the accessors. Identification is run both on bytes in memory and
 * through a file, and the two must agree.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "codecs/document/cals/CalsFormatCodec.h"
#include "codecs/document/cals/CalsHeader.h"
#include "tests/codecs/document/cals/CalsTestSupport.h"

using namespace calstest;

namespace {

// A record has no terminating zero, so the length is given; the result keeps the trailing blanks,
// and comparisons cover all 128 bytes.
std::string recordOf(const CalsHeader& h, CalsHeader::Record r)
{
    return std::string(reinterpret_cast<const char*>(h.record(r)), CalsHeader::kRecordSize);
}

} // namespace

// A new header is byte for byte the default block: the texts NONE, the numbers in their digit
// fields, blanks everywhere else (the layout ImageMagick writes, but for the density).
TEST(CalsHeader, DefaultBlock)
{
    const CalsHeader h;
    const char* expected[] = {"srcdocid: NONE", "dstdocid: NONE",    "txtfilid: NONE",
                              "figid: NONE",    "srcgph: NONE",      "doccls: NONE",
                              "rtype: 1",       "rorient: 000, 270", "rpelcnt: 000001, 000001",
                              "rdensty: 0300",  "notes: NONE"};
    for (int r = 0; r < CalsHeader::kRecordCount; ++r)
        EXPECT_EQ(recordOf(h, CalsHeader::Record(r)), padded(expected[r])) << r;
    // The eleven records end at 11 * 128 = 1408, and the remaining 640 bytes fill the block to
    // 2048.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h.block()) + 1408, 640), std::string(640, ' '));
}

TEST(CalsHeader, NumberFields)
{
    // A number too long for its field keeps its leading digits, so 1234567 in six places becomes
    // 123456. A width of 0 gives an empty text.
    struct Case {
        std::int64_t value;
        int width;
        const char* text;
    };
    for (const Case& c : {Case{2550, 6, "002550"}, Case{1234567, 6, "123456"}, Case{0, 3, "000"}, Case{270, 3, "270"},
                          Case{200, 4, "0200"}, Case{5, 0, ""}})
        EXPECT_EQ(zeroPadNumber(c.value, c.width), c.text) << c.value;

    CalsHeader h;
    h.setPelCount(2550, 3300);
    // The keyword, both numbers and the separators take 23 characters, which leaves 105 blanks.
    EXPECT_EQ(recordOf(h, CalsHeader::kPelCount), "rpelcnt: 002550, 003300" + std::string(105, ' '));
    std::int32_t w = 0, l = 0;
    h.pelCount(w, l);
    EXPECT_EQ(w, 2550);
    EXPECT_EQ(l, 3300);
    h.setDensity(200);
    EXPECT_EQ(recordOf(h, CalsHeader::kDensity), padded("rdensty: 0200"));
    EXPECT_EQ(h.density(), 200);
}

// Numbers as other writers put them: blanks, no blank after the comma, signs, no digits.
TEST(CalsHeader, ReadingNumbers)
{
    struct Case {
        const char* record;
        std::int32_t first;
        std::int32_t second;
    };
    // The first number is looked for after the colon and the second after the comma, so a missing
    // colon loses only the first. The keyword itself is not checked, which lets rorient texts
    // stand in the pel count record. Values beyond 32 bits stop at the nearest limit.
    const Case cases[] = {
        {"rorient:  90,  90", 90, 90},
        {"rorient: 000,270", 0, 270},
        {"rpelcnt: 002550, 003300", 2550, 3300},
        {"rpelcnt: -12,+34", -12, 34},
        {"rpelcnt: x, y", 0, 0},
        {"rpelcnt 0012, 0034", 0, 34},
        {"rpelcnt: 0012", 12, 0},
        {"rpelcnt: 4294967296, -4294967296", 2147483647, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        CalsHeader h;
        const std::string r = padded(c.record);
        // The pel count is the ninth record, so it starts at 8 * 128.
        std::copy(r.begin(), r.end(), h.block() + 8 * 128);
        // No case expects -1, so an output that is left unwritten shows.
        std::int32_t a = -1, b = -1;
        h.pelCount(a, b);
        EXPECT_EQ(a, c.first);
        EXPECT_EQ(b, c.second);
    }
}

// Text records: trimmed on reading; on writing cut inside their own 128 bytes, control
// characters blanked, an empty value leaving the keyword alone.
TEST(CalsHeader, TextRecords)
{
    CalsHeader h;
    h.setText(CalsHeader::kSourceDocument, "");
    EXPECT_EQ(recordOf(h, CalsHeader::kSourceDocument), padded("srcdocid:"));
    EXPECT_EQ(h.text(CalsHeader::kSourceDocument), "");

    h.setText(CalsHeader::kNotes, "  scanned\tpage\n 3  ");
    // The tab and the newline each become a blank. The newline's blank and the one after it both
    // stay, because only the ends are trimmed.
    EXPECT_EQ(h.text(CalsHeader::kNotes), "scanned page  3");

    const std::string longText(300, 'x');
    h.setText(CalsHeader::kFigure, longText);
    const std::string figure = recordOf(h, CalsHeader::kFigure);
    // Keyword and blank take 7 characters and the text 120, so the last of the 128 bytes stays
    // blank. The next record must be untouched.
    EXPECT_EQ(figure, "figid: " + std::string(120, 'x') + " ");
    EXPECT_EQ(recordOf(h, CalsHeader::kSourceGraphic), padded("srcgph: NONE"));

    // A cut never splits a UTF-8 character (two bytes each here).
    std::string accents;
    for (int i = 0; i < 80; ++i)
        accents += "\xc3\xa9";
    h.setText(CalsHeader::kDocumentClass, accents);
    const std::string value = h.text(CalsHeader::kDocumentClass);
    EXPECT_EQ(value.size() % 2, 0u);
    EXPECT_EQ(value, accents.substr(0, value.size()));
    // Up to the last blank there is room for 127 - 8 = 119 bytes, which would cut the sixtieth
    // character in half; 59 whole ones take 118.
    EXPECT_EQ(value.size(), 118u);

    // Records without a colon read as empty; rtype is not a text record and stays.
    const std::string noColon = padded("notes NONE");
    std::copy(noColon.begin(), noColon.end(), h.block() + 10 * 128);
    EXPECT_EQ(h.text(CalsHeader::kNotes), "");
    h.setText(CalsHeader::kRasterType, "7");
    EXPECT_EQ(h.rasterType(), 1);
}

// Identification: the first or the second record names the format, the seventh its raster type.
TEST(CalsHeader, Identification)
{
    // Answer 0 is raster type 1, answer 1 is type 4, and 2 means not recognised. The seventh
    // record ends at 7 * 128 = 896, so a file of 895 bytes is too short to be judged. A keyword
    // must be complete up to its colon, but the blank after it may be missing.
    struct Case {
        const char* what;
        std::vector<std::string> records;
        std::size_t size;
        std::int32_t answer;
    };
    const std::vector<std::string> typical{"srcdocid: NONE", "dstdocid: NONE", "", "", "", "", "rtype: 1"};
    const Case cases[] = {
        {"type 1", typical, 2100, 0},
        {"type 4", {"srcdocid: NONE", "", "", "", "", "", "rtype: 4"}, 2100, 1},
        {"rtype missing", {"srcdocid: NONE", "", "", "", "", "", "rtyp: 1"}, 2100, 2},
        {"second record only", {"junk", "dstdocid: x", "", "", "", "", "rtype:1"}, 2100, 0},
        {"neither record", {"srcdoc: x", "dstdoc: y", "", "", "", "", "rtype: 1"}, 2100, 2},
        {"shorter than the rtype record", typical, 895, 2},
        {"just the rtype record", typical, 896, 0},
        {"one record", {"srcdocid:"}, 100, 2},
    };
    CalsFormatCodec codec;
    IvraTest::TempFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = headerOf(c.records);
        // The resize cuts the file or extends it with zero bytes, so the size in each case holds
        // whatever headerOf returned.
        file.resize(c.size, 0);
        EXPECT_EQ(identifyCalsHeader(file.data(), file.size()), c.answer);
        dir.write("f.cal", std::string(file.begin(), file.end()));
        EXPECT_EQ(codec.identify(dir.spec("f.cal"), nullptr), c.answer);
    }
    // Not a file path, or no such file.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_EQ(codec.identify(dir.spec("missing.cal"), nullptr), 2);
}

TEST(CalsHeader, CodecAnswers)
{
    CalsFormatCodec codec;
    auto name = [](const char* text) {
        // Each char is widened to one UTF-16 unit, which is right only for ASCII names.
        return Ivra::StringBuffer::fromUtf16(std::u16string(text, text + std::strlen(text)));
    };
    // For kind 0 the name must be a whole record keyword with its colon, so notes and n: are both
    // turned down. Kinds 3 and 7 are accepted here with names that are no keywords, and kind 8 is
    // refused even with a valid one.
    struct Case {
        std::int32_t kind;
        const char* name;
        bool supported;
    };
    for (const Case& c :
         {Case{0, "notes:", true}, Case{0, "notes", false}, Case{0, "rtype:", true}, Case{0, "rdensty:", true},
          Case{0, "n:", false}, Case{3, "anything", true}, Case{7, "", true}, Case{8, "notes:", false}}) {
        const Ivra::StringBuffer n = name(c.name);
        EXPECT_EQ(codec.supportsProperty(c.kind, &n), c.supported) << c.kind << " " << c.name;
    }
    EXPECT_EQ(codec.extensionCount(), 6);
    Ivra::StringBuffer text;
    const char* extensions[] = {"cal", "cals", "ct1", "gp4", "mil", "c4", "cal"};
    // Index 6 lies one past the count of 6 and still succeeds, giving cal again.
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(codec.extension(i, text));
        EXPECT_EQ(text.toUtf8(), extensions[i]);
    }
    EXPECT_TRUE(codec.supportsCapability(6));
    EXPECT_FALSE(codec.supportsCapability(1));
    EXPECT_EQ(codec.capabilities(), 17);
}
