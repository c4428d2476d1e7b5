/*
 * Exercises reading and writing of resource side files in both versions of the format. Helper
 * functions build the expected bytes on their own, and the fixture stores them beside an image,
 * sets the image size and reads them back through the correlation. Written files go the other way:
 * their size and header bytes are checked, and version 1 output is compared byte for byte with the
 * helper's result. The remaining tests cover damaged input, failed writes, the colours accepted
 * for an image depth and the naming of the side file.
 */
#include "codecs/framework/correlation/FormatCodecResourceCorrelation.h"

#include "codecs/framework/support/TempFolder.h"
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

// The file format, written out independently of the correlation's code.
const std::string kMagic("ZQK RESOURCE FILE\x0d\x1a\x0d", 20);
// A version 1 record is stored with each byte rotated right by this many bits: 'I' is 0x49 and
// becomes 0x29.
constexpr int kScrambleBits = 3;
// After the bit rotation each byte moves this many places forward, wrapping at 208: byte 0 lands
// at 101 and byte 107 at 0.
constexpr int kScrambleShift = 101;

// Stores the low bytes of v at a fixed offset, filling any gap before it with zeros. For 258 in
// two bytes the result is 02 01 in little-endian order and 01 02 otherwise.
void put(std::string& s, std::size_t at, std::uint64_t v, int bytes, bool le = true)
{
    if (s.size() < at + std::size_t(bytes))
        s.resize(at + std::size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        s[at + std::size_t(le ? i : bytes - 1 - i)] = char((v >> (8 * i)) & 0xFF);
}
void putDouble(std::string& s, std::size_t at, double d, bool le = true)
{
    // The bit pattern is copied, not converted, so NaN and negative values reach the file
    // unchanged.
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    put(s, at, bits, 8, le);
}

// Builds the 40 bytes that both versions start with: magic, byte order mark at 26, version at 28,
// entry count at 30 and directory offset at 32. These numbers are little-endian even when a record
// behind them is not.
std::string header(int version, int entries, std::uint32_t directory)
{
    std::string h = kMagic;
    h.resize(40, '\0');
    h[26] = 'I';
    h[27] = 'I';
    put(h, 28, std::uint64_t(version), 2);
    // The count takes 16 bits, so -5 is stored as 0xFFFB.
    put(h, 30, std::uint64_t(std::uint16_t(entries)), 2);
    put(h, 32, directory, 4);
    if (version == 1)
        put(h, 36, 16, 4);
    return h;
}

// Field values of one version 1 record. The defaults describe a readable record, so a test changes
// just what it is about; tag 258 marks a record that the reader takes, while 259 and 300 are
// passed over.
struct Record {
    int tag = 258;
    bool littleEndian = true;
    // The reader reports the scale as 1 / divisor, so a divisor of 4 reads back as 0.25. The angle
    // is in degrees here and in radians in the correlation.
    double x = 0, y = 0, pixel = 1, divisor = 1, degrees = 0;
    int turns = 0;
    int colorIndex = 0;
    int rows = 0, columns = 0;
};

// Expects at least 208 bytes and returns exactly 208; the modulo gives each source byte its own
// target, so none is overwritten.
std::string scrambled(const std::string& plain)
{
    std::string out(208, '\0');
    for (int i = 0; i < 208; ++i) {
        const auto b = static_cast<unsigned char>(plain[std::size_t(i)]);
        out[std::size_t((i + kScrambleShift) % 208)] =
            char(static_cast<unsigned char>((b >> kScrambleBits) | (b << (8 - kScrambleBits))));
    }
    return out;
}

// Lays out the header, then one 16-byte directory entry per record, then the scrambled records in
// the same order. One record gives 40 + 16 + 208 = 264 bytes.
std::string version1File(const std::vector<Record>& records)
{
    std::string file = header(1, int(records.size()), 40);
    // The records start behind the whole directory, so their offsets depend on the number of
    // records: with two they lie at 72 and 280.
    const std::size_t recordsAt = 40 + 16 * records.size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& r = records[i];
        std::string entry(16, '\0');
        put(entry, 0, std::uint64_t(r.tag), 2);
        // The entry repeats the record's byte order mark, but the entry's own numbers stay
        // little-endian.
        entry[4] = r.littleEndian ? 'I' : 'M';
        entry[5] = r.littleEndian ? 'I' : 'M';
        put(entry, 6, 1, 2);
        put(entry, 8, recordsAt + 208 * i, 4);
        put(entry, 12, 208, 4);
        file += entry;
    }
    for (const Record& r : records) {
        std::string plain(208, '\0');
        // From here on the record's own byte order applies to its numbers; scrambling comes last
        // and works on the finished bytes.
        const bool le = r.littleEndian;
        plain[0] = le ? 'I' : 'M';
        plain[1] = le ? 'I' : 'M';
        put(plain, 4, std::uint64_t(r.rows), 2, le);
        put(plain, 6, std::uint64_t(r.columns), 2, le);
        putDouble(plain, 8, r.x, le);
        putDouble(plain, 16, r.y, le);
        putDouble(plain, 24, r.pixel, le);
        putDouble(plain, 32, r.divisor, le);
        putDouble(plain, 40, r.degrees, le);
        put(plain, 48, 0xFFFF, 2, le);
        put(plain, 52, std::uint64_t(std::uint16_t(r.turns)), 2, le);
        put(plain, 54, 1, 2, le);
        put(plain, 56, std::uint64_t(r.colorIndex), 2, le);
        file += scrambled(plain);
    }
    return file;
}

// Builds a version 2 file: the count at 44, eight 12-byte entries from 46 and four doubles from
// 142, 174 bytes in all. The count is written as given while eight entries follow regardless,
// which lets a test store a wrong count.
std::string version2File(int count, double x, double y, double px, double py, int flag, int r, int g, int b)
{
    std::string file = header(2, 0, 44);
    file.resize(44, '\0');
    put(file, 44, std::uint64_t(count), 2);
    const int tags[8] = {286, 287, 326, 327, 328, 329, 330, 331};
    // The first four entries hold the file offsets of the doubles written below; the last four
    // hold the flag and colour values themselves.
    const std::uint32_t values[8] = {
        142, 150, 158, 166, std::uint32_t(flag), std::uint32_t(r), std::uint32_t(g), std::uint32_t(b)};
    for (int i = 0; i < 8; ++i) {
        const std::size_t at = 46 + 12 * std::size_t(i);
        put(file, at, std::uint64_t(tags[i]), 2);
        put(file, at + 2, i < 4 ? 12 : i == 4 ? 4 : 1, 2);
        put(file, at + 4, 1, 4);
        put(file, at + 8, values[i], 4);
    }
    putDouble(file, 142, x);
    putDouble(file, 150, y);
    putDouble(file, 158, px);
    putDouble(file, 166, py);
    return file;
}

class ResourceFileTest : public ::testing::Test {
protected:
    TempFolder dir;

    // Stores the bytes next to an image of the same base name and reads them. The image size and
    // the quarter turn mode have to be set before readSideFile, since the origin is computed from
    // them; a mode of -1 keeps the one the constructor chose.
    std::unique_ptr<FormatCodecResourceCorrelation> read(const std::string& bytes, int rows = 50, int columns = 100,
                                                         int quarterTurnMode = -1)
    {
        dir.write("a.bmp", "image");
        dir.write("a.res", bytes);
        auto c = std::make_unique<FormatCodecResourceCorrelation>(nullptr, dir.spec("a.bmp"), nullptr);
        // At this point valid means only that a side file was found. Whether its content is usable
        // shows after readSideFile.
        EXPECT_TRUE(c->isValid());
        if (quarterTurnMode >= 0)
            c->setQuarterTurnMode(quarterTurnMode);
        c->setImageSize(rows, columns);
        c->readSideFile();
        return c;
    }
    static Point3d origin(const FormatCodecCorrelation& c)
    {
        Point3d o;
        c.getOrigin(o);
        return o;
    }
};

TEST_F(ResourceFileTest, VersionTwoRoundTripKeepsOriginPixelSizeAndColour)
{
    // Runs once with each end of the alpha range, since the fourth colour value must survive the
    // round trip too.
    for (unsigned char alpha : {255, 0}) {
        FormatCodecResourceCorrelation w(dir.spec("out.bmp"));
        EXPECT_FALSE(w.isValid());
        w.setOrigin(Point3d(123456.5, -7654.25, 0));
        w.setPixelSize(Vector2d(0.5, 0.75));
        w.setImageSize(50, 100);
        // 24 bits with a colour of type 9 produce a version 2 file here; the next test gets
        // version 1 from 1 bit and a colour of type 8.
        w.setImageBitsPerPixel(24);
        PixelValue colour(9);
        colour.value[0] = 10;
        colour.value[1] = 20;
        colour.value[2] = 30;
        colour.value[3] = alpha;
        ASSERT_TRUE(w.setColor(colour));
        w.writeSideFile();
        const std::string bytes = dir.read("out.res");
        // 44 bytes up to the count, 2 for the count, 8 x 12 for the entries and 4 x 8 for the
        // doubles.
        ASSERT_EQ(bytes.size(), 174u);
        EXPECT_EQ(bytes.substr(0, 20), kMagic);
        EXPECT_EQ(bytes[28], 2);
        EXPECT_EQ(bytes[30], 0);
        EXPECT_EQ(bytes[32], 44);

        auto r = read(bytes);
        ASSERT_TRUE(r->isValid());
        EXPECT_EQ(origin(*r).x, 123456.5);
        EXPECT_EQ(origin(*r).y, -7654.25);
        EXPECT_EQ(r->getPixelSize().x, 0.5);
        EXPECT_EQ(r->getPixelSize().y, 0.75);
        PixelValue got(0);
        EXPECT_TRUE(r->getColor(got));
        EXPECT_EQ(got.pixelType, 9u);
        EXPECT_EQ(got.value[0], 10);
        EXPECT_EQ(got.value[1], 20);
        EXPECT_EQ(got.value[2], 30);
        EXPECT_EQ(got.value[3], alpha);
    }
}

TEST_F(ResourceFileTest, VersionOneRoundTripKeepsOriginPixelSizeScaleAndColourIndex)
{
    FormatCodecResourceCorrelation w(dir.spec("out.bmp"));
    w.setOrigin(Point3d(500000.25, 4649776.5, 0));
    w.setPixelSize(Vector2d(2.0, 2.0));
    // A scale of 0.5 is stored as its inverse, which is why the expected record below has a
    // divisor of 2.
    w.setScale(Vector2d(0.5, 0.5));
    w.setImageSize(50, 100);
    w.setImageBitsPerPixel(1);
    PixelValue index(8);
    index.value[0] = 7;
    ASSERT_TRUE(w.setColor(index));
    w.writeSideFile();
    const std::string bytes = dir.read("out.res");
    ASSERT_EQ(bytes.size(), 264u);
    EXPECT_EQ(bytes[28], 1);

    auto r = read(bytes);
    ASSERT_TRUE(r->isValid());
    EXPECT_EQ(origin(*r).x, 500000.25);
    EXPECT_EQ(origin(*r).y, 4649776.5);
    EXPECT_EQ(r->getPixelSize().x, 2.0);
    EXPECT_EQ(r->getScale().x, 0.5);
    EXPECT_EQ(r->getScale().y, 0.5);
    PixelValue got(0);
    r->getColor(got);
    EXPECT_EQ(got.pixelType, 8u);
    EXPECT_EQ(got.value[0], 7);
    // The written file matches the layout written independently here.
    Record expected;
    expected.x = 500000.25;
    expected.y = 4649776.5;
    expected.pixel = 2.0;
    expected.divisor = 2.0;
    expected.colorIndex = 7;
    expected.rows = 50;
    expected.columns = 100;
    // Comparing whole files also covers the bytes that the reader may ignore, such as the padding
    // and the fixed values in the record.
    EXPECT_EQ(bytes, version1File({expected}));
}

// The record with tag 300 sits between the two good ones, so the reader has to step over it and go
// on. The values of the last record with tag 258 replace those of the first.
TEST_F(ResourceFileTest, LastOfSeveralGeoRecordsWinsAndOtherTagsAreSkipped)
{
    Record first, other, second;
    first.x = 1;
    first.y = 2;
    other.tag = 300;
    other.x = 99;
    second.x = 10;
    second.y = 20;
    second.pixel = 3;
    second.divisor = 4;
    auto r = read(version1File({first, other, second}));
    ASSERT_TRUE(r->isValid());
    EXPECT_EQ(origin(*r).x, 10);
    EXPECT_EQ(origin(*r).y, 20);
    EXPECT_EQ(r->getPixelSize().y, 3);
    EXPECT_EQ(r->getScale().x, 0.25);
}

TEST_F(ResourceFileTest, BigEndianRecordReadsLikeItsLittleEndianTwin)
{
    Record le;
    le.x = -1234.5;
    le.y = 98765.125;
    le.pixel = 0.5;
    le.divisor = 8;
    le.degrees = 12.5;
    le.colorIndex = 3;
    Record be = le;
    // Only the byte order differs, so any difference between the two results comes from the
    // decoding of numbers.
    be.littleEndian = false;
    auto a = read(version1File({le}));
    auto b = read(version1File({be}));
    ASSERT_TRUE(a->isValid());
    ASSERT_TRUE(b->isValid());
    EXPECT_EQ(origin(*a).x, origin(*b).x);
    EXPECT_EQ(origin(*a).y, origin(*b).y);
    EXPECT_EQ(a->getScale().x, b->getScale().x);
    double ra, rb;
    EXPECT_EQ(a->getRotation(ra), b->getRotation(rb));
    EXPECT_NEAR(ra, 12.5 * std::numbers::pi / 180, 1e-15);
    PixelValue ca(0), cb(0);
    a->getColor(ca);
    b->getColor(cb);
    EXPECT_EQ(ca.value[0], 3);
    EXPECT_EQ(cb.value[0], 3);
}

// The image of 50 rows and 100 columns covers 200 by 100 units at pixel size 2. One turn moves the
// origin by 100 in x, two turns by 200 in x and 100 in y, three turns by 200 in y. In mode 0 the
// stored turn changes neither angle nor origin.
TEST_F(ResourceFileTest, QuarterTurnsApplyOnlyInModeFour)
{
    Record r;
    r.x = 1000;
    r.y = 2000;
    r.pixel = 2;
    r.turns = 1;
    const std::string bytes = version1File({r});
    auto turned = read(bytes, 50, 100); // the reading constructor sets mode 4
    ASSERT_TRUE(turned->isValid());
    double t;
    EXPECT_DOUBLE_EQ(turned->getRotation(t), std::numbers::pi / 2);
    EXPECT_EQ(origin(*turned).x, 1100); // 50 rows x scale 1 x pixel size 2
    EXPECT_EQ(origin(*turned).y, 2000);
    auto plain = read(bytes, 50, 100, 0);
    ASSERT_TRUE(plain->isValid());
    EXPECT_EQ(plain->getRotation(t), 0.0);
    EXPECT_EQ(origin(*plain).x, 1000);

    r.turns = 2;
    auto half = read(version1File({r}), 50, 100);
    EXPECT_EQ(origin(*half).x, 1200); // 100 columns x 2
    EXPECT_EQ(origin(*half).y, 2100);
    r.turns = 3;
    auto three = read(version1File({r}), 50, 100);
    EXPECT_EQ(origin(*three).x, 1000);
    EXPECT_EQ(origin(*three).y, 2200);
}

struct BadCase {
    const char* name;
    std::string bytes;
};

class ResourceFileRejects : public ::testing::TestWithParam<BadCase> {};

// Cuts a finished file down to n bytes; an n above its size would append zero bytes instead.
std::string truncated(std::string s, std::size_t n)
{
    s.resize(n);
    return s;
}

// Loads each damaged file the way the fixture does, and expects readSideFile to return normally
// with the correlation marked invalid.
TEST_P(ResourceFileRejects, LeaveTheCorrelationInvalid)
{
    TempFolder dir;
    dir.write("a.bmp", "image");
    dir.write("a.res", GetParam().bytes);
    FormatCodecResourceCorrelation c(nullptr, dir.spec("a.bmp"), nullptr);
    c.setImageSize(50, 100);
    c.readSideFile();
    EXPECT_FALSE(c.isValid());
}

// A bare 40-byte header whose directory would start exactly at the end of the file, so not even
// one entry can be read.
std::string withCount(int count) { return header(1, count, 40); }

// Most cases spoil one thing in a file that would otherwise read. A cut at 200 bytes ends inside
// the record that starts at 56, and a cut at 150 leaves version 2 with the first double but not
// the second. Directory offset 0xFFFFFFF0 plus one 16-byte entry wraps to 0 in 32 bits, so a range
// check must not add them in that width.
INSTANTIATE_TEST_SUITE_P(
    Table, ResourceFileRejects,
    ::
        testing::Values(BadCase{"ThirtyBytesOfMagic", truncated(version1File({Record{}}), 30)},
                        BadCase{"WrongMagic", "ZQK RESOURCE FILX" + version1File({Record{}}).substr(17)},
                        BadCase{"VersionTwoCountSeven", version2File(7, 1, 2, 3, 4, 0, 0, 0, 0)},
                        BadCase{"VersionThree", header(3, 0, 40) + std::string(200, '\0')},
                        BadCase{"NoGeoRecord",
                                [] {
                                    Record r;
                                    r.tag = 259;
                                    return version1File({r});
                                }()},
                        BadCase{"RecordCutShort", truncated(version1File({Record{}}), 200)},
                        BadCase{"EntriesPastTheEnd", withCount(32767)}, BadCase{"NegativeEntryCount", withCount(-5)},
                        BadCase{"DirectoryFarAway", header(1, 1, 0xFFFFFFF0u) + std::string(300, '\0')},
                        BadCase{"VersionTwoCutShort", truncated(version2File(8, 1, 2, 3, 4, 0, 0, 0, 0), 150)},
                        BadCase{
                            "NotFiniteRecord",
                            [] {
                                Record r;
                                r.x = std::numeric_limits<double>::quiet_NaN();
                                return version1File({r});
                            }()}),
    [](const auto& info) { return std::string(info.param.name); });

// A failed write must leave the folder as it was: the earlier file keeps its content, and the
// entry count of 1 shows that no temporary file stays behind.
TEST_F(ResourceFileTest, WritingWithoutBitsPerPixelFailsAndKeepsTheOldFile)
{
    dir.write("a.res", "previous");
    FormatCodecResourceCorrelation w(dir.spec("a.bmp"));
    w.setOrigin(Point3d(1, 2, 0));
    w.setImageSize(10, 10);
    try {
        w.writeSideFile();
        FAIL() << "no exception";
    } catch (const FileIOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Write file error");
        EXPECT_EQ(e.getErrorCode(), 5);
    }
    EXPECT_EQ(dir.read("a.res"), "previous");
    EXPECT_EQ(dir.entryCount(), 1u);

    // The same failure with no earlier file must not create one.
    FormatCodecResourceCorrelation fresh(dir.spec("b.bmp"));
    fresh.setImageSize(10, 10);
    EXPECT_THROW(fresh.writeSideFile(), FileIOException);
    EXPECT_FALSE(dir.exists("b.res"));

    FormatCodecResourceCorrelation noFolder(dir.spec("none/c.bmp"));
    // With the depth set, the missing folder is the remaining reason to fail, and it is reported
    // with a different message.
    noFolder.setImageBitsPerPixel(8);
    try {
        noFolder.writeSideFile();
        FAIL() << "no exception";
    } catch (const FileIOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "File Create Error");
    }
}

// The accepted colour type depends on the depth: 1 bit takes types 6 and 8, while 8 and 24 bits
// take type 9. Depths 4 and 0 refuse the types tried here.
TEST(FormatCodecResourceCorrelation, SetColorMatchesTheImageDepth)
{
    struct Case {
        int bits;
        std::uint32_t type;
        bool accepted;
    };
    for (const Case& c : {Case{1, 6, true}, Case{1, 8, true}, Case{1, 9, false}, Case{8, 9, true}, Case{24, 9, true},
                          Case{8, 8, false}, Case{4, 9, false}, Case{0, 6, false}}) {
        FormatCodecResourceCorrelation r(FileSpecifier::fromPath("/tmp/x.bmp"));
        r.setImageBitsPerPixel(c.bits);
        PixelValue v(c.type);
        v.value[0] = 5;
        EXPECT_EQ(r.setColor(v), c.accepted) << c.bits << " " << c.type;
        PixelValue got(0);
        r.getColor(got);
        // A refused colour must not be kept, so type 0 is what comes back.
        EXPECT_EQ(got.pixelType, c.accepted ? c.type : 0u);
    }
}

TEST(FormatCodecResourceCorrelation, WritingNamesTheResourceFileAfterTheImage)
{
    FormatCodecResourceCorrelation r(FileSpecifier::fromPath("/maps/a.tif"));
    FileSpecifier side;
    r.getSideFile(side);
    EXPECT_EQ(side.path().toUtf8(), "/maps/a.res");
    FormatCodecResourceCorrelation none(FileSpecifier::fromPath("/maps/noext"));
    // The specifier still holds /maps/a.res from the first call, so the empty path shows that an
    // image name without extension clears it.
    none.getSideFile(side);
    EXPECT_TRUE(side.path().isEmpty());
}

TEST_F(ResourceFileTest, MutatedFilesNeverCrash)
{
    Record r;
    r.x = 5;
    const std::string seeds[] = {version1File({r, r}), version2File(8, 1, 2, 3, 4, 1, 9, 8, 7)};
    // The fixed seed makes each run try the same 400 files, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 400; ++i) {
        std::string bytes = seeds[i % 2];
        const int edits = 1 + int(rng() % 8);
        for (int e = 0; e < edits; ++e)
            bytes[rng() % bytes.size()] = char(rng());
        // About one file in four is also cut short, possibly to no bytes at all.
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        // Either outcome is fine after damage; the test only asks that reading comes back without
        // an exception or a crash.
        auto c = read(bytes);
        (void)c->isValid();
    }
}

} // namespace
