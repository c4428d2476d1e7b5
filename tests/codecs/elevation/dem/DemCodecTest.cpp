// USGS DEM reading and writing, checked against GDAL's reading of the same files. The fixtures
// and GDAL's values (data/*.txt) come from data/make_fixtures.py.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/elevation/dem/DemFormatCodec.h"
#include "codecs/elevation/dem/DemProperties.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/VectorRows.h"
#include "tests/support/CaseName.h"

namespace {

// Fixtures are read straight from the source tree, so the build must define IVRA_SOURCE_DIR and
// the sources must still be in place when the tests run.
std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/elevation/dem/data/" + name;
}

// One raster as GDAL sees it. gt is GDAL's geotransform: gt[0] and gt[3] are the outer corner of
// the upper-left pixel, gt[1] the pixel width and gt[5] the pixel height, negative in a north-up
// image.
struct GdalView {
    int width = 0, height = 0;
    double gt[6] = {};
    double nodata = 0;
    std::vector<double> values; // row-major, north row first
    double at(int row, int column) const { return values[std::size_t(row) * std::size_t(width) + std::size_t(column)]; }
};

// Reads whitespace-separated numbers in a fixed order: width, height, six geotransform terms, the
// no-data value, then the cells row by row. The stored .txt files and the script in gdalRead must
// both keep to this order. Empty input leaves width and height at 0, which is how callers
// recognise a failed reading.
GdalView parseView(std::istream& in)
{
    GdalView v;
    in >> v.width >> v.height;
    for (double& g : v.gt)
        in >> g;
    in >> v.nodata;
    // Resizing zero-fills, so input that stops early leaves the remaining cells at 0.
    v.values.resize(std::size_t(v.width) * std::size_t(v.height));
    for (double& x : v.values)
        in >> x;
    return v;
}

GdalView loadView(const std::string& name)
{
    std::ifstream in(dataPath(name + ".txt"));
    return parseView(in);
}

// GDAL's reading of a file we wrote (osgeo.gdal at test time); width 0 when it cannot read it.
GdalView gdalRead(const std::string& path)
{
    // repr prints enough digits for a double to come back unchanged, which lets callers compare
    // cells exactly. A failed Open raises at GetRasterBand, before anything is printed, so the
    // output is then empty.
    const std::string script =
        "from osgeo import gdal\n"
        "d=gdal.Open('" +
        path +
        "');b=d.GetRasterBand(1);a=b.ReadAsArray()\n"
        "print(d.RasterXSize,d.RasterYSize);print(*d.GetGeoTransform());print(b.GetNoDataValue())\n"
        "[print(*[repr(float(x)) for x in r]) for r in a]\n";
    // Python's error text is dropped; a failed run shows up as width 0 in the parsed view.
    const std::string command = "/usr/bin/python3 -c \"" + script + "\" 2>/dev/null";
    const auto out = codectest::commandOutput(command);
    std::istringstream in(std::string(out.begin(), out.end()));
    return parseView(in);
}

// What one frame gave when read to its end. file is declared before frame, so the frame is
// destroyed first and does not outlive the file it came from.
struct Read {
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame;
    std::vector<float> rows; // profile after profile
    std::int32_t profiles = 0, samples = 0;
    std::string readError; // what reading the rows threw
};

// Opens the file, the frame and its rows in turn and stops at the first step that yields null, so
// a caller must test file or frame before using the rest. An exception raised while reading rows
// is kept in readError instead of ending the test, since several tests expect it.
Read readFrame(DemFormatCodec& codec, const std::string& path, int index = 0)
{
    Read r;
    r.file.reset(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
    if (!r.file)
        return r;
    r.frame.reset(r.file->openFrame(index));
    if (!r.frame)
        return r;
    r.frame->dimensions(r.profiles, r.samples);
    std::unique_ptr<Ivra::RowIteratorInterface> it(r.frame->createRowIterator());
    std::vector<unsigned char> bytes;
    try {
        bytes = codectest::readAllRows(*it);
    } catch (const Ivra::FormatCodecException& e) {
        // The assignment did not happen, so bytes is still empty here and rows ends up empty as
        // well.
        r.readError = e.what();
    }
    // Frame 0 delivers 32-bit floats, copied bit for bit. The other frame delivers one byte per
    // cell, and each byte is widened to a float, so element i of rows is the same cell in both
    // frames.
    if (index == 0) {
        r.rows.resize(bytes.size() / 4);
        if (!bytes.empty())
            std::memcpy(r.rows.data(), bytes.data(), bytes.size());
    } else {
        r.rows.assign(bytes.begin(), bytes.end());
    }
    return r;
}

// Returns the frame's georeferencing as an object the caller owns, or null when there is none of
// that type.
std::unique_ptr<Ivra::FormatCodecGeoCorrelation> correlationOf(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame.propertyByKind(Ivra::kPropertyKindCorrelation));
    auto* g = dynamic_cast<Ivra::FormatCodecGeoCorrelation*>(p.get());
    if (!g)
        return nullptr;
    // Release comes after the cast has succeeded. On the early return above, p still owns the
    // object and deletes it; from here the returned pointer does, so it is freed once.
    p.release();
    return std::unique_ptr<Ivra::FormatCodecGeoCorrelation>(g);
}

// Our elevation frame against GDAL's view: stored row p, sample k is displayed column p, row
// height - 1 - k (orientation 6); GDAL's no-data is our 3.4028235e38.
void expectSameElevations(const Read& r, const GdalView& v)
{
    // A failed ASSERT returns from this helper but not from the test that called it. Both sizes
    // must agree before the loops index either array.
    ASSERT_EQ(r.profiles, v.width);
    ASSERT_EQ(r.samples, v.height);
    for (int p = 0; p < v.width; ++p)
        for (int k = 0; k < v.height; ++k) {
            // Profiles run south to north while GDAL's rows run north to south. With a height of
            // 9, sample 0 is row 8 and sample 8 is row 0.
            const double g = v.at(v.height - 1 - k, p);
            const float ours = r.rows[std::size_t(p) * std::size_t(r.samples) + std::size_t(k)];
            if (g == v.nodata)
                EXPECT_EQ(ours, FLT_MAX) << "profile " << p << " sample " << k;
            else
                EXPECT_FLOAT_EQ(ours, float(g)) << "profile " << p << " sample " << k;
        }
}

// A fixture's name is the stem shared by its .dem file and the .txt file with GDAL's values.
struct Fixture {
    const char* name;
    int epsg;
    double toGdal; // our ground units to GDAL's (arc-seconds to degrees)
};

// The geographic file keeps its ground coordinates in arc-seconds, 3600 to the degree; the UTM
// file already uses GDAL's unit, hence the factor 1.
const Fixture kFixtures[] = {
    {"utm-nad83-z10-7x9", 26910, 1.0},
    {"geo-wgs84-5x6", 4326, 1.0 / 3600.0},
};

class DemGdalFileTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(DemGdalFileTest, ReadsGdalElevationsNoDataAndGeoreferencing)
{
    DemFormatCodec codec;
    const Fixture& f = GetParam();
    const std::string path = dataPath(std::string(f.name) + ".dem");
    // An answer of 0 means the file is recognised; the damaged headers in kMutations get 2.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(path), nullptr), 0);
    const GdalView v = loadView(f.name);
    Read r = readFrame(codec, path);
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.file->frameCount(), 2);
    EXPECT_EQ(r.frame->orientation(), 6);
    EXPECT_EQ(r.frame->modelKind(), 0);
    EXPECT_EQ(r.frame->bitsPerPixel(), 32);
    expectSameElevations(r, v);

    auto c = correlationOf(*r.frame);
    ASSERT_TRUE(c);
    Ivra::Point3d o;
    c->getOrigin(o);
    const Ivra::Vector2d s = c->getScale();
    // Relative to the size of the coordinate with a floor of 1e-9: an easting of 500000 allows
    // 0.0005, a longitude of -120 allows 1.2e-7.
    const double tolerance = 1e-9 * std::max(1.0, std::fabs(v.gt[0]));
    // Pixel-is-point: the upper-left post (GDAL's corner plus half a pixel) is raster position
    // (0, 0), the origin raster position (0, height).
    EXPECT_NEAR(o.x * f.toGdal, v.gt[0] + v.gt[1] / 2, tolerance);
    EXPECT_NEAR((o.y + v.height * s.y) * f.toGdal, v.gt[3] + v.gt[5] / 2, tolerance);
    EXPECT_NEAR(s.x * f.toGdal, v.gt[1], 1e-12);
    // Our vertical scale is positive while GDAL's gt[5] is negative for a north-up image, hence
    // the sign change.
    EXPECT_NEAR(s.y * f.toGdal, -v.gt[5], 1e-12);
    int code = 0;
    c->getCoordinateSystemCode(code);
    EXPECT_EQ(code, f.epsg);
    // Posts, as GDAL calls them too.
    int rasterType = 0;
    c->getRasterType(rasterType);
    // Raster type 2 is pixel-is-point; type 1, used by the datum shift test, is pixel-is-area.
    EXPECT_EQ(rasterType, 2);
    EXPECT_EQ(codectest::gdalRead(path).areaOrPoint, "Point");

    // The void cells (GDAL's no-data) hold the frame's no-data value and transparent key.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> voidData(r.frame->propertyByKind(Ivra::kPropertyKindVoidData));
    float noData = 0.0f;
    ASSERT_TRUE(dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(voidData.get()));
    ASSERT_TRUE(dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(voidData.get())->getValueFloat(noData));
    EXPECT_EQ(noData, FLT_MAX);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> key(r.frame->propertyByKind(Ivra::kPropertyKindTransparency));
    auto* transparency = dynamic_cast<Ivra::FormatCodecTransparency*>(key.get());
    ASSERT_TRUE(transparency);
    std::uint32_t bits = 0;
    ASSERT_TRUE(transparency->getKeyValues32(&bits));
    float keyValue = 0.0f;
    // The key is the float's bit pattern, not a number to convert. FLT_MAX arrives as 0x7F7FFFFF,
    // and a numeric conversion would give about 2.1e9 instead.
    std::memcpy(&keyValue, &bits, 4);
    EXPECT_EQ(keyValue, FLT_MAX);
    // Makes sure the fixture holds at least one void; without one, the no-data branch of
    // expectSameElevations would go untested.
    EXPECT_TRUE(std::find(v.values.begin(), v.values.end(), v.nodata) != v.values.end());
}

// Reads both frames of one file and compares them cell by cell. Grey 0 is kept for voids, and real
// elevations start at 50, so the lowest ground stays distinct from a void.
TEST_P(DemGdalFileTest, GreyFrameMapsMinimumTo50AndVoidTo0)
{
    DemFormatCodec codec;
    const std::string path = dataPath(std::string(GetParam().name) + ".dem");
    Read elevations = readFrame(codec, path, 0);
    Read grey = readFrame(codec, path, 1);
    ASSERT_TRUE(grey.frame);
    EXPECT_EQ(grey.frame->bitsPerPixel(), 8);
    ASSERT_EQ(grey.rows.size(), elevations.rows.size());
    // Voids need no special case in this search: they are FLT_MAX, the largest finite float, and
    // cannot lower the minimum.
    float lo = FLT_MAX;
    for (float e : elevations.rows)
        lo = std::min(lo, e);
    for (std::size_t i = 0; i < grey.rows.size(); ++i) {
        if (elevations.rows[i] == FLT_MAX)
            EXPECT_EQ(grey.rows[i], 0) << i;
        else
            EXPECT_GE(grey.rows[i], 50) << i;
        // Several cells may share the lowest elevation, and all of them must map to exactly 50.
        if (elevations.rows[i] == lo) {
            EXPECT_EQ(grey.rows[i], 50) << i;
        }
    }
    // With two frames, index 2 is just past the end and -1 just before the start; both must give a
    // null frame.
    EXPECT_FALSE(readFrame(codec, path, 2).frame);
    EXPECT_FALSE(readFrame(codec, path, -1).frame);
}

// Lines ended by CR LF instead of padded blocks read the same.
TEST_P(DemGdalFileTest, LineBrokenRecordsReadLikeBlocks)
{
    const std::string path = dataPath(std::string(GetParam().name) + ".dem");
    const auto bytes = codectest::readFile(path);
    std::vector<unsigned char> lines;
    // Turns each 1024-byte block into one text line. The last block may be shorter, hence the min.
    for (std::size_t at = 0; at < bytes.size(); at += 1024) {
        std::size_t end = std::min(bytes.size(), at + 1024);
        // Trailing blanks alone are removed, so text inside the block keeps its columns. The end >
        // at test stops an all-blank block from eating into the one before it; such a block
        // becomes an empty line.
        while (end > at && bytes[end - 1] == ' ')
            --end;
        lines.insert(lines.end(), bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end));
        lines.push_back('\r');
        lines.push_back('\n');
    }
    codectest::TempFile broken(lines, ".dem");
    DemFormatCodec codec;
    Read a = readFrame(codec, path);
    Read b = readFrame(codec, broken.path);
    ASSERT_TRUE(b.frame);
    EXPECT_EQ(a.profiles, b.profiles);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_EQ(a.rows, b.rows);
}

// A file cut inside its profiles still identifies (record A reads) but holds no grid: reading
// either frame fails as corrupt instead of delivering a 1 x 1 cell of zeros.
TEST_P(DemGdalFileTest, AFileCutInsideItsProfilesFailsToRead)
{
    const std::string path = dataPath(std::string(GetParam().name) + ".dem");
    auto bytes = codectest::readFile(path);
    // More than 2048 bytes guarantees that half the file still holds the whole 1024-byte header,
    // so the cut falls after record A.
    ASSERT_GT(bytes.size(), 2048u);
    bytes.resize(bytes.size() / 2);
    codectest::TempFile cut(bytes, ".dem");
    DemFormatCodec codec;
    for (int index : {0, 1}) {
        Read r = readFrame(codec, cut.path, index);
        ASSERT_TRUE(r.frame) << index;
        EXPECT_EQ(r.readError, "Corrupt image file") << index;
        // The uncut file is read the same way as a control, showing that the error comes from the
        // cut and not from the frame.
        EXPECT_EQ(readFrame(codec, path, index).readError, "") << index;
    }
}

// Read, write again through our writer, and let GDAL read what we wrote.
TEST_P(DemGdalFileTest, WrittenFileReadsIdenticallyInGdal)
{
    DemFormatCodec codec;
    const Fixture& f = GetParam();
    const GdalView v = loadView(f.name);
    Read r = readFrame(codec, dataPath(std::string(f.name) + ".dem"));
    ASSERT_TRUE(r.frame);
    auto c = correlationOf(*r.frame);
    ASSERT_TRUE(c);

    // The displayed image, top row first.
    std::vector<std::vector<unsigned char>> image(std::size_t(v.height),
                                                  std::vector<unsigned char>(std::size_t(v.width) * 4));
    for (int row = 0; row < v.height; ++row)
        for (int p = 0; p < v.width; ++p) {
            // Inverse of the mapping in expectSameElevations: image row 0, the north edge, takes
            // the last sample of each profile.
            const float e = r.rows[std::size_t(p) * std::size_t(r.samples) + std::size_t(v.height - 1 - row)];
            std::memcpy(image[std::size_t(row)].data() + 4 * p, &e, 4);
        }
    codectest::VectorRows rows(image, v.width);
    codectest::TempFile out({}, ".dem");
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    ASSERT_TRUE(writer->setOutputFile(out.spec()));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    // The arguments are rows first, then columns, the reverse of GdalView's width and height
    // order.
    frame->setDimensions(v.height, v.width);
    frame->setModelKind(0);
    frame->setDataTypeBits(32);
    frame->setBitsPerPixel(32);
    ASSERT_TRUE(frame->setProperty(c.get()));
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);

    // The writer is still alive at this point, so writeFrame itself must have left a complete file
    // on disk for GDAL to read.
    const GdalView w = gdalRead(out.path);
    // These size checks must stop the test first: a file GDAL cannot read gives width 0 and no
    // cells, and the loop below would index past the end of w.values.
    ASSERT_EQ(w.width, v.width);
    ASSERT_EQ(w.height, v.height);
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(w.gt[i], v.gt[i], 1e-9 * std::max(1.0, std::fabs(v.gt[i]))) << i;
    for (std::size_t i = 0; i < v.values.size(); ++i)
        EXPECT_DOUBLE_EQ(w.values[i], v.values[i]) << i;
    // And we read our own file back the same.
    Read again = readFrame(codec, out.path);
    EXPECT_EQ(again.rows, r.rows);
}

// GoogleTest accepts just letters, digits and underscores in parameter names, so utm-nad83-z10-7x9
// becomes utm_nad83_z10_7x9. The cast keeps isalnum defined for characters that are negative as
// char.
INSTANTIATE_TEST_SUITE_P(Gdal, DemGdalFileTest, ::testing::ValuesIn(kFixtures), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

// ---- hostile and malformed headers ----

std::vector<unsigned char> utmBytes() { return codectest::readFile(dataPath("utm-nad83-z10-7x9.dem")); }

// Overwrites bytes in place without changing the file's length. The text has to fill the whole
// field, or the tail of the old number stays behind it, and at plus its length must lie within the
// buffer.
void put(std::vector<unsigned char>& b, std::size_t at, const std::string& text)
{
    std::memcpy(b.data() + at, text.data(), text.size());
}

// One header edit: text is laid over the valid UTM fixture at byte offset at, and answer is what
// identify must then return.
struct Mutation {
    const char* what;
    std::size_t at;
    const char* text;
    int answer;
};

class DemHeaderTest : public ::testing::TestWithParam<Mutation> {};

// Changes a single field per case, so a wrong answer points to the check for that field.
TEST_P(DemHeaderTest, IdentifiesOnlyPlausibleHeaders)
{
    auto bytes = utmBytes();
    put(bytes, GetParam().at, GetParam().text);
    codectest::TempFile file(bytes, ".dem");
    DemFormatCodec codec;
    EXPECT_EQ(codec.identify(file.spec(), nullptr), GetParam().answer);
}

// Each text is six characters, the full width of its field, so nothing of the old value survives.
// A blank level is accepted while a blank pattern is refused. The row count at 852 and the profile
// count at 858 sit side by side.
const Mutation kMutations[] = {
    {"blank level is valid", 144, "      ", 0},
    {"level 5", 144, "     5", 2},
    {"pattern 3", 150, "     3", 2},
    {"blank pattern", 150, "      ", 2},
    {"ground units 4", 528, "     4", 2},
    {"more profiles than bytes", 858, "999999", 2},
    {"no profiles", 858, "     0", 2},
    {"negative rows", 852, "    -1", 2},
};

INSTANTIATE_TEST_SUITE_P(Headers, DemHeaderTest, ::testing::ValuesIn(kMutations),
                         [](const auto& info) { return codectest::caseName(info.param.what); });

// A profile claiming far more elevations than the file holds is not read (no huge allocation);
// the grid has no extent, so its rows fail to read.
TEST(DemProfileTest, HostileElevationCountLeavesVoidRowAndNoAllocation)
{
    auto bytes = utmBytes();
    // The first record B starts right after the 1024-byte header. Its counts become 999999 by 999,
    // nearly a thousand million elevations, in a file of a few kilobytes.
    put(bytes, 1024 + 12, "999999");
    put(bytes, 1024 + 18, "   999");
    codectest::TempFile file(bytes, ".dem");
    DemFormatCodec codec;
    // The header itself is untouched, so the file still identifies; the damage shows when the
    // profiles are read.
    EXPECT_EQ(codec.identify(file.spec(), nullptr), 0);
    Read r = readFrame(codec, file.path);
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.profiles, 1); // the extent fails: 1 x 1
    EXPECT_EQ(r.samples, 1);
    EXPECT_EQ(r.readError, "Corrupt image file");
}

TEST(DemProfileTest, TruncatedFileGivesVoidRowsNotStaleData)
{
    auto bytes = utmBytes();
    DemFormatCodec codec;
    // The same codec reads the intact file first and that result stays alive, so anything carried
    // over from it would show up in the second reading.
    Read whole = readFrame(codec, dataPath("utm-nad83-z10-7x9.dem"));
    // Keeps the header, two whole profile blocks and the first 10 bytes of the third profile.
    bytes.resize(1024 * 3 + 10);
    codectest::TempFile file(bytes, ".dem");
    Read cut = readFrame(codec, file.path);
    ASSERT_TRUE(cut.frame);
    EXPECT_EQ(cut.profiles, 1);
    EXPECT_EQ(cut.readError, "Corrupt image file");
    EXPECT_EQ(whole.readError, "");
}

// Records B whose first block is written a few columns short (their later fields shifted out of
// the fixed columns) read by their numbers, as GDAL reads them; the file made right reads the same.
TEST(DemProfileTest, RecordsWrittenShortReadAsGdalReadsThem)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    const std::string dir = ::testing::TempDir() + "dem-short-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string prefix = dir + "/grid";
    // The script writes two files, grid.dem with proper blocks and grid-short.dem with the short
    // ones. Its output is not checked; if it fails, the frame assertion below catches it.
    codectest::commandOutput("/usr/bin/python3 '" + dataPath("make_short_records.py") + "' '" + prefix + "'");
    DemFormatCodec codec;
    Read right = readFrame(codec, prefix + ".dem");
    Read shortened = readFrame(codec, prefix + "-short.dem");
    const GdalView v = gdalRead(prefix + "-short.dem");
    ASSERT_TRUE(shortened.frame);
    ASSERT_EQ(v.width, 3);
    // 400 elevations of 6 characters after a 144-byte profile header need 2544 bytes, so each
    // profile runs over more than one 1024-byte block.
    ASSERT_EQ(v.height, 400);
    expectSameElevations(shortened, v);
    EXPECT_EQ(shortened.rows, right.rows);
    auto c = correlationOf(*shortened.frame);
    ASSERT_TRUE(c);
    Ivra::Point3d o;
    c->getOrigin(o);
    EXPECT_NEAR(o.x, v.gt[0] + v.gt[1] / 2, 1e-6);
    EXPECT_NEAR(o.y + v.height * c->getScale().y, v.gt[3] + v.gt[5] / 2, 1e-6);
    std::filesystem::remove_all(dir);
}

// A 17 KB file whose two profiles each declare 1,417,997 elevations over lines of one blank: the
// counts are refused against what the file holds before anything is allocated for them.
TEST(DemProfileTest, CountsTheFileCannotHoldAreRefusedBeforeAllocating)
{
    auto header = utmBytes();
    header.resize(1024);
    // Fills two six-character fields at once: the row count 1 at 852 and the profile count 2 at
    // 858.
    put(header, 852, "     1     2");
    // Tried in both layouts: records ended by line breaks, and records padded to 1024-byte blocks.
    for (bool lines : {true, false}) {
        std::vector<unsigned char> bytes = header;
        for (int p = 1; p <= 2; ++p) {
            // The count has seven digits in a field of six, so everything after it sits one column
            // to the right of its usual place and the record is 145 characters long instead of
            // 144.
            std::string b = "     1     " + std::to_string(p) + "1417997     1" +
                            "   0.500015000000000D+06   0.419983500000000D+07   0.000000000000000D+00"
                            "   0.000000000000000D+00   0.100000000000000D+03";
            if (!lines)
                b.resize(1024, ' ');
            bytes.insert(bytes.end(), b.begin(), b.end());
            // Adds 8400 bytes of blank lines per profile in the line layout: many lines, but no
            // elevations. The block layout skips this loop.
            for (int i = 0; lines && i < 4200; ++i)
                for (char ch : std::string(" \n"))
                    bytes.push_back(static_cast<unsigned char>(ch));
        }
        codectest::TempFile file(bytes, ".dem");
        DemFormatCodec codec;
        Read r = readFrame(codec, file.path);
        ASSERT_TRUE(r.frame) << lines;
        EXPECT_EQ(r.profiles, 1) << lines; // no extent: 1 x 1
        EXPECT_EQ(r.samples, 1) << lines;
        EXPECT_EQ(r.readError, "Corrupt image file") << lines;
    }
}

// Two profiles of nine elevations, the second starting 1,417,990 rows north of the first: a
// 3 KB file must not become a grid of 2 x 1,417,999 cells (378 MB through a load).
TEST(DemProfileTest, ProfilesSpreadOverRowsNoneReachesGiveNoGrid)
{
    auto bytes = utmBytes();
    bytes.resize(3 * 1024);
    // The header's profile count must match the two profiles kept; otherwise the file would also
    // fail for being cut short, hiding what is tested here.
    put(bytes, 852, "     1     2");
    // Offset 48 in record B is the second coordinate of the profile's start, its northing, a real
    // number 24 characters wide.
    put(bytes, 2048 + 48, "   0.467382000000000D+08");
    codectest::TempFile file(bytes, ".dem");
    DemFormatCodec codec;
    Read r = readFrame(codec, file.path);
    ASSERT_TRUE(r.frame);
    EXPECT_EQ(r.profiles, 1);
    EXPECT_EQ(r.samples, 1);
    EXPECT_EQ(r.readError, "Corrupt image file");
    // Profiles that overlap or touch still make their grid.
    put(bytes, 2048 + 48, "   0.419988000000000D+07");
    // Built from the same buffer, so the start of the second profile is the one difference between
    // the file that fails and the file that reads.
    codectest::TempFile near(bytes, ".dem");
    Read n = readFrame(codec, near.path);
    ASSERT_TRUE(n.frame);
    EXPECT_EQ(n.profiles, 2);
    // Nine elevations in each profile, with starts one row apart, span 9 + 1 = 10 rows.
    EXPECT_EQ(n.samples, 10);
}

// ---- fields ----

TEST(DemFieldTest, WritersFillOverflowWithAsterisks)
{
    struct Case {
        std::int64_t value;
        const char* text;
    };
    // The sign takes up a column: -99999 fills all six exactly, while -100000 would need seven and
    // is replaced by asterisks instead of being cut to a wrong number.
    for (const Case& c :
         {Case{1000000, "******"}, Case{-100000, "******"}, Case{-99999, "-99999"}, Case{42, "    42"}}) {
        // Six columns and a zero byte, so the field can be compared as a string.
        char field[7] = {};
        writeIntField(field, c.value, 6);
        EXPECT_STREQ(field, c.text) << c.value;
    }
    struct RealCase {
        double value;
        int width, decimals;
        char letter;
        const char* text;
    };
    // With an exponent the mantissa lies between 0.1 and 1, so 30 is 0.3 times ten squared. For
    // -12.5 in 12 columns, six decimals would take 13 characters, so one decimal is given up and
    // the text is -0.12500E+02. NaN has no number to print and fills the field with asterisks.
    const RealCase reals[] = {
        {0.0, 24, 15, 'D', "   0.000000000000000D+00"},
        {30.0, 24, 15, 'D', "   0.300000000000000D+02"},
        {1234.5, 24, 15, 'D', "   0.123450000000000D+04"},
        {-12.5, 12, 6, 'E', "-0.12500E+02"},
        {NAN, 12, 6, 'E', "************"},
        {2.5, 7, 2, 'F', "   2.50"},
    };
    for (const RealCase& c : reals) {
        char field[32] = {};
        writeRealField(field, c.value, c.width, c.decimals, c.letter);
        EXPECT_STREQ(field, c.text) << c.value;
    }
}

TEST(DemFieldTest, ReadsFortranExponentsWhateverTheLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that old points to.
    const std::string saved = old ? old : "C";
    // German uses a comma as decimal separator, which would stop a locale-dependent parser at the
    // point. Where this locale is not installed, setlocale changes nothing and the checks run
    // under the current one.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    double v = 0.0;
    readRealField("   0.123450000000000D+04", v, 24);
    EXPECT_DOUBLE_EQ(v, 1234.5);
    // Lower-case d marks an exponent just as D does: -0.5 times ten to the -1 is -0.05.
    readRealField(" -0.5d-01", v, 9);
    EXPECT_DOUBLE_EQ(v, -0.05);
    float f = 0.0f;
    readFloatField("  0.25E+01", f, 10);
    EXPECT_FLOAT_EQ(f, 2.5f);
    std::int32_t i = 7;
    readIntField("      ", i, 6);
    EXPECT_EQ(i, 7); // blank leaves the value
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

// ---- header properties, transparencies and the write template ----

const Ivra::FormatCodecPropertyInterface* demProperty(const Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id)
{
    for (int i = 0; i < set.getCount(); ++i)
        if (const auto* d = dynamic_cast<const DemProperty*>(set.propertyAt(i)); d && d->demId() == id)
            return set.propertyAt(i);
    return nullptr;
}

// The header of the GDAL-written fixture as properties, against GDAL's reading of the same file
// (extent, resolution, corner posts, elevation range) and the values GDAL's writer puts there.
TEST(DemPropertiesTest, HeaderValuesAgreeWithGdalsReading)
{
    DemFormatCodec codec;
    const GdalView v = loadView("utm-nad83-z10-7x9");
    Read r = readFrame(codec, dataPath("utm-nad83-z10-7x9.dem"));
    ASSERT_TRUE(r.frame);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(r.frame->propertySet());
    ASSERT_TRUE(set);
    // These helpers return -12345 when the property is missing or of another type, a value no
    // check below expects, so absence fails as an ordinary mismatch instead of a crash.
    auto intOf = [&](std::uint32_t id) {
        const auto* p = dynamic_cast<const Ivra::FormatCodecIntProperty*>(demProperty(*set, id));
        return p ? p->getValue() : -12345;
    };
    auto doubleOf = [&](std::uint32_t id) {
        double d = -12345;
        if (const auto* p = dynamic_cast<const Ivra::FormatCodecDoubleProperty*>(demProperty(*set, id)))
            p->getValue(d);
        return d;
    };
    auto choiceOf = [&](std::uint32_t id) {
        const auto* p = dynamic_cast<const Ivra::FormatCodecExclusivePropertySetInterface*>(demProperty(*set, id));
        return p ? p->getSelectedIndex() : -12345;
    };
    auto pointOf = [&](std::uint32_t id) {
        std::pair<double, double> xy{-12345, -12345};
        if (const auto* p = dynamic_cast<const Ivra::FormatCodecPointProperty*>(demProperty(*set, id)))
            p->getDouble2d(xy.first, xy.second);
        return xy;
    };
    EXPECT_EQ(intOf(kDemIdLevel), 1);
    EXPECT_EQ(choiceOf(kDemIdReferenceSystem), 1); // UTM
    EXPECT_EQ(intOf(kDemIdZone), 10);
    EXPECT_EQ(choiceOf(kDemIdGroundUnits), 2); // metres
    EXPECT_EQ(choiceOf(kDemIdElevationUnits), 1); // metres
    EXPECT_EQ(choiceOf(kDemIdHorizontalDatum), 3); // NAD83
    EXPECT_EQ(intOf(kDemIdProfiles), v.width);
    EXPECT_EQ(pointOf(kDemIdResolution), std::make_pair(v.gt[1], -v.gt[5]));
    EXPECT_EQ(doubleOf(kDemIdZResolution), 1.0);
    EXPECT_EQ(doubleOf(kDemIdAngle), 0.0);
    double lo = DBL_MAX, hi = -DBL_MAX;
    int voids = 0;
    for (double e : v.values) {
        if (e == v.nodata) {
            ++voids;
            continue;
        }
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    EXPECT_EQ(doubleOf(kDemIdMinimum), lo);
    EXPECT_EQ(doubleOf(kDemIdMaximum), hi);
    // Adding 0.5 before truncating rounds to the nearest whole percent: 5 voids in 63 cells are
    // 7.94 percent, which becomes 8.44 and then 8.
    EXPECT_EQ(intOf(kDemIdPercentVoid), int(std::trunc(100.0 * voids / double(v.values.size()) + 0.5)));
    // Corner posts, south-west first and clockwise: half a cell inside GDAL's outer edges.
    const double west = v.gt[0] + v.gt[1] / 2, east = v.gt[0] + (v.width - 0.5) * v.gt[1];
    const double north = v.gt[3] + v.gt[5] / 2, south = v.gt[3] + (v.height - 0.5) * v.gt[5];
    EXPECT_EQ(pointOf(kDemIdCorner0), std::make_pair(west, south));
    EXPECT_EQ(pointOf(kDemIdCorner0 + 1), std::make_pair(west, north));
    EXPECT_EQ(pointOf(kDemIdCorner0 + 2), std::make_pair(east, north));
    EXPECT_EQ(pointOf(kDemIdCorner0 + 3), std::make_pair(east, south));
    // Every header property's name is one the codec knows.
    for (int i = 0; i < set->getCount(); ++i)
        if (const auto* d = dynamic_cast<const DemProperty*>(set->propertyAt(i)); d && d->demId() <= 31) {
            EXPECT_TRUE(codec.supportsProperty(0, set->propertyAt(i)->getName())) << d->demId();
        }

    // The elevation frame keys its void value; the grey frame makes grey 0 (void) transparent.
    const auto* key = dynamic_cast<const Ivra::FormatCodecTransparency*>(demProperty(*set, kDemIdTransparency));
    ASSERT_TRUE(key);
    // Mode 3 marks a single key value as transparent, while mode 2, used by the grey frame, holds
    // an alpha value for each of the 256 greys.
    EXPECT_EQ(key->getMode(), 3);
    std::uint32_t bits = 0;
    ASSERT_TRUE(key->getKeyValues32(&bits));
    float keyValue = 0;
    std::memcpy(&keyValue, &bits, 4);
    EXPECT_EQ(keyValue, FLT_MAX);
    Read grey = readFrame(codec, dataPath("utm-nad83-z10-7x9.dem"), 1);
    ASSERT_TRUE(grey.frame);
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> greySet(grey.frame->propertySet());
    const auto* alpha = dynamic_cast<const Ivra::FormatCodecTransparency*>(demProperty(*greySet, kDemIdTransparency));
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->getMode(), 2);
    unsigned char table[256] = {};
    ASSERT_TRUE(alpha->getAlphaTableMode2(table));
    EXPECT_EQ(table[0], 0);
    // Entries 1 to 255 are 255 in number and all must be fully opaque, leaving grey 0 as the one
    // transparent entry.
    EXPECT_EQ(std::count(table + 1, table + 256, 255), 255);
    EXPECT_TRUE(demProperty(*greySet, kDemIdAssociation));
}

// The properties a write frame offers: the settable header values, the correlation and the
// void value, in that order.
TEST(DemWriteFileTest, TemplateOffersTheSettableHeaderValues)
{
    DemFormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
    ASSERT_TRUE(set);
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < set->getCount(); ++i)
        if (const auto* d = dynamic_cast<const DemProperty*>(set->propertyAt(i)))
            ids.push_back(d->demId());
    // Compared as a sequence, so moving, adding or dropping an offered property means changing
    // this list as well.
    const std::vector<std::uint32_t> expected{
        kDemIdHeaderText, kDemIdCorner,     kDemIdProcessCode, kDemIdSectional,      kDemIdOrigin,
        kDemIdLevel,      kDemIdAccuracy,   kDemIdSourceDate,  kDemIdInspectionDate, kDemIdSuspectVoid,
        kDemIdEdition,    kDemIdDatumShift, kDemIdCorrelation, kDemIdVoidData};
    EXPECT_EQ(ids, expected);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> voidData(frame->propertyByKind(Ivra::kPropertyKindVoidData));
    float value = 0;
    ASSERT_TRUE(dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(voidData.get()));
    ASSERT_TRUE(dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(voidData.get())->getValueFloat(value));
    // A frame that has not been given a void value starts with the one the reader uses for void
    // cells.
    EXPECT_EQ(value, FLT_MAX);
}

// A profile whose range needs a datum shift, a void written from the frame's void value, and
// georeferencing in degrees (written as arc-seconds): GDAL reads back every value, the void as
// its no-data and the degrees; the fields hold the shifted values. A second frame is refused.
TEST(DemWriteFileTest, DatumShiftVoidsAndDegreesReadBackInGdal)
{
    DemFormatCodec codec;
    Read source = readFrame(codec, dataPath("geo-wgs84-5x6.dem"));
    ASSERT_TRUE(source.frame);
    auto c = correlationOf(*source.frame);
    ASSERT_TRUE(c);
    // The reader's correlation is in arc-seconds; this one is in degrees.
    c->setUnits(Ivra::kUnitDegree);
    // An area raster: the origin is the lower-left pixel's outer corner.
    c->setRasterType(1);
    c->setOrigin(Ivra::Point3d(-120.0, 45.0, 0));
    // 1/1200 degree is 3600 / 1200 = 3 arc-seconds, the resolution expected in the written header
    // below.
    c->setScale(Ivra::Vector2d(1.0 / 1200, 1.0 / 1200));

    // An ordinary number, so the cell can become void just through the void property set on the
    // frame, not because of a built-in value.
    const float voidMark = -1.0f;
    // Two columns, three rows, top row first.
    const float cells[3][2] = {{0.0f, 5.0f}, {-10000.0f, voidMark}, {-20000.0f, 7.0f}};
    std::vector<std::vector<unsigned char>> image(3, std::vector<unsigned char>(8));
    for (int row = 0; row < 3; ++row)
        std::memcpy(image[std::size_t(row)].data(), cells[row], 8);
    codectest::VectorRows rows(image, 2);
    codectest::TempFile out({}, ".dem");
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    ASSERT_TRUE(writer->setOutputFile(out.spec()));
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    frame->setDimensions(3, 2);
    frame->setModelKind(0);
    frame->setDataTypeBits(32);
    frame->setBitsPerPixel(32);
    ASSERT_TRUE(frame->setProperty(c.get()));
    DemVoidData voidData;
    ASSERT_TRUE(voidData.setValueFloat(voidMark));
    ASSERT_TRUE(frame->setProperty(&voidData));
    EXPECT_EQ(writer->writeFrame(frame.get(), &rows), 1);

    const GdalView g = gdalRead(out.path);
    ASSERT_EQ(g.width, 2);
    ASSERT_EQ(g.height, 3);
    EXPECT_NEAR(g.gt[0], -120.0, 1e-9);
    EXPECT_NEAR(g.gt[1], 1.0 / 1200, 1e-12);
    // The origin is the lower edge, and three rows of 1/1200 degree above it give GDAL's upper
    // edge.
    EXPECT_NEAR(g.gt[3], 45.0 + 3.0 / 1200, 1e-9);
    EXPECT_NEAR(g.gt[5], -1.0 / 1200, 1e-12);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 2; ++col) {
            if (cells[row][col] == voidMark)
                EXPECT_EQ(g.at(row, col), g.nodata) << row << "," << col;
            else
                EXPECT_EQ(g.at(row, col), cells[row][col]) << row << "," << col;
        }

    // Record A: ground units 3 (arc-seconds), resolution 3 arc-seconds. Record B of the first
    // profile: datum -10002 = -20000 + 9998, so its fields run -9998 .. 10002, south first; the
    // second profile's void is -32767.
    const auto bytes = codectest::readFile(out.path);
    // Header plus two profiles of one block each; the fixed offsets below rely on this size.
    ASSERT_GE(bytes.size(), 3u * 1024);
    const char* a = reinterpret_cast<const char*>(bytes.data());
    std::int32_t units = -1;
    readIntField(a + 528, units, 6);
    EXPECT_EQ(units, 3);
    double resolution = 0;
    readRealField(a + 816, resolution, 12);
    EXPECT_NEAR(resolution, 3.0, 1e-9);
    const char* b1 = a + 1024;
    double datum = 0;
    readRealField(b1 + 72, datum, 24);
    EXPECT_EQ(datum, -10002.0);
    // South to north the first column is -20000, -10000, 0. Subtracting the datum of -10002 gives
    // -9998, 2 and 10002, each right-aligned in six columns.
    EXPECT_EQ(std::string(b1 + 144, 18), " -9998     2 10002");
    EXPECT_EQ(std::string(a + 2048 + 144, 18), "     7-32767     5");

    // Gives the error code of the codec exception that f throws, or -1 when f returns normally.
    // Any other exception type passes through and fails the test.
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const Ivra::FormatCodecException& e) {
            return e.getErrorCode();
        }
        return -1;
    };
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> second(writer->createFrame());
    // The second frame has its size and georeferencing set, so that lacking either is not what
    // gets it refused.
    second->setDimensions(3, 2);
    ASSERT_TRUE(second->setProperty(c.get()));
    codectest::VectorRows again(image, 2);
    EXPECT_EQ(code([&] { writer->writeFrame(second.get(), &again); }), 5);
}

// ---- writer refusals ----

TEST(DemWriteFileTest, RefusesOtherModelsAndMissingGeoreferencing)
{
    DemFormatCodec codec;
    std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
    std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
    auto code = [](auto&& f) {
        try {
            f();
        } catch (const Ivra::FormatCodecException& e) {
            return e.getErrorCode();
        }
        return -1;
    };
    // The setters refuse these values themselves, before writeFrame is called.
    EXPECT_EQ(code([&] { frame->setModelKind(3); }), 10);
    EXPECT_EQ(code([&] { frame->setBitsPerPixel(8); }), 7);
    EXPECT_EQ(code([&] { frame->setPaletteSize(4); }), 10);
    codectest::TempFile out({}, ".dem");
    ASSERT_TRUE(writer->setOutputFile(out.spec()));
    std::vector<std::vector<unsigned char>> image(2, std::vector<unsigned char>(8, 0));
    codectest::VectorRows rows(image, 2);
    frame->setDimensions(2, 2);
    EXPECT_EQ(code([&] { writer->writeFrame(frame.get(), &rows); }), 1); // no georeferencing
    frame->setDimensions(3, 2);
    // The frame now claims three rows while the source has two. Georeferencing is still missing,
    // yet the code is 3 and not 1, so the size mismatch is reported first.
    EXPECT_EQ(code([&] { writer->writeFrame(frame.get(), &rows); }), 3);
    // Here 0 is the code of a thrown exception, not success; a call that did not throw would give
    // -1.
    EXPECT_EQ(code([&] { writer->writeFrame(nullptr, &rows); }), 0);
}

} // namespace
