// The DOQ codec: the keyword header rules, gray and pixel-interleaved RGB rows against the
// generator's pixels and GDAL's reading of the same files, the properties and correlations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/elevation/doq/DoqFormatCodec.h"
#include "codecs/elevation/doq/DoqHeaderReader.h"
#include "codecs/elevation/doq/DoqProperties.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/MemoryStream.h"

namespace {

using codectest::MemoryStream;

// IVRA_SOURCE_DIR has to be a string literal set by the build. The trailing slash matters, because
// fixture names are appended directly.
const std::string kData = std::string(IVRA_SOURCE_DIR) + "/tests/codecs/elevation/doq/data/";

// Runs a shell command and returns its standard output. A command that cannot start or exits with
// a nonzero status fails the calling test, with the command text in the message, but does not stop
// it.
std::string run(const std::string& cmd)
{
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    size_t n;
    // Testing p first keeps fread away from a null pipe; the expectation below then reports the
    // failed start.
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0)
        text.append(buf, n);
    EXPECT_TRUE(p && ::pclose(p) == 0) << cmd;
    return text;
}

// A header of 80-byte records ('*' and LF at its end) and the bytes after it.
std::vector<unsigned char> doq(const std::vector<std::string>& records, std::size_t pixelBytes = 0,
                               const char* ending = "*\n")
{
    std::string s;
    for (const std::string& r : records) {
        std::string line = r;
        // Pads short records with blanks and cuts longer ones at 78 characters. With the default
        // two-byte ending a record is exactly 80 bytes, which the header lengths expected below
        // rely on.
        line.resize(78, ' ');
        s += line + ending;
    }
    std::vector<unsigned char> out(s.begin(), s.end());
    // Pixel byte i is i * 7 + 3, cut to eight bits: 3, 10, 17, 24 and so on.
    // MissingDataAreBlackAndReported spells out these values, so changing the formula breaks it.
    for (std::size_t i = 0; i < pixelBytes; ++i)
        out.push_back(static_cast<unsigned char>(i * 7 + 3));
    return out;
}

// A valid seven-record header for an image of 4 samples by 3 lines, which needs 12 pixel bytes at
// 8 bits. END_USGS_HEADER has to stay last, because CorrelationRules inserts its extra records
// just before the last element.
std::vector<std::string> grayHeader(const std::string& organization = "BIP", int bits = 8)
{
    return {"BEGIN_USGS_DOQ_HEADER",    "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",     "BAND_ORGANIZATION " + organization,
            "BAND_CONTENT BLACK&WHITE", "BITS_PER_PIXEL " + std::to_string(bits), "SAMPLES_AND_LINES 4 3",
            "END_USGS_HEADER"};
}

using Opened = codectest::OpenedFrame<DoqFormatCodec>;

// The result carries both the file and its first frame. Tests assert that the frame exists before
// they use it, since opening may give none.
std::unique_ptr<Opened> open(const std::string& path) { return codectest::openFirstFrame<DoqFormatCodec>(path); }

// Delivered pixels as RGB (or gray) bytes, without the fourth byte of RGB pixels.
std::vector<unsigned char> pixels(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    EXPECT_TRUE(it);
    if (!it)
        return {};
    const auto all = codectest::readAllRows(*it);
    // Model kind 1 is RGB delivered with four bytes a pixel; other kinds are returned as the
    // iterator gave them.
    if (frame.modelKind() != 1)
        return all;
    std::vector<unsigned char> rgb;
    // The bound i + 3 < size skips an incomplete last pixel instead of reading past the end.
    for (std::size_t i = 0; i + 3 < all.size(); i += 4) {
        // The fourth byte is checked before it is dropped, so a wrong filler value still fails the
        // test although the returned bytes leave it out.
        EXPECT_EQ(all[i + 3], 255);
        rgb.insert(rgb.end(), all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(i) + 3);
    }
    return rgb;
}

TEST(DoqHeader, RecordSteps)
{
    // One call of readRecord from position 0: whether it succeeds, the position afterwards and the
    // text handed back. Refused records are expected to leave the position at 0 and the text
    // empty.
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
        std::int64_t step;
        std::string text;
    };
    // The keyword part has 16 characters and 62 blanks follow, so the body is 78 long and the next
    // character sits where a full record has its star. With star and LF the step is 78 + 2 = 80,
    // with star, CR and LF it is 81.
    const std::string body78 = "BITS_PER_PIXEL 8" + std::string(62, ' ');
    const std::string tail(40, 'x');
    // A star without a line end is refused, and so is a full-length body without a star. A record
    // led by a blank follows other rules: it may be short, so " NATION US*" plus LF steps 11 + 1 =
    // 12 bytes, and without a star the reader moves on by 2 and returns a single blank. The
    // returned text keeps the star but not the line end.
    const Case cases[] = {
        {"starLf", body78 + "*\n" + tail, true, 80, body78 + "*"},
        {"starCrLf", body78 + "*\r\n" + tail, true, 81, body78 + "*"},
        {"starNoLineEnd", body78 + "*x" + tail, false, 0, ""},
        {"noStarNoSpace", body78 + "  " + tail, false, 0, ""},
        {"spaceLedShort", " NATION US*\n" + std::string(100, 'y'), true, 12, " NATION US*"},
        {"spaceLedNoStar", " NATION US" + std::string(100, 'y'), true, 2, " "},
        {"shortFile", body78 + "*\n", true, 80, body78 + "*"},
        {"tooShort", "B", false, 0, ""},
    };
    for (const Case& c : cases) {
        MemoryStream stream(std::vector<unsigned char>(c.bytes.begin(), c.bytes.end()));
        stream.open(1);
        DoqHeaderReader reader(stream);
        std::int64_t position = 0;
        std::string text;
        EXPECT_EQ(reader.readRecord(position, text), c.read) << c.name;
        // Checked for refused records too, so a failed read that moved the position would show up.
        EXPECT_EQ(position, c.step) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST(DoqHeader, KeywordIdsAndTexts)
{
    // QUADRANT and QUADRANGLE_NAME share their first seven letters, and SECONDARY_XY_ORIGIN
    // contains XY_ORIGIN, so a match on a shortened prefix or on a substring would give the wrong
    // id.
    EXPECT_EQ(DoqHeaderReader::keywordId("QUADRANT SE"), DoqHeaderReader::kQuadrant);
    EXPECT_EQ(DoqHeaderReader::keywordId("QUADRANGLE_NAME X"), DoqHeaderReader::kQuadrangleName);
    EXPECT_EQ(DoqHeaderReader::keywordId("SECONDARY_XY_ORIGIN 1 2"), DoqHeaderReader::kSecondaryXyOrigin);
    // A leading blank has an id of its own, 47, even when a known keyword follows it. An unknown
    // word gives 0.
    EXPECT_EQ(DoqHeaderReader::keywordId(" QUADRANT"), 47);
    EXPECT_EQ(DoqHeaderReader::keywordId("FOO"), 0);
    EXPECT_EQ(DoqHeaderReader::keywordId("BYTE_COUNT 5"), 45);

    // Quoted text keeps its inner double blanks and loses the quotes and whatever follows them.
    // Unquoted text ends at the first blank, so SINGLE FILE without quotes comes back as SINGLE. A
    // keyword without a value gives an empty text.
    EXPECT_EQ(DoqHeaderReader::extractText("QUADRANGLE_NAME   \"SPRING  VALLEY\" *"), "SPRING  VALLEY");
    EXPECT_EQ(DoqHeaderReader::extractText("BAND_ORGANIZATION SINGLE FILE *"), "SINGLE");
    EXPECT_EQ(DoqHeaderReader::extractText("BAND_ORGANIZATION"), "");

    // Three NATION records stand before the end record and one after it; the expected count of 3
    // shows that the search stops at END_USGS_HEADER. The numbers carry trailing or unusual
    // characters on purpose.
    MemoryStream stream(doq({"BEGIN_USGS_DOQ_HEADER", "NATION US", "NATION CA", "NATION MX", "COORDINATE_ZONE 1x",
                             "HORIZONTAL_RESOLUTION 2,5", "XY_ORIGIN 1.5e3 -2", "END_USGS_HEADER", "NATION LATE"},
                            100));

    stream.open(1);
    DoqHeaderReader reader(stream);
    std::vector<std::string> nations;
    EXPECT_EQ(reader.count(DoqHeaderReader::kNation), 3);
    // Asking for two texts when three are present returns false, yet the list is still filled with
    // the first two. Asking for the exact count succeeds.
    EXPECT_FALSE(reader.readTextList(DoqHeaderReader::kNation, 2, nations));
    EXPECT_EQ(nations, (std::vector<std::string>{"US", "CA"}));
    EXPECT_TRUE(reader.readTextList(DoqHeaderReader::kNation, 3, nations));
    int zone = 0;
    EXPECT_TRUE(reader.readInt(DoqHeaderReader::kCoordinateZone, zone));
    // Number parsing stops at the first character that does not fit, so "1x" reads as 1.
    EXPECT_EQ(zone, 1);
    double r = 0, x = 0, y = 0;
    EXPECT_TRUE(reader.readReal(DoqHeaderReader::kHorizontalResolution, r));
    EXPECT_EQ(r, 2.0); // a comma is no decimal point
    EXPECT_TRUE(reader.readTwoReals(DoqHeaderReader::kXyOrigin, x, y));
    EXPECT_EQ(x, 1500.0);
    EXPECT_EQ(y, -2.0);
}

// Validity and length are separate answers. A header without its first record is invalid but still
// has a length of 4 * 80 = 320, because the end record was found; without an end record the length
// is 0. In endBeforeBits the bit count comes after the end record and therefore does not count.
TEST(DoqHeader, Validity)
{
    struct Case {
        const char* name;
        std::vector<std::string> records;
        bool valid;
        std::int64_t length;
    };
    const Case cases[] = {
        {"complete", grayHeader(), true, 7 * 80},
        {"endBeforeBits",
         {"BEGIN_USGS_DOQ_HEADER", "RASTER_ORDER X", "SAMPLES_AND_LINES 4 3", "END_USGS_HEADER", "BITS_PER_PIXEL 8"},
         false,
         4 * 80},
        {"noBegin", {"RASTER_ORDER X", "BITS_PER_PIXEL 8", "SAMPLES_AND_LINES 4 3", "END_USGS_HEADER"}, false, 4 * 80},
        {"noEnd", {"BEGIN_USGS_DOQ_HEADER", "RASTER_ORDER X", "BITS_PER_PIXEL 8", "SAMPLES_AND_LINES 4 3"}, false, 0},
    };
    for (const Case& c : cases) {
        // The 200 bytes after the header make the file longer than its records, so the expected
        // length has to come from the end record and not from the file size.
        MemoryStream stream(doq(c.records, 200));
        stream.open(1);
        DoqHeaderReader reader(stream);
        EXPECT_EQ(reader.isValidHeader(), c.valid) << c.name;
        EXPECT_EQ(reader.headerLength(), c.length) << c.name;
    }
    // Under 100 bytes nothing is a DOQ.
    codectest::TempFile tiny(std::vector<unsigned char>{'B', 'E', 'G', 'I', 'N'}, ".doq");
    DoqFormatCodec codec;
    EXPECT_EQ(codec.identify(tiny.spec(), nullptr), 2);
}

// The names are relative to kData. The raw file holds the bare expected pixels, gray or three
// bytes RGB, while bits is what the frame reports: 32 for RGB because of the fourth byte.
struct FixtureCase {
    const char* doq;
    const char* raw;
    int model;
    int bits;
};

class DoqFixtures : public testing::TestWithParam<FixtureCase> {};

TEST_P(DoqFixtures, PixelsEqualTheGenerators)
{
    auto o = open(kData + GetParam().doq);
    ASSERT_TRUE(o->frame);
    EXPECT_EQ(o->frame->modelKind(), GetParam().model);
    EXPECT_EQ(o->frame->bitsPerPixel(), GetParam().bits);
    EXPECT_EQ(o->frame->colorSpaceCode(), 3);
    EXPECT_EQ(pixels(*o->frame), codectest::readFile(kData + GetParam().raw));
    // Frames count from 0 and these files have one, so index 1 must give null.
    EXPECT_EQ(o->file->openFrame(1), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Committed, DoqFixtures,
                         testing::Values(FixtureCase{"gray.doq", "gray.raw", 3, 8},
                                         FixtureCase{"rgb.doq", "rgb.raw", 1, 32}));

TEST(DoqRows, RegionOfAnRgbFile)
{
    auto o = open(kData + "rgb.doq");
    ASSERT_TRUE(o->frame);
    const auto raw = codectest::readFile(kData + "rgb.raw");
    std::unique_ptr<Ivra::RowIteratorInterface> it(o->frame->createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_TRUE(region);
    // Row comes first, then column, and both ends are inclusive: rows 5 to 7 and columns 10 to 12
    // make 3 by 3 pixels.
    region->setRegionStart(5, 10);
    region->setRegionEnd(7, 12);
    const auto rows = codectest::readAllRows(*it);
    ASSERT_EQ(it->height(), 3);
    ASSERT_EQ(it->width(), 3);
    // Width of the fixture in pixels, needed to find a pixel in the raw file. The first region
    // pixel is (5 * 29 + 10) * 3 = byte 465 there.
    const int w = 29;
    // The two sides are laid out differently: delivered rows are rowBytes() apart with four bytes
    // a pixel, raw rows are packed with three.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(rows[std::size_t(y * it->rowBytes() + x * 4 + c)],
                          raw[std::size_t(((5 + y) * w + 10 + x) * 3 + c)]);
}

TEST(DoqRows, LargeFilesEqualGdal)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("doq-test-" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    // The script writes the large DOQ files together with the raw pixels they are compared with,
    // so the test needs Python at this path.
    run("/usr/bin/python3 " + kData + "make_doq.py " + dir);
    for (const char* name : {"gray_large", "rgb_large"}) {
        const std::string path = dir + "/" + name + ".doq";
        const codectest::GdalRaster g = codectest::gdalRead(path);
        ASSERT_TRUE(g.valid && g.hasGeoTransform) << name;
        ASSERT_EQ(g.driver, "DOQ2");
        const int w = g.width, h = g.height, bands = g.bands;
        const auto& gt = g.geoTransform;
        // GDAL's samples, interleaved per pixel like the file.
        std::vector<unsigned char> gdal(g.samples.size());
        // GDAL's samples are addressed by band, row and column. With three bands, the sample of
        // band 1 at row 0, column 2 goes to index (0 + 2) * 3 + 1 = 7.
        for (int b = 0; b < bands; ++b)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    gdal[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * std::size_t(bands) + std::size_t(b)] =
                        static_cast<unsigned char>(g.at(b, y, x));
        auto o = open(path);
        ASSERT_TRUE(o->frame) << name;
        std::int32_t fh = 0, fw = 0;
        // Height is the first output and width the second.
        o->frame->dimensions(fh, fw);
        EXPECT_EQ(fw, w);
        EXPECT_EQ(fh, h);
        EXPECT_EQ(o->frame->modelKind(), bands == 3 ? 1 : 3);
        const auto ours = pixels(*o->frame);
        EXPECT_TRUE(ours == gdal) << name;
        EXPECT_TRUE(ours == codectest::readFile(dir + "/" + name + ".raw")) << name;

        // The frame hands over ownership of the property, so p has to outlive c, which points into
        // it.
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(o->frame->propertyByKind(Ivra::kPropertyKindCorrelation));
        auto* c = dynamic_cast<Ivra::FormatCodecCorrelation*>(p.get());
        ASSERT_TRUE(c);
        Ivra::Point3d origin;
        c->getOrigin(origin);
        EXPECT_DOUBLE_EQ(origin.x, gt[0]);
        // GDAL's geotransform starts at the top edge and its row step gt[5] is negative for a
        // north-up image, while the correlation has its origin at the bottom edge. Adding gt[5] *
        // h moves from top to bottom, and the y scale is the same step with a positive sign.
        EXPECT_DOUBLE_EQ(origin.y, gt[3] + gt[5] * h);
        EXPECT_DOUBLE_EQ(c->getScale().x, gt[1]);
        EXPECT_DOUBLE_EQ(c->getScale().y, -gt[5]);
    }
    std::filesystem::remove_all(dir);
}

// Expected frame traits for one header. When iterator is false the frame must still open and
// report its model, but createRowIterator returns null.
struct FrameCase {
    const char* name;
    std::vector<std::string> records;
    int model;
    int dataType;
    int bits;
    bool iterator;
};

class DoqFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(DoqFrames, ModelAndIterator)
{
    const FrameCase& c = GetParam();
    // 64 pixel bytes cover the 12 of the 8-bit gray image and the 36 of the 8-bit RGB one, so
    // missing data play no part in those cases.
    codectest::TempFile f(doq(c.records, 64), ".doq");
    auto o = open(f.path);
    ASSERT_TRUE(o->frame);
    EXPECT_EQ(o->frame->modelKind(), c.model);
    EXPECT_EQ(o->frame->dataType(), c.dataType);
    EXPECT_EQ(o->frame->bitsPerPixel(), c.bits);
    std::unique_ptr<Ivra::RowIteratorInterface> it(o->frame->createRowIterator());
    EXPECT_EQ(it != nullptr, c.iterator);
}

// Like grayHeader, but with one BAND_CONTENT record for each of the three bands. The bits argument
// is the value written to BITS_PER_PIXEL; the frame reports 32 whether it is 8 or 24.
std::vector<std::string> rgbHeader(const std::string& organization, int bits = 8)
{
    return {"BEGIN_USGS_DOQ_HEADER",
            "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",
            "BAND_ORGANIZATION " + organization,
            "BAND_CONTENT RED",
            "BAND_CONTENT GREEN",
            "BAND_CONTENT BLUE",
            "BITS_PER_PIXEL " + std::to_string(bits),
            "SAMPLES_AND_LINES 4 3",
            "END_USGS_HEADER"};
}

// Rows are delivered for 8-bit data in BIP order or a quoted SINGLE FILE. BIL, BSQ and other bit
// counts keep their model but have no iterator. Unquoted SINGLE FILE is cut to SINGLE, and the
// frame then has model 0. The names become part of the test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(Cases, DoqFrames,
                         testing::Values(FrameCase{"gray", grayHeader(), 3, 1, 8, true},
                                         FrameCase{"quotedSingleFile", grayHeader("\"SINGLE FILE\""), 3, 1, 8, true},
                                         FrameCase{"unquotedSingleFile", grayHeader("SINGLE FILE"), 0, 0, 0, false},
                                         FrameCase{"gray16", grayHeader("BIP", 16), 3, 0, 8, false},
                                         FrameCase{"rgbBip", rgbHeader("BIP"), 1, 3, 32, true},
                                         FrameCase{"rgb24BitsABand", rgbHeader("BIP", 24), 1, 3, 32, false},
                                         FrameCase{"rgbBil", rgbHeader("BIL"), 1, 3, 32, false},
                                         FrameCase{"rgbBsq", rgbHeader("BSQ"), 1, 3, 32, false}),
                         [](const testing::TestParamInfo<FrameCase>& i) { return std::string(i.param.name); });

TEST(DoqRows, MissingDataAreBlackAndReported)
{
    // Three rows of four promised, six bytes present.
    codectest::TempFile f(doq(grayHeader(), 6), ".doq");
    auto o = open(f.path);
    ASSERT_TRUE(o->frame);
    // Created after the frame is open and before the rows are read, so that the scope covers the
    // reading of the pixels.
    Ivra::CodecWarningScope warnings;
    const auto got = pixels(*o->frame);
    // The six bytes present are i * 7 + 3 for i from 0 to 5. They fill row one and half of row
    // two; the rest of row two and the whole of row three are zero. Two rows come up short and two
    // warnings are expected.
    const std::vector<unsigned char> expected{3, 10, 17, 24, 31, 38, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(warnings.count(), 2u);
}

// openFrame must look at the file again instead of relying on what openRead found: the file is
// replaced between the two calls, and the frame must then be refused.
TEST(DoqFile, HeaderChangedAfterOpenGivesNoFrame)
{
    codectest::TempFile f(doq(grayHeader(), 12), ".doq");
    DoqFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 1);
    {
        // The inner block closes the stream, so the new content is on disk before openFrame reads
        // it. At 300 bytes the file is above the 100-byte minimum, so its size alone does not rule
        // it out.
        std::ofstream out(f.path, std::ios::trunc | std::ios::binary);
        out << std::string(300, 'z');
    }
    EXPECT_EQ(file->openFrame(0), nullptr);
}

// Returns null when p is null or not a property set. Calls can therefore be nested, and a missing
// level ends in a failed comparison instead of a crash.
const Ivra::FormatCodecPropertyInterface* member(const Ivra::FormatCodecPropertyInterface* p, int i)
{
    auto* set = dynamic_cast<const Ivra::FormatCodecInclusivePropertySetInterface*>(p);
    return set ? set->getProperty(i) : nullptr;
}

// Gives -1 for null and for properties that do not derive from DoqProperty, such as the
// correlations.
int numberOf(const Ivra::FormatCodecPropertyInterface* p)
{
    auto* d = dynamic_cast<const DoqProperty*>(p);
    return d ? d->doqNumber() : -1;
}

// For null or a property that is not a string, the buffer stays untouched and its text is
// returned.
std::string textOf(const Ivra::FormatCodecPropertyInterface* p)
{
    auto* s = dynamic_cast<const Ivra::FormatCodecStringProperty*>(p);
    Ivra::StringBuffer v;
    if (s)
        s->getValue(v);
    return v.toUtf8();
}

TEST(DoqProperties, TreeOfTheGeneratorsHeader)
{
    InternalFormatStreamIo stream(Ivra::FileSpecifier::fromPath(kData + "gray.doq"));
    const auto set = buildDoqPropertySet(&stream);
    // Top-level numbers in builder order; -1 marks the correlation and the correlation set.
    std::vector<int> numbers;
    for (int i = 0; i < set->getCount(); ++i)
        numbers.push_back(numberOf(set->propertyAt(i)));
    // The checks below fetch properties by their place in this list: place 3 is the quadrangle
    // (1), 12 the datum (2), 13 the image ids (8), 14 and 15 the correlations. A new property in
    // the builder shifts those that follow it, so the indexes have to change too.
    EXPECT_EQ(numbers, (std::vector<int>{5, 4, 7, 1, 10, 11, 12, 14, 9, 13, 16, 17, 2, 8, -1, -1, 3, 6}));

    const auto* states = set->propertyAt(0);
    EXPECT_EQ(textOf(member(states, 0)), "CA");
    EXPECT_EQ(textOf(member(states, 1)), "NV");
    const auto* quad = set->propertyAt(3);
    EXPECT_EQ(textOf(member(quad, 0)), "SPRING VALLEY");
    EXPECT_EQ(textOf(member(quad, 1)), "SE");
    auto* nw = dynamic_cast<const Ivra::FormatCodecLatLonProperty*>(member(quad, 2));
    ASSERT_TRUE(nw);
    double lat = 0, lon = 0;
    ASSERT_TRUE(nw->getDegrees(lat, lon));
    EXPECT_NEAR(lat, 37.875, 1e-9);
    EXPECT_NEAR(lon, -122.125, 1e-9);
    auto* produced = dynamic_cast<const Ivra::FormatCodecDateProperty*>(member(quad, 4));
    ASSERT_TRUE(produced);
    // Number 15 does not appear in the top-level list; this date is found inside the quadrangle
    // set.
    EXPECT_EQ(numberOf(produced), 15);
    EXPECT_EQ(produced->getYear(), 1998);
    EXPECT_EQ(produced->getDay(), 14);
    EXPECT_EQ(textOf(set->propertyAt(4)), "U.S. GEOLOGICAL SURVEY");

    auto* version = dynamic_cast<const Ivra::FormatCodecDateProperty*>(set->propertyAt(9));
    ASSERT_TRUE(version);
    // The header gives no day here, so the precision says which parts of the date count.
    EXPECT_EQ(version->getPrecision(), Ivra::FormatCodecDateProperty::kYearAndMonth);
    EXPECT_EQ(version->getYear(), 1996);
    EXPECT_EQ(version->getMonth(), 12);

    // Datum: text, origin, then four corners whose description is their name.
    const auto* datum = set->propertyAt(12);
    EXPECT_EQ(textOf(member(datum, 0)), "NAD83");
    auto* ne = dynamic_cast<const Ivra::FormatCodecPointProperty*>(member(datum, 3));
    ASSERT_TRUE(ne);
    double x = 0, y = 0;
    ASSERT_TRUE(ne->getDouble2d(x, y));
    EXPECT_EQ(x, 5050.0);
    EXPECT_EQ(y, 8990.0);
    EXPECT_EQ(ne->getName()->toUtf8(), ne->getDescription()->toUtf8());

    // Two image ids share the one date.
    const auto* images = set->propertyAt(13);
    EXPECT_EQ(textOf(member(member(images, 0), 0)), "1234-56");
    EXPECT_EQ(textOf(member(member(images, 1), 0)), "1234-57");
    auto* d1 = dynamic_cast<const Ivra::FormatCodecDateProperty*>(member(member(images, 1), 1));
    ASSERT_TRUE(d1);
    EXPECT_EQ(d1->getYear(), 1997);

    auto* primary = dynamic_cast<const DoqCorrelation*>(set->propertyAt(14));
    ASSERT_TRUE(primary);
    Ivra::Point3d o;
    primary->getOrigin(o);
    EXPECT_EQ(o.x, 5000.0);
    // The header's origin is the top edge. 23 lines of 2.0 lie below it, so the correlation's
    // origin is 9000 - 46 = 8954.
    EXPECT_EQ(o.y, 9000.0 - 23 * 2.0);
    int units = 0;
    primary->getUnits(units);
    EXPECT_EQ(units, Ivra::kUnitMetre);
    ASSERT_TRUE(primary->hasCoordinateSystem());
    Ivra::StringBuffer cs;
    primary->getCoordinateSystem(cs);
    EXPECT_EQ(cs.toUtf8(), "NAD83 UTM zone 10");

    auto* correlations = dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(set->propertyAt(15));
    ASSERT_TRUE(correlations);
    ASSERT_EQ(correlations->getCount(), 2);
    auto* secondary = dynamic_cast<const DoqCorrelation*>(correlations->getCorrelation(1));
    ASSERT_TRUE(secondary);
    secondary->getOrigin(o);
    EXPECT_EQ(o.x, 4900.0);
    // The secondary origin is moved down by the same 46, to 8754, and its coordinate system has
    // its own datum with the zone of the primary one.
    EXPECT_EQ(o.y, 8800.0 - 23 * 2.0);
    secondary->getCoordinateSystem(cs);
    EXPECT_EQ(cs.toUtf8(), "NAD27 UTM zone 10");
}

TEST(DoqProperties, CorrelationRules)
{
    // Expected correlations for a gray header with extra records. An empty system means that
    // hasCoordinateSystem must be false.
    struct Case {
        const char* name;
        std::vector<std::string> extra;
        int correlations; // members of the correlation set, 0 for none
        int units;
        double secondaryY;
        const char* system;
    };
    const std::vector<std::string> geo{"HORIZONTAL_RESOLUTION 2.0", "XY_ORIGIN 5000.0 9000.0"};
    // Works on a copy of geo, so each case starts from the same resolution and origin and adds its
    // own records.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> r = geo;
        r.insert(r.end(), more.begin(), more.end());
        return r;
    };
    // Without units there are no correlations at all. Unknown units still give both, with unit
    // code 0; the unit text is case-sensitive, so meters gives 0 and METERS gives 4. The datum is
    // not, as nad27 is accepted. No case has a secondary origin, so the second correlation falls
    // back to the primary one: 9000 - 3 * 2.0 = 8994.
    const Case cases[] = {
        {"noUnits", geo, 0, 0, 0, ""},
        {"lowerCaseMeters", with({"HORIZONTAL_UNITS meters"}), 2, 0, 9000.0 - 3 * 2.0, ""},
        {"meters", with({"HORIZONTAL_UNITS METERS"}), 2, 4, 9000.0 - 3 * 2.0, ""},
        {"geographic",
         with({"HORIZONTAL_UNITS METERS", "HORIZONTAL_DATUM WGS84", "HORIZONTAL_COORDINATE_SYSTEM GEOGRAPHIC",
               "COORDINATE_ZONE 0"}),
         2, 4, 9000.0 - 3 * 2.0, "WGS84 Geographic"},
        {"statePlane",
         with({"HORIZONTAL_UNITS FEET", "HORIZONTAL_DATUM nad27", "HORIZONTAL_COORDINATE_SYSTEM SPCS",
               "COORDINATE_ZONE 3"}),
         2, 0, 9000.0 - 3 * 2.0, "NAD27 Geographic (latitude/longitude)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> records = grayHeader();
        // The extra records go in before END_USGS_HEADER, because the header reader ignores
        // keywords after it.
        records.insert(records.end() - 1, c.extra.begin(), c.extra.end());
        MemoryStream stream(doq(records, 12));
        stream.open(1);
        const auto set = buildDoqPropertySet(&stream);
        auto* primary = dynamic_cast<const DoqCorrelation*>(set->findByKind(Ivra::kPropertyKindCorrelation));
        auto* group =
            dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(set->findByKind(Ivra::kPropertyKindCorrelationSet));
        if (c.correlations == 0) {
            EXPECT_FALSE(primary) << c.name;
            EXPECT_FALSE(group) << c.name;
            continue;
        }
        ASSERT_TRUE(primary && group) << c.name;
        EXPECT_EQ(group->getCount(), c.correlations) << c.name;
        // Starts at -1 so that a getUnits that writes nothing cannot pass for the expected code 0.
        int units = -1;
        primary->getUnits(units);
        EXPECT_EQ(units, c.units) << c.name;
        Ivra::Point3d o;
        group->getCorrelation(1)->getOrigin(o);
        EXPECT_EQ(o.y, c.secondaryY) << c.name;
        Ivra::StringBuffer cs;
        primary->getCoordinateSystem(cs);
        EXPECT_EQ(primary->hasCoordinateSystem(), *c.system != 0) << c.name;
        EXPECT_EQ(cs.toUtf8(), c.system) << c.name;
    }
}

TEST(DoqFile, PropertiesByNameAndKindFromTheFrame)
{
    auto o = open(kData + "rgb.doq");
    ASSERT_TRUE(o->frame);
    const auto zoneName = Ivra::StringBuffer::fromUtf16(u"Coordinate zone");
    // The caller owns what propertyByName and propertyByKind return, hence the unique_ptr around
    // each result that is kept.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> zone(o->frame->propertyByName(&zoneName));
    auto* z = dynamic_cast<DoqIntProperty*>(zone.get());
    ASSERT_TRUE(z);
    EXPECT_EQ(z->getValue(), 10);
    EXPECT_EQ(z->doqNumber(), 17);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> set(
        o->frame->propertyByKind(Ivra::kPropertyKindCorrelationSet));
    EXPECT_TRUE(dynamic_cast<DoqCorrelationSet*>(set.get()));
    const auto none = Ivra::StringBuffer::fromUtf16(u"No such property");
    EXPECT_EQ(o->frame->propertyByName(&none), nullptr);
}

TEST(DoqCodec, GenericPropertyNames)
{
    DoqFormatCodec codec;
    Ivra::StringBuffer name;
    // Property numbers run from 1 to 17, so 0 and 18 on either side must be refused.
    ASSERT_TRUE(codec.propertyName(1, name));
    EXPECT_EQ(name.toUtf8(), "Quadrangle");
    EXPECT_FALSE(codec.propertyName(18, name));
    EXPECT_FALSE(codec.propertyName(0, name));
    // Names compare as texts of one kind: the resource texts are wide.
    const auto wide = Ivra::StringBuffer::fromUtf16(u"Coordinate zone");
    // With kind 0 the name decides. It has to be a top-level property: Origin sits inside another
    // property and is not found. With neither kind nor name the answer is false.
    EXPECT_TRUE(codec.supportsProperty(0, &wide));
    const auto narrow = Ivra::StringBuffer::fromUtf8("Coordinate zone", Ivra::StringBuffer::kEightBit);
    EXPECT_FALSE(codec.supportsProperty(0, &narrow));
    const auto nested = Ivra::StringBuffer::fromUtf16(u"Origin");
    EXPECT_FALSE(codec.supportsProperty(0, &nested));
    EXPECT_FALSE(codec.supportsProperty(0, nullptr));
    // Without a name the kind decides: 6 is supported, 7 is not.
    EXPECT_TRUE(codec.supportsProperty(6, nullptr));
    EXPECT_FALSE(codec.supportsProperty(7, nullptr));
}

} // namespace
