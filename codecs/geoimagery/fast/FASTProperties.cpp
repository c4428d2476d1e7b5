/*
 * Turns a parsed Fast Format header into the property set of one band, and holds the names those
 * properties go by. buildFastPropertySet takes a usable band's index and adds header fields as
 * text, number, date and choice properties, along with the band's own file name, bias and gain.
 * FASTCorrelation does the larger work of deriving map position, rotation and coordinate system
 * from the geometric record. Names and descriptions come from string resources, looked up by
 * property number through a single table.
 */
#include "codecs/geoimagery/fast/FASTProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/geoimagery/fast/FASTHeaders.h"
#include "codecs/framework/text/CodecText.h"

namespace FPN = FastPropertyNumber;

namespace {

// Name resources by property number 1 .. 27.
constexpr std::array<unsigned, 27> kNameIds{25235, 25246, 25192, 25194, 25196, 25198, 25200, 25202, 25208,
                                            25213, 25218, 25230, 25232, 25108, 25172, 25174, 25176, 25178,
                                            25180, 25182, 25184, 25186, 25188, 25190, 25104, 25228, 25106};

unsigned nameOf(int number) { return fastPropertyNameId(number); }
// A description normally has the id after its name, so property 3 has name 25192 and description
// 25193. The gain does not follow this and needs its own case.
unsigned descriptionOf(int number)
{
    switch (number) {
    case FPN::kGain: return 25234;
    default: return nameOf(number) + 1;
    }
}

// Band characters in the order of the band-type choices.
constexpr std::string_view kBandTypeOrder = "123457LH8";
// The name of projection-table entry i is resource kProjectionNames + 2 i.
constexpr unsigned kProjectionNames = 25110;

template <class P> void add(FASTPropertySetIterator& set, const P& p) { set.addProperty(&p); }

void addString(FASTPropertySetIterator& set, int number, const std::string& value, int limit)
{
    add(set,
        FASTStringProperty(nameOf(number), descriptionOf(number), number, true, Ivra::AsciiStringBuffer(value), limit));
}

void addInt(FASTPropertySetIterator& set, int number, int value)
{
    add(set, FASTIntProperty(nameOf(number), descriptionOf(number), number, true, value, value, value));
}

void addDouble(FASTPropertySetIterator& set, int number, double value, bool firstFlag = true)
{
    add(set, FASTDoubleProperty(nameOf(number), descriptionOf(number), number, firstFlag, value, value, value));
}

// A choice set whose k-th choice is named firstChoice + k * step (description choiceDescription
// + k * step when step is 2, else choiceDescription).
void addChoice(FASTPropertySetIterator& set, int number, unsigned firstChoice, int count, unsigned choiceDescription,
               int selected, unsigned step = 1)
{
    // With step 2 names and descriptions alternate: projection 26 has name 25110 + 52 = 25162 and
    // description 25163. With step 1 the names are consecutive and share one description: the four
    // product types are 25204 to 25207, described by 25203.
    FASTChoiceProperty p(nameOf(number), descriptionOf(number), number, true, count);
    for (int k = 0; k < count; ++k) {
        // Choices carry number 0.
        const FASTVoidProperty choice(firstChoice + unsigned(k) * step,
                                      step == 2 ? choiceDescription + unsigned(k) * step : choiceDescription, 0, true);
        p.addProperty(&choice);
    }
    p.setSelectedIndex(selected);
    set.addProperty(&p);
}

std::string fileNameOf(const Ivra::FileSpecifier& file)
{
    const Ivra::PathParts parts = Ivra::splitFilePath(file.path().toUtf16());
    return Ivra::StringBuffer::fromUtf16(parts.name + parts.extension).toUtf8();
}

} // namespace

unsigned fastPropertyNameId(int number)
{
    // Property numbers start at 1 and the table at 0. A number outside the table gives id 0.
    return number >= 1 && number <= int(kNameIds.size()) ? kNameIds[std::size_t(number - 1)] : 0;
}

bool sameFastText(const Ivra::StringBuffer& a, const Ivra::StringBuffer& b) { return a.toUtf16() == b.toUtf16(); }

bool isFastPropertyName(const Ivra::StringBuffer& name)
{
    // Compares the whole text, case included, with the loaded resource strings, so the answer
    // depends on the strings in use. The band file name is left out on purpose and is not reported
    // as a known name.
    for (int number = 1; number <= int(kNameIds.size()); ++number) {
        if (number == FPN::kBandFilename)
            continue;
        Ivra::StringBuffer text;
        Ivra::LoadCodecResourceString(nameOf(number), text);
        if (sameFastText(name, text))
            return true;
    }
    return false;
}

FASTUSGSParams::FASTUSGSParams(const std::array<std::string, 15>& parameters)
    : FASTCustomProperty(FPN::kUSGSParams), mParameters(parameters)
{
    // The base class is given only the number here, so the texts and the attributes are set by
    // hand.
    loadNameAndDescription(nameOf(FPN::kUSGSParams), descriptionOf(FPN::kUSGSParams));
    kind = Ivra::kPropertyKindGeneric;
    valueType = Ivra::kValueTypeOpaque;
    access = 1;
    scope = 1;
    // The header's slots hold at most 24 characters.
    for (std::string& p : mParameters)
        if (p.size() > 24)
            p.resize(24);
}

FASTSampleFormat::FASTSampleFormat()
    : TaggedProperty(nameOf(FPN::kSampleFormat), descriptionOf(FPN::kSampleFormat), FPN::kSampleFormat, true, 0)
{
}

// Places the image by its lower-left corner, in metres, and names its coordinate system. The band
// index goes unused because the bands share one geometric record.
FASTCorrelation::FASTCorrelation(const FASTDataSet& data, std::int32_t)
    : TaggedProperty(nameOf(FPN::kCorrelation), descriptionOf(FPN::kCorrelation), FPN::kCorrelation, false)
{
    secondFlag = true;
    const AdmHeader& adm = data.adm();
    const GeoHeader& geo = data.geo();
    setPixelSize(Ivra::Vector2d(adm.pixelSize, adm.pixelSize));
    setScale(Ivra::Vector2d(1.0, 1.0));
    // Map-oriented scenes are north up. Orbit- and user-oriented scenes are turned: their bottom
    // edge runs from the lower-left to the lower-right point.
    double rotation = 0.0;
    // With the lower-left point at (500000, 4000000) and the lower-right at (680000, 3970000) the
    // differences are 180000 and -30000, a rotation of about -0.165 radians. When the two points
    // coincide, as with blank fields, there is no direction to measure and the rotation stays 0.
    const double de = geo.lowerRight.easting - geo.lowerLeft.easting;
    const double dn = geo.lowerRight.northing - geo.lowerLeft.northing;
    if (adm.productType != 0 && (de != 0.0 || dn != 0.0))
        rotation = std::atan2(dn, de);
    setRotation(rotation);
    setUnits(Ivra::kUnitMetre);
    setOrigin(Ivra::Point3d(geo.lowerLeft.easting, geo.lowerLeft.northing, 0.0));
    setRasterType(2);
    // The height is the second line count of the header; linesPerBand serves only the file size
    // test.
    setRasterSize({adm.pixelsPerLine, adm.imageLines});
    setVerticalUnits(0);

    const int kind = data.projectionKind();
    const int datum = data.datumCode();
    // USGS zones are negative south of the equator.
    const bool south = kind == 2 && geo.zone < 0;
    // The lookups get a positive zone with the hemisphere apart: -19 becomes zone 19 south. A
    // state plane zone keeps its value, as south is set only for kind 2.
    const int zone = south ? -geo.zone : geo.zone;
    int epsg = -1;
    // The code is set only when the lookup succeeds with a positive number. The description below
    // is built in either case, so a system without a code still gets a text.
    if (Ivra::findCoordinateSystemCode(datum, kind, zone, south ? 2 : 0, epsg) && epsg > 0)
        setCoordinateSystemCode(epsg);
    Ivra::StringBuffer text;
    if (kind == 2) {
        if (south)
            Ivra::describeZonedCoordinateSystemVariant(text, datum, zone, 2);
        else
            Ivra::describeZonedCoordinateSystem(text, datum, 2, zone);
    } else if (kind == 3) {
        int nameIndex = 0;
        Ivra::mapCoordinateSystemCode(zone, nameIndex);
        Ivra::describeCoordinateSystemCode(text, datum, unsigned(nameIndex));
    } else {
        // Every projection of the table is a map projection in metres: the datum and the
        // projection's name, never a geographic system.
        Ivra::StringBuffer datumText, projectionText;
        // With no text for the datum the projection's name stands alone. For "LCC", at place 11 of
        // the table, its resource is 25110 + 22 = 25132. The clamp keeps the id within the 31
        // names.
        Ivra::LoadCodecResourceString(Ivra::coordinateSystemKindStringId(datum), datumText);
        Ivra::LoadCodecResourceString(
            kProjectionNames + 2 * unsigned(std::clamp(geo.projection, 0, kFastOtherProjection)), projectionText);
        if (datumText.isEmpty())
            text = projectionText;
        else
            Ivra::formatTwoPartMessage(datumText, projectionText, text);
    }
    mCoordinateSystem = text;
}

std::unique_ptr<FASTPropertySetIterator> buildFastPropertySet(const FASTDataSet& data, std::int32_t usableIndex)
{
    // The index counts usable bands, not listed ones. Null is the answer for an index outside
    // them.
    if (usableIndex < 0 || usableIndex >= data.usableCount())
        return nullptr;
    const FastBand& band = data.usableBands()[std::size_t(usableIndex)];
    const AdmHeader& adm = data.adm();
    const GeoHeader& geo = data.geo();
    // 26 is the number of properties added below for a band that has a radiometric entry; without
    // one there are 24.
    auto set = std::make_unique<FASTPropertySetIterator>(26);

    add(*set, FASTSampleFormat());
    add(*set, FASTCorrelation(data, usableIndex));
    // The choices put 8 last, unlike the parser's own character list, so the place is looked up in
    // this order: L gives 6, H gives 7 and 8 gives 8.
    const std::size_t bandType = kBandTypeOrder.find(band.character);
    addChoice(*set, FPN::kBandType, 25237, 9, 25236, bandType == std::string_view::npos ? 8 : int(bandType));
    // Shows the name under which the file was found, whose extension may differ in case from the
    // one the header lists.
    add(*set, FASTStringProperty(nameOf(FPN::kBandFilename), descriptionOf(FPN::kBandFilename), FPN::kBandFilename,
                                 false, Ivra::AsciiStringBuffer(fileNameOf(band.file)), 260));
    // One choice more than the table has entries, for projections outside it.
    addChoice(*set, FPN::kMapProjectionType, 25110, kFastOtherProjection + 1, 25111, geo.projection, 2);
    addString(*set, FPN::kEllipsoid, geo.ellipsoid, 19);
    addString(*set, FPN::kDatum, geo.datum, 7);
    add(*set, FASTUSGSParams(geo.parameters));
    addInt(*set, FPN::kZoneNum, geo.zone);
    addInt(*set, FPN::kCenterPixelNumber, geo.centerPixel);
    addInt(*set, FPN::kCenterLineNumber, geo.centerLine);
    addInt(*set, FPN::kOffset, geo.offset);
    addDouble(*set, FPN::kOrientationAngle, geo.orientationAngle);
    addDouble(*set, FPN::kSunElevationAngle, geo.sunElevation);
    addDouble(*set, FPN::kSunAzimuthAngle, geo.sunAzimuth);
    addString(*set, FPN::kReqId, adm.requestId, 19);
    addString(*set, FPN::kLocationFirst, adm.firstLocation, 19);
    add(*set,
        FASTDateProperty(nameOf(FPN::kAcquisitionDate), descriptionOf(FPN::kAcquisitionDate), FPN::kAcquisitionDate,
                         true, adm.acquisitionDate.year, adm.acquisitionDate.month, adm.acquisitionDate.day));
    addDouble(*set, FPN::kLookAngle, adm.lookAngle);
    addString(*set, FPN::kLocationLast, adm.lastLocation, 19);
    // The four header codes below are used directly as choice indexes, so the tables in
    // AdmHeader::parse and the order of these resources must change together.
    addChoice(*set, FPN::kProductType, 25204, 4, 25203, adm.productType);
    addChoice(*set, FPN::kProductSize, 25210, 3, 25209, adm.productSize);
    addChoice(*set, FPN::kTypeOfProcessing, 25215, 3, 25214, adm.processing);
    addChoice(*set, FPN::kResampling, 25220, 8, 25219, adm.resampling);
    double bias = 0.0, gain = 0.0;
    // Without an entry both properties are left out, so that a 0 is not mistaken for a value from
    // the header.
    if (data.biasAndGain(usableIndex, bias, gain)) {
        addDouble(*set, FPN::kBias, bias, false);
        addDouble(*set, FPN::kGain, gain, false);
    }
    return set;
}
