// NITF files made by GDAL and by the test script, read by the codec and compared with what GDAL
// reads from the same files: frames, pixels, header metadata and corner georeferencing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFReadFile.h"
#include "tests/codecs/geoimagery/nitf/NITFTestFiles.h"

namespace {

using nitftest::Opened;

// A test name from a fixture's file name: the letters and digits before its extension.
struct FixtureName {
    // GoogleTest needs a unique name for each parameter of a suite. Only letters and digits
    // survive, so "rgb_imode_B.ntf" becomes "rgbimodeB", and two entries of one suite that differ
    // only in punctuation, or that list the same file twice, would collide.
    template <class Info> std::string operator()(const Info& info) const
    {
        const std::string n = std::string(info.param.name).substr(0, std::string(info.param.name).find('.'));
        std::string out;
        for (char ch : n)
            if (std::isalnum(static_cast<unsigned char>(ch)))
                out += ch;
        return out;
    }
};

// How one pixel lies in a row the codec delivers. kRgba is four bytes holding red, green, blue and
// a fourth byte expected to be 255; the other values are a single sample of the named type.
enum class Sample { kU8, kU16, kI16, kF32, kF64, kRgba };

// One frame: which GDAL image (subdataset index, -1 for the file itself) and bands it shows.
struct FrameCase {
    // Zero-based when not negative: 2 opens the third image of the file through GDAL's NITF_IM
    // subdataset name.
    int gdalImage;
    std::vector<int> gdalBands; // 1-based; three for a composite frame (red, green, blue)
    // Fixes both the stride in bytesOf and the decoding in sampleAt, so a wrong entry here fails
    // the row size check or the pixel comparison.
    Sample sample;
};

// The frames stand in the codec's own frame order. Entry f is compared with frame f, and the codec
// must report exactly as many frames as are listed.
struct FileCase {
    const char* name;
    std::vector<FrameCase> frames;
};

// GoogleTest prints the parameter of a failing case through this operator, so the message shows
// the file name instead of a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& os, const FileCase& c) { return os << c.name; }

// Reads sample x of a row as a double. The multi-byte types are copied out with memcpy because a
// row has no alignment guarantee, and without a byte swap, so the codec must deliver host byte
// order. Each of these types converts to double exactly, which is what lets the caller compare
// with != instead of a tolerance. kRgba falls to the default and gives 0; its caller compares the
// four bytes itself.
double sampleAt(const unsigned char* row, Sample s, int x)
{
    switch (s) {
    case Sample::kU8: return row[x];
    case Sample::kU16: {
        std::uint16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case Sample::kI16: {
        std::int16_t v;
        std::memcpy(&v, row + 2 * x, 2);
        return v;
    }
    case Sample::kF32: {
        float v;
        std::memcpy(&v, row + 4 * x, 4);
        return v;
    }
    case Sample::kF64: {
        double v;
        std::memcpy(&v, row + 8 * x, 8);
        return v;
    }
    default: return 0;
    }
}

// The default covers kF64. A new enumerator would also be taken as eight bytes until it gets its
// own case here and in sampleAt.
int bytesOf(Sample s)
{
    switch (s) {
    case Sample::kU8: return 1;
    case Sample::kU16:
    case Sample::kI16: return 2;
    case Sample::kF32:
    case Sample::kRgba: return 4;
    default: return 8;
    }
}

std::string gdalName(const std::string& file, int image)
{
    return image < 0 ? file : "NITF_IM:" + std::to_string(image) + ":" + file;
}

class NITFGdalTest : public ::testing::TestWithParam<FileCase> {};

// Identifies and opens the file, then walks the frames, reading each one whole and comparing it
// with a separate GDAL read of the image it is said to come from. The ASSERT checks on dimensions
// and byte count come before the pixel loop because the loop indexes both buffers without bounds
// checks of its own.
TEST_P(NITFGdalTest, FramesAndPixelsMatchGdal)
{
    const FileCase& c = GetParam();
    Opened o(c.name);
    ASSERT_EQ(o.codec.identify(nitftest::spec(c.name), nullptr), Ivra::IdentifyAnswer::kReadable);
    ASSERT_TRUE(o.file);
    ASSERT_EQ(o.file->frameCount(), int(c.frames.size()));
    for (std::size_t f = 0; f < c.frames.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const FrameCase& fc = c.frames[f];
        // Several frames may name the same GDAL image, as the four bands of multi_decimal.ntf do.
        // The raster is then read again for each frame.
        const codectest::GdalRaster g = codectest::gdalRead(gdalName(nitftest::path(c.name), fc.gdalImage));
        ASSERT_TRUE(g.valid);
        auto frame = o.frame(int(f));
        ASSERT_TRUE(frame);
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        ASSERT_EQ(h, g.height);
        ASSERT_EQ(w, g.width);
        const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
        // Rows must be packed without padding: the size check below allows exactly width times
        // pixel bytes for each row.
        const std::size_t rowBytes = std::size_t(w) * std::size_t(bytesOf(fc.sample));
        ASSERT_EQ(rows.size(), rowBytes * std::size_t(h));
        // Differences are counted and reported once for the frame, so a wholly wrong frame gives
        // one failure message and not one for each pixel.
        std::size_t mismatches = 0;
        for (int y = 0; y < h; ++y) {
            const unsigned char* row = rows.data() + std::size_t(y) * rowBytes;
            for (int x = 0; x < w; ++x) {
                if (fc.sample == Sample::kRgba) {
                    // gdalBands counts from 1 and g.at from 0, hence the subtraction. For
                    // rgb_tagged_brg.ntf with {2, 3, 1}, byte 0 of the pixel is compared with
                    // g.at(1, ...), byte 1 with g.at(2, ...) and byte 2 with g.at(0, ...).
                    for (int k = 0; k < 3; ++k)
                        mismatches += row[4 * x + k] != g.at(fc.gdalBands[std::size_t(k)] - 1, y, x);
                    // The fourth byte has no counterpart in GDAL's bands and must be fully opaque.
                    mismatches += row[4 * x + 3] != 255;
                } else {
                    // An exact comparison of doubles. A NaN sample would count as a mismatch even
                    // where both readers give NaN, so the float fixtures must hold ordinary
                    // numbers.
                    mismatches += sampleAt(row, fc.sample, x) != g.at(fc.gdalBands[0] - 1, y, x);
                }
            }
        }
        EXPECT_EQ(mismatches, 0u);
    }
}

// A region delivers the region's columns from the start of the row, as the whole frame holds them.
TEST_P(NITFGdalTest, RegionEqualsTheCropOfTheWholeFrame)
{
    // The reference is the codec's own whole frame, not GDAL. This test shows that a region agrees
    // with the full read, and the test above shows that the full read is right.
    const FileCase& c = GetParam();
    Opened o(c.name);
    ASSERT_TRUE(o.file);
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    const std::vector<unsigned char> whole = nitftest::frameRows(*frame);
    // createRowIterator hands over a raw pointer that the test owns. The region pointer below is a
    // second view of the same object and must not be deleted.
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_TRUE(region);
    // The region touches no edge of the frame, so a codec that ignored the start or the end would
    // be noticed. A 30 x 30 frame gives rows 10 to 28 and columns 11 to 28. The frame needs at
    // least 2 rows and 4 columns, or the end would fall before the start.
    const int r0 = h / 3, c0 = w / 3 + 1, r1 = h - 2, c1 = w - 2;
    region->setRegionStart(r0, c0);
    // The end is inclusive, hence the + 1 in the two size checks: rows 10 to 28 are 19 rows and
    // columns 11 to 28 are 18 columns.
    region->setRegionEnd(r1, c1);
    ASSERT_EQ(it->height(), r1 - r0 + 1);
    ASSERT_EQ(it->width(), c1 - c0 + 1);
    const std::size_t px = std::size_t(bytesOf(c.frames[0].sample));
    const std::size_t rowBytes = std::size_t(w) * px;
    // Sized after the region is set, so that rowBytes is asked of the iterator in the state in
    // which it will be read.
    Ivra::DataBuffer buffer(it->rowBytes());
    it->begin();
    for (int y = r0; y <= r1; ++y) {
        // begin() already stands on the first row of the region. nextRow() is called only before
        // the later rows; calling it before the first would shift the comparison by one row.
        if (y > r0) {
            ASSERT_TRUE(it->nextRow());
        }
        it->readRow(buffer);
        // The delivered row starts at byte 0 of the buffer, while the same pixels lie c0 pixels
        // into row y of the whole frame. Only the region's bytes are compared, so anything the
        // buffer holds behind them does not matter.
        ASSERT_EQ(0, std::memcmp(buffer.data(), whole.data() + std::size_t(y) * rowBytes + std::size_t(c0) * px,
                                 std::size_t(c1 - c0 + 1) * px))
            << "row " << y;
    }
}

// The position in the inner list is the codec's frame number. In three_images.ntf frame 0 is the
// first image, frame 1 the second, and frames 2 to 5 are the four bands of the third.
const std::vector<FileCase> kFiles = {
    {"rgb_blocked.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}},
    {"rgb_imode_B.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}},
    {"rgb_imode_P.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}},
    {"rgb_imode_R.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}},
    {"rgb_imode_S.ntf", {{-1, {1, 2, 3}, Sample::kRgba}}},
    // Bands tagged B, R, G: red is GDAL's second band.
    {"rgb_tagged_brg.ntf", {{-1, {2, 3, 1}, Sample::kRgba}}},
    {"gray16_utm.ntf", {{-1, {1}, Sample::kU16}}},
    {"int16_utm_south.ntf", {{-1, {1}, Sample::kI16}}},
    {"multi_decimal.ntf",
     {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}, {-1, {4}, Sample::kU8}}},
    {"float32.ntf", {{-1, {1}, Sample::kF32}}},
    {"float64.ntf", {{-1, {1}, Sample::kF64}}},
    {"u16_imode_R.ntf", {{-1, {1}, Sample::kU16}, {-1, {2}, Sample::kU16}}},
    // A 4-band image under IREP RGB has no colour triplet: four frames.
    {"three_images.ntf",
     {{0, {1}, Sample::kU8},
      {1, {1}, Sample::kU16},
      {2, {1}, Sample::kU8},
      {2, {2}, Sample::kU8},
      {2, {3}, Sample::kU8},
      {2, {4}, Sample::kU8}}},
    {"v20_text.ntf", {{-1, {1}, Sample::kU8}}},
    {"v20_plain.ntf", {{-1, {1}, Sample::kU8}}},
    {"nodisply.ntf", {{-1, {1}, Sample::kU8}}},
    // Masked without a block mask: every block stored, in the unmasked layout of each mode.
    {"masked_nomask_B.ntf", {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}}},
    {"masked_nomask_P.ntf", {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}}},
    {"masked_nomask_R.ntf", {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}}},
    {"masked_nomask_S.ntf", {{-1, {1}, Sample::kU8}, {-1, {2}, Sample::kU8}, {-1, {3}, Sample::kU8}}},
    {"mgrs.ntf", {{-1, {1}, Sample::kU8}}},
    {"rpc.ntf", {{-1, {1}, Sample::kU8}}},
};

// Both parameterised tests above run on each entry, so an entry needs at least one frame, and a
// first frame large enough for the region test.
INSTANTIATE_TEST_SUITE_P(Files, NITFGdalTest, ::testing::ValuesIn(kFiles), FixtureName());

// Every header field both readers report has GDAL's value; the listed ones must be there.
struct MetadataCase {
    const char* name;
    // A minimum only. Other keys that both readers report are compared too, so a field need not be
    // listed here to be checked.
    std::vector<const char*> required;
};

class NITFMetadataTest : public ::testing::TestWithParam<MetadataCase> {};

// Merges the codec's file header and first image metadata into one map and compares it with GDAL's
// map by key. Presence of the required keys is asserted first, since the comparison loop passes
// over keys that GDAL lacks.
TEST_P(NITFMetadataTest, HeaderFieldsEqualGdals)
{
    const MetadataCase& c = GetParam();
    const auto gdal = nitftest::gdalMetadata(nitftest::path(c.name));
    ASSERT_FALSE(gdal.empty());
    NITFDataSet data(nitftest::spec(c.name));
    ASSERT_TRUE(data.isUsable());
    std::map<std::string, std::string> ours;
    const NITFMetadataList* lists[] = {&data.fileHeader()->metadata, &data.imageOfFrame(0)->metadata};
    // Each entry is split at its first '=', so a value may itself contain that character. The
    // image's list comes second, so its value replaces the file header's if both hold the same
    // key.
    for (const NITFMetadataList* list : lists)
        for (const std::string& entry : *list)
            ours[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
    for (const char* key : c.required) {
        ASSERT_TRUE(ours.count(key)) << key;
        ASSERT_TRUE(gdal.count(key)) << key;
    }
    int compared = 0;
    // A key only the codec reports is skipped, not failed. Values are compared as text, so padding
    // and leading zeros have to agree as well.
    for (const auto& [key, value] : ours) {
        const auto it = gdal.find(key);
        if (it == gdal.end())
            continue;
        EXPECT_EQ(value, it->second) << key;
        ++compared;
    }
    // The required keys were found in both maps above, so the loop must have compared at least
    // that many.
    EXPECT_GE(compared, int(c.required.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, NITFMetadataTest,
    ::testing::Values(MetadataCase{"rgb_blocked.ntf",
                                   {"NITF_FHDR", "NITF_CLEVEL", "NITF_OSTAID", "NITF_FDT", "NITF_FTITLE", "NITF_ONAME",
                                    "NITF_OPHONE", "NITF_IID1", "NITF_IID2", "NITF_TGTID", "NITF_IDATIM", "NITF_IREP",
                                    "NITF_ICAT", "NITF_ABPP", "NITF_PVTYPE"}},
                      MetadataCase{"v20_text.ntf",
                                   {"NITF_FHDR", "NITF_FSDWNG", "NITF_FSDEVT", "NITF_ONAME", "NITF_OPHONE",
                                    "NITF_FSCOP", "NITF_ITITLE", "NITF_ISDWNG", "NITF_ISORCE", "NITF_IREP",
                                    "NITF_PVTYPE"}},
                      MetadataCase{"v20_plain.ntf", {"NITF_FHDR", "NITF_FSDWNG", "NITF_ONAME", "NITF_ISORCE"}},
                      MetadataCase{"three_images.ntf", {"NITF_FHDR", "NITF_FBKGC", "NITF_IID1"}}),
    FixtureName());

// The IGEOLO correlation against GDAL's geotransform: GDAL's upper-left corner and pixel size give
// the lower-left outer corner the correlation holds.
struct GeoCase {
    const char* name;
    int epsg;
    int units;
    // In the unit of the coordinate system: the table uses 1e-6 for degrees and 1e-3 for metres.
    double tolerance;
};

class NITFGeoreferencingTest : public ::testing::TestWithParam<GeoCase> {};

TEST_P(NITFGeoreferencingTest, CornerCorrelationMatchesGdalsGeotransform)
{
    const GeoCase& c = GetParam();
    const codectest::GdalRaster g = codectest::gdalRead(nitftest::path(c.name));
    ASSERT_TRUE(g.valid);
    ASSERT_TRUE(g.hasGeoTransform);
    Opened o(c.name);
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    // The caller owns the returned property. corr is only a typed view of it and is valid as long
    // as p is.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
    const auto* corr = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(p.get());
    ASSERT_TRUE(corr);
    Ivra::Point3d origin;
    corr->getOrigin(origin);
    const Ivra::Vector2d size = corr->getPixelSize();
    // GDAL maps column c and row r to x = t0 + c * t1 + r * t2 and y = t3 + c * t4 + r * t5. The
    // lower-left outer corner is c = 0, r = height. With t3 = 10, t5 = -0.05 and 16 rows, y is 10
    // - 0.8 = 9.2.
    const double llx = g.geoTransform[0] + g.geoTransform[2] * g.height;
    const double lly = g.geoTransform[3] + g.geoTransform[5] * g.height;
    EXPECT_NEAR(origin.x, llx, c.tolerance);
    EXPECT_NEAR(origin.y, lly, c.tolerance);
    // An error of one tolerance in a corner spreads over all the columns, so the pixel size may
    // differ by only that share: 1e-6 over 100 columns leaves 1e-8.
    EXPECT_NEAR(size.x, g.geoTransform[1], c.tolerance / g.width);
    // t5 is negative in a raster whose rows run from north to south, while the correlation holds a
    // positive height.
    EXPECT_NEAR(size.y, -g.geoTransform[5], c.tolerance / g.height);
    // Starts at a value that fails the check, so a getRotation that left its argument alone would
    // be caught.
    double rotation = 1;
    corr->getRotation(rotation);
    EXPECT_NEAR(rotation, 0.0, 1e-6);
    int units = 0;
    corr->getUnits(units);
    EXPECT_EQ(units, c.units);
    int epsg = 0;
    corr->getCoordinateSystemCode(epsg);
    EXPECT_EQ(epsg, c.epsg);
    // Holds GDAL's own reading to the table as well, so a wrong code in the table cannot pass just
    // because the codec shares the mistake.
    EXPECT_EQ(g.epsg, c.epsg);
}

// The metre rows use EPSG's UTM codes on WGS 84, 326 and 327 followed by the zone: 32633 is zone
// 33 north, 32756 zone 56 south and 32618 zone 18 north.
INSTANTIATE_TEST_SUITE_P(Files, NITFGeoreferencingTest,
                         ::testing::Values(GeoCase{"rgb_blocked.ntf", 4326, Ivra::kUnitDegree, 1e-6},
                                           GeoCase{"multi_decimal.ntf", 4326, Ivra::kUnitDegree, 1e-6},
                                           GeoCase{"v20_text.ntf", 4326, Ivra::kUnitDegree, 1e-6},
                                           GeoCase{"world.ntf", 4326, Ivra::kUnitDegree, 1e-6},
                                           GeoCase{"gray16_utm.ntf", 32633, Ivra::kUnitMetre, 1e-3},
                                           GeoCase{"int16_utm_south.ntf", 32756, Ivra::kUnitMetre, 1e-3},
                                           GeoCase{"mgrs.ntf", 32618, Ivra::kUnitMetre, 1e-3}),
                         FixtureName());

// Corners across the antimeridian are fitted with unwrapped longitudes, without rotation where
// they are axis-aligned: the lower-left outer corner and the pixel size. (GDAL's reading of the
// antimeridian files gives a pixel width of -18.9 degrees.)
TEST(NITFGeoreferencingAntimeridian, CornersAcrossTheAntimeridianKeepTheirPixelSize)
{
    // Expected values follow from the pixel centres. Unwrapped, 179.525 west becomes 180.475, so
    // the centres span 0.95 degrees, or 19 steps of 0.05, and the outer corner lies half a pixel
    // out at 179.5. The latitudes give 9.225 - 0.025 = 9.2. In the polar case 19 steps cover 360
    // degrees, so half a pixel is 180 / 19. Without unwrapping the first span would be -359.05
    // degrees, the source of a width near -18.9.
    const struct {
        const char* name;
        double x, y, sizeX, sizeY;
    } cases[] = {
        // Centres 179.525 east to 179.525 west, 9.975 to 9.225 north, 0.05 degrees apart.
        {"antimeridian_D.ntf", 179.5, 9.2, 0.05, 0.05},
        {"antimeridian_G.ntf", 179.5, 9.2, 0.05, 0.05},
        // Round the pole: centres 180 west to 180 east (a full turn), 89.975 to 89.225 north.
        {"antimeridian_D_polar.ntf", -180.0 - 180.0 / 19, 89.2, 360.0 / 19, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o(c.name);
        auto frame = o.frame(0);
        ASSERT_TRUE(frame);
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
        const auto* corr = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(p.get());
        ASSERT_TRUE(corr);
        Ivra::Point3d origin;
        corr->getOrigin(origin);
        EXPECT_NEAR(origin.x, c.x, 1e-6);
        EXPECT_NEAR(origin.y, c.y, 1e-6);
        const Ivra::Vector2d size = corr->getPixelSize();
        EXPECT_NEAR(size.x, c.sizeX, 1e-9);
        EXPECT_NEAR(size.y, c.sizeY, 1e-9);
        double rotation = 1;
        corr->getRotation(rotation);
        // Compared exactly, unlike the tolerance used against GDAL: axis-aligned corners must give
        // a rotation of zero, not a rounding residue.
        EXPECT_EQ(rotation, 0.0);
    }
}

// Corner longitudes that parse as infinite, as 1e300 or as not a number give a correlation
// without hanging the fit.
TEST(NITFGeoreferencingAntimeridian, UnboundedLongitudesEndTheFit)
{
    // Only the presence of a correlation is asserted, not its numbers. A fit that kept adding full
    // turns would never reach the expectation, so that failure shows as a test that does not end.
    Opened o("antimeridian_D_hostile.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindCorrelation));
    EXPECT_TRUE(p);
}

} // namespace
