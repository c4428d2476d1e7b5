/*
 * Checks how GeoTIFF tags become an origin, pixel sizes, a rotation, units and a coordinate
 * system, and how the same values are written back. Test images of 20 by 10 pixels are made in a
 * temporary folder by libtiff alone, by GDAL or by the correlation itself, then read through
 * readCorrelation and compared with gdalinfo, listgeo or hand-computed numbers. The correlation's
 * origin is the corner shown bottom left, while GDAL starts from the first stored pixel, so many
 * expectations walk ten row steps from one to the other. Tests that need an external tool skip
 * without it. The last test depends on what ran earlier in the same process.
 */
#include "codecs/geotiff/GeoTiffCorrelation.h"
#include "codecs/geotiff/GeoTIFFUtils.h"

#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/Tools.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Ivra;
using IvraTest::TempFolder;

// Closing a file opened for writing also writes its directory, so a fixture is complete only once
// its handle is gone.
struct TiffCloser {
    void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// The tags are registered before TIFFOpen, for reading and writing alike. A failed open gives an
// empty handle, for which unique_ptr does not call the deleter.
TiffHandle openTiff(const std::string& path, const char* mode)
{
    registerGeoTiffTags();
    return TiffHandle(TIFFOpen(path.c_str(), mode));
}

// Sets the layout of an 8-bit gray image held in a single strip. This must happen before the first
// scanline is written.
void startImage(TIFF* t, std::uint32_t width, std::uint32_t length)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, length);
}

// Comes after all tags are set, because libtiff refuses changes to layout tags once pixel data has
// been written. The gray value 7 has no bearing on the georeferencing.
void finishImage(TIFF* t, std::uint32_t width, std::uint32_t length)
{
    std::vector<unsigned char> row(width, 7);
    for (std::uint32_t y = 0; y < length; ++y)
        TIFFWriteScanline(t, row.data(), y, 0);
}

// A gray image with the given GeoTIFF tags, written by libtiff alone (keys as raw shorts).
struct GeoTags {
    // Ties come in sixes, raster x, y, z and then model x, y, z; the matrix is 16 values row by
    // row. An empty member leaves its tag out of the file. The tests fill this struct by position,
    // so the order of the members matters.
    std::vector<double> scale, ties, matrix, doubles;
    std::vector<std::uint16_t> keys;
    std::string ascii;
};

std::string writeFixture(TempFolder& dir, const std::string& name, const GeoTags& g, std::uint32_t w = 20,
                         std::uint32_t l = 10)
{
    const std::string path = (dir.path() / name).string();
    TiffHandle t = openTiff(path, "w");
    startImage(t.get(), w, l);
    // TIFFSetField is variadic and converts nothing, so the count is cast from size_t to the int
    // passed ahead of the data pointer.
    if (!g.scale.empty())
        TIFFSetField(t.get(), 33550, int(g.scale.size()), g.scale.data());
    if (!g.ties.empty())
        TIFFSetField(t.get(), 33922, int(g.ties.size()), g.ties.data());
    if (!g.matrix.empty())
        TIFFSetField(t.get(), 34264, int(g.matrix.size()), g.matrix.data());
    if (!g.keys.empty())
        TIFFSetField(t.get(), 34735, int(g.keys.size()), g.keys.data());
    if (!g.doubles.empty())
        TIFFSetField(t.get(), 34736, int(g.doubles.size()), g.doubles.data());
    if (!g.ascii.empty())
        TIFFSetField(t.get(), 34737, g.ascii.c_str());
    // The handle closes on return, so the caller gets the path of a finished file.
    finishImage(t.get(), w, l);
    return path;
}

// Builds a key directory: the header 1, 1, 0 and the number of keys, then four shorts per key for
// its id, the tag holding its value, the count, and the value or offset. A single entry {1024, 0,
// 1, 1} gives 1, 1, 0, 1, 1024, 0, 1, 1. The count always matches the entries, so tests that need
// a wrong one spell out the raw shorts.
std::vector<std::uint16_t> keyDirectory(const std::vector<std::vector<std::uint16_t>>& entries)
{
    std::vector<std::uint16_t> k = {1, 1, 0, std::uint16_t(entries.size())};
    for (const auto& e : entries)
        k.insert(k.end(), e.begin(), e.end());
    return k;
}

// The file is closed again on return, so later getters must answer from what the constructor read.
// Null means only that the file did not open; unusable georeferencing gives an object whose
// isValid() is false.
std::unique_ptr<GeoTiffCorrelation> readCorrelation(const std::string& path)
{
    TiffHandle t = openTiff(path, "r");
    if (!t)
        return nullptr;
    return std::make_unique<GeoTiffCorrelation>(t.get(), nullptr, false);
}

// gdalinfo's geotransform and EPSG code of a file.
struct GdalView {
    // Six numbers: x of the first corner, x per column, x per row, then the same three for y. The
    // list stays empty when gdalinfo fails, so callers check for size 6 before indexing.
    std::vector<double> gt;
    int epsg = 0;
    bool point = false;
};

GdalView gdalView(const std::string& path)
{
    GdalView v;
    bool ok = false;
    const std::string json = IvraTest::runTool("gdalinfo -json " + IvraTest::quoted(path), ok);
    if (!ok)
        return v;
    v.gt = IvraTest::jsonNumbers(json, "geoTransform");
    // The WKT sits inside a JSON string, so its quotes are escaped in the output. The last match
    // is taken because the ids of nested parts, such as the datum and the units, come before the
    // id of the whole system.
    const std::string id = "ID[\\\"EPSG\\\",";
    const std::size_t at = json.rfind(id);
    if (at != std::string::npos)
        v.epsg = std::stoi(json.substr(at + id.size()));
    v.point = json.find("\"AREA_OR_POINT\":\"Point\"") != std::string::npos;
    return v;
}

// Our correlation against gdalinfo: the upper-left corner, the pixel sizes, the rotation and
// the EPSG code (gdalinfo moves the origin of pixel-is-point files by half a pixel).
void expectSameAsGdal(const GeoTiffCorrelation& c, const GdalView& g, const std::string& what)
{
    // A failed ASSERT leaves only this helper; the calling test carries on with its next step.
    ASSERT_EQ(g.gt.size(), 6u) << what;
    ASSERT_TRUE(c.isValid()) << what;
    // Adds back the half pixel for point files. With pixels of 20 units and a gdalinfo origin of
    // 500000, the corner is expected at 500010.
    const double shift = g.point ? 0.5 : 0.0;
    const Point2d ul = c.getUpperLeftCorner();
    EXPECT_NEAR(ul.x, g.gt[0] + shift * (g.gt[1] + g.gt[2]), 1e-6) << what;
    EXPECT_NEAR(ul.y, g.gt[3] + shift * (g.gt[4] + g.gt[5]), 1e-6) << what;
    const Vector2d size = c.getScale();
    // A pixel's size is the length of its whole step vector, so it stays the same when the image
    // is rotated.
    EXPECT_NEAR(size.x, std::hypot(g.gt[1], g.gt[4]), 1e-9) << what;
    EXPECT_NEAR(size.y, std::hypot(g.gt[2], g.gt[5]), 1e-9) << what;
    double rotation = -1;
    c.getRotation(rotation);
    // atan2 answers between -pi and pi, while the correlation reports angles from 0 up to a full
    // turn, so negative results are moved up by 2 pi.
    double expected = std::atan2(g.gt[4], g.gt[1]);
    if (expected < 0)
        expected += 2 * M_PI;
    EXPECT_NEAR(rotation, expected, 1e-9) << what;
    int code = 0, type = 0;
    EXPECT_EQ(c.getCoordinateSystemCode(code), g.epsg) << what;
    EXPECT_EQ(c.getRasterType(type), g.point ? 2 : 1) << what;
    // The origin is the lower-left corner of a north-up image.
    const auto [w, l] = c.getRasterSize();
    Point3d origin;
    c.getOrigin(origin);
    // Walks one row step per image row down from the upper-left corner: 4000200 with a row step of
    // -20 and 10 rows gives 4000000.
    EXPECT_NEAR(origin.x, ul.x + l * g.gt[2], 1e-6) << what;
    EXPECT_NEAR(origin.y, ul.y + l * g.gt[5], 1e-6) << what;
    EXPECT_EQ(w, 20) << what;
}

bool haveGdal() { return IvraTest::toolAvailable("gdal_translate") && IvraTest::toolAvailable("gdalinfo"); }

TEST(GeoTiffCorrelation, GdalFilesReadToGdalinfosGeoreferencing)
{
    if (!haveGdal())
        GTEST_SKIP() << "no GDAL";
    TempFolder dir;
    // The base image has no GeoTIFF tags, so the georeferencing in each translated file comes from
    // the options alone.
    const std::string base = writeFixture(dir, "base.tif", {});
    struct Case {
        const char* name;
        std::string options;
        int units;
    };
    // The corner pairs fix the pixel size: 500000 to 500400 over 20 columns and 4000200 to 4000000
    // over 10 rows give 20 by 20. The three foot-based systems tell the US survey foot from the
    // international foot.
    const Case cases[] = {
        {"utm.tif", "-a_srs EPSG:32633 -a_ullr 500000 4000200 500400 4000000", kUnitMetre},
        {"south.tif", "-a_srs EPSG:32733 -a_ullr 300000 7000100 300200 7000000", kUnitMetre},
        {"wgs84.tif", "-a_srs EPSG:4326 -a_ullr 10 50 12 49", kUnitDegree},
        // GDAL writes the 3-D system as 4326 with 4979 as the vertical code; gdalinfo says 4979.
        {"wgs84-3d.tif", "-a_srs EPSG:4979 -a_ullr 10 50 12 49", kUnitDegree},
        {"point.tif", "-a_srs EPSG:32633 -a_ullr 500000 4000200 500400 4000000 -mo AREA_OR_POINT=Point", kUnitMetre},
        {"feet.tif", "-a_srs EPSG:2225 -a_ullr 6000000 2000100 6000200 2000000", kUnitUsSurveyFoot},
        {"nad27.tif", "-a_srs EPSG:26729 -a_ullr 500000 400100 500200 400000", kUnitUsSurveyFoot},
        {"foot.tif", "-a_srs EPSG:2222 -a_ullr 600000 200100 600200 200000", kUnitFoot},
    };
    for (const auto& c : cases) {
        const std::string path = (dir.path() / c.name).string();
        bool ok = false;
        IvraTest::runTool(
            "gdal_translate -q " + c.options + " " + IvraTest::quoted(base) + " " + IvraTest::quoted(path), ok);
        ASSERT_TRUE(ok) << c.name;
        auto corr = readCorrelation(path);
        ASSERT_NE(corr, nullptr);
        expectSameAsGdal(*corr, gdalView(path), c.name);
        int units = -1;
        EXPECT_EQ(corr->getUnits(units), c.units) << c.name;
        StringBuffer name;
        corr->getCoordinateSystem(name);
        EXPECT_FALSE(name.isEmpty()) << c.name;
    }
}

// A pixel scale with a negative y, which GDAL reads as north up, and a matrix whose rows run
// north (GDAL's -a_ullr with the y values swapped): the origin is the model position of the
// corner that the frame shows bottom left, the first stored row's top for the south-up one.
TEST(GeoTiffCorrelation, RowsRunningNorthAsGdalReadsThem)
{
    if (!haveGdal())
        GTEST_SKIP() << "no GDAL";
    TempFolder dir;
    // The scale tag says -10, yet the rows must run south from 4000100, which puts the lower edge
    // at 4000000.
    const std::string negative = writeFixture(dir, "negative.tif",
                                              {{10, -10, 0},
                                               {0, 0, 0, 500000, 4000100, 0},
                                               {},
                                               {},
                                               keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 32633}}),
                                               ""});
    auto corr = readCorrelation(negative);
    ASSERT_NE(corr, nullptr);
    expectSameAsGdal(*corr, gdalView(negative), "negative y scale");
    TiffHandle t = openTiff(negative, "r");
    // Answers for the direction in effect and not for the sign in the tag, so it is false here and
    // true for the south-up file below.
    EXPECT_FALSE(GeoTIFFUtils(t.get(), false).hasNegativeYScale());

    const std::string base = writeFixture(dir, "base.tif", {});
    const std::string south = (dir.path() / "south-up.tif").string();
    bool ok = false;
    IvraTest::runTool("gdal_translate -q -a_srs EPSG:32633 -a_ullr 500000 4000000 500200 4000100 " +
                          IvraTest::quoted(base) + " " + IvraTest::quoted(south),
                      ok);
    ASSERT_TRUE(ok);
    const GdalView g = gdalView(south);
    ASSERT_EQ(g.gt.size(), 6u);
    // Makes sure GDAL really stored a positive row step; otherwise the checks below would test an
    // ordinary north-up image.
    ASSERT_GT(g.gt[5], 0); // rows run north
    corr = readCorrelation(south);
    ASSERT_TRUE(corr && corr->isValid());
    Point3d origin;
    corr->getOrigin(origin);
    // No row steps are added this time: the first stored row is the southernmost, so GDAL's own
    // start point is already the bottom-left corner.
    EXPECT_NEAR(origin.x, g.gt[0], 1e-6);
    EXPECT_NEAR(origin.y, g.gt[3], 1e-6);
    EXPECT_NEAR(corr->getScale().x, g.gt[1], 1e-9);
    EXPECT_NEAR(corr->getScale().y, g.gt[5], 1e-9);
    double rotation = -1;
    EXPECT_NEAR(corr->getRotation(rotation), 0, 1e-9);
    int code = 0;
    EXPECT_EQ(corr->getCoordinateSystemCode(code), g.epsg);
    TiffHandle s = openTiff(south, "r");
    EXPECT_TRUE(GeoTIFFUtils(s.get(), false).hasNegativeYScale());
}

// A geotransform whose columns run west (a reflection) shows its columns mirrored, not turned:
// the origin is the model position of the corner shown bottom left (the last column's), the
// rotation 0. Columns and rows both running the other way are a half turn.
TEST(GeoTiffCorrelation, ReflectionReadsAsMirroredColumns)
{
    if (!haveGdal())
        GTEST_SKIP() << "no GDAL";
    TempFolder dir;
    struct Case {
        const char* name;
        const char* geoTransform;
        bool mirrored;
        double rotation;
    };
    // Mirrored: 20 columns of -10 from 500400 put the origin at x 500200, and 10 rows of -5 from
    // 4000100 put it at y 4000050. Half turn: x stays 500400 and 10 rows of +5 from 4000000 again
    // give 4000050. Two reversed axes amount to a rotation by pi, so neither negative-scale flag
    // is set.
    const Case cases[] = {
        {"mirrored", "[500400, -10, 0, 4000100, 0, -5]", true, 0},
        {"half turn", "[500400, -10, 0, 4000000, 0, 5]", false, M_PI},
    };
    for (const Case& c : cases) {
        const std::string path = (dir.path() / (std::string(c.name) + ".tif")).string();
        // Dropping the dataset with "ds = None" is what makes GDAL finish the file; without it the
        // data could still be unwritten when the file is read.
        const std::string script =
            "from osgeo import gdal, osr\n"
            "ds = gdal.GetDriverByName('GTiff').Create('" +
            path +
            "', 20, 10, 1)\n"
            "ds.SetGeoTransform(" +
            c.geoTransform +
            ")\n"
            "s = osr.SpatialReference(); s.ImportFromEPSG(32633); ds.SetProjection(s.ExportToWkt())\n"
            "ds = None\n";
        bool ok = false;
        IvraTest::runTool("/usr/bin/python3 -c " + IvraTest::quoted(script), ok);
        // A failing script is taken to mean that the Python bindings are not installed, so the
        // test skips instead of failing.
        if (!ok)
            GTEST_SKIP() << "no osgeo.gdal";
        const GdalView g = gdalView(path);
        ASSERT_EQ(g.gt.size(), 6u) << c.name;
        TiffHandle t = openTiff(path, "r");
        GeoTIFFUtils geo(t.get(), false);
        EXPECT_EQ(geo.hasNegativeXScale(), c.mirrored) << c.name;
        EXPECT_FALSE(geo.hasNegativeYScale()) << c.name;
        auto corr = readCorrelation(path);
        ASSERT_TRUE(corr && corr->isValid()) << c.name;
        // The corner shown bottom left: the last column's when mirrored, else the first's, of
        // the last row (the half turn's rotation carries it to the other side).
        const double column = c.mirrored ? 20 : 0;
        Point3d origin;
        corr->getOrigin(origin);
        EXPECT_NEAR(origin.x, g.gt[0] + column * g.gt[1] + 10 * g.gt[2], 1e-6) << c.name;
        EXPECT_NEAR(origin.y, g.gt[3] + column * g.gt[4] + 10 * g.gt[5], 1e-6) << c.name;
        double rotation = -1;
        EXPECT_NEAR(corr->getRotation(rotation), c.rotation, 1e-9) << c.name;
        EXPECT_NEAR(corr->getScale().x, 10, 1e-9) << c.name;
        EXPECT_NEAR(corr->getScale().y, 5, 1e-9) << c.name;
    }
}

TEST(GeoTiffCorrelation, RotatedGeotransformReadsAsMatrix)
{
    if (!haveGdal())
        GTEST_SKIP() << "no GDAL";
    TempFolder dir;
    const std::string path = (dir.path() / "rotated.tif").string();
    // 30 degrees counter-clockwise, 10 by 5 model units per pixel.
    const std::string script =
        "from osgeo import gdal, osr\nimport math\n"
        "ds = gdal.GetDriverByName('GTiff').Create('" +
        path +
        "', 20, 10, 1)\n"
        "a = math.radians(30)\n"
        "ds.SetGeoTransform([1000, 10 * math.cos(a), 5 * math.sin(a), 2000, 10 * math.sin(a), -5 * math.cos(a)])\n"
        "s = osr.SpatialReference(); s.ImportFromEPSG(32633); ds.SetProjection(s.ExportToWkt())\n"
        "ds = None\n";
    bool ok = false;
    IvraTest::runTool("/usr/bin/python3 -c " + IvraTest::quoted(script), ok);
    if (!ok)
        GTEST_SKIP() << "no osgeo.gdal";
    auto corr = readCorrelation(path);
    ASSERT_NE(corr, nullptr);
    const GdalView g = gdalView(path);
    expectSameAsGdal(*corr, g, "rotated");
    double rotation = 0;
    EXPECT_NEAR(corr->getRotation(rotation), M_PI / 6, 1e-9);
    EXPECT_NEAR(corr->getScale().x, 10, 1e-9);
    EXPECT_NEAR(corr->getScale().y, 5, 1e-9);
}

struct HandMade {
    const char* what;
    GeoTags tags;
    // When false, the row checks only that the file is rejected and that the units fall back to
    // metres; the remaining columns are then not used.
    bool valid;
    int units; // -1: not checked
    int rasterType; // the correlation's raster type
    double originY; // NAN: not checked
};

TEST(GeoTiffCorrelation, HandMadeTagsAndKeys)
{
    TempFolder dir;
    // Raster (0, 0) lies at model (1000, 2000) and a pixel measures 2 by 3, so 10 rows down the
    // origin is at y 2000 - 30 = 1970.
    const std::vector<double> tie = {0, 0, 0, 1000, 2000, 0};
    const std::vector<double> scale = {2, 3, 0};
    // Key 1024 is the model type: 1 means projected, with the system's code in key 3072, and 2
    // means geographic, with the code in key 2048.
    auto projected = [](std::uint16_t code) { return keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, code}}); };
    auto geographic = [](std::uint16_t code) { return keyDirectory({{1024, 0, 1, 2}, {2048, 0, 1, code}}); };
    // The valid rows show the fallbacks. An unlisted code still reads, with metres for a projected
    // system and degrees for a geographic one; key 3076 overrides the units of the code; raster
    // type 3 reads as 1. The last rows have keys that claim more than their tag holds, such as 60
    // characters from offset 2 of a 6-character text, or 40 keys where there is one. One such key
    // makes the whole correlation invalid, even if the tie point and scale are good.
    const HandMade cases[] = {
        {"one tie point", {scale, tie, {}, {}, projected(32633), ""}, true, kUnitMetre, 1, 2000 - 30},
        {"two tie points",
         {scale, {0, 0, 0, 1, 2, 0, 5, 5, 0, 6, 7, 0}, {}, {}, projected(32633), ""},
         false,
         -1,
         1,
         NAN},
        {"tie count not a multiple of 6", {scale, {0, 0, 0, 1, 2}, {}, {}, projected(32633), ""}, false, -1, 1, NAN},
        // A negative y scale reads as north up, as GDAL reads it.
        {"negative y scale", {{2, -3, 0}, tie, {}, {}, projected(32633), ""}, true, kUnitMetre, 1, 2000 - 30},
        {"US survey feet from the table", {scale, tie, {}, {}, projected(2225), ""}, true, kUnitUsSurveyFoot, 1, NAN},
        {"unlisted projected code", {scale, tie, {}, {}, projected(3999), ""}, true, kUnitMetre, 1, NAN},
        {"geographic without unit key", {scale, tie, {}, {}, geographic(4326), ""}, true, kUnitDegree, 1, NAN},
        {"unlisted geographic code", {scale, tie, {}, {}, geographic(4999), ""}, true, kUnitDegree, 1, NAN},
        {"unit key wins",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 32633}, {3076, 0, 1, 9002}}), ""},
         true,
         kUnitFoot,
         1,
         NAN},
        {"raster type 3",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {1025, 0, 1, 3}, {3072, 0, 1, 32633}}), ""},
         true,
         -1,
         1,
         NAN},
        {"pixel is point",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {1025, 0, 1, 2}, {3072, 0, 1, 32633}}), ""},
         true,
         -1,
         2,
         NAN},
        {"geocentric",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 3}, {2048, 0, 1, 4326}}), ""},
         false,
         -1,
         1,
         NAN},
        {"no tags", {{}, {}, {}, {}, {}, ""}, false, -1, 1, NAN},
        // Key directories that reach past their tags.
        {"more keys than the tag holds", {scale, tie, {}, {}, {1, 1, 0, 40, 1024, 0, 1, 1}, ""}, false, -1, 1, NAN},
        {"directory shorter than its header", {scale, tie, {}, {}, {1, 1}, ""}, false, -1, 1, NAN},
        {"double offset past its tag",
         {scale, tie, {}, {1.0}, keyDirectory({{1024, 0, 1, 1}, {2057, 34736, 1, 5}}), ""},
         false,
         -1,
         1,
         NAN},
        {"double key without its tag",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {2057, 34736, 4, 0}}), ""},
         false,
         -1,
         1,
         NAN},
        {"text offset past its tag",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {1026, 34737, 60, 2}}), "short|"},
         false,
         -1,
         1,
         NAN},
        {"directory offset past its tag",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {3072, 34735, 3, 200}}), ""},
         false,
         -1,
         1,
         NAN},
        {"unknown key location",
         {scale, tie, {}, {}, keyDirectory({{1024, 0, 1, 1}, {3072, 33333, 1, 0}}), ""},
         false,
         -1,
         1,
         NAN},
        {"inline key with a count", {scale, tie, {}, {}, keyDirectory({{1024, 0, 9, 1}}), ""}, false, -1, 1, NAN},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string path = writeFixture(dir, "f" + std::to_string(n++) + ".tif", c.tags);
        auto corr = readCorrelation(path);
        ASSERT_NE(corr, nullptr) << c.what;
        EXPECT_EQ(corr->isValid(), c.valid) << c.what;
        int value = -1;
        if (!c.valid) {
            // An invalid correlation still answers this getter, with metres as the default.
            EXPECT_EQ(corr->getUnits(value), kUnitMetre) << c.what;
            continue;
        }
        if (c.units >= 0) {
            EXPECT_EQ(corr->getUnits(value), c.units) << c.what;
        }
        EXPECT_EQ(corr->getRasterType(value), c.rasterType) << c.what;
        // NAN compares unequal to everything, itself included, so the "not checked" mark can be
        // recognised only with std::isnan.
        if (!std::isnan(c.originY)) {
            Point3d origin;
            corr->getOrigin(origin);
            EXPECT_DOUBLE_EQ(origin.x, 1000) << c.what;
            EXPECT_DOUBLE_EQ(origin.y, c.originY) << c.what;
        }
    }
}

TEST(GeoTiffCorrelation, CitationAndNameFromKeys)
{
    TempFolder dir;
    // Key 1026 takes 11 characters from offset 0 of the text tag, exactly "My citation" without
    // the closing bar.
    GeoTags g{{2, 3, 0},
              {0, 0, 0, 1000, 2000, 0},
              {},
              {},
              keyDirectory({{1024, 0, 1, 1}, {1026, 34737, 11, 0}, {3072, 0, 1, 32633}}),
              "My citation|"};
    auto corr = readCorrelation(writeFixture(dir, "c.tif", g));
    ASSERT_TRUE(corr && corr->isValid());
    StringBuffer text;
    corr->getCitation(text);
    EXPECT_EQ(text.toUtf8(), "My citation");
    corr->getCoordinateSystem(text);
    EXPECT_EQ(text.toUtf8(), "WGS84 UTM zone 33N");
    // A code libgeotiff cannot name: the unknown-system text.
    g.keys = keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 3999}});
    corr = readCorrelation(writeFixture(dir, "u.tif", g));
    ASSERT_TRUE(corr && corr->isValid());
    corr->getCoordinateSystem(text);
    EXPECT_EQ(text.toUtf8(), "Unknown coordinate system");
}

TEST(GeoTiffCorrelation, MatrixOnlyFilesAnswerRotationAndSizeFromTheirCorners)
{
    TempFolder dir;
    // The matrix is stored row by row: x = m[0] * column + m[1] * row + m[3] and y = m[4] * column
    // + m[5] * row + m[7]. Pixel (0, 0) therefore lies at (100, 200). There is no scale or tie
    // point to fall back on.
    const double a = 0.5, c = std::cos(a), s = std::sin(a);
    // Column step (4 c, 4 s), row step (3 s, -3 c): rotated by a, 4 by 3 model units.
    GeoTags g{{},
              {},
              {4 * c, 3 * s, 0, 100, 4 * s, -3 * c, 0, 200, 0, 0, 1, 0, 0, 0, 0, 1},
              {},
              keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 32633}}),
              ""};
    const std::string path = writeFixture(dir, "m.tif", g);
    auto corr = readCorrelation(path);
    ASSERT_TRUE(corr && corr->isValid());
    double rotation = 0;
    EXPECT_NEAR(corr->getRotation(rotation), a, 1e-12);
    EXPECT_NEAR(corr->getScale().x, 4, 1e-12);
    EXPECT_NEAR(corr->getScale().y, 3, 1e-12);
    // Ten row steps of (3 s, -3 c) from (100, 200), which is about (114.4, 173.7) for an angle of
    // 0.5.
    const Point2d ll = corr->getLowerLeftCorner();
    EXPECT_NEAR(ll.x, 100 + 10 * 3 * s, 1e-9);
    EXPECT_NEAR(ll.y, 200 - 10 * 3 * c, 1e-9);
    // Reading leaves the matrix in the file as it was.
    TiffHandle t = openTiff(path, "r");
    // libtiff hands out a pointer to its own storage, so m is not freed here and is good only
    // while t is open.
    std::uint16_t count = 0;
    double* m = nullptr;
    ASSERT_TRUE(TIFFGetField(t.get(), 34264, &count, &m));
    // Must hold before m is indexed. The next check would catch a reader that changed the sign or
    // order of the matrix in the file.
    ASSERT_EQ(count, 16);
    EXPECT_DOUBLE_EQ(m[1], 3 * s);
}

// Writes a 20 x 10 image with the correlation's keys.
std::string writeWithCorrelation(TempFolder& dir, const std::string& name,
                                 const std::function<void(GeoTiffCorrelation&)>& fill)
{
    // The order matters. The image size is set first, because the stored tie point is the origin
    // moved up by the image's height; then the correlation is filled and its keys are written, and
    // the pixels come last. Returning destroys the correlation before the file closes, since it
    // was declared after the handle.
    const std::string path = (dir.path() / name).string();
    TiffHandle t = openTiff(path, "w");
    startImage(t.get(), 20, 10);
    GeoTiffCorrelation corr(t.get(), nullptr, true);
    fill(corr);
    corr.writeGeoKeys(t.get());
    finishImage(t.get(), 20, 10);
    return path;
}

std::string listgeo(const std::string& path)
{
    bool ok = false;
    return IvraTest::runTool("listgeo " + IvraTest::quoted(path), ok);
}

TEST(GeoTiffCorrelation, WrittenKeysReadBackInGdalinfoAndListgeo)
{
    if (!haveGdal() || !IvraTest::toolAvailable("listgeo"))
        GTEST_SKIP() << "no GDAL or listgeo";
    TempFolder dir;
    struct Case {
        const char* name;
        int code;
        double rotation;
        int rasterType;
        std::vector<std::string> listgeoLines;
    };
    // The rotated row expects the transformation tag, because a scale and a tie point cannot
    // express a rotation. In "Ascii,9" the count is the 8 characters of "our file" plus one for
    // the terminator.
    const Case cases[] = {
        {"utm.tif",
         32633,
         0,
         1,
         {"ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_33N", "GTRasterTypeGeoKey (Short,1): RasterPixelIsArea",
          "ProjLinearUnitsGeoKey (Short,1): Linear_Meter", "GTCitationGeoKey (Ascii,9): \"our file\""}},
        {"rotated.tif", 32633, 0.3, 1, {"ModelTransformationTag"}},
        {"point.tif",
         4326,
         0,
         2,
         {"GeographicTypeGeoKey (Short,1): GCS_WGS_84", "GTRasterTypeGeoKey (Short,1): RasterPixelIsPoint",
          "GeogAngularUnitsGeoKey (Short,1): Angular_Degree"}},
    };
    for (const auto& c : cases) {
        const std::string path = writeWithCorrelation(dir, c.name, [&](GeoTiffCorrelation& k) {
            k.setOrigin(Point3d(500000, 4000000, 0));
            // Pixel size and scale multiply: 2 * 10 = 20 units per column and 1.5 * 10 = 15 per
            // row. The checks below use these products.
            k.setPixelSize(Vector2d(2, 1.5));
            k.setScale(Vector2d(10, 10));
            k.setRotation(c.rotation);
            k.setCoordinateSystemCode(c.code);
            k.setUnits(c.code == 4326 ? kUnitDegree : kUnitMetre);
            k.setRasterType(c.rasterType);
            k.setCitation(AsciiStringBuffer("our file"));
        });
        const std::string text = listgeo(path);
        for (const auto& line : c.listgeoLines)
            EXPECT_NE(text.find(line), std::string::npos) << c.name << ": " << line << "\n" << text;
        const GdalView g = gdalView(path);
        ASSERT_EQ(g.gt.size(), 6u) << c.name;
        EXPECT_EQ(g.epsg, c.code) << c.name;
        // The lower-left corner is the origin; a row step is 15 units along the rotated y axis.
        const double cr = std::cos(c.rotation), sr = std::sin(c.rotation);
        const double shift = g.point ? 0.5 : 0.0;
        // Moves gdalinfo's start point back by half a pixel for the point file, as
        // expectSameAsGdal does.
        const double ulx = g.gt[0] + shift * (g.gt[1] + g.gt[2]), uly = g.gt[3] + shift * (g.gt[4] + g.gt[5]);
        // Without rotation the upper-left corner is at y 4000150, and ten steps of -15 lead back
        // to the 4000000 that was set. With rotation, the x part of the row step has to be added
        // too.
        EXPECT_NEAR(ulx + 10 * g.gt[2], 500000, 1e-6) << c.name;
        EXPECT_NEAR(uly + 10 * g.gt[5], 4000000, 1e-6) << c.name;
        EXPECT_NEAR(g.gt[1], 20 * cr, 1e-9) << c.name;
        EXPECT_NEAR(g.gt[4], 20 * sr, 1e-9) << c.name;
        EXPECT_NEAR(std::hypot(g.gt[2], g.gt[5]), 15, 1e-9) << c.name;
        // And our reader gets back what was written.
        auto back = readCorrelation(path);
        ASSERT_TRUE(back && back->isValid()) << c.name;
        Point3d origin;
        back->getOrigin(origin);
        EXPECT_NEAR(origin.x, 500000, 1e-6) << c.name;
        EXPECT_NEAR(origin.y, 4000000, 1e-6) << c.name;
        double r = 0;
        EXPECT_NEAR(back->getRotation(r), c.rotation, 1e-9) << c.name;
        // The file holds only the product of pixel size and scale, so the reader reports 20 and 15
        // and not the 10 and 10 passed to setScale.
        EXPECT_NEAR(back->getScale().x, 20, 1e-9) << c.name;
        EXPECT_NEAR(back->getScale().y, 15, 1e-9) << c.name;
        int value = 0;
        EXPECT_EQ(back->getCoordinateSystemCode(value), c.code) << c.name;
        EXPECT_EQ(back->getRasterType(value), c.rasterType) << c.name;
    }
}

TEST(GeoTiffCorrelation, WriteSideDefaultsAndKeysThatAreLeftOut)
{
    if (!IvraTest::toolAvailable("listgeo"))
        GTEST_SKIP() << "no listgeo";
    TempFolder dir;
    // A write-side correlation is valid from the start and writes nothing until asked.
    const std::string untouched = (dir.path() / "plain.tif").string();
    {
        // The inner block closes the file before it is opened again for reading. Setting up a
        // correlation without calling writeGeoKeys must leave no trace in the file.
        TiffHandle t = openTiff(untouched, "w");
        startImage(t.get(), 20, 10);
        GeoTiffCorrelation corr(t.get(), nullptr, true);
        EXPECT_TRUE(corr.isValid());
        int units = 0;
        EXPECT_EQ(corr.getUnits(units), kUnitMetre);
        EXPECT_EQ(corr.getVerticalUnits(units), kUnitMetre);
        finishImage(t.get(), 20, 10);
    }
    {
        TiffHandle t = openTiff(untouched, "r");
        std::uint16_t count = 0;
        void* data = nullptr;
        // Neither a key directory (34735) nor a tie point (33922) may be present.
        EXPECT_FALSE(TIFFGetField(t.get(), 34735, &count, &data));
        EXPECT_FALSE(TIFFGetField(t.get(), 33922, &count, &data));
    }
    // Units 0 are written as user-defined; raster type 0 as pixel-is-area; code 5000 gives
    // neither a model type nor a system key.
    const std::string path = writeWithCorrelation(dir, "odd.tif", [](GeoTiffCorrelation& k) {
        k.setUnits(0);
        k.setRasterType(0);
        k.setCoordinateSystemCode(5000);
        k.setOrigin(Point3d(1, 2, 0));
    });
    const std::string text = listgeo(path);
    EXPECT_NE(text.find("ProjLinearUnitsGeoKey (Short,1): User-Defined"), std::string::npos) << text;
    EXPECT_NE(text.find("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea"), std::string::npos) << text;
    EXPECT_EQ(text.find("GTModelTypeGeoKey"), std::string::npos) << text;
    EXPECT_EQ(text.find("ProjectedCSTypeGeoKey"), std::string::npos) << text;
    // The tie point ties raster (0, 0) to the origin moved up by the image's length.
    EXPECT_NE(text.find("ModelTiepointTag (2,3):\n         0                 0                 0                \n"
                        "         1                 12                0"),
              std::string::npos)
        << text;
}

TEST(GeoTIFFUtils, UnitCodeMappings)
{
    // Several EPSG units can share one unit code: 9002 and 9005 both give 7, and 9102 and 9122
    // both give 25. Codes without a match give 0.
    const std::pair<int, int> fromEpsg[] = {{9001, 4},  {9002, 7},  {9005, 7},  {9003, 8}, {9101, 23},
                                            {9102, 25}, {9122, 25}, {9104, 24}, {9105, 0}, {0, 0}};
    for (auto [epsg, unit] : fromEpsg)
        EXPECT_EQ(GeoTIFFUtils::unitFromEpsgCode(std::uint16_t(epsg)), unit) << epsg;
    // The way back picks a single code, so 9005 becomes 7 and then 9002. Unit 0 turns into 32767,
    // the user-defined value, while units without an EPSG code, such as 3 and 6, give 0.
    const std::pair<int, int> toEpsg[] = {{0, 32767}, {4, 9001},  {7, 9002}, {8, 9003}, {23, 9101},
                                          {24, 9104}, {25, 9102}, {3, 0},    {6, 0}};
    for (auto [unit, epsg] : toEpsg)
        EXPECT_EQ(GeoTIFFUtils::epsgUnitFromUnitCode(unit), epsg) << unit;
    // The projected codes are not one unbroken range: 2000 and 32766 belong to it, but 4326 and
    // 19999 in between do not, nor does the user-defined 32767.
    EXPECT_TRUE(GeoTIFFUtils::isProjectedCSCode(2000));
    EXPECT_TRUE(GeoTIFFUtils::isProjectedCSCode(32766));
    EXPECT_FALSE(GeoTIFFUtils::isProjectedCSCode(4326));
    EXPECT_FALSE(GeoTIFFUtils::isProjectedCSCode(32767));
    EXPECT_FALSE(GeoTIFFUtils::isProjectedCSCode(19999));
}

} // namespace

namespace {

// Linux lists each mapped shared library with its path in this file, so a library opened at run
// time shows up too. If the list cannot be read, the answer is false.
bool geoTiffLibraryMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libgeotiff") != std::string::npos)
            return true;
    return false;
}

} // namespace

// libgeotiff (and PROJ behind it) is opened by the first file that carries GeoTIFF tags, not by
// every TIFF; the georeference read then is the one the tags give.
TEST(GeoTIFFUtils, TheLibraryOpensForTheFirstFileWithGeoTiffTags)
{
    // A mapping made by an earlier test usually lasts as long as the process, so the full check
    // needs a process in which no GeoTIFF file has been read yet.
    if (geoTiffLibraryMapped())
        GTEST_SKIP() << "opened by an earlier test of this process";
    TempFolder dir;
    const std::string plain = writeFixture(dir, "plain.tif", {});
    auto none = readCorrelation(plain);
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->isValid());
    // Has to be checked before the tagged file below is read, since that read is expected to map
    // the library.
    EXPECT_FALSE(geoTiffLibraryMapped());

    const std::string geo = writeFixture(
        dir, "geo.tif",
        {{2, 3, 0}, {0, 0, 0, 1000, 2000, 0}, {}, {}, keyDirectory({{1024, 0, 1, 1}, {3072, 0, 1, 32633}}), ""});
    auto corr = readCorrelation(geo);
    ASSERT_NE(corr, nullptr);
    EXPECT_TRUE(corr->isValid());
    // Together with the earlier check, this ties the loading to the tagged file; the units and the
    // name below show that the freshly opened library also gives usable answers.
    EXPECT_TRUE(geoTiffLibraryMapped());
    int units = -1;
    EXPECT_EQ(corr->getUnits(units), kUnitMetre);
    StringBuffer name;
    corr->getCoordinateSystem(name);
    EXPECT_NE(name.toUtf8().find("33N"), std::string::npos) << name.toUtf8();
}
