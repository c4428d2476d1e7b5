// The NITF header records, extensions, properties and georeferencing, each checked against GDAL,
// an independent script or the value the file was written with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFExtensions.h"
#include "codecs/geoimagery/nitf/NITFGeoreferencing.h"
#include "codecs/geoimagery/nitf/NITFProperties.h"
#include "core/base/AllocationCap.h"
#include "tests/codecs/geoimagery/nitf/NITFTestFiles.h"
#include "tests/support/AllocationCapGuard.h"

namespace {

using nitftest::Opened;

std::unique_ptr<NITFPropertySetIterator> propertiesOf(NITFDataSet& data, int frame)
{
    return buildNITFPropertySet(data, frame);
}

// Collects the properties of one id that also have type T. A property with the id but another type
// is left out, so an empty result can mean either. The pointers belong to the set, which must stay
// alive while they are used.
template <class T> std::vector<const T*> withId(const NITFPropertySetIterator& set, int id)
{
    std::vector<const T*> out;
    for (int i = 0; i < set.getCount(); ++i) {
        const auto* p = dynamic_cast<const NITFProperty*>(set.propertyAt(i));
        if (p && p->propertyId() == id)
            if (const auto* t = dynamic_cast<const T*>(set.propertyAt(i)))
                out.push_back(t);
    }
    return out;
}

// --- name=value lists -------------------------------------------------------------------------

TEST(NITFMetadataListTest, PrefixLookupSkipsOneCharacterAfterTheName)
{
    NITFMetadataList list{"NITF_FDTX=1"};
    // The lookup matches the name as a prefix, without requiring a separator after it. "NITF_FDT"
    // therefore matches "NITF_FDTX=1"; its eight characters and one more, the X, are skipped,
    // leaving "=1". Case is ignored, and a name that is not found gives an empty string.
    EXPECT_EQ(nitf::fetchNameValue(list, "NITF_FDT"), "=1");
    EXPECT_EQ(nitf::fetchNameValue(list, "nitf_fdtx"), "1");
    EXPECT_EQ(nitf::fetchNameValue(list, "NITF_OTHER"), "");
}

TEST(NITFMetadataListTest, SetReplacesOnlyANameFollowedByItsSeparator)
{
    // Setting "key" rewrites "KEY:old" as "key:new": the caller's spelling replaces the old one
    // and the separator ':' is kept. "KEYS=other" stays because an S, not a separator, follows the
    // match.
    NITFMetadataList list{"KEY:old", "KEYS=other"};
    const std::string value = "new";
    nitf::setNameValue(list, "key", &value);
    EXPECT_EQ(list, (NITFMetadataList{"key:new", "KEYS=other"}));
    // A null value removes the entry.
    nitf::setNameValue(list, "KEYS", nullptr);
    EXPECT_EQ(list, (NITFMetadataList{"key:new"}));
    // A name not yet in the list is appended with '=' as its separator.
    nitf::setNameValue(list, "ADDED", &value);
    EXPECT_EQ(list.back(), "ADDED=new");
}

TEST(NITFMetadataListTest, NumbersIgnoreTheHostLocale)
{
    // The readers accept what fixed-width header fields contain: a leading plus sign, leading
    // blanks and leading zeros. A field of blanks only reads as 0, while the strict reader reports
    // failure for a digit string broken by a letter.
    EXPECT_EQ(nitf::parseReal("+1.234567E+0"), 1.234567);
    EXPECT_EQ(nitf::parseReal("  -0.5"), -0.5);
    EXPECT_EQ(nitf::parseInteger("00042"), 42);
    EXPECT_EQ(nitf::parseInteger("     "), 0);
    std::int64_t v = 0;
    EXPECT_FALSE(nitf::parseIntegerStrict("12a45", v));
}

// --- extension search -------------------------------------------------------------------------

TEST(NITFExtensionSearchTest, FindsByTagIgnoringCaseAndNeverReadsPastTheArea)
{
    // A record is a six-character tag, a five-digit length and the data. The first takes 6 + 5 + 3
    // = 14 bytes, so the second tag starts at 14 and its four data bytes at 25. The search returns
    // a pointer to the data, not to the tag.
    const std::string area = std::string("AAAAAA00003xyz") + "rpc00b00004abcd";
    std::size_t length = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(area.data());
    const unsigned char* found = nitfFindTRE(p, area.size(), "RPC00B", &length);
    ASSERT_TRUE(found);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(found), 4), "abcd");
    // A record whose stated length runs past the area ends the search.
    const std::string lying = std::string("AAAAAA00003xyz") + "RPC00B01041abcd";
    // The second record states 1041 bytes and has four. A null length pointer is allowed when the
    // caller wants only the position.
    EXPECT_EQ(nitfFindTRE(reinterpret_cast<const unsigned char*>(lying.data()), lying.size(), "RPC00B", nullptr),
              nullptr);
    // Ten bytes cannot hold a tag and its length, which need eleven, so even a matching tag is not
    // reported.
    EXPECT_EQ(nitfFindTRE(p, 10, "AAAAAA", nullptr), nullptr);
}

TEST(NITFExtensionSearchTest, UserDataHidesTheExtendedDataAndOddSizesAreIgnored)
{
    // One file with unusual extension areas, read first through the data set's own readers and
    // then through the property set, which must leave out exactly what the readers refuse.
    NITFDataSet data(nitftest::spec("tre_areas.ntf"));
    ASSERT_TRUE(data.isUsable());
    const auto stdidc = data.readSTDIDC(0);
    ASSERT_TRUE(stdidc);
    EXPECT_EQ(nitf::fetchNameValue(*stdidc, "NITF_STDIDC_MISSION"), "USERDEFINED123");
    EXPECT_FALSE(data.readUSE00A(0)); // 106 bytes
    NITFChipRecord chip;
    // A value the record would not get from the file. The read has to reset it to 0, which shows
    // that fields not taken from the record do not keep what the caller left there.
    chip.scaleFactor = 7;
    ASSERT_TRUE(data.readICHIPB(0, chip)); // transform flag 01: only the flag
    EXPECT_EQ(chip.transformFlag, 1);
    EXPECT_EQ(chip.scaleFactor, 0.0);
    NITFRPCRecord rpc;
    ASSERT_TRUE(data.readRPC00B(0, rpc)); // the tag is lower case
    EXPECT_EQ(rpc.success, 1);
    auto set = propertiesOf(data, 0);
    // Ids 34, 35 and 36 are the USE00A, STDIDC and ICHIPB properties. A refused record leaves no
    // property behind.
    EXPECT_TRUE(withId<NITFUSE00AProperty>(*set, 34).empty());
    ASSERT_EQ(withId<NITFSTDIDCProperty>(*set, 35).size(), 1u);
    EXPECT_EQ(withId<NITFSTDIDCProperty>(*set, 35)[0]->record().mission, "USERDEFINED123");
    ASSERT_EQ(withId<NITFICHIPBProperty>(*set, 36).size(), 1u);
}

TEST(NITFExtensionSearchTest, UseAndStdidcRecordsHoldTheWrittenValues)
{
    NITFDataSet data(nitftest::spec("rgb_blocked.ntf"));
    auto set = propertiesOf(data, 0);
    ASSERT_EQ(withId<NITFUSE00AProperty>(*set, 34).size(), 1u);
    // A reference into a property owned by the set, so the set has to outlive it.
    const NITFUSE00ARecord& u = withId<NITFUSE00AProperty>(*set, 34)[0]->record();
    EXPECT_EQ(u.angleToNorth, 90);
    EXPECT_EQ(u.meanGsd, 12.5);
    EXPECT_EQ(u.dynamicRange, 2047);
    EXPECT_EQ(u.obliquityAngle, 45.1);
    EXPECT_EQ(u.rollAngle, 10.25);
    EXPECT_EQ(u.maxLinesPerSegment, 4096);
    EXPECT_EQ(u.sunAzimuth, 120.0);
    ASSERT_EQ(withId<NITFSTDIDCProperty>(*set, 35).size(), 1u);
    const NITFSTDIDCRecord& s = withId<NITFSTDIDCProperty>(*set, 35)[0]->record();
    EXPECT_EQ(s.acquisitionDate, "20190102030405");
    EXPECT_EQ(s.operationNumber, 123);
    EXPECT_EQ(s.endRow, 78);
    EXPECT_EQ(s.location, "12345678901");
    // GDAL's reading of the same records.
    const auto gdal = nitftest::gdalMetadata(nitftest::path("rgb_blocked.ntf"));
    // GDAL keeps the field as text with its leading zero, "012.5", where the record above holds
    // the number 12.5.
    EXPECT_EQ(gdal.at("NITF_USE00A_MEAN_GSD"), "012.5");
    EXPECT_EQ(gdal.at("NITF_STDIDC_MISSION"), "MISSIONNAME123");
}

// --- the RPC model ----------------------------------------------------------------------------

std::vector<double> numbers(const std::string& text)
{
    // Reading stops at the first word that is not a number, so damaged text gives a short list.
    // Callers check the length before they index it.
    std::istringstream in(text);
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

TEST(NITFRpcTest, CoefficientsEqualGdalsReading)
{
    NITFDataSet data(nitftest::spec("rpc.ntf"));
    NITFRPCRecord r;
    ASSERT_TRUE(data.readRPC00B(0, r));
    // GDAL reports the model in its separate "RPC" metadata domain, under its own key names.
    const auto g = nitftest::gdalMetadata(nitftest::path("rpc.ntf"), "RPC");
    ASSERT_FALSE(g.empty());
    EXPECT_EQ(r.success, 1);
    // Both sides convert decimal text to double, so EXPECT_DOUBLE_EQ, which allows four units in
    // the last place, is enough here and no absolute tolerance is needed.
    EXPECT_DOUBLE_EQ(r.lineOffset, std::stod(g.at("LINE_OFF")));
    EXPECT_DOUBLE_EQ(r.sampleOffset, std::stod(g.at("SAMP_OFF")));
    EXPECT_DOUBLE_EQ(r.latitudeOffset, std::stod(g.at("LAT_OFF")));
    EXPECT_DOUBLE_EQ(r.longitudeOffset, std::stod(g.at("LONG_OFF")));
    EXPECT_DOUBLE_EQ(r.heightOffset, std::stod(g.at("HEIGHT_OFF")));
    EXPECT_DOUBLE_EQ(r.lineScale, std::stod(g.at("LINE_SCALE")));
    EXPECT_DOUBLE_EQ(r.sampleScale, std::stod(g.at("SAMP_SCALE")));
    EXPECT_DOUBLE_EQ(r.latitudeScale, std::stod(g.at("LAT_SCALE")));
    EXPECT_DOUBLE_EQ(r.longitudeScale, std::stod(g.at("LONG_SCALE")));
    EXPECT_DOUBLE_EQ(r.heightScale, std::stod(g.at("HEIGHT_SCALE")));
    EXPECT_DOUBLE_EQ(r.errorBias, std::stod(g.at("ERR_BIAS")));
    // Pairs each coefficient array with GDAL's key, so a swapped numerator and denominator, or
    // line and sample, would show up under the key's name.
    const std::pair<const std::array<double, 20>*, const char*> sets[] = {{&r.lineNumerator, "LINE_NUM_COEFF"},
                                                                          {&r.lineDenominator, "LINE_DEN_COEFF"},
                                                                          {&r.sampleNumerator, "SAMP_NUM_COEFF"},
                                                                          {&r.sampleDenominator, "SAMP_DEN_COEFF"}};
    for (const auto& [ours, key] : sets) {
        const std::vector<double> theirs = numbers(g.at(key));
        // Must hold before the loop, which indexes theirs up to 19.
        ASSERT_EQ(theirs.size(), 20u) << key;
        for (std::size_t k = 0; k < 20; ++k)
            EXPECT_DOUBLE_EQ((*ours)[k], theirs[k]) << key << " " << k;
    }
}

// GDAL's RPC transformer at the model's height offset, for GDAL pixel positions (0 at the outer
// edge of the first pixel), iterated to a ten-millionth of a pixel.
std::pair<double, double> gdalTransform(const std::string& file, double pixel, double line)
{
    // to_string writes six decimals, enough for the whole pixel positions used here. The height of
    // 100 has to equal the model's height offset, because the codec's corners are computed at that
    // offset; the caller checks it through origin.z.
    const std::vector<unsigned char> out = codectest::commandOutput(
        "echo '" + std::to_string(pixel) + " " + std::to_string(line) +
        "' | gdaltransform -rpc -to RPC_HEIGHT=100 -to RPC_PIXEL_ERROR_THRESHOLD=0.0000001 '" + file + "' 2>/dev/null");
    std::istringstream in(std::string(out.begin(), out.end()));
    // The tool prints x, y and a height, of which the first two are read. If it gives no output
    // both stay 0, and the comparisons in the calling test fail.
    double x = 0, y = 0;
    in >> x >> y;
    return {x, y};
}

TEST(NITFRpcTest, CorrelationCornersEqualGdalsRpcTransformer)
{
    const std::string file = nitftest::path("rpc.ntf");
    NITFDataSet data(nitftest::spec("rpc.ntf"));
    const std::unique_ptr<NITFCorrelation> c = nitfBuildRPCCorrelation(data, 0);
    ASSERT_TRUE(c);
    Ivra::Point3d origin;
    c->getOrigin(origin);
    // The image has 50 columns and 40 rows, so (0, 40) is the outer lower-left corner, (50, 40)
    // the lower-right and (0, 0) the upper-left.
    const auto ll = gdalTransform(file, 0, 40);
    const auto lr = gdalTransform(file, 50, 40);
    const auto ul = gdalTransform(file, 0, 0);
    EXPECT_NEAR(origin.x, ll.first, 1e-8);
    EXPECT_NEAR(origin.y, ll.second, 1e-8);
    EXPECT_EQ(origin.z, 100.0);
    const Ivra::Vector2d size = c->getPixelSize();
    // The pixel size is the length of an edge divided by its pixel count, with degrees of
    // longitude and latitude treated as plain plane coordinates. The bottom edge gives the width
    // and the left edge the height.
    EXPECT_NEAR(size.x, std::hypot(lr.first - ll.first, lr.second - ll.second) / 50, 1e-10);
    EXPECT_NEAR(size.y, std::hypot(ul.first - ll.first, ul.second - ll.second) / 40, 1e-10);
    double rotation = 0;
    c->getRotation(rotation);
    // The rotation is the angle of the bottom edge against the x axis, in radians and positive
    // counter-clockwise.
    EXPECT_NEAR(rotation, std::atan2(lr.second - ll.second, lr.first - ll.first), 1e-8);
    int units = 0, epsg = 0;
    c->getUnits(units);
    c->getCoordinateSystemCode(epsg);
    EXPECT_EQ(units, Ivra::kUnitDegree);
    EXPECT_EQ(epsg, 4326);
}

// Needs no outside tool: the polynomials are evaluated here independently, and the codec's
// iterative inversion has to lead back to the ground point that was put in.
TEST(NITFRpcTest, ForwardModelThenInversionReturnsThePoint)
{
    NITFDataSet data(nitftest::spec("rpc.ntf"));
    NITFRPCRecord r;
    ASSERT_TRUE(data.readRPC00B(0, r));
    // Evaluate the model forward at a ground point (height offset), then invert the image point.
    const double lon = -80.27, lat = 35.51;
    // The model works on normalised coordinates, offset removed and divided by scale. The height
    // equals its offset, so the normalised height is 0.
    const double L = (lon - r.longitudeOffset) / r.longitudeScale, P = (lat - r.latitudeOffset) / r.latitudeScale;
    // The twenty terms in RPC00B order: 1, L, P, H, LP, LH, PH, LL, PP, HH, PLH, LLL, LPP, LHH,
    // LLP, PPP, PPH, LLH, PPH and HHH in their cubic places. The ones that contain H are 0 here.
    // The order must match the coefficient arrays, which are read straight from the record.
    const double t[20] = {1, L,         P,         0, L * P,     0,         0, L * L, P * P, 0,
                          0, L * L * L, L * P * P, 0, L * L * P, P * P * P, 0, 0,     0,     0};
    double sn = 0, sd = 0, ln = 0, ld = 0;
    for (int k = 0; k < 20; ++k) {
        sn += r.sampleNumerator[std::size_t(k)] * t[k];
        sd += r.sampleDenominator[std::size_t(k)] * t[k];
        ln += r.lineNumerator[std::size_t(k)] * t[k];
        ld += r.lineDenominator[std::size_t(k)] * t[k];
    }
    // Each image coordinate is a ratio of two polynomials, brought back from normalised to pixel
    // units by its own scale and offset.
    const double sample = sn / sd * r.sampleScale + r.sampleOffset, line = ln / ld * r.lineScale + r.lineOffset;
    double x = 0, y = 0, h = 0;
    ASSERT_TRUE(nitfRpcGroundPosition(r, sample, line, x, y, h));
    EXPECT_NEAR(x, lon, 1e-9);
    EXPECT_NEAR(y, lat, 1e-9);
    // Clearing the flag alone must make the inversion refuse, although the coefficients are still
    // usable.
    r.success = 0;
    EXPECT_FALSE(nitfRpcGroundPosition(r, sample, line, x, y, h)); // an unpopulated record
}

// RPC beside UTM corners: the RPC correlation, then a set of both (RPC first). Beside geographic
// corners: the corner correlation alone, placed by the RPC model.
TEST(NITFRpcTest, CorrelationsBesideCornerCoordinates)
{
    {
        NITFDataSet data(nitftest::spec("rpc_utm.ntf"));
        auto set = propertiesOf(data, 0);
        // Id 41 is the correlation built from the RPC model and id 40 the one built from the
        // corner coordinates.
        const auto rpc = withId<NITFCorrelation>(*set, 41);
        ASSERT_EQ(rpc.size(), 1u);
        const Ivra::FormatCodecPropertyInterface* both = set->findByKind(Ivra::kPropertyKindCorrelationSet);
        ASSERT_TRUE(both);
        const auto* cs = dynamic_cast<const Ivra::FormatCodecCorrelationSet*>(both);
        ASSERT_TRUE(cs);
        ASSERT_EQ(cs->getCount(), 2);
        EXPECT_EQ(dynamic_cast<const NITFProperty*>(cs->getCorrelation(0))->propertyId(), 41);
        EXPECT_EQ(dynamic_cast<const NITFProperty*>(cs->getCorrelation(1))->propertyId(), 40);
    }
    {
        NITFDataSet data(nitftest::spec("rpc_geo.ntf"));
        auto set = propertiesOf(data, 0);
        EXPECT_TRUE(withId<NITFCorrelation>(*set, 41).empty());
        // With a single correlation there is nothing to combine, so no set is offered.
        EXPECT_EQ(set->findByKind(Ivra::kPropertyKindCorrelationSet), nullptr);
        const auto corner = withId<NITFCorrelation>(*set, 40);
        ASSERT_EQ(corner.size(), 1u);
        Ivra::Point3d origin;
        corner[0]->getOrigin(origin);
        // Although the property carries the corner id 40, its origin has to match GDAL's RPC
        // transformer at the lower-left corner of the 40-row image.
        const auto ll = gdalTransform(nitftest::path("rpc_geo.ntf"), 0, 40);
        EXPECT_NEAR(origin.x, ll.first, 1e-8);
        EXPECT_NEAR(origin.y, ll.second, 1e-8);
    }
}

// --- MGRS and the geographic notations --------------------------------------------------------

TEST(NITFMgrsTest, ConversionsEqualTheIndependentScript)
{
    // Valid and malformed references are mixed on purpose. The list does not say which is which:
    // the script decides, and the codec must accept and refuse the same ones. The cases include
    // leading blanks, no digits at all, odd digit counts, zones out of range and letters outside
    // the grid.
    const std::vector<std::string> refs = {
        "18SUJ2339106479", "33UXP0450036740", "56HLH1234567890",  "01CDN5000050000", "32VNM8000060000",
        "04QFJ1234567890", "31NAA6602100000", "60XWG1000010000",  "34XDA0000000000", "17TNE",
        "  18SUJ2306",     "11SLT4",          "61SUJ2339106479",  "18SIJ2339106479", "18SUO2339106479",
        "18SAJ2339106479", "18SUW2339106479", "18SUJ23391064790", "123SUJ23",        "18SU2339106479"};
    std::string command =
        "/usr/bin/python3 '" + std::string(IVRA_SOURCE_DIR) + "/tests/codecs/geoimagery/nitf/data/mgrs_oracle.py'";
    for (const std::string& r : refs) {
        // The script gets the reference without leading blanks, while nitfMgrsToUTM below gets it
        // as written and has to skip them itself.
        std::string trimmed = r;
        trimmed.erase(0, trimmed.find_first_not_of(' '));
        command += " '" + trimmed + "'";
    }
    // Error output is merged into the result, so a script that fails to start produces lines that
    // do not fit and the test fails with them.
    const std::vector<unsigned char> out = codectest::commandOutput(command + " 2>&1");
    std::istringstream in(std::string(out.begin(), out.end()));
    // The script prints one line for each reference in the order given, so this loop has to run
    // over the same list in the same order.
    for (const std::string& r : refs) {
        SCOPED_TRACE(r);
        std::string line;
        ASSERT_TRUE(std::getline(in, line));
        std::istringstream fields(line);
        std::string name, first;
        // The second word is either "refused" or the easting. The northing and the hemisphere
        // follow only in the second case.
        fields >> name >> first;
        int zone = 0;
        char hemisphere = '?';
        double e = 0, n = 0;
        const bool ok = nitfMgrsToUTM(r, zone, hemisphere, e, n);
        if (first == "refused") {
            EXPECT_FALSE(ok);
            continue;
        }
        ASSERT_TRUE(ok);
        double northing = 0;
        std::string h;
        fields >> northing >> h;
        // Easting and northing are compared exactly, with no tolerance between the two
        // implementations.
        EXPECT_EQ(e, std::stod(first));
        EXPECT_EQ(n, northing);
        EXPECT_EQ(std::string(1, hemisphere), h);
        // Takes the zone from the first two characters, so an accepted reference in this list
        // needs a two-digit zone.
        EXPECT_EQ(zone, std::stoi(name.substr(0, 2)));
    }
}

TEST(NITFMgrsTest, BreakingReportsPrecisionAndRefusesMalformedReferences)
{
    int zone = 0, letters[3] = {}, precision = 0;
    double e = 0, n = 0;
    // Returns 0 on success. The six digits split in half, 123 and 678, which is precision 3; each
    // half is scaled by 100 to metres, giving 12300 and 67800. The letters come back as distances
    // from 'A', so Q is 16.
    ASSERT_EQ(nitfBreakMGRSString("  4QFJ123678", zone, letters, e, n, precision), 0);
    EXPECT_EQ(zone, 4);
    EXPECT_EQ(letters[0], 'Q' - 'A');
    EXPECT_EQ(precision, 3);
    EXPECT_EQ(e, 12300);
    EXPECT_EQ(n, 67800);
    EXPECT_NE(nitfBreakMGRSString("18SUJ123", zone, letters, e, n, precision), 0); // odd digit count
    EXPECT_NE(nitfBreakMGRSString("18SUJK12", zone, letters, e, n, precision), 0); // four letters
    EXPECT_NE(nitfBreakMGRSString("00SUJ12", zone, letters, e, n, precision), 0); // zone 0 with digits
    // A reference without a zone can be broken up and reports zone 0. Turning it into UTM fails
    // further down, because UTM coordinates mean nothing without a zone.
    ASSERT_EQ(nitfBreakMGRSString("SUJ12", zone, letters, e, n, precision), 0);
    EXPECT_EQ(zone, 0);
    char hemisphere = 0;
    EXPECT_FALSE(nitfMgrsToUTM("SUJ12", zone, hemisphere, e, n)); // no zone
}

TEST(NITFMgrsTest, GeocentricLatitudeBecomesGeodetic)
{
    // tan(geodetic) = tan(geocentric) / (1 - e^2) on WGS 84.
    const double e2 = 6.69437999014e-3;
    // Covers both hemispheres and the equator, where the two latitudes agree. The poles are left
    // out because the tangent in the expected value grows without bound there.
    for (double lat : {-60.0, -12.5, 0.0, 30.0, 45.0, 89.0}) {
        const double expected = std::atan(std::tan(lat * M_PI / 180) / (1 - e2)) * 180 / M_PI;
        EXPECT_NEAR(nitfGeocentricToGeodetic(lat), expected, 1e-9) << lat;
    }
    // A fixed number beside the formula: at 30 degrees the geodetic latitude is about a sixth of a
    // degree larger.
    EXPECT_NEAR(nitfGeocentricToGeodetic(30.0), 30.1666, 1e-3);
}

// --- the frame's properties -------------------------------------------------------------------

TEST(NITFPropertiesTest, FileHeaderPropertiesByVersion)
{
    NITFDataSet v20(nitftest::spec("v20_text.ntf"));
    auto set20 = propertiesOf(v20, 0);
    EXPECT_TRUE(withId<NITFFileColorProperty>(*set20, 6).empty()); // 2.0 has no FBKGC
    ASSERT_EQ(withId<NITFStringProperty>(*set20, 1).size(), 1u);
    EXPECT_EQ(withId<NITFStringProperty>(*set20, 1)[0]->text(), "NITF02.00");
    // FDT 20240102030405 read in the 2.0 layout DDHHMMSSZMONYY gives nonsense parts, but it is
    // split by that layout, not as a 2.1 date.
    ASSERT_EQ(withId<NITFDateTimeProperty>(*set20, 4).size(), 1u);
    // parts() runs century, year, month, day, hour, minute, second, as the 2.1 date below shows.
    // In the 2.0 layout the leading "20" is the day and so lands in slot 3; read as a 2.1 date,
    // slot 3 would hold 2.
    EXPECT_EQ(withId<NITFDateTimeProperty>(*set20, 4)[0]->parts()[3], 20);

    NITFDataSet v21(nitftest::spec("three_images.ntf"));
    auto set21 = propertiesOf(v21, 0);
    const auto colour = withId<NITFFileColorProperty>(*set21, 6);
    ASSERT_EQ(colour.size(), 1u);
    Ivra::PixelValue c;
    // The three header bytes become the colour, and the fourth component is filled with 255.
    colour[0]->getColor(c);
    EXPECT_EQ(c.data()[0], 0);
    EXPECT_EQ(c.data()[1], 128);
    EXPECT_EQ(c.data()[2], 255);
    EXPECT_EQ(c.data()[3], 255);
    // The metadata prints each component padded to three characters, hence the blanks before the
    // 0.
    EXPECT_EQ(nitf::fetchNameValue(v21.fileHeader()->metadata, "NITF_FBKGC"), "  0,128,255");
    const auto dates = withId<NITFDateTimeProperty>(*set21, 4);
    ASSERT_EQ(dates.size(), 1u);
    // The fourteen digits split into seven pairs, so the year 2024 occupies the first two entries.
    EXPECT_EQ(dates[0]->parts(), (std::array<int, 7>{20, 24, 1, 2, 3, 4, 5}));
}

TEST(NITFPropertiesTest, ImagePropertiesOfSeveralImages)
{
    NITFDataSet data(nitftest::spec("three_images.ntf"));
    // One frame for the first image, one for the second and four for the bands of the third: 1 + 1
    // + 4.
    ASSERT_EQ(data.frameCount(), 6);
    // The first image is attached to segment 1, whose first frame is frame 1.
    auto first = propertiesOf(data, 0);
    const auto attached = withId<NITFAttachmentLevel>(*first, 30);
    ASSERT_EQ(attached.size(), 1u);
    EXPECT_EQ(attached[0]->getSecondWord(), 1);
    EXPECT_EQ(withId<NITFIntProperty>(*first, 9)[0]->getValue(), 3);
    // "/2.0" is a magnification of 0.5.
    auto second = propertiesOf(data, 1);
    double imag = 0;
    withId<NITFDoubleProperty>(*second, 32)[0]->getValue(imag);
    EXPECT_EQ(imag, 0.5);
    EXPECT_EQ(withId<NITFIntProperty>(*second, 11)[0]->getValue(), 1);
    // The 4-band RGB image: band frames, ICAT VIS among 30 choices.
    auto fourth = propertiesOf(data, 3);
    const auto icat = withId<NITFExclusivePropertySet>(*fourth, 17);
    ASSERT_EQ(icat.size(), 1u);
    EXPECT_EQ(icat[0]->getCount(), 30);
    EXPECT_EQ(icat[0]->getSelectedIndex(), 0);
    // Frames 2 to 5 are bands 0 to 3 of the third image, so frame 3 is band 1.
    EXPECT_EQ(data.bandOfFrame(3), 1);
    // Six is one past the last frame. The answer is -2 and not -1, because -1 is what a composite
    // colour frame returns.
    EXPECT_EQ(data.bandOfFrame(6), -2);
    EXPECT_EQ(data.imageOfFrame(6), nullptr);
}

TEST(NITFPropertiesTest, TextSegmentsInFileOrderEqualGdalsText)
{
    for (const char* name : {"v20_text.ntf", "rgb_blocked.ntf"}) {
        SCOPED_TRACE(name);
        NITFDataSet data(nitftest::spec(name));
        auto set = propertiesOf(data, 0);
        const auto texts = withId<NITFStringProperty>(*set, 44);
        // GDAL lists text segments as DATA_0, DATA_1 and so on in its "TEXT" domain. The loop
        // relies on the codec's properties having the same order.
        const auto gdal = nitftest::gdalMetadata(nitftest::path(name), "TEXT");
        ASSERT_EQ(texts.size(), 2u);
        for (int k = 0; k < 2; ++k) {
            const std::string ours = texts[std::size_t(k)]->text();
            const NITFText* t = data.textOfSegment(data.textSegmentIndices(2)[std::size_t(k)]);
            ASSERT_TRUE(t);
            // The property's text is the segment's id, its title and its body, joined by CR LF.
            // GDAL's entry holds the body alone.
            EXPECT_EQ(ours, t->textid + "\r\n" + t->txtitl + "\r\n" + gdal.at("DATA_" + std::to_string(k)));
            EXPECT_EQ(texts[std::size_t(k)]->getFlagWord(), 1);
        }
    }
    NITFDataSet v20(nitftest::spec("v20_text.ntf"));
    EXPECT_EQ(v20.textOfSegment(v20.textSegmentIndices(1)[0])->textid, "TEXTONE");
    EXPECT_EQ(v20.textOfSegment(v20.textSegmentIndices(2)[1])->txtitl, "Second title");
    EXPECT_EQ(v20.textOfSegment(v20.textSegmentIndices(2)[0])->txtfmt, NITFText::kOther);
}

// Covers three things: the pad value reported as void data, the pixels of blocks that are present
// or missing in a masked image, and the sample format of unmasked files.
TEST(NITFPropertiesTest, PadValueAndSampleFormat)
{
    const codectest::GdalRaster g = codectest::gdalRead(nitftest::path("masked_u16.ntf"));
    Opened o("masked_u16.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(frame);
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByKind(Ivra::kPropertyKindVoidData));
    auto* v = dynamic_cast<Ivra::FormatCodecVoidDataProperty*>(p.get());
    ASSERT_TRUE(v);
    std::uint16_t pad = 0;
    // The getter must match the sample type; the fixture holds unsigned 16-bit samples.
    ASSERT_TRUE(v->getValueU16(pad));
    EXPECT_EQ(pad, 0x1234);
    // The kept blocks equal GDAL's; the missing block (top right) stays zero.
    const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
    // 8 rows of 8 samples of 2 bytes, 128 bytes. The copies below index up to that size.
    ASSERT_EQ(rows.size(), 8u * 8u * 2u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            std::uint16_t s;
            std::memcpy(&s, rows.data() + (y * 8 + x) * 2, 2);
            // Blocks are 4 x 4, so rows 0 to 3 and columns 4 to 7 are the missing one. Its pixels
            // read as 0 and not as the pad value 0x1234; the pad value is available only through
            // the void-data property.
            if (y < 4 && x >= 4)
                EXPECT_EQ(s, 0);
            else
                EXPECT_EQ(s, g.at(0, y, x)) << y << "," << x;
        }

    struct Format {
        const char* file;
        // In these fixtures unsigned integers report 0, signed integers 1 and floating point 2.
        int code;
        int colourSpace;
    };
    for (const Format& f :
         {Format{"int16_utm_south.ntf", 1, 4}, Format{"float32.ntf", 2, 6}, Format{"gray16_utm.ntf", 0, 3}}) {
        Opened f2(f.file);
        auto fr = f2.frame(0);
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> s(fr->propertyByKind(Ivra::kPropertyKindSampleFormat));
        ASSERT_TRUE(dynamic_cast<NITFSampleFormat*>(s.get())) << f.file;
        EXPECT_EQ(dynamic_cast<NITFSampleFormat*>(s.get())->getSampleFormat(), f.code) << f.file;
        EXPECT_EQ(fr->colorSpaceCode(), f.colourSpace) << f.file;
    }
}

TEST(NITFPropertiesTest, CodecAnswersPropertyNamesByIdAndName)
{
    // Having a name and being offered are separate questions: id 21 has both, id 10 has a name
    // only. Id 9 has no name at all, although ImagePropertiesOfSeveralImages finds a property with
    // that id in a frame's set.
    NITFFormatCodec codec;
    Ivra::StringBuffer name;
    ASSERT_TRUE(codec.propertyName(21, name));
    EXPECT_TRUE(codec.supportsProperty(Ivra::kPropertyKindGeneric, &name));
    ASSERT_TRUE(codec.propertyName(10, name));
    EXPECT_FALSE(codec.supportsProperty(Ivra::kPropertyKindGeneric, &name)); // named, not offered
    EXPECT_FALSE(codec.propertyName(22, name));
    EXPECT_FALSE(codec.propertyName(9, name));
    EXPECT_TRUE(codec.supportsProperty(Ivra::kPropertyKindCorrelation, nullptr));
    EXPECT_TRUE(codec.supportsProperty(Ivra::kPropertyKindVoidData, nullptr));
    EXPECT_FALSE(codec.supportsProperty(Ivra::kPropertyKindTransparency, nullptr));
    Opened o("rgb_blocked.ntf");
    auto frame = o.frame(0);
    ASSERT_TRUE(codec.propertyName(13, name));
    // Lookup by name returns a new property that the caller owns, just as lookup by kind does.
    std::unique_ptr<Ivra::FormatCodecPropertyInterface> p(frame->propertyByName(&name));
    ASSERT_TRUE(dynamic_cast<NITFStringProperty*>(p.get()));
    EXPECT_EQ(dynamic_cast<NITFStringProperty*>(p.get())->text(), "FIRSTID");
}

// --- layout, identification and hostile files -------------------------------------------------

TEST(NITFLayoutTest, SubheaderFieldsOfBuiltFiles)
{
    NITFDataSet v20(nitftest::spec("v20_text.ntf"));
    const NITFImageHeader* im = v20.imageOfFrame(0);
    ASSERT_TRUE(im);
    // The same letter can mean different things by version, so the coordinate kind is checked on
    // files of both versions, here and below.
    EXPECT_EQ(im->icords, NITFImageHeader::kGeographic);
    EXPECT_EQ(im->nicom, 2);
    EXPECT_EQ(im->comments.substr(0, 15), "A first comment");
    EXPECT_EQ(nitf::fetchNameValue(v20.fileHeader()->metadata, "NITF_FSDEVT"), "FILE DOWNGRADE EVENT");
    NITFDataSet plain(nitftest::spec("v20_plain.ntf"));
    EXPECT_EQ(plain.imageOfFrame(0)->icords, NITFImageHeader::kNoCoordinates); // "N" in 2.0
    EXPECT_FALSE(plain.imageOfFrame(0)->hasIgeolo);
    NITFDataSet utm(nitftest::spec("gray16_utm.ntf"));
    EXPECT_EQ(utm.imageOfFrame(0)->icords, NITFImageHeader::kUtmNorth); // "N" in 2.1
    NITFDataSet brg(nitftest::spec("rgb_tagged_brg.ntf"));
    const NITFImageHeader* b = brg.imageOfFrame(0);
    // Band positions count from 0: the tags B, R, G put red at 1, green at 2 and blue at 0. These
    // are the bands 2, 3 and 1 that the pixel comparison with GDAL uses.
    EXPECT_EQ(b->red, 1);
    EXPECT_EQ(b->green, 2);
    EXPECT_EQ(b->blue, 0);
    // The frame combines three bands and has no single band number, which is reported as -1.
    EXPECT_EQ(brg.bandOfFrame(0), -1);
    NITFDataSet masked(nitftest::spec("masked_u16.ntf"));
    const NITFImageHeader* m = masked.imageOfFrame(0);
    // The last two arguments are the block's row and column. The missing block of this file is the
    // top right one, row 0 and column 1.
    EXPECT_EQ(m->blockOffset(0, 0, 1), kNITFMissingBlock);
    EXPECT_NE(m->blockOffset(0, 1, 1), kNITFMissingBlock);
}

TEST(NITFLayoutTest, BitSizedBlocksRoundUpToWholeBytes)
{
    // NBPP 12, 3 x 3 blocks: 108 bits kept as 112; 1 bit, 5 x 5: 25 bits kept as 32.
    struct Case {
        int nbpp, edge;
        std::int64_t bits;
    };
    // 12 bits times 9 pixels are 108 bits, rounded up to 14 bytes or 112 bits. One bit times 25
    // pixels is 25, rounded up to 4 bytes or 32. The last case, 12 times 4096, is already 6144
    // whole bytes and must not grow.
    for (const Case& c : {Case{12, 3, 112}, Case{1, 5, 32}, Case{12, 64, 49152}}) {
        // Builds the smallest 2.1 file the reader accepts, in memory. The fields are positional,
        // so each run of blanks has to keep its exact length: two characters of "IM" and 331
        // blanks place the row count at offset 333.
        std::string sub = "IM" + std::string(331, ' ');
        char fields[64];
        std::snprintf(fields, sizeof fields, "%08d%08dINTMONO    VIS     %02dR ", c.edge, c.edge, c.nbpp);
        sub += fields;
        // "NC" means uncompressed and the 1 after it is the band count. With compression there
        // would be another field between them.
        sub += "0NC1  " + std::string(6, ' ') + "N   0";
        std::snprintf(fields, sizeof fields, "0B00010001%04d%04d%02d00100000000000001.0 0000000000", c.edge, c.edge,
                      c.nbpp);
        sub += fields;
        const std::int64_t dataBytes = (c.bits + 7) / 8;
        std::string file = "NITF02.10" + std::string(345, ' ');
        // One image, then the six-digit length of its subheader and the ten-digit length of its
        // data. The 15 zeros are five empty segment counts, and the last ten are the two empty
        // extension lengths.
        const std::string lengths = "001" + std::string(6 - std::to_string(sub.size()).size(), '0') +
                                    std::to_string(sub.size()) +
                                    std::string(10 - std::to_string(dataBytes).size(), '0') +
                                    std::to_string(dataBytes) + "000000000000000" + "0000000000";
        // The header length counts itself: 354 bytes come before the field, 6 are the field and 44
        // follow, 404 in all.
        const std::size_t hl = 354 + 6 + lengths.size();
        file += std::string(6 - std::to_string(hl).size(), '0') + std::to_string(hl) + lengths + sub +
                std::string(std::size_t(dataBytes), '\0');
        Ivra::MemoryByteSource source(reinterpret_cast<const unsigned char*>(file.data()), file.size());
        NITFFileHeader header(source);
        ASSERT_TRUE(header.isValid());
        NITFImageHeader image(header, source, 0);
        ASSERT_TRUE(image.isValid()) << c.nbpp;
        EXPECT_EQ(image.blockSize, c.bits) << c.nbpp << " " << c.edge;
        // Block offsets of uncompressed images count bits from the start of the file, hence the 8.
        // For a header of 404 bytes the first block starts at (404 + subheader size) * 8.
        EXPECT_EQ(image.blockOffsets[0], (hl + sub.size()) * 8);
    }
}

class NITFHostileTest : public ::testing::TestWithParam<const char*> {};

// A refused file still opens as an object, but one without frames: openRead returns a reader, its
// frame count is 0 and asking for frame 0 gives null. Callers have to look at the frame count and
// not just at the pointer.
TEST_P(NITFHostileTest, IsRefusedWithoutReadingPastItsSegment)
{
    const std::string name = std::string("hostile-") + GetParam() + ".ntf";
    // Caps allocation at 1 MiB while the test runs, so a count or length field with a huge value
    // cannot be turned into an allocation of that size before it is checked.
    codectest::AllocationCapGuard cap(std::int64_t(1) << 20);
    NITFFormatCodec codec;
    EXPECT_EQ(codec.identify(nitftest::spec(name), nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(nitftest::spec(name)));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->frameCount(), 0);
    EXPECT_EQ(file->openFrame(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Files, NITFHostileTest,
                         ::testing::Values("hl-past-end", "hl-below-field", "image-past-end", "truncated", "nsif",
                                           "version-11", "xbands-huge", "nelut-huge", "udidl-past-subheader",
                                           "nppbh-zero", "nbpr-short", "mask-past-data", "data-short"),
                         [](const auto& info) {
                             // The parameter is a plain string without a name member, so
                             // FixtureName's approach is repeated here: "hl-past-end" becomes
                             // "hlpastend".
                             std::string out;
                             for (const char* p = info.param; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     out += *p;
                             return out;
                         });

TEST(NITFIdentifyTest, FileWithOnlyUnreadableImagesIsNotThisFormatButHasAnImage)
{
    // IC "C1" (bilevel coding) is not read: identify answers 2, the fifth operation true.
    std::vector<unsigned char> bytes = codectest::readFile(nitftest::path("v20_plain.ntf"));
    // A copy as text only for searching. Its positions are those of the byte vector, so the match
    // can be used to edit the bytes directly.
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t at = text.find("NC1");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'C';
    bytes[at + 1] = '1';
    // IC "C1" is followed by a COMRAT: the band count moves into it, so the rest still parses
    // the same way after the four inserted characters.
    bytes.insert(bytes.begin() + std::ptrdiff_t(at + 2), {'0', '0', '.', '0'});
    // Lengths: the image subheader grew by 4 (LISH at 363) and so did the file (FL at 342).
    auto bump = [&](std::size_t offset, std::size_t width) {
        // Adds 4 to a decimal field in place and pads it with zeros to its old width, so "000439"
        // becomes "000443" and no later field moves. Both fields lie in the file header, before
        // the inserted characters, so their offsets still hold after the insertion.
        std::string field(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + width));
        std::string v = std::to_string(std::stoll(field) + 4);
        v.insert(0, width - v.size(), '0');
        std::copy(v.begin(), v.end(), bytes.begin() + std::ptrdiff_t(offset));
    };
    bump(342, 12);
    bump(363, 6);
    const std::string out = nitftest::path("only-c1.ntf");
    {
        // The inner block closes the stream, so all bytes are on disk before the codec opens the
        // file.
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    NITFFormatCodec codec;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(out), nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
    EXPECT_TRUE(codec.canCreate(Ivra::FileSpecifier::fromPath(out)));
    // The contrast to the line above: a file whose header itself cannot be read has no image to
    // report.
    EXPECT_FALSE(codec.canCreate(nitftest::spec("hostile-hl-past-end.ntf")));
}

} // namespace

namespace {

// Every start-of-image marker of a file, found by a script (entropy-coded JPEG data never holds
// 0xFF 0xD8, and the NITF headers are text).
std::vector<std::uint64_t> markerOffsets(const std::string& file)
{
    // The doubled backslashes leave \xff\xd8 for Python's regular expression. If the command fails
    // the list is empty or short, and the marker count asserted by the test catches it.
    const std::vector<unsigned char> out =
        codectest::commandOutput("/usr/bin/python3 -c \"import re,sys; d=open(sys.argv[1],'rb').read(); "
                                 "print(*[m.start() for m in re.finditer(b'\\xff\\xd8', d)])\" '" +
                                 file + "'");
    std::istringstream in(std::string(out.begin(), out.end()));
    std::vector<std::uint64_t> v;
    for (std::uint64_t x; in >> x;)
        v.push_back(x);
    return v;
}

TEST(NITFLayoutTest, JpegBlocksStartAtTheirMarkers)
{
    struct Case {
        const char* file;
        int frames;
        // The number of coded blocks, which must equal the number of markers the script finds.
        std::size_t blocks;
    };
    for (const Case& c : {Case{"jpeg_gray.ntf", 1, 6}, Case{"jpeg_rgb.ntf", 1, 6}}) {
        SCOPED_TRACE(c.file);
        NITFDataSet data(nitftest::spec(c.file));
        ASSERT_TRUE(data.isUsable());
        EXPECT_EQ(data.frameCount(), c.frames);
        const NITFImageHeader* im = data.imageOfFrame(0);
        ASSERT_TRUE(im->isJPEG());
        const std::vector<std::uint64_t> markers = markerOffsets(nitftest::path(c.file));
        ASSERT_EQ(markers.size(), c.blocks);
        // The offset table may be longer than the list of coded blocks; entries beyond it must be
        // marked missing. The values here are plain byte positions in the file, unlike the bit
        // offsets of uncompressed images.
        for (std::size_t k = 0; k < im->blockOffsets.size(); ++k)
            EXPECT_EQ(im->blockOffsets[k], k < c.blocks ? markers[k] : kNITFMissingBlock) << k;
    }
    NITFDataSet rgb(nitftest::spec("jpeg_rgb.ntf"));
    // The image is coded as luminance and chrominance, yet it is still shown as one composite
    // frame, band -1.
    EXPECT_EQ(rgb.imageOfFrame(0)->irepCode, NITFImageHeader::kYCbCr601);
    EXPECT_EQ(rgb.bandOfFrame(0), -1);
}

TEST(NITFIdentifyTest, JpegTwoThousandStreamThatDoesNotOpenGivesNoFrame)
{
    NITFFormatCodec codec;
    EXPECT_EQ(codec.identify(nitftest::spec("j2k_rgb.ntf"), nullptr), Ivra::IdentifyAnswer::kReadable);
    NITFDataSet good(nitftest::spec("j2k_rgb.ntf"));
    // Three bands in one JPEG 2000 stream form a single frame.
    EXPECT_EQ(good.frameCount(), 1);
    EXPECT_TRUE(good.imageOfFrame(0)->isJ2K());
    // The NITF headers of this file are still readable, and only the stream inside fails. It
    // therefore has no frames and is not claimed, while canCreate still answers that an image is
    // there.
    EXPECT_EQ(codec.identify(nitftest::spec("j2k_broken.ntf"), nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
    NITFDataSet broken(nitftest::spec("j2k_broken.ntf"));
    EXPECT_EQ(broken.frameCount(), 0);
    EXPECT_TRUE(codec.canCreate(nitftest::spec("j2k_broken.ntf")));
}

} // namespace

#include "codecs/framework/streams/FileProbe.h"

namespace {

TEST(NITFIdentifyTest, ProbeAndStreamAnswersEqualTheFilesAnswer)
{
    NITFFormatCodec codec;
    // Two readable files and two that are refused, so agreement is tested for both answers.
    for (const char* name : {"gray16_utm.ntf", "three_images.ntf", "hostile-truncated.ntf", "hostile-nsif.ntf"}) {
        SCOPED_TRACE(name);
        const Ivra::FileSpecifier file = nitftest::spec(name);
        const std::int32_t expected = codec.identify(file, nullptr);
        // The probe is made from the same file, and the expected answer is whatever the direct
        // path gave. This test checks that the two paths agree; the answers themselves are checked
        // elsewhere.
        const Ivra::FileProbe probe(file);
        EXPECT_EQ(codec.identifyFromProbe(probe, nullptr), expected);
    }
    // A file that does not exist and an empty specifier are ordinary negative answers, not errors.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(nitftest::path("absent.ntf")), nullptr),
              Ivra::IdentifyAnswer::kNotThisFormat);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), Ivra::IdentifyAnswer::kNotThisFormat);
}

TEST(NITFLayoutTest, UnknownMinorVersionKeepsOnlyTheImageTable)
{
    std::vector<unsigned char> bytes = codectest::readFile(nitftest::path("rgb_blocked.ntf"));
    ASSERT_GT(bytes.size(), 9u);
    // Bytes 7 and 8 are the digits after the point in "NITF02.10"; nothing else in the file
    // changes.
    bytes[7] = '0';
    bytes[8] = '5'; // "NITF02.05"
    Ivra::MemoryByteSource source(bytes);
    NITFFileHeader header(source);
    ASSERT_TRUE(header.isValid());
    EXPECT_TRUE(header.metadata.empty());
    // The fixture also has two text segments, as TextSegmentsInFileOrderEqualGdalsText shows. For
    // an unknown version the tables after the images are not read, so only its one image remains.
    EXPECT_EQ(header.segments.size(), 1u);
    EXPECT_EQ(header.countSegments(NITFSegmentInfo::kText), 0);
    EXPECT_FALSE(header.isNITF20() || header.isNITF21());
}

} // namespace

namespace {

// Geocentric corners ("C") become geodetic latitudes before the corner fit.
TEST(NITFMgrsTest, GeocentricCornersArePlacedByTheirGeodeticLatitudes)
{
    std::vector<unsigned char> bytes = codectest::readFile(nitftest::path("v20_text.ntf"));
    const std::string text(bytes.begin(), bytes.end());
    // The coordinate letter G directly followed by the first corner, 30 degrees 0 minutes 30
    // seconds north and 45 degrees west. Searching for both together avoids hitting some other G.
    const std::size_t at = text.find("G300030N0450000W");
    ASSERT_NE(at, std::string::npos);
    // Only the letter changes. The same digits now have to be taken as geocentric latitudes.
    bytes[at] = 'C';
    const std::string out = nitftest::path("geocentric.ntf");
    {
        // The stream is closed at the end of this block, before the data set reads the file.
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    NITFDataSet data(Ivra::FileSpecifier::fromPath(out));
    const std::unique_ptr<NITFCorrelation> c = nitfBuildIGEOLOCorrelation(data, 0);
    ASSERT_TRUE(c);
    const double e2 = 6.69437999014e-3;
    auto geodetic = [&](double lat) { return std::atan(std::tan(lat * M_PI / 180) / (1 - e2)) * 180 / M_PI; };
    // The corners are centres of the outermost pixels, 30 seconds of latitude apart. Each is
    // converted first and the fit is done on the results; fitting first would give a slightly
    // different pixel height.
    const double top = geodetic(30.0 + 30.0 / 3600), bottom = geodetic(30.0);
    const double sizeY = (top - bottom) / 6; // 7 rows of centres
    Ivra::Point3d origin;
    c->getOrigin(origin);
    // Seven rows have six steps between centres, and the outer edge lies half a step below the
    // lowest centre.
    EXPECT_NEAR(origin.y, bottom - sizeY / 2, 1e-9);
    EXPECT_NEAR(c->getPixelSize().y, sizeY, 1e-12);
    // Longitude is the same in both systems, so it is not converted. Columns are 5 seconds apart
    // and the outer edge lies 2.5 seconds west of the first centre.
    EXPECT_NEAR(origin.x, -45.0 - 5.0 / 3600 / 2, 1e-9);
    int units = 0;
    c->getUnits(units);
    EXPECT_EQ(units, Ivra::kUnitDegree);
}

} // namespace
