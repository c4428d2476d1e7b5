/*
 * Checks how control points in a TAB file become an origin and a scale. A helper writes the text
 * beside an image, reads it through the correlation and returns the outcome as a small struct that
 * the tests compare with hand-computed fits. The later tests cover unusable files, the fact that
 * writing leaves the file alone, and agreement with GDAL on the same points.
 */
#include "codecs/framework/correlation/FormatCodecTabCorrelation.h"

#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

// Result of one read. The pixel size is checked to stay 1, so sx and sy are map units per pixel.
struct Fit {
    bool valid;
    double x, y, sx, sy;
};

// Writes the image and its TAB file, reads them and collects the fit. The row count matters to the
// caller because the origin is the lower-left corner of the image, while the points count rows
// from the top.
Fit readTab(const TempFolder& dir, const std::string& text, int rows, int columns = 100)
{
    dir.write("a.png", "image");
    dir.write("a.tab", text);
    FormatCodecTabCorrelation c(nullptr, dir.spec("a.png"), nullptr);
    // Holds even for an empty TAB file, because finding the file is enough until readSideFile
    // looks at its content.
    EXPECT_TRUE(c.isValid());
    c.setImageSize(rows, columns);
    c.readSideFile();
    Point3d o;
    c.getOrigin(o);
    double r = 0;
    c.getRotation(r);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(c.getPixelSize().x, 1.0);
    return {c.isValid(), o.x, o.y, c.getScale().x, c.getScale().y};
}

class TabFileTest : public ::testing::Test {
protected:
    TempFolder dir;
};

TEST_F(TabFileTest, TwoPointsGiveTheCornerAndScale)
{
    // Pixel positions refer to pixel centres, so the left edge is column -0.5 and the bottom edge
    // of 101 rows is row 100.5. That gives x = 1000 - 0.5 and y = 2000 - 100.5.
    const Fit f = readTab(dir, "(1000,2000) (0,0)\n(1100,1900) (100,100)\n", 101);
    ASSERT_TRUE(f.valid);
    EXPECT_DOUBLE_EQ(f.x, 999.5);
    EXPECT_DOUBLE_EQ(f.y, 1899.5);
    EXPECT_DOUBLE_EQ(f.sx, 1.0);
    EXPECT_DOUBLE_EQ(f.sy, 1.0);
}

TEST_F(TabFileTest, MapInfoHeaderCommentsAndLabelsDoNotDisturbThePoints)
{
    // The points are those of the previous test, wrapped in headers, odd spacing, labels and a
    // CoordSys line full of commas and numbers. The same corner must come out.
    const std::string text =
        "!table\r\n!version 300\r\n!charset WindowsLatin1\r\n\r\nDefinition Table\r\n  File \"a.png\"\r\n"
        "  Type \"RASTER\"\r\n  TYPE \"raster\"\r\n"
        "  (1000.0, 2000.0) (0, 0) Label \"Pt 1\",\r\n"
        "  ( 1100 ,1900 ) ( 100 , 100 ) Label \"Pt 2\"\r\n"
        "  CoordSys Earth Projection 8, 104, \"m\", -117, 0, 0.9996, 500000, 0\r\n  Units \"m\"\r\n";
    const Fit f = readTab(dir, text, 101);
    ASSERT_TRUE(f.valid);
    EXPECT_DOUBLE_EQ(f.x, 999.5);
    EXPECT_DOUBLE_EQ(f.y, 1899.5);
}

TEST_F(TabFileTest, DecimalPixelPositionsAreTruncated)
{
    // 12.7 counts as 12 and 103.99 as 103. Rounding would give 13 and 104 and a different fit.
    const Fit decimal = readTab(dir, "(10,20) (12.7, 3.2)\n(110,-80) (112.9,103.99)\n", 50);
    const Fit whole = readTab(dir, "(10,20) (12, 3)\n(110,-80) (112,103)\n", 50);
    ASSERT_TRUE(decimal.valid);
    EXPECT_EQ(decimal.x, whole.x);
    EXPECT_EQ(decimal.y, whole.y);
    EXPECT_EQ(decimal.sx, whole.sx);
}

TEST_F(TabFileTest, OnlyTheFirstHundredPointsCount)
{
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "(" + std::to_string(500 + 2 * i) + "," + std::to_string(900 - 3 * i) + ") (" + std::to_string(i) +
                "," + std::to_string(i) + ")\n";
    const Fit exact = readTab(dir, text, 200);
    // This point lies far off the line of the first hundred and would bend the fit at once if it
    // were used.
    text += "(99999,99999) (5,7)\n";
    const Fit more = readTab(dir, text, 200);
    ASSERT_TRUE(more.valid);
    EXPECT_DOUBLE_EQ(more.x, exact.x);
    EXPECT_DOUBLE_EQ(more.y, exact.y);
    EXPECT_DOUBLE_EQ(more.sx, 2.0);
    EXPECT_DOUBLE_EQ(more.sy, 3.0);
    // Half a pixel left of column 0 at 2 units per column; y below is taken at the bottom edge,
    // row 199.5, at 3 units per row.
    EXPECT_DOUBLE_EQ(more.x, 500 - 1.0);
    EXPECT_DOUBLE_EQ(more.y, 900 - 3 * 199.5);
}

// Expected values from data/tab_fit.py (numpy least squares).
TEST_F(TabFileTest, NoisyPointsFitByLeastSquares)
{
    const std::string text = "(1000.3, 2000.1) (0, 0)\n(1199.6, 2000.4) (100, 0)\n(1200.2, 1899.7) (100, 50)\n"
                             "(999.8, 1900.2) (0, 50)\n(1100.1, 1950.3) (50, 25)\n(1020.7, 1979.9) (10, 10)\n";
    const Fit f = readTab(dir, text, 51);
    ASSERT_TRUE(f.valid);
    // The fitted line gives about 1000.2632 at column 0, and the left edge lies half of sx, about
    // 0.9983, before it.
    EXPECT_NEAR(f.x, 999.2649264705883, 1e-9);
    EXPECT_NEAR(f.y, 1898.9749767441856, 1e-9);
    EXPECT_NEAR(f.sx, 1.996617647058828, 1e-12);
    EXPECT_NEAR(f.sy, 2.004465116279087, 1e-12);
}

// A single point cannot determine a scale, so it stays 1 and the point only fixes the position: x
// = 500 - 10 - 0.5, and y = 600 + 20 - 49.5 for 50 rows.
TEST_F(TabFileTest, OnePointKeepsTheScale)
{
    const Fit f = readTab(dir, "(500, 600) (10, 20)\n", 50);
    ASSERT_TRUE(f.valid);
    EXPECT_DOUBLE_EQ(f.x, 489.5);
    EXPECT_DOUBLE_EQ(f.y, 570.5);
    EXPECT_DOUBLE_EQ(f.sx, 1.0);
}

struct RejectCase {
    const char* name;
    std::string text;
};

class TabFileRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(TabFileRejects, LeaveTheCorrelationInvalid)
{
    TempFolder dir;
    EXPECT_FALSE(readTab(dir, GetParam().text, 50).valid);
}

// OneMegabyte has two good points in its first 40 bytes and is padded to exactly 1048576, so the
// size alone rejects it. LongLine stays below that size and ends in a well-formed point, yet is
// refused as well. Garbage passes its length explicitly because the text begins with a zero byte.
INSTANTIATE_TEST_SUITE_P(
    Table, TabFileRejects,
    ::testing::Values(RejectCase{"NoPoints", "!table\nDefinition Table\n  Type \"RASTER\"\n"}, RejectCase{"Empty", ""},
                      RejectCase{"OneMegabyte",
                                 "(1000,2000) (0,0)\n(1100,1900) (100,100)\n" + std::string(1048576 - 40, ' ')},
                      RejectCase{"PixelBeyondInt", "(1000,2000) (0,99999999999)\n"},
                      RejectCase{"NotFinite", "(nan,2000) (0,0)\n(inf,1) (5,5)\n"},
                      RejectCase{"OnlyOneParenthesis", "(1000,2000)\n"},
                      RejectCase{"Garbage", std::string("\0\xff(\x01,)(", 8) + std::string(5000, '(')},
                      RejectCase{"LongLine", std::string(900000, 'x') + "(1,2) (3,4)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Calling writeSideFile is allowed but must neither change the existing file nor add another one.
TEST_F(TabFileTest, WritingDoesNothing)
{
    dir.write("a.png", "image");
    dir.write("a.tab", "(1,2) (0,0)\n");
    FormatCodecTabCorrelation c(nullptr, dir.spec("a.png"), nullptr);
    c.setImageSize(10, 10);
    c.writeSideFile();
    EXPECT_EQ(dir.read("a.tab"), "(1,2) (0,0)\n");
    EXPECT_EQ(dir.entryCount(), 2u);
}

// GDAL reads the same control points; it counts pixel positions from the upper-left corner of the
// image, this format from the centre of the upper-left pixel.
TEST_F(TabFileTest, CornerPointsAgreeWithGdal)
{
    if (!IvraTest::toolAvailable("gdal_create") || !IvraTest::toolAvailable("gdalinfo"))
        GTEST_SKIP() << "GDAL command-line tools are not installed";
    constexpr int kColumns = 100, kRows = 50;
    bool ok = false;
    IvraTest::runTool("gdal_create -q -of GTiff -outsize 100 50 " + IvraTest::quoted(dir.file("g.tif")), ok);
    ASSERT_TRUE(ok);
    // The corner points span 300 units over 100 columns and 150 units over 50 rows, so both scales
    // are 3.
    const std::string tab =
        "!table\n!version 300\n!charset WindowsLatin1\n\nDefinition Table\n  File \"g.tif\"\n  Type \"RASTER\"\n"
        "  (431000.5,4650200) (0,0) Label \"1\",\n  (431300.5,4650200) (100,0) Label \"2\",\n"
        "  (431300.5,4650050) (100,50) Label \"3\",\n  (431000.5,4650050) (0,50) Label \"4\"\n"
        "  CoordSys Earth Projection 8, 104, \"m\", -117, 0, 0.9996, 500000, 0\n  Units \"m\"\n";
    dir.write("g.tab", tab);
    // gdalinfo is given the image only and picks up g.tab because it has the same base name.
    const std::string json = IvraTest::runTool("gdalinfo -json " + IvraTest::quoted(dir.file("g.tif")), ok);
    ASSERT_TRUE(ok);
    const std::vector<double> gt = IvraTest::jsonNumbers(json, "geoTransform");
    ASSERT_EQ(gt.size(), 6u) << json;

    FormatCodecTabCorrelation c(nullptr, dir.spec("g.tif"), nullptr);
    c.setImageSize(kRows, kColumns);
    c.readSideFile();
    ASSERT_TRUE(c.isValid());
    Point3d o;
    c.getOrigin(o);
    // Moves GDAL's corner by half a pixel to allow for the two conventions: 431000.5 - 1.5 =
    // 430999 in x, and 4650200 - 49.5 x 3 = 4650051.5 in y.
    EXPECT_NEAR(o.x, gt[0] - 0.5 * gt[1], 1e-6);
    EXPECT_NEAR(o.y, gt[3] + (kRows - 0.5) * gt[5], 1e-6);
    EXPECT_NEAR(c.getScale().x, std::fabs(gt[1]), 1e-9);
    EXPECT_NEAR(c.getScale().y, std::fabs(gt[5]), 1e-9);
    EXPECT_NEAR(gt[2], 0.0, 1e-12);
    EXPECT_NEAR(gt[4], 0.0, 1e-12);
}

} // namespace
