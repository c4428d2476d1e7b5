/*
 * Exercises the DTED field parsers, DtedFormatCodec and the files, frames and properties it opens,
 * on small cells assembled in memory by dtedtest::build. A typical test alters a few fields of a
 * Cell, writes the bytes to a file and checks what identification, row reading or the property set
 * answers. open() and allSamples() carry the shared path from file specifier to samples. GDAL
 * serves as the reference for cells with sparse or misordered profiles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codecs/elevation/dted/DtedDataSet.h"
#include "codecs/elevation/dted/DtedFormatCodec.h"
#include "codecs/elevation/dted/DtedProperties.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/elevation/dted/DtedTestFiles.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"

namespace {

using dtedtest::Bytes;
using dtedtest::Cell;

// Holds a codec with the file and frame opened through it. Members are destroyed in reverse order,
// so the frame goes first, then the file, then the codec; keep this declaration order.
struct Opened {
    DtedFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
};

void open(Opened& o, const Ivra::FileSpecifier& spec)
{
    o.file.reset(o.codec.openRead(spec));
    ASSERT_TRUE(o.file);
    o.frame.reset(o.file->openFrame(0));
    ASSERT_TRUE(o.frame);
}

// Reads the whole frame through a new iterator, so a second call starts again at the first row.
// The row bytes are already signed 16-bit values in host order, and memcpy moves them into
// correctly aligned storage. Profile p, post k ends up at index p * points + k.
std::vector<std::int16_t> allSamples(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    const std::vector<unsigned char> bytes = codectest::readAllRows(*it);
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

TEST(DtedFieldTest, AnglesInEveryWidth)
{
    // The width tells how many digits the degrees have: here 7 or 9 characters leave two, 8 or 10
    // leave three. 1791059.9W is thus 179 degrees, 10 minutes and 59.9 seconds, and W or S makes
    // the total negative.
    struct Case {
        const char* text;
        int width;
        double arcSeconds;
    } cases[] = {
        {"0453000E", 8, 45 * 3600 + 30 * 60},
        {"0453000W", 8, -(45 * 3600 + 30 * 60)},
        {"453015N", 7, 45 * 3600 + 30 * 60 + 15},
        {"453015.5S", 9, -(45 * 3600 + 30 * 60 + 15.5)},
        {"1791059.9W", 10, -(179 * 3600 + 10 * 60 + 59.9)},
    };
    for (const Case& c : cases) {
        DtedAngle a;
        ASSERT_TRUE(parseDtedAngle(c.text, c.width, a)) << c.text;
        EXPECT_DOUBLE_EQ(a.arcSeconds(), c.arcSeconds) << c.text;
    }
    // A failed parse must leave the output alone, so that a caller's earlier value survives.
    DtedAngle unchanged;
    unchanged.degrees = 7;
    EXPECT_FALSE(parseDtedAngle("0453000E", 6, unchanged));
    EXPECT_EQ(unchanged.degrees, 7);
}

TEST(DtedFieldTest, NumericFieldsAndSignMagnitude)
{
    // Padding on either side is allowed, while a blank field, letters, a sign after the first
    // digit or a second decimal point disqualifies the text.
    EXPECT_TRUE(isDtedNumeric("0015", 4));
    EXPECT_TRUE(isDtedNumeric(" 1.5", 4));
    EXPECT_TRUE(isDtedNumeric("-12 ", 4));
    EXPECT_FALSE(isDtedNumeric("    ", 4));
    EXPECT_FALSE(isDtedNumeric("NA  ", 4));
    EXPECT_FALSE(isDtedNumeric("1-2 ", 4));
    EXPECT_FALSE(isDtedNumeric("1.2.", 4));
    // The top bit is the sign and the other 15 bits the magnitude: 0x8005 is -5 here but would be
    // -32763 in two's complement. The lowest value is therefore -32767, stored as 0xFFFF.
    EXPECT_EQ(dtedElevation(0x80, 0x05), -5);
    EXPECT_EQ(dtedElevation(0xFF, 0xFF), -32767);
    EXPECT_EQ(dtedElevation(0x7F, 0xFF), 32767);
    EXPECT_EQ(dtedElevation(0x00, 0x00), 0);
    EXPECT_EQ(dtedInteger(" +42", 4), 42);
    EXPECT_EQ(dtedInteger("x", 1), 0);
}

// What identification answers for damaged or foreign headers.
TEST(DtedFormatCodecTest, IdentifiesHeadersAsTheyAre)
{
    struct Case {
        const char* name;
        Bytes bytes;
        std::int32_t answer;
    };
    Cell lower;
    lower.uhlTag = "uhl";
    lower.labels = {"VOL1 volume", "HDR1 header"};
    Cell zeroProfiles;
    zeroProfiles.profilesField = "0000";
    Cell blankPoints;
    blankPoints.pointsField = "    ";
    // The UHL record fills bytes 0 to 79, DSI the next 648, and ACC begins at 728, so the two
    // edits hit the first letter of a tag. Cutting at 828 leaves 100 bytes of ACC.
    Bytes badDsi = dtedtest::build(Cell{});
    badDsi[80] = 'X';
    Bytes noAcc = dtedtest::build(Cell{});
    noAcc[80 + 648] = 'X';
    Bytes cut = dtedtest::build(Cell{});
    cut.resize(80 + 648 + 100);
    Bytes foreign(4000, 'U');
    Cell headerOnly;
    // A record for the default four points takes 8 + 4 * 2 + 4 = 20 bytes, so the ten bytes added
    // below are half of one. Intact headers without a complete record count as DTED that cannot be
    // read, while a wrong tag means another format.
    headerOnly.storedRecords = 0;
    Bytes partOfOne = dtedtest::build(headerOnly);
    partOfOne.resize(partOfOne.size() + 10, 0xAA);
    const Case cases[] = {
        {"plain", dtedtest::build(Cell{}), Ivra::IdentifyAnswer::kReadable},
        {"labels and lower-case tag", dtedtest::build(lower), Ivra::IdentifyAnswer::kReadable},
        {"no profiles", dtedtest::build(zeroProfiles), Ivra::IdentifyAnswer::kUnreadable},
        {"blank length", dtedtest::build(blankPoints), Ivra::IdentifyAnswer::kUnreadable},
        {"wrong DSI tag", badDsi, Ivra::IdentifyAnswer::kNotThisFormat},
        {"wrong ACC tag", noAcc, Ivra::IdentifyAnswer::kNotThisFormat},
        {"header cut short", cut, Ivra::IdentifyAnswer::kNotThisFormat},
        {"not DTED", foreign, Ivra::IdentifyAnswer::kNotThisFormat},
        {"no data record", dtedtest::build(headerOnly), Ivra::IdentifyAnswer::kUnreadable},
        {"part of one data record", partOfOne, Ivra::IdentifyAnswer::kUnreadable},
    };
    for (const Case& c : cases) {
        codectest::TempFile f(c.bytes, ".dt1");
        DtedFormatCodec codec;
        EXPECT_EQ(codec.identify(f.spec(), nullptr), c.answer) << c.name;
        // openRead hands back a file object even for rejected input; the refusal shows as a frame
        // count of 0.
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        ASSERT_TRUE(file) << c.name;
        EXPECT_EQ(file->frameCount(), c.answer == Ivra::IdentifyAnswer::kReadable ? 1 : 0) << c.name;
    }
}

TEST(DtedReadFileFrameTest, ProfilesAreRowsSouthToNorth)
{
    Cell c;
    // Post 1 is stored as the sign bit plus p + 5 and post 2 as the void pattern, so profile 1
    // holds 10, 0x8006, 0xFFFF, 13 and must read 10, -6, -32767, 13. The profile number in the
    // values exposes a swap of rows and samples.
    c.word = [](int p, int k) { return std::uint16_t(k == 1 ? 0x8000 | (p + 5) : (k == 2 ? 0xFFFF : p * 10 + k)); };
    codectest::TempFile f(dtedtest::build(c), ".dt1");
    Opened o;
    open(o, f.spec());
    std::int32_t h = 0, w = 0;
    o.frame->dimensions(h, w);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(o.frame->orientation(), 6);
    EXPECT_EQ(o.frame->modelKind(), 0);
    EXPECT_EQ(o.frame->dataType(), 2);
    EXPECT_EQ(o.frame->bitsPerPixel(), 16);
    EXPECT_EQ(o.frame->colorSpaceCode(), 4);
    const std::vector<std::int16_t> expected{0, -5, -32767, 3, 10, -6, -32767, 13, 20, -7, -32767, 23};
    EXPECT_EQ(allSamples(*o.frame), expected);
    // A second pass reads the same.
    EXPECT_EQ(allSamples(*o.frame), expected);
    // Only frame 0 exists.
    EXPECT_EQ(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(o.file->openFrame(1)), nullptr);
    EXPECT_EQ(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(o.file->openFrame(-1)), nullptr);
}

// A record that fails its checksum is delivered as stored and reported; the profiles the file
// holds no record for (here a cut last record and one past the end) are void, in one warning.
TEST(DtedReadFileFrameTest, MissingAndDamagedRecordsAreVoidOrReported)
{
    Cell c;
    c.profiles = 4;
    c.storedRecords = 2;
    c.badChecksumInSecond = true;
    Bytes bytes = dtedtest::build(c);
    // Half of a third record: not enough for its elevations.
    bytes.insert(bytes.end(), 10, 0x01);
    codectest::TempFile f(bytes, ".dt1");
    Opened o;
    open(o, f.spec());
    Ivra::CodecWarningScope warnings;
    const std::vector<std::int16_t> rows = allSamples(*o.frame);
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(std::vector<std::int16_t>(rows.begin() + 4, rows.begin() + 8),
              (std::vector<std::int16_t>{100, 101, 102, 103}));
    for (std::size_t i = 8; i < 16; ++i)
        EXPECT_EQ(rows[i], -32767) << i;
    ASSERT_EQ(warnings.warnings().size(), 2u);
    // The count of missing profiles is reported before the checksum failure. Profiles are numbered
    // from 0, so profile 1 is the second record.
    EXPECT_NE(warnings.warnings()[0].find("no record for 2 of its 4 profiles"), std::string::npos);
    EXPECT_NE(warnings.warnings()[1].find("profile 1 fails its checksum"), std::string::npos);
}

// Partial and sparse cells: each record goes to the profile its longitude count names unless
// the records run in order from profile 0; every other profile is void. GDAL reads the same.
TEST(DtedReadFileFrameTest, SparseProfilesGoWhereGdalPutsThem)
{
    struct Case {
        const char* name;
        std::vector<int> longitudes; // of the stored records, in file order
    };
    // The table gives no expected placement, since GDAL's reading of the same bytes decides it.
    // With {1, 3}, profiles 0, 2 and 4 have no record and their nine samples are void. Longitude 9
    // lies past the five-profile cell.
    const Case cases[] = {
        {"every other profile", {1, 3}},
        {"the first three", {0, 1, 2}},
        {"west, then past the cell", {0, 3, 9}},
        {"out of order", {1, 2, 3, 4, 0}},
        {"in order but mislabelled", {0, 2, 1, 3, 4}},
        {"a later record replaces", {0, 1, 2, 3, 0}},
        {"in order with a repeat", {0, 1, 1, 3}},
        {"east first", {0, 4, 1}},
    };
    for (const Case& t : cases) {
        Cell c;
        c.profiles = 5;
        c.points = 3;
        c.longitudes = t.longitudes;
        c.word = [](int p, int s) { return std::uint16_t(p * 100 + s + 1); };
        codectest::TempFile f(dtedtest::build(c), ".dt1");
        const codectest::GdalRaster gdal = codectest::gdalRead(f.path);
        ASSERT_TRUE(gdal.valid) << t.name;
        ASSERT_EQ(gdal.width, 5) << t.name;
        ASSERT_EQ(gdal.height, 3) << t.name;
        Opened o;
        open(o, f.spec());
        Ivra::CodecWarningScope warnings;
        const std::vector<std::int16_t> rows = allSamples(*o.frame);
        ASSERT_EQ(rows.size(), 15u) << t.name;
        int voids = 0;
        for (int r = 0; r < 5; ++r)
            for (int s = 0; s < 3; ++s) {
                // The axes are swapped as well as flipped: sample 0 is the southern post, which is
                // row 2 of GDAL's three, and stored row r is GDAL's column r.
                EXPECT_EQ(double(rows[std::size_t(r * 3 + s)]), gdal.at(0, 2 - s, r)) << t.name << " " << r << "," << s;
                voids += rows[std::size_t(r * 3 + s)] == -32767;
            }
        std::size_t missingWarnings = 0;
        for (const std::string& w : warnings.warnings())
            missingWarnings += w.find("holds no record for") != std::string::npos;
        EXPECT_EQ(missingWarnings, voids > 0 ? 1u : 0u) << t.name;
    }
}

// A cell declaring the largest counts with a single record: the void profiles cost no reads,
// and one warning covers all of them.
TEST(DtedReadFileFrameTest, HugeCountsOnAShortFileReadVoidWithoutLargeAllocations)
{
    Cell c;
    c.profiles = 9999;
    c.points = 9999;
    c.storedRecords = 1;
    codectest::TempFile f(dtedtest::build(c), ".dt2");
    Opened o;
    open(o, f.spec());
    std::unique_ptr<Ivra::RowIteratorInterface> it(o.frame->createRowIterator());
    EXPECT_EQ(it->height(), 9999);
    EXPECT_EQ(it->rowBytes(), 9999 * 2);
    Ivra::CodecWarningScope warnings;
    // Held whole, the frame would take 9999 * 9999 * 2 bytes, about 200 MB, so the test goes row
    // by row through one 19998-byte buffer instead of calling allSamples().
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int r = 0; r < 9999; ++r) {
        it->readRow(row);
        it->nextRow();
        const auto* s = reinterpret_cast<const std::int16_t*>(row.data());
        // Row 0 has the one record, row 1 is the first void profile and row 9998 the last.
        // Checking the first and last post of a row shows that it is filled over its full width.
        if (r == 0) {
            EXPECT_EQ(s[0], 0);
            EXPECT_EQ(s[9998], 9998);
        } else if (r == 1 || r == 9998) {
            EXPECT_EQ(s[0], -32767);
            EXPECT_EQ(s[9998], -32767);
        }
    }
    EXPECT_EQ(warnings.count(), 1u);
}

TEST(DtedReadFileTest, LevelZeroSummaryFilesAreComponents)
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(::testing::TempDir()) / ("dted-summary-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    Cell level0;
    level0.series = "dted0";
    // Left at its default series, DTED1, this cell shows that the series field and not the .dt0
    // extension decides whether summary files are listed.
    Cell level1;
    write("n45.dt0", dtedtest::build(level0));
    // One byte is enough, as the summary files are listed by name and their content plays no part
    // here.
    write("n45.avg", {1});
    write("n45.max", {1});
    write("other.dt0", dtedtest::build(level1));
    write("other.avg", {1});
    // The upper-case pair is expected to list the cell alone: UP.AVG is not taken as its summary
    // file even though the series is level 0.
    write("UP.DT0", dtedtest::build(level0));
    write("UP.AVG", {1});
    struct Case {
        const char* name;
        std::vector<std::string> files;
    } cases[] = {
        {"n45.dt0", {"n45.dt0", "n45.avg", "n45.max"}},
        {"other.dt0", {"other.dt0"}},
        {"UP.DT0", {"UP.DT0"}},
    };
    for (const Case& c : cases) {
        DtedFormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> file(
            codec.openRead(Ivra::FileSpecifier::fromPath((dir / c.name).string())));
        ASSERT_EQ(file->fileCount(), std::int32_t(c.files.size())) << c.name;
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(file->fileSpecifierAt(std::int32_t(i)).path().toUtf8(), (dir / c.files[i]).string());
        EXPECT_EQ(file->fileSpecifierAt(std::int32_t(c.files.size())).path().toUtf8(), "");
    }
    fs::remove_all(dir);
}

TEST(DtedPropertiesTest, HeaderValuesInTheirOrder)
{
    Cell c;
    c.relativeVertical = "    ";
    c.verticalDatum = "E96";
    codectest::TempFile f(dtedtest::build(c), ".dt1");
    Opened o;
    open(o, f.spec());
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(o.frame->propertySet());
    // These are the ids 1 to 41 without 37, forty in all, in the order the set delivers them,
    // which is not ascending: 15 follows 19, and 39 closes the list.
    const std::uint32_t order[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 17, 18, 19, 15, 22,
                                   20, 23, 21, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 41, 40, 39};
    ASSERT_EQ(set->getCount(), int(std::size(order)));
    for (int i = 0; i < set->getCount(); ++i) {
        const auto* p = dynamic_cast<const DtedProperty*>(set->propertyAt(i));
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->dtedId(), order[i]) << i;
    }
    // Turns an id into its position in the list above, so id 15 gives index 18. This relies on the
    // loop having just matched the set against that list; an unlisted id would give index 40, one
    // past the end.
    auto at = [&](std::uint32_t id) {
        return set->propertyAt(int(std::find(std::begin(order), std::end(order), id) - order));
    };

    Ivra::StringBuffer text;
    dynamic_cast<const Ivra::FormatCodecStringProperty*>(at(3))->getValue(text);
    EXPECT_EQ(text.toUtf8(), "DTED1");
    const auto* maintenance = dynamic_cast<const Ivra::FormatCodecDateProperty*>(at(6));
    EXPECT_EQ(maintenance->getYear(), 95);
    EXPECT_EQ(maintenance->getMonth(), 3);
    // West longitudes keep their sign.
    double lat = 0, lon = 0;
    ASSERT_TRUE(dynamic_cast<const Ivra::FormatCodecLatLonProperty*>(at(16))->getDegrees(lat, lon));
    EXPECT_DOUBLE_EQ(lat, 45.0);
    EXPECT_DOUBLE_EQ(lon, -123.0);
    double x = 0, y = 0;
    ASSERT_TRUE(dynamic_cast<const Ivra::FormatCodecPointProperty*>(at(22))->getDouble2d(x, y));
    // Spacing comes in degrees, longitude first: 60 arc seconds between profiles is 1/60 of a
    // degree, and 30 between posts is half of that.
    EXPECT_DOUBLE_EQ(x, 60.0 / 3600);
    EXPECT_DOUBLE_EQ(y, 30.0 / 3600);
    EXPECT_EQ(dynamic_cast<const Ivra::FormatCodecExclusivePropertySetInterface*>(at(20))->getSelectedIndex(), 3);
    EXPECT_EQ(dynamic_cast<const Ivra::FormatCodecIntProperty*>(at(29))->getValue(), 20);
    EXPECT_EQ(dynamic_cast<const Ivra::FormatCodecIntProperty*>(at(31))->getValue(), 30);
    // A blank accuracy field is not read.
    EXPECT_EQ(dynamic_cast<const Ivra::FormatCodecIntProperty*>(at(32))->getValue(), 0);

    std::int32_t key = 0;
    ASSERT_TRUE(dynamic_cast<const Ivra::FormatCodecTransparency*>(at(38))->getKeyValues32(&key));
    EXPECT_EQ(key, -32767);
    std::uint16_t voidValue = 0;
    ASSERT_TRUE(dynamic_cast<const Ivra::FormatCodecVoidDataProperty*>(at(41))->getValueU16(voidValue));
    EXPECT_EQ(std::int16_t(voidValue), -32767);

    const auto* corr = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(at(39));
    ASSERT_TRUE(corr);
    int code = 0;
    EXPECT_EQ(corr->getCoordinateSystemCode(code), 4326);
    // The vertical code follows from the E96 datum set at the top; the next test uses an
    // unrecognised one and gets no vertical system.
    EXPECT_EQ(corr->getVerticalCoordinateSystem(code), 5773);
    EXPECT_TRUE(corr->hasCoordinateSystem());

    DtedFormatCodec codec;
    // With id 0 the codec goes by the name, which is taken from a live property so that the two
    // stay in step; a nonzero id works without a name.
    Ivra::StringBuffer name = *at(26)->getName();
    EXPECT_TRUE(codec.supportsProperty(0, &name));
    const Ivra::AsciiStringBuffer unknown("No such property");
    EXPECT_FALSE(codec.supportsProperty(0, &unknown));
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    EXPECT_FALSE(codec.supportsProperty(3, nullptr));
}

TEST(DtedPropertiesTest, OtherDatumHasNoGeographicCode)
{
    Cell c;
    // Datums without a match remove the coordinate system codes, but the correlation still exists
    // and its origin is still given in degrees.
    c.horizontalDatum = "NAD27";
    c.verticalDatum = "XXX";
    codectest::TempFile f(dtedtest::build(c), ".dt1");
    Opened o;
    open(o, f.spec());
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o.frame->propertyByKind(7));
    const auto* corr = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(p.get());
    ASSERT_TRUE(corr);
    EXPECT_FALSE(corr->hasCoordinateSystemCode());
    EXPECT_FALSE(corr->hasVerticalCoordinateSystem());
    // Pixel-is-point: the lower-left post is the data origin (45 N, 123 W), raster position
    // (0, height - 1); the origin is raster position (0, height), one post spacing below it.
    Ivra::Point3d origin;
    corr->getOrigin(origin);
    EXPECT_DOUBLE_EQ(origin.x, -123.0);
    EXPECT_DOUBLE_EQ(origin.y, 45.0 - 30.0 / 3600);
}

} // namespace
