/*
 * Covers the search for a world file beside an image, the parsing of its six numbers, the
 * conversion to a lower-left origin with scale and rotation, and the way back when writing.
 * Readers are built from an existing image and become invalid if the file found cannot be used;
 * writers are built from a file name alone and need an origin first. Both need the image size
 * before they read or write, because a world file locates the upper-left pixel and the origin is
 * the lower-left corner. The last tests exchange files with GDAL in both directions.
 */
#include "codecs/framework/correlation/FormatCodecWorldCorrelation.h"

#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/Tools.h"
#include "core/base/Exceptions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

constexpr double kPi = std::numbers::pi;

// This constructor looks for an existing side file, so the image and its world file must be on
// disk before the call.
std::unique_ptr<FormatCodecWorldCorrelation> reader(const TempFolder& dir, const std::string& image)
{
    return std::make_unique<FormatCodecWorldCorrelation>(nullptr, dir.spec(image), nullptr);
}

std::string sideFileName(const FormatCodecExternalCorrelationBase& c)
{
    FileSpecifier f;
    c.getSideFile(f);
    const std::string path = f.path().toUtf8();
    // Without a slash rfind returns npos, and npos + 1 is 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// One search: the files in present are created next to the image, and found names the one that
// must be picked.
struct CandidateCase {
    const char* name;
    std::string image;
    std::vector<std::string> present;
    std::string found; // empty: none
};

class WorldFileCandidates : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(WorldFileCandidates, FindTheFirstExistingCandidate)
{
    TempFolder dir;
    const CandidateCase& c = GetParam();
    dir.write(c.image, "image");
    // The content does not matter for the search, which never gets as far as reading the file.
    for (const std::string& f : c.present)
        dir.write(f, "1\n0\n0\n-1\n0\n0\n");
    auto w = reader(dir, c.image);
    EXPECT_EQ(w->isValid(), !c.found.empty());
    if (!c.found.empty()) {
        EXPECT_EQ(sideFileName(*w), c.found);
        StringBuffer name, ext;
        w->getSideFileName(name);
        w->getSideFileExtension(ext);
        EXPECT_EQ(name.toUtf8() + ext.toUtf8(), c.found);
        FileSpecifier folder;
        w->getSideFileFolder(folder);
        // The folder is reported with its trailing slash, so folder, name and extension can be
        // joined directly.
        EXPECT_EQ(folder.path().toUtf8(), dir.path().string() + "/");
    }
}

// For a.tif the candidates are a.tfw and then a.tiw; a longer extension gets a w appended, and a
// missing one becomes .w. The spelling that follows the image's case comes first, so c.Tif prefers
// c.Tfw to c.tfw, and lower and upper case serve as fallbacks.
INSTANTIATE_TEST_SUITE_P(Table, WorldFileCandidates,
                         ::testing::Values(CandidateCase{"ThreeLetterFirstAndLast", "a.tif", {"a.tfw"}, "a.tfw"},
                                           CandidateCase{"ThreeLetterFirstTwo", "a.tif", {"a.tiw"}, "a.tiw"},
                                           CandidateCase{"FirstCandidateWins", "a.tif", {"a.tiw", "a.tfw"}, "a.tfw"},
                                           CandidateCase{"LongExtensionGetsW", "a.jpeg", {"a.jpegw"}, "a.jpegw"},
                                           CandidateCase{"Png", "a.png", {"a.pgw"}, "a.pgw"},
                                           CandidateCase{"LowerCaseFallback", "a.TIF", {"a.tfw"}, "a.tfw"},
                                           CandidateCase{"UpperCaseFallback", "b.tif", {"b.TFW"}, "b.TFW"},
                                           CandidateCase{"ExactCaseFirst", "c.Tif", {"c.tfw", "c.Tfw"}, "c.Tfw"},
                                           CandidateCase{"NoExtension", "plain", {"plain.w"}, "plain.w"},
                                           CandidateCase{"Missing", "a.tif", {"a.wld", "b.tfw"}, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a path there is no name to derive a candidate from, so neither kind of empty specifier
// yields a valid correlation.
TEST(FormatCodecWorldCorrelation, ImagesWithoutAPathFindNothingWithoutAContext)
{
    FormatCodecWorldCorrelation stream(nullptr, FileSpecifier(), nullptr);
    EXPECT_FALSE(stream.isValid());
    FormatCodecWorldCorrelation empty(nullptr, FileSpecifier(StringBuffer(), 0), nullptr);
    EXPECT_FALSE(empty.isValid());
}

struct ReadCase {
    const char* name;
    std::string text;
    bool valid;
};

class WorldFileRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(WorldFileRead, AcceptsOnlySixLeadingNumbers)
{
    TempFolder dir;
    dir.write("a.tif", "image");
    dir.write("a.tfw", GetParam().text);
    auto w = reader(dir, "a.tif");
    // Separates the two meanings of valid: here the file was merely found, and after readSideFile
    // its content was accepted.
    ASSERT_TRUE(w->isValid());
    w->setImageSize(50, 100);
    w->readSideFile();
    EXPECT_EQ(w->isValid(), GetParam().valid);
    if (GetParam().valid) {
        Point3d o;
        w->getOrigin(o);
        // The accepted texts all describe the same image, so one pair of expected values serves
        // them: 101 - 1 = 100 for the left edge, and 299 + 1 - 50 x 2 = 200 for the bottom.
        EXPECT_NEAR(o.x, 100.0, 1e-9);
        EXPECT_NEAR(o.y, 200.0, 1e-9);
    }
}

// Line order: x and y step per column, x and y step per row, then the centre of the upper-left
// pixel. Here pixels are 2 units wide and rows run downwards.
const std::string kNorthUp = "2\n0\n0\n-2\n101\n299\n";

// Any line ending, blank lines, text behind a number and extra lines at the end are tolerated.
// Fewer than six numbers, a value that is not finite and pixels of size zero are not. Oversized
// starts with six good lines, so it fails for its length alone.
INSTANTIATE_TEST_SUITE_P(Table, WorldFileRead,
                         ::testing::Values(ReadCase{"Plain", kNorthUp, true},
                                           ReadCase{"CrLfBlankLinesAndPadding",
                                                    "  2.0\r\n\r\n0\r\n 0 \r\n-2e0\r\n+101\r\n299.000\r\n", true},
                                           ReadCase{"CrOnly", "2\r0\r0\r-2\r101\r299", true},
                                           ReadCase{"TrailingLinesIgnored", kNorthUp + "junk\n7\n", true},
                                           ReadCase{"TextAfterNumbers", "2 a\n0 b\n0\n-2\n101 metres\n299\n", true},
                                           ReadCase{"FiveLines", "2\n0\n0\n-2\n101\n", false},
                                           ReadCase{"NotANumber", "2\n0\nzero\n-2\n101\n299\n", false},
                                           ReadCase{"NaN", "2\n0\nnan\n-2\n101\n299\n", false},
                                           ReadCase{"Infinite", "2\n0\n0\n-2\ninf\n299\n", false},
                                           ReadCase{"Empty", "", false},
                                           ReadCase{"Oversized", kNorthUp + std::string(40000, ' '), false},
                                           ReadCase{"BinaryGarbage", std::string("\0\xff\x01\n\n\n\n\n\n", 10), false},
                                           ReadCase{"ZeroPixels", "0\n0\n0\n0\n101\n299\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

class WorldFileTest : public ::testing::Test {
protected:
    TempFolder dir;

    std::unique_ptr<FormatCodecWorldCorrelation> read(const std::string& text, int rows, int columns)
    {
        dir.write("a.tif", "image");
        dir.write("a.tfw", text);
        auto w = reader(dir, "a.tif");
        w->setImageSize(rows, columns);
        w->readSideFile();
        return w;
    }
};

TEST_F(WorldFileTest, NorthUpFileGivesLowerLeftOriginAndScale)
{
    auto w = read(kNorthUp, 50, 100);
    ASSERT_TRUE(w->isValid());
    // The z of 7.5 must be overwritten: a world file has no height, and the origin reports 0.
    Point3d o(0, 0, 7.5);
    w->getOrigin(o);
    EXPECT_DOUBLE_EQ(o.x, 100.0);
    EXPECT_DOUBLE_EQ(o.y, 200.0);
    EXPECT_EQ(o.z, 0.0);
    // The file's pixel extent goes entirely into the scale, while the pixel size stays 1.
    EXPECT_EQ(w->getPixelSize().x, 1.0);
    EXPECT_EQ(w->getPixelSize().y, 1.0);
    EXPECT_DOUBLE_EQ(w->getScale().x, 2.0);
    EXPECT_DOUBLE_EQ(w->getScale().y, 2.0);
    double r = 1;
    EXPECT_EQ(w->getRotation(r), 0.0);
    int u = 1;
    EXPECT_EQ(w->getUnits(u), 0);
}

// The lower-left corner lies a number of rows below the stored point, so without an image size the
// origin cannot be computed.
TEST_F(WorldFileTest, ReadingWithoutAnImageSizeLeavesItInvalid)
{
    auto w = read(kNorthUp, 0, 0);
    EXPECT_FALSE(w->isValid());
}

// The files differ only in the sign of the third line, and the second line is -3 in both. The
// third value takes the second one's sign, so both read alike. Using +2 as written would shift the
// origin's x by 49.5 rows x 4 = 198 units.
TEST_F(WorldFileTest, ColumnTermTakesTheRowTermsSign)
{
    auto skewed = read("2\n-3\n2\n-2\n101\n299\n", 50, 100);
    auto rotated = read("2\n-3\n-2\n-2\n101\n299\n", 50, 100);
    ASSERT_TRUE(skewed->isValid());
    Point3d a, b;
    skewed->getOrigin(a);
    rotated->getOrigin(b);
    EXPECT_DOUBLE_EQ(a.x, b.x);
    EXPECT_DOUBLE_EQ(a.y, b.y);
    double ra, rb;
    EXPECT_DOUBLE_EQ(skewed->getRotation(ra), rotated->getRotation(rb));
    EXPECT_DOUBLE_EQ(skewed->getScale().y, rotated->getScale().y);
}

TEST_F(WorldFileTest, WritingGivesSixRightAlignedFixedLines)
{
    FormatCodecWorldCorrelation w(dir.spec("a.tif"));
    // A writer is not valid until it has an origin, although the name of its side file is already
    // known.
    EXPECT_FALSE(w.isValid());
    EXPECT_EQ(sideFileName(w), "a.tfw");
    w.setOrigin(Point3d(100, 200, 0));
    EXPECT_TRUE(w.isValid());
    w.setScale(Vector2d(2, 2));
    w.setImageSize(50, 100);
    w.writeSideFile();
    std::string expected;
    // The reverse of the reading test: origin (100, 200) with scale 2 and 50 rows puts the first
    // pixel centre at 100 + 1 and 200 + 100 - 1. The zero terms must be positive zeros, since a
    // negative zero would print with a minus sign.
    for (double v : {2.0, 0.0, 0.0, -2.0, 101.0, 299.0}) {
        char line[64];
        std::snprintf(line, sizeof line, "%37.14f\r\n", v);
        expected += line;
    }
    EXPECT_EQ(dir.read("a.tfw"), expected);
    // Only the world file is created; the image itself was never written to this folder.
    EXPECT_EQ(dir.entryCount(), 1u);
}

TEST_F(WorldFileTest, HugeValuesAreWrittenWhole)
{
    FormatCodecWorldCorrelation w(dir.spec("a.tif"));
    // In fixed notation 1e300 takes 301 digits before the point, so a line outgrows any buffer
    // sized for ordinary coordinates.
    w.setOrigin(Point3d(1e300, -1e300, 0));
    w.setScale(Vector2d(1e299, 1e299));
    w.setImageSize(1, 1);
    w.writeSideFile();
    const std::string text = dir.read("a.tfw");
    // The two coordinate lines alone exceed 600 characters, so a shorter text would mean digits
    // were cut off.
    EXPECT_GT(text.size(), 600u);
    auto r = read(text, 1, 1);
    ASSERT_TRUE(r->isValid());
    Point3d o;
    r->getOrigin(o);
    EXPECT_DOUBLE_EQ(o.x, 1e300);
}

// Origin, map units per pixel in x and y, and the rotation in radians.
struct Transform {
    double x0, y0, sx, sy, angle;
};

class WorldFileRoundTrip : public ::testing::TestWithParam<Transform> {};

TEST_P(WorldFileRoundTrip, ReadsBackWhatWasWritten)
{
    TempFolder dir;
    const Transform& t = GetParam();
    dir.write("m.png", "image");
    FormatCodecWorldCorrelation w(dir.spec("m.png"));
    w.setOrigin(Point3d(t.x0, t.y0, 0));
    w.setPixelSize(Vector2d(0.5, 2.0));
    // Chosen so that scale times pixel size is again sx and sy: 0.5 x 2 sx and 2 x sy / 2. A world
    // file stores only the product, so the reader returns it as the scale, with pixel size 1.
    w.setScale(Vector2d(2 * t.sx, t.sy / 2));
    w.setRotation(t.angle);
    w.setImageSize(37, 91);
    w.writeSideFile();
    ASSERT_TRUE(dir.exists("m.pgw"));

    FormatCodecWorldCorrelation r(nullptr, dir.spec("m.png"), nullptr);
    r.setImageSize(37, 91);
    r.readSideFile();
    ASSERT_TRUE(r.isValid());
    Point3d o;
    r.getOrigin(o);
    // The tolerance grows with the coordinate, because a double near 4649776 has fewer digits left
    // behind the point than one near 100.
    EXPECT_NEAR(o.x, t.x0, 1e-8 * (1 + std::fabs(t.x0)));
    EXPECT_NEAR(o.y, t.y0, 1e-8 * (1 + std::fabs(t.y0)));
    EXPECT_NEAR(r.getScale().x, t.sx, 1e-10 * (1 + t.sx));
    EXPECT_NEAR(r.getScale().y, t.sy, 1e-10 * (1 + t.sy));
    double angle;
    r.getRotation(angle);
    // The remainder treats angles a full turn apart as equal.
    EXPECT_NEAR(std::remainder(angle - t.angle, 2 * kPi), 0.0, 1e-9);
}

// The angles 3.5 and 5.9 lie in the third and fourth quarter of the circle, where sine and cosine
// change sign; the last case has very small pixels.
INSTANTIATE_TEST_SUITE_P(Table, WorldFileRoundTrip,
                         ::testing::Values(Transform{100, 200, 2, 2, 0},
                                           Transform{-5000.5, 12345.25, 0.3, 0.7, kPi / 6},
                                           Transform{500000, 4649776, 30, 30, 3.5},
                                           Transform{-122.4, 37.8, 0.0001, 0.0001, 5.9}));

TEST_F(WorldFileTest, FailedWritesRaiseAndLeaveNoFileBehind)
{
    {
        // The folder "missing" is never created, so opening the side file fails.
        FormatCodecWorldCorrelation w(dir.spec("missing/a.tif"));
        w.setOrigin(Point3d(1, 2, 0));
        w.setImageSize(10, 10);
        try {
            w.writeSideFile();
            FAIL() << "no exception";
        } catch (const FileIOException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), "File Create Error");
            EXPECT_EQ(e.getErrorCode(), 5);
        }
    }
    // The side file's name is taken by a folder with content: it cannot be opened for writing,
    // and the folder stays.
    std::filesystem::create_directory(dir.path() / "b.tfw");
    dir.write("b.tfw/keep", "x");
    FormatCodecWorldCorrelation w(dir.spec("b.tif"));
    w.setOrigin(Point3d(1, 2, 0));
    w.setImageSize(10, 10);
    try {
        w.writeSideFile();
        FAIL() << "no exception";
    } catch (const FileIOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "File Create Error");
        EXPECT_EQ(e.getErrorCode(), 5);
    }
    // The failed write must not remove or replace the folder, nor the file inside it.
    EXPECT_EQ(dir.read("b.tfw/keep"), "x");
    EXPECT_EQ(dir.entryCount(), 1u);
}

// Georeferencing written and read by GDAL, an independent implementation of world files.
struct GeoTransform {
    const char* name;
    // In GDAL's order: x of the upper-left corner, x step per column, x step per row, y of that
    // corner, y step per column, y step per row.
    double gt[6];
};

class WorldFileGdal : public ::testing::TestWithParam<GeoTransform> {
protected:
    // Skipping here keeps the test bodies from running. One missing tool skips both tests, even
    // the one that does not use it.
    void SetUp() override
    {
        if (!IvraTest::toolAvailable("gdal_translate") || !IvraTest::toolAvailable("gdalinfo") ||
            !IvraTest::toolAvailable("gdal_create"))
            GTEST_SKIP() << "GDAL command-line tools are not installed";
    }
    TempFolder dir;
    static constexpr int kColumns = 100;
    static constexpr int kRows = 50;
};

TEST_P(WorldFileGdal, GdalWorldFileReadsToTheSameOriginScaleAndRotation)
{
    const double* gt = GetParam().gt;
    char vrt[1024];
    // Seventeen significant digits bring a double through text without loss, so GDAL works with
    // exactly the numbers in the table.
    std::snprintf(vrt, sizeof vrt,
                  "<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\"><GeoTransform>%.17g,%.17g,%.17g,%.17g,%.17g,%.17g"
                  "</GeoTransform><VRTRasterBand dataType=\"Byte\" band=\"1\"/></VRTDataset>",
                  kColumns, kRows, gt[0], gt[1], gt[2], gt[3], gt[4], gt[5]);
    dir.write("src.vrt", vrt);
    bool ok = false;
    // TFW=YES makes GDAL write g.tfw beside the image; that file is what is read below.
    IvraTest::runTool("gdal_translate -q -of GTiff -co TFW=YES " + IvraTest::quoted(dir.file("src.vrt")) + " " +
                          IvraTest::quoted(dir.file("g.tif")),
                      ok);
    ASSERT_TRUE(ok);
    ASSERT_TRUE(dir.exists("g.tfw"));

    FormatCodecWorldCorrelation w(nullptr, dir.spec("g.tif"), nullptr);
    ASSERT_TRUE(w.isValid());
    w.setImageSize(kRows, kColumns);
    w.readSideFile();
    ASSERT_TRUE(w.isValid());
    // GDAL's transform maps pixel corners: the lower-left corner is (0, rows).
    const double ex = gt[0] + kRows * gt[2], ey = gt[3] + kRows * gt[5];
    double expectedAngle = std::atan2(gt[4], gt[1]);
    // atan2 gives -160 degrees for the Rotated200Degrees case, and adding a full turn makes it
    // 200.
    if (expectedAngle < 0)
        expectedAngle += 2 * kPi;
    Point3d o;
    w.getOrigin(o);
    // GDAL prints ten decimals.
    EXPECT_NEAR(o.x, ex, 1e-7);
    EXPECT_NEAR(o.y, ey, 1e-7);
    // The length of one column step is the pixel width even when the image is turned: for
    // Rotated30 the steps 1.732 and 1 give 2.
    EXPECT_NEAR(w.getScale().x * w.getPixelSize().x, std::hypot(gt[1], gt[4]), 1e-9);
    EXPECT_NEAR(w.getScale().y * w.getPixelSize().y, std::hypot(gt[2], gt[5]), 1e-9);
    double angle;
    w.getRotation(angle);
    // Ten decimals of small pixel extents leave the angle less precise.
    EXPECT_NEAR(std::remainder(angle - expectedAngle, 2 * kPi), 0.0, 1e-9 + 1e-10 / std::hypot(gt[1], gt[4]));
}

TEST_P(WorldFileGdal, OurWorldFileReadsBackInGdal)
{
    const double* gt = GetParam().gt;
    bool ok = false;
    IvraTest::runTool("gdal_create -q -of GTiff -outsize " + std::to_string(kColumns) + " " + std::to_string(kRows) +
                          " " + IvraTest::quoted(dir.file("plain.tif")),
                      ok);
    ASSERT_TRUE(ok);
    FormatCodecWorldCorrelation w(dir.spec("plain.tif"));
    // The origin is the corner at column 0 and row 50. For NorthUp that is y = 3751320 - 50 x 60 =
    // 3748320, with x unchanged.
    w.setOrigin(Point3d(gt[0] + kRows * gt[2], gt[3] + kRows * gt[5], 0));
    w.setScale(Vector2d(std::hypot(gt[1], gt[4]), std::hypot(gt[2], gt[5])));
    w.setRotation(std::atan2(gt[4], gt[1]));
    w.setImageSize(kRows, kColumns);
    w.writeSideFile();
    ASSERT_TRUE(dir.exists("plain.tfw"));

    // The image was created without any georeferencing of its own, so the transform GDAL reports
    // comes from the world file just written.
    const std::string json = IvraTest::runTool("gdalinfo -json " + IvraTest::quoted(dir.file("plain.tif")), ok);
    ASSERT_TRUE(ok);
    const std::vector<double> got = IvraTest::jsonNumbers(json, "geoTransform");
    ASSERT_EQ(got.size(), 6u) << json;
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(got[i], gt[i], 1e-9 * (1 + std::fabs(gt[i]))) << i;
}

// Covers an unrotated image, two rotations with square pixels of 2 and 0.001 units, and pixels of
// unequal width and height. In the rotated rows the two cross terms are equal, as a pure rotation
// with downward rows and square pixels requires.
INSTANTIATE_TEST_SUITE_P(
    Table, WorldFileGdal,
    ::testing::Values(GeoTransform{"NorthUp", {440720.0, 60.0, 0.0, 3751320.0, 0.0, -60.0}},
                      GeoTransform{"Rotated30", {1000.5, 1.7320508075688772, 1.0, 2000.25, 1.0, -1.7320508075688772}},
                      GeoTransform{"Rotated200Degrees",
                                   {-73.25, -0.0009396926207859084, -0.00034202014332566866, 40.5,
                                    -0.00034202014332566866, 0.0009396926207859084}},
                      GeoTransform{"UnequalPixels", {12.0, 0.5, 0.0, 50.0, 0.0, -0.25}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
