/*
 * Checks what the codec reports about an opened product: the property set of a band, single
 * properties looked up by kind or name, the georeferencing and the codec's constant answers. Most
 * tests open a generated product through Opened, take the property set or one property from its
 * frame, and find members by number with the small helpers. Expected values are written out here
 * or come from the resource strings or from GDAL, which reads the same files independently.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/geoimagery/fast/FASTHeaders.h"
#include "codecs/geoimagery/fast/FASTProperties.h"
#include "tests/codecs/geoimagery/fast/FastTestProducts.h"
#include "tests/codecs/support/GdalOracle.h"

namespace {

using fasttest::Products;
namespace FPN = FastPropertyNumber;

using FramePtr = std::unique_ptr<Ivra::ReadImageFileFrameInterface>;
using PropertyPtr = std::unique_ptr<Ivra::FormatCodecPropertyInterface>;
using SetPtr = std::unique_ptr<Ivra::FormatCodecPropertySetIterator>;

// Opens a product file and one of its bands. Members are destroyed in reverse order, so the frame
// goes before the file and the file before the codec; keep them declared in this order. The frame
// stays null when the file does not open or the band has no frame, so tests assert on it before
// they use it.
struct Opened {
    FASTFormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file;
    FramePtr frame;
    Opened(const std::string& product, const std::string& name, int band)
    {
        file = fasttest::open(codec, Products::get().spec(product, name));
        if (file)
            frame.reset(file->openFrame(band));
    }
};

// Gives -1 for a null pointer or a property of another class, so a stray member shows up in the
// compared lists instead of being skipped.
int numberOf(const Ivra::FormatCodecPropertyInterface* p)
{
    const auto* custom = dynamic_cast<const FASTCustomProperty*>(p);
    return custom ? custom->propertyNumber() : -1;
}

std::vector<int> numbers(Ivra::FormatCodecPropertySetIterator& set)
{
    std::vector<int> out;
    for (int i = 0; i < set.getCount(); ++i)
        out.push_back(numberOf(set.propertyAt(i)));
    return out;
}

// Finds the first member with the number and casts it to T. Null therefore means either that no
// member has the number or that the member is of another class. The pointer comes from the set and
// is not freed by the callers, which keep the set alive while they use it.
template <class T> const T* member(Ivra::FormatCodecPropertySetIterator& set, int number)
{
    for (int i = 0; i < set.getCount(); ++i)
        if (numberOf(set.propertyAt(i)) == number)
            return dynamic_cast<const T*>(set.propertyAt(i));
    return nullptr;
}

std::string text(const Ivra::StringBuffer& s) { return s.toUtf8(); }
std::string resource(unsigned number)
{
    Ivra::StringBuffer s;
    Ivra::LoadCodecResourceString(number, s);
    return s.toUtf8();
}

// A fixed marker text stands for a missing member or one that is not a string property, so a
// comparison fails with a readable value instead of reading through null.
std::string stringValue(Ivra::FormatCodecPropertySetIterator& set, int number)
{
    const auto* p = member<Ivra::FormatCodecStringProperty>(set, number);
    if (!p)
        return "<none>";
    Ivra::StringBuffer v;
    p->getValue(v);
    return v.toUtf8();
}

// A result of -999 means that no double property has this number; otherwise getValue overwrites
// it.
double doubleValue(Ivra::FormatCodecPropertySetIterator& set, int number)
{
    const auto* p = member<Ivra::FormatCodecDoubleProperty>(set, number);
    double v = -999;
    if (p)
        p->getValue(v);
    return v;
}

int selected(Ivra::FormatCodecPropertySetIterator& set, int number)
{
    const auto* p = member<Ivra::FormatCodecExclusivePropertySetInterface>(set, number);
    return p ? p->getSelectedIndex() : -1;
}

// GDAL's metadata items of a product.
std::map<std::string, std::string> gdalMetadata(const std::string& path)
{
    // GDAL runs in a separate Python process that prints one KEY=value item per line. Error output
    // is dropped, so a failed run gives an empty map; a caller has to check for an expected key
    // before it compares values.
    const std::vector<unsigned char> out = codectest::commandOutput(
        "/usr/bin/python3 -c \"import sys; from osgeo import gdal; d = gdal.Open(sys.argv[1]); "
        "sys.stdout.write(chr(10).join(d.GetMetadata_List() or []))\" '" +
        path + "' 2>/dev/null");
    std::map<std::string, std::string> items;
    std::istringstream in(std::string(out.begin(), out.end()));
    // Splits at the first equals sign, so a value may contain others, and skips lines without one.
    // ACQUISITION_DATE=20010623 becomes the key ACQUISITION_DATE with the value 20010623.
    for (std::string line; std::getline(in, line);)
        if (const auto eq = line.find('='); eq != std::string::npos)
            items[line.substr(0, eq)] = line.substr(eq + 1);
    return items;
}

TEST(FASTPropertySetTest, HoldsTheFamilyInItsOrder)
{
    Opened o("utm", "L71abc_HRF.FST", 0);
    ASSERT_NE(o.frame, nullptr);
    SetPtr set(o.frame->propertySet());
    ASSERT_NE(set, nullptr);
    // The order is checked too: 4 leading numbers, then 14 to 24, then 3 to 13, which makes 4 + 11
    // + 11 = 26 members.
    EXPECT_EQ(numbers(*set), (std::vector<int>{27, 25, 1, 2, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                               23, 24, 3, 4, 5,  6,  7,  8,  9,  10, 11, 12, 13}));
    for (int i = 0; i < set->getCount(); ++i) {
        const Ivra::FormatCodecPropertyInterface* p = set->propertyAt(i);
        EXPECT_EQ(p->getAccess(), 1) << numberOf(p);
        EXPECT_EQ(p->getScope(), 1) << numberOf(p);
        EXPECT_EQ(text(*p->getName()), resource(fastPropertyNameId(numberOf(p)))) << numberOf(p);
        // Two missing strings would compare equal above, so the name must also be non-empty.
        EXPECT_FALSE(text(*p->getName()).empty()) << numberOf(p);
        // Clones keep their class and number.
        PropertyPtr copy(p->clone());
        EXPECT_EQ(numberOf(copy.get()), numberOf(p));
        // typeid on the dereferenced pointers compares the dynamic classes, which a clone made by
        // a base class would fail.
        EXPECT_EQ(typeid(*copy), typeid(*p));
    }
}

TEST(FASTPropertySetTest, ValuesAreTheHeaderFields)
{
    // Opened through the second band's file rather than the header; the header's fields must still
    // be there, and band index 1 must name L71abc_B20.FST.
    Opened o("utm", "L71abc_B20.FST", 1);
    ASSERT_NE(o.frame, nullptr);
    SetPtr set(o.frame->propertySet());
    EXPECT_EQ(stringValue(*set, FPN::kReqId), "0123456789012345678");
    EXPECT_EQ(stringValue(*set, FPN::kLocationFirst), "014/032");
    EXPECT_EQ(stringValue(*set, FPN::kLocationLast), "014/033");
    EXPECT_EQ(stringValue(*set, FPN::kEllipsoid), "WGS84");
    EXPECT_EQ(stringValue(*set, FPN::kDatum), "WGS84");
    EXPECT_EQ(stringValue(*set, FPN::kBandFilename), "L71abc_B20.FST");
    const auto* date = member<Ivra::FormatCodecDateProperty>(*set, FPN::kAcquisitionDate);
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->getYear(), 2001);
    EXPECT_EQ(date->getMonth(), 6);
    EXPECT_EQ(date->getDay(), 23);
    EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kLookAngle), 1.25);
    EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kOrientationAngle), 8.25);
    EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kSunElevationAngle), 61.5);
    EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kSunAzimuthAngle), 122.7);
    for (const auto& [number, value] : std::vector<std::pair<int, int>>{
             {FPN::kZoneNum, 33}, {FPN::kCenterPixelNumber, 18}, {FPN::kCenterLineNumber, 11}, {FPN::kOffset, -12}}) {
        const auto* p = member<Ivra::FormatCodecIntProperty>(*set, number);
        ASSERT_NE(p, nullptr) << number;
        EXPECT_EQ(p->getValue(), value) << number;
        int low = 0, high = 0;
        // An integer property here allows just its own value: for zone 33 the range is 33 to 33.
        p->getRange(low, high);
        EXPECT_EQ(low, value);
        EXPECT_EQ(high, value);
    }
    const auto* params = member<FASTUSGSParams>(*set, FPN::kUSGSParams);
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->getValueType(), 0);
    // Compared as text, leading blanks included, so the parameter must be kept as characters and
    // not parsed and printed again.
    EXPECT_EQ(params->parameters()[1], "   3.000000000000000E+00");

    // Choices: (number, selected, count, name of the first choice).
    struct Choice {
        int number, selected, count;
        unsigned firstName;
    };
    for (const Choice& c : {Choice{FPN::kBandType, 1, 9, 25237}, Choice{FPN::kMapProjectionType, 26, 31, 25110},
                            Choice{FPN::kProductType, 0, 4, 25204}, Choice{FPN::kProductSize, 0, 3, 25210},
                            Choice{FPN::kTypeOfProcessing, 0, 3, 25215}, Choice{FPN::kResampling, 1, 8, 25220}}) {
        const auto* p = member<Ivra::FormatCodecExclusivePropertySetInterface>(*set, c.number);
        ASSERT_NE(p, nullptr) << c.number;
        EXPECT_EQ(p->getSelectedIndex(), c.selected) << c.number;
        ASSERT_EQ(p->getCount(), c.count) << c.number;
        EXPECT_EQ(text(*p->getProperty(0)->getName()), resource(c.firstName)) << c.number;
        EXPECT_EQ(p->getProperty(0)->getValueType(), 1) << c.number;
    }
    const auto* projection = member<Ivra::FormatCodecExclusivePropertySetInterface>(*set, FPN::kMapProjectionType);
    // The last of the 31 projections. Its name is string 25110 + 2 * 30 = 25170 and its
    // description the next one, which fits names and descriptions taking turns in the resource
    // numbers.
    EXPECT_EQ(text(*projection->getProperty(30)->getName()), resource(25170));
    EXPECT_EQ(text(*projection->getProperty(30)->getDescription()), resource(25171));
}

TEST(FASTPropertySetTest, BiasAndGainEqualGdalsAndTheNinthBandHasNone)
{
    const auto gdal = gdalMetadata(Products::get().path("utm", "L71abc_HRF.FST"));
    // Stops here when GDAL could not run or gave no radiometry, because the at calls below would
    // throw on a missing key.
    ASSERT_EQ(gdal.count("BIAS3"), 1u) << "GDAL gave no radiometric metadata";
    // Both products are held to the values GDAL reads from utm, so gainsfirst must give the same
    // numbers from its own header. GDAL's items count bands from 1: band 0 here is compared with
    // BIAS1 and GAIN1.
    for (const char* product : {"utm", "gainsfirst"}) {
        for (int band = 0; band < 3; ++band) {
            Opened o(product, "L71abc_HRF.FST", band);
            ASSERT_NE(o.frame, nullptr);
            SetPtr set(o.frame->propertySet());
            const std::string n = std::to_string(band + 1);
            EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kBias), std::stod(gdal.at("BIAS" + n))) << product << band;
            EXPECT_DOUBLE_EQ(doubleValue(*set, FPN::kGain), std::stod(gdal.at("GAIN" + n))) << product << band;
        }
    }
    EXPECT_EQ(gdal.at("ACQUISITION_DATE"), "20010623");

    Opened last("nine", "scene_HRF.FST", 8);
    ASSERT_NE(last.frame, nullptr);
    SetPtr set(last.frame->propertySet());
    // Two fewer than the 26 members of the first utm band, which matches a missing bias and gain.
    EXPECT_EQ(set->getCount(), 24);
    EXPECT_EQ(member<Ivra::FormatCodecDoubleProperty>(*set, FPN::kBias), nullptr);
    EXPECT_EQ(selected(*set, FPN::kBandType), 8);
}

TEST(FASTPropertySetTest, BandTypesFollowTheBandCharacters)
{
    // nine lists 1 2 3 4 5 L H 7 8.
    const std::vector<int> expected{0, 1, 2, 3, 4, 6, 7, 5, 8};
    // The choice follows the band character, not the place in the list. Places 5 to 7 hold L, H
    // and 7, whose choices are 6, 7 and 5; at the other places the two numbers agree.
    for (int band = 0; band < 9; ++band) {
        Opened o("nine", "scene_HRF.FST", band);
        ASSERT_NE(o.frame, nullptr);
        SetPtr set(o.frame->propertySet());
        EXPECT_EQ(selected(*set, FPN::kBandType), expected[std::size_t(band)]) << band;
    }
    Opened seven("nine", "scene_HRF.FST", 7);
    SetPtr set(seven.frame->propertySet());
    EXPECT_EQ(stringValue(*set, FPN::kBandFilename), "scene_B70.FST");
}

TEST(FASTPropertyLookupTest, ByKindAndByName)
{
    Opened o("utm", "L71abc_HRF.FST", 0);
    ASSERT_NE(o.frame, nullptr);
    // The lookups hand over a property that the caller frees, hence the owning pointers. Kind 7
    // gives the correlation and 14 the sample format, while kind 6 must give null.
    PropertyPtr correlation(o.frame->propertyByKind(7));
    EXPECT_NE(dynamic_cast<FASTCorrelation*>(correlation.get()), nullptr);
    PropertyPtr sample(o.frame->propertyByKind(14));
    const auto* format = dynamic_cast<Ivra::FormatCodecSampleFormatProperty*>(sample.get());
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->getSampleFormat(), 0);
    EXPECT_EQ(PropertyPtr(o.frame->propertyByKind(6)), nullptr);

    Ivra::StringBuffer zoneName;
    Ivra::LoadCodecResourceString(25178, zoneName);
    for (const Ivra::StringBuffer& name : {zoneName, Ivra::StringBuffer(Ivra::AsciiStringBuffer(zoneName.toUtf8()))}) {
        PropertyPtr zone(o.frame->propertyByName(&name));
        const auto* value = dynamic_cast<Ivra::FormatCodecIntProperty*>(zone.get());
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getValue(), 33);
        EXPECT_EQ(numberOf(zone.get()), FPN::kZoneNum);
    }
    const Ivra::AsciiStringBuffer unknown("No such property");
    EXPECT_EQ(PropertyPtr(o.frame->propertyByName(&unknown)), nullptr);
    EXPECT_EQ(PropertyPtr(o.frame->propertyByName(nullptr)), nullptr);
}

TEST(FASTPropertySetTest, BandOutsideTheUsableBandsHasNoSet)
{
    // utm has three usable bands, so 2 is the last valid index and 3 the first one past the end.
    const FASTDataSet data(Products::get().spec("utm", "L71abc_HRF.FST"));
    EXPECT_EQ(buildFastPropertySet(data, 3), nullptr);
    EXPECT_EQ(buildFastPropertySet(data, -1), nullptr);
    EXPECT_NE(buildFastPropertySet(data, 2), nullptr);
}

// One product with the coordinate system it must report. An epsg of 0 means the correlation must
// say it has no code, while the text is still expected.
struct Georeferenced {
    const char* product;
    const char* header;
    int epsg; // the tables' code (0: none)
    const char* text; // the coordinate-system text
};

class FASTCorrelationTest : public ::testing::TestWithParam<Georeferenced> {};

// The lower-left point of the header is the origin; GDAL's FAST driver takes the header's
// corners as pixel centres, so its outer corner lies half a pixel further out.
TEST_P(FASTCorrelationTest, OriginIsTheHeadersLowerLeftPointAndAgreesWithGdal)
{
    const Georeferenced& c = GetParam();
    Opened o(c.product, c.header, 0);
    ASSERT_NE(o.frame, nullptr);
    PropertyPtr p(o.frame->propertyByKind(7));
    const auto* correlation = dynamic_cast<FASTCorrelation*>(p.get());
    ASSERT_NE(correlation, nullptr);
    EXPECT_EQ(correlation->getKind(), 7);
    EXPECT_TRUE(correlation->isSecondFlagSet());
    const FASTDataSet data(Products::get().spec(c.product, c.header));
    Ivra::Point3d origin;
    correlation->getOrigin(origin);
    // Compared exactly: the origin must be the header's number itself, with no half-pixel shift
    // applied.
    EXPECT_EQ(origin.x, data.geo().lowerLeft.easting);
    EXPECT_EQ(origin.y, data.geo().lowerLeft.northing);
    EXPECT_EQ(correlation->getPixelSize().x, 30.0);
    EXPECT_EQ(correlation->getPixelSize().y, 30.0);
    double rotation = 1;
    correlation->getRotation(rotation);
    EXPECT_EQ(rotation, 0.0);
    int units = 0, rasterType = 0, epsg = 0;
    correlation->getUnits(units);
    EXPECT_EQ(units, 4);
    correlation->getRasterType(rasterType);
    EXPECT_EQ(rasterType, 2);
    EXPECT_EQ(correlation->getRasterSize(), (std::pair<int, int>(37, 23)));
    correlation->getCoordinateSystemCode(epsg);
    EXPECT_EQ(epsg, c.epsg);
    EXPECT_EQ(correlation->hasCoordinateSystemCode(), c.epsg != 0);
    Ivra::StringBuffer description;
    correlation->getCoordinateSystem(description);
    EXPECT_EQ(description.toUtf8(), c.text);

    const codectest::GdalRaster gdal = codectest::gdalRead(Products::get().path(c.product, c.header));
    ASSERT_TRUE(gdal.valid);
    ASSERT_TRUE(gdal.hasGeoTransform);
    const auto& gt = gdal.geoTransform;
    // GDAL's gt[0] and gt[3] are the outer corner of the top-left pixel, ours the centre of the
    // bottom-left one. With pixels of 30 and 23 rows, that centre lies 0.5 * 30 = 15 to the right
    // and (23 - 0.5) * 30 = 675 below the corner; gt[5] is negative for a north-up raster, so
    // adding it goes down.
    EXPECT_DOUBLE_EQ(origin.x, gt[0] + 0.5 * gt[1]);
    EXPECT_DOUBLE_EQ(origin.y, gt[3] + (gdal.height - 0.5) * gt[5]);
    EXPECT_DOUBLE_EQ(correlation->getPixelSize().x, gt[1]);
    EXPECT_DOUBLE_EQ(correlation->getPixelSize().y, -gt[5]);
    EXPECT_EQ(gt[2], 0.0);
    EXPECT_EQ(gt[4], 0.0);
    // Codes are compared only when both sides have one, so a system that GDAL leaves without a
    // code does not fail here.
    if (gdal.epsg != 0 && c.epsg != 0) {
        EXPECT_EQ(c.epsg, gdal.epsg);
    }
}

// EPSG codes as PROJ knows them: 32633 WGS 84 / UTM 33N, 32723 WGS 84 / UTM 23S, 32115 NAD83 /
// New York East (state zone 3101, osr's SetStatePlane(3101, NAD83)).
INSTANTIATE_TEST_SUITE_P(Products, FASTCorrelationTest,
                         ::testing::Values(Georeferenced{"utm", "L71abc_HRF.FST", 32633, "WGS84 UTM zone 33"},
                                           Georeferenced{"south", "scene_HRF.FST", 32723, "WGS84 UTM zone 23 South"},
                                           Georeferenced{"som", "scene_HRF.FST", 0, "NAD27 Space oblique Mercator"},
                                           Georeferenced{"tm", "scene_HRF.FST", 0, "WGS84 Transverse Mercator"}));

TEST(FASTCorrelationStatePlaneTest, StateZoneGivesItsEpsgCodeAndName)
{
    Opened o("stpl", "scene_HRF.FST", 0);
    ASSERT_NE(o.frame, nullptr);
    PropertyPtr p(o.frame->propertyByKind(7));
    const auto* correlation = dynamic_cast<FASTCorrelation*>(p.get());
    ASSERT_NE(correlation, nullptr);
    int epsg = 0;
    correlation->getCoordinateSystemCode(epsg);
    EXPECT_EQ(epsg, 32115);
    Ivra::StringBuffer description;
    correlation->getCoordinateSystem(description);
    // Only the datum and the state name are required, so the rest of the wording may change
    // without breaking this test.
    EXPECT_NE(description.toUtf8().find("NAD83"), std::string::npos) << description.toUtf8();
    EXPECT_NE(description.toUtf8().find("New York"), std::string::npos) << description.toUtf8();
}

TEST(FASTFormatCodecTest, AnswersItsConstantQuestions)
{
    FASTFormatCodec codec;
    std::int32_t major = 0, minor = 0, build = 0;
    codec.version(major, minor, build);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 0);
    EXPECT_EQ(build, 108);
    EXPECT_TRUE(codec.isLateProbe());
    EXPECT_TRUE(codec.isMultiFileFormat());
    EXPECT_EQ(codec.capabilities(), 1);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(codec.supportsCapability(c), c >= 2 && c <= 4) << c;
    // With a null name the kind decides. Kind 0 with a name asks by name, as further down, and
    // kind 0 without one must be refused.
    EXPECT_TRUE(codec.supportsProperty(7, nullptr));
    EXPECT_TRUE(codec.supportsProperty(14, nullptr));
    EXPECT_FALSE(codec.supportsProperty(6, nullptr));
    EXPECT_FALSE(codec.supportsProperty(0, nullptr));
    for (unsigned name : {25178u, 25235u, 25228u, 25106u, 25104u}) {
        const Ivra::AsciiStringBuffer narrow(resource(name));
        EXPECT_TRUE(codec.supportsProperty(0, &narrow)) << name;
    }
    const Ivra::AsciiStringBuffer fileName(resource(25246));
    EXPECT_FALSE(codec.supportsProperty(0, &fileName));
    EXPECT_EQ(codec.extensionCount(), 1);
    Ivra::StringBuffer s;
    ASSERT_TRUE(codec.extension(4, s));
    EXPECT_EQ(s.toUtf8(), "fst");
    ASSERT_TRUE(codec.propertyName(18, s));
    EXPECT_EQ(s.toUtf8(), resource(25178));
    EXPECT_FALSE(codec.propertyName(2, s));
    EXPECT_FALSE(codec.propertyName(0, s));
    EXPECT_FALSE(codec.propertyName(28, s));
    EXPECT_EQ(codec.createWriteFile(), nullptr);
    EXPECT_TRUE(codec.canCreate(Products::get().spec("utm", "L71abc_HRF.FST")));
    EXPECT_FALSE(codec.canCreate(Products::get().spec("utm", "absent.FST")));
}

} // namespace

namespace {

// GDAL fits its geotransform to the four corner points; the correlation of a turned scene must
// place every pixel centre where GDAL does.
TEST(FASTCorrelationRotationTest, OrbitOrientedSceneIsTurnedLikeGdalsFit)
{
    Opened o("orbit", "scene_HRF.FST", 0);
    ASSERT_NE(o.frame, nullptr);
    PropertyPtr p(o.frame->propertyByKind(7));
    const auto* correlation = dynamic_cast<FASTCorrelation*>(p.get());
    ASSERT_NE(correlation, nullptr);
    double rotation = 0;
    correlation->getRotation(rotation);
    // 12.5 degrees is about 0.2182 radians; a positive angle turns counterclockwise, as the
    // formulas below use it.
    EXPECT_NEAR(rotation, 12.5 * 3.14159265358979323846 / 180.0, 1e-6);
    Ivra::Point3d origin;
    correlation->getOrigin(origin);
    const double size = correlation->getPixelSize().x;

    const codectest::GdalRaster gdal = codectest::gdalRead(Products::get().path("orbit", "scene_HRF.FST"));
    ASSERT_TRUE(gdal.valid);
    const auto& gt = gdal.geoTransform;
    const int h = gdal.height;
    // The four corner pixels and one inside. With 23 rows, (0, 22) has along and up of 0 and must
    // land on the origin itself, while (36, 0) is 36 pixels along and 22 up.
    for (const auto& [column, row] : std::vector<std::pair<int, int>>{{0, 0}, {36, 0}, {0, 22}, {36, 22}, {17, 9}}) {
        // Ours: from the lower-left pixel centre, along the turned rows and up the columns.
        const double along = column * size, up = (h - 1 - row) * size;
        // The row direction is (cos, sin) and the upward column direction (-sin, cos). With the
        // wrong sign of the angle the far corners would move while the origin still matched.
        const double x = origin.x + along * std::cos(rotation) - up * std::sin(rotation);
        const double y = origin.y + along * std::sin(rotation) + up * std::cos(rotation);
        // The added halves move from GDAL's pixel corner to its centre. gt[2] and gt[4] carry the
        // turn and cannot be left out as in a north-up scene. The tolerance of 0.01 leaves room
        // for GDAL's fit to the corner points.
        EXPECT_NEAR(x, gt[0] + (column + 0.5) * gt[1] + (row + 0.5) * gt[2], 0.01) << column << "," << row;
        EXPECT_NEAR(y, gt[3] + (column + 0.5) * gt[4] + (row + 0.5) * gt[5], 0.01) << column << "," << row;
    }
}

} // namespace
