/*
 * Turns the header of a DTED data set into the property objects the framework shows for a frame. A
 * set of small add helpers wraps each value with its DTED id and the name and description
 * resources found through that id. The set builder walks the header, then adds transparency, void
 * data and sample format, and last the georeferencing, which is derived from the cell bounds and
 * datums and is left out for an invalid data set.
 */
#include "codecs/elevation/dted/DtedProperties.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "codecs/elevation/dted/DtedDataSet.h"
#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"

namespace {

// Members of choice sets share this one description, unlike header properties, whose description
// is the resource after their name.
constexpr unsigned kChoiceDescription = 20130;
// The id of the members of choice sets.
constexpr std::uint32_t kMemberId = 37;

// Name resources of the header properties, by DTED id 1 .. 36.
constexpr std::array<unsigned, 36> kNameIds{
    20143, 20145, 20147, 20149, 20151, 20153, 20155, 20159, 20157, 20161, 20163, 20165,
    20167, 20169, 20120, 20112, 20114, 20116, 20118, 20124, 20133, 20122, 20131, 20135,
    20139, 20141, 20171, 20173, 20175, 20177, 20179, 20181, 20183, 20185, 20187, 20189,
};

unsigned nameOf(std::uint32_t id) { return dtedPropertyNameId(id); }

// The description resource is the name resource plus one: id 1 has name 20143 and description
// 20144. The other helpers follow the same pairing, so a new name resource needs its description
// directly after it.
void addString(DtedPropertySetIterator& set, std::uint32_t id, const std::string& value)
{
    const DtedStringProperty p(nameOf(id), nameOf(id) + 1, id, false, Ivra::AsciiStringBuffer(value),
                               int(value.size()));
    set.addProperty(&p);
}

// Only year and month are passed on, as a DTED date has no day; a date that was never filled in
// gives -1 for both.
void addDate(DtedPropertySetIterator& set, std::uint32_t id, const DtedDate& date)
{
    const DtedDateProperty p(nameOf(id), nameOf(id) + 1, id, false, date.year, date.month);
    set.addProperty(&p);
}

// Latitude and longitude with their hemispheres applied, so that cells west of Greenwich and
// south of the equator show negative values.
void addLatLon(DtedPropertySetIterator& set, std::uint32_t id, const DtedAngle& latitude, const DtedAngle& longitude)
{
    DtedLatLonProperty p(nameOf(id), nameOf(id) + 1, id, false);
    // Latitude goes first, in signed arc-seconds: 10 degrees 30 minutes west is -37800.
    p.setArcSeconds(latitude.arcSeconds(), longitude.arcSeconds());
    set.addProperty(&p);
}

void addInt(DtedPropertySetIterator& set, std::uint32_t id, int value, bool firstFlag = false)
{
    const DtedIntProperty p(nameOf(id), nameOf(id) + 1, id, firstFlag, value, value, value);
    set.addProperty(&p);
}

void addBool(DtedPropertySetIterator& set, std::uint32_t id, bool value)
{
    const DtedBooleanProperty p(nameOf(id), nameOf(id) + 1, id, false, value);
    set.addProperty(&p);
}

void addDouble(DtedPropertySetIterator& set, std::uint32_t id, double value)
{
    const DtedDoubleProperty p(nameOf(id), nameOf(id) + 1, id, true, value, value, value);
    set.addProperty(&p);
}

// The selected index counts from zero in the order of the members: 3 picks the last of the four
// ground units, 1 the second of the two elevation units. Reordering a member list therefore means
// changing its index too.
void addChoice(DtedPropertySetIterator& set, std::uint32_t id, std::initializer_list<unsigned> members, int selected)
{
    DtedExclusivePropertySet p(nameOf(id), nameOf(id) + 1, id, true);
    for (unsigned member : members) {
        const DtedVoidProperty m(member, kChoiceDescription, kMemberId, true);
        p.addProperty(&m);
    }
    p.setSelectedIndex(selected);
    set.addProperty(&p);
}

} // namespace

DtedTransparency::DtedTransparency() : TaggedProperty(20110, 20111, 38, true, 3)
{
    // Widened to 32 bits because the key setter reads 32-bit values through the pointer; passing
    // the address of the 16-bit constant would not fit.
    const std::int32_t key = kDtedVoid;
    setKeyValues32(1, &key);
}

DtedVoidData::DtedVoidData() : TaggedProperty(20191, 20192, 41, true)
{
    setDataType(1);
    // This is -32767 in two's complement, the form dtedElevation delivers. In the file's
    // sign-magnitude form the same void is 0xFFFF: sign bit set, magnitude 32767.
    setValueU16(0x8001);
}

DtedSampleFormat::DtedSampleFormat(int code) : DtedSampleFormatBase(20108, 20109, 40, true, code) {}

DtedCorrelation::DtedCorrelation() : TaggedProperty(20106, 20107, 39, true)
{
    units = Ivra::kUnitDegree;
    verticalUnits = Ivra::kUnitMetre;
    // Elevations are posts: pixel-is-point, the origin a post (buildDtedCorrelation).
    rasterType = 2;
}

// The flag is set even for an empty text, so it tells whether a system was assigned, not whether
// the text has content.
void DtedCorrelation::setCoordinateSystem(const Ivra::StringBuffer& text)
{
    mCoordinateSystem = text;
    mHasCoordinateSystem = true;
}

unsigned dtedPropertyNameId(std::uint32_t dtedId)
{
    // Ids start at 1, so id 1 reads element 0 and id 36 element 35. Id 0 and the ids from 37 up
    // give 0.
    return dtedId >= 1 && dtedId <= kNameIds.size() ? kNameIds[dtedId - 1] : 0;
}

bool isDtedPropertyName(const Ivra::StringBuffer* name)
{
    if (!name)
        return false;
    // The comparison uses the loaded resource text, and a name that fails to load is skipped.
    // Names of the transparency, void data, sample format and correlation properties are not in
    // this table.
    for (unsigned id : kNameIds) {
        Ivra::StringBuffer text;
        if (Ivra::LoadCodecResourceString(id, text) && Ivra::equalStringBuffers(*name, text))
            return true;
    }
    return false;
}

std::unique_ptr<DtedCorrelation> buildDtedCorrelation(const DtedDataSet& data)
{
    if (!data.isValid())
        return nullptr;
    const DtedHeader& h = data.header();
    auto c = std::make_unique<DtedCorrelation>();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // x0 and y0 are the south-west outer edge. With 1201 posts 3 arc-seconds apart and the
    // southern one at 0, y0 is -1.5, the origin set below is -3, and the top post lies at -3 +
    // 1201 * 3 = 3600.
    data.bounds(x0, y0, x1, y1);
    // Pixels are the posts (pixel-is-point): raster position (0, height) is the origin, as for a
    // pixel-is-point GeoTIFF, so the upper-left post is the origin plus height spacings. The
    // cell's outer edge is half a spacing beyond the corner posts.
    c->setOrigin(Ivra::Point3d((x0 + h.xInterval / 2.0) / 3600.0, (y0 - h.yInterval / 2.0) / 3600.0, 0.0));
    c->setScale(Ivra::Vector2d(h.xInterval / 3600.0, h.yInterval / 3600.0));
    // Arc-seconds to degrees to radians: 3600 becomes 1 degree, about 0.01745.
    c->setRotation(h.orientation / 3600.0 * std::numbers::pi / 180.0);

    // The tables' datum 4 is WGS84; any other datum is 0.
    const int datum = Ivra::equalIgnoringAsciiCase(h.horizontalDatum, "WGS84") ? 4 : 0;
    Ivra::StringBuffer text;
    if (datum == 4)
        Ivra::describeCoordinateSystemKindGeneric(text, datum);
    else
        Ivra::describeCoordinateSystemKind(text, datum);
    c->setCoordinateSystem(Ivra::AsciiStringBuffer(text.toUtf8().c_str()));
    // Shared by both lookups below. Each code is stored only if its own lookup succeeds, so a
    // value left by the first never passes for a vertical code.
    int epsg = -1;
    if (Ivra::findGeographicCode(datum, epsg))
        c->setCoordinateSystemCode(epsg);
    // Index into the vertical datum table; a blank or unknown datum becomes 0, which is still
    // looked up.
    const int vertical = Ivra::equalIgnoringAsciiCase(h.verticalDatum, "MSL")   ? 1
                         : Ivra::equalIgnoringAsciiCase(h.verticalDatum, "E96") ? 4
                                                                                : 0;
    if (Ivra::verticalDatumCodeFromIndex(vertical, epsg))
        c->setVerticalCoordinateSystem(epsg);
    // Profiles run west to east, so their count is the raster's width and the points per profile
    // its height.
    c->setRasterSize({h.profileCount, h.pointsPerProfile});
    return c;
}

// Does not require a valid data set: header values are added as they stand, and only the
// correlation is omitted.
std::unique_ptr<DtedPropertySetIterator> buildDtedPropertySet(const DtedDataSet& data)
{
    auto set = std::make_unique<DtedPropertySetIterator>(48);
    const DtedHeader& h = data.header();
    addString(*set, 1, h.uhlMultipleAccuracy);
    addString(*set, 2, h.securityClassification);
    addString(*set, 3, h.seriesDesignator);
    addString(*set, 4, h.dataEdition);
    addString(*set, 5, h.matchMergeVersion);
    addDate(*set, 6, h.maintenanceDate);
    addDate(*set, 7, h.matchMergeDate);
    addString(*set, 8, h.maintenanceDescription);
    addString(*set, 9, h.producerCode);
    addString(*set, 10, h.productSpecification);
    addString(*set, 11, h.productSpecificationAmendment);
    addString(*set, 12, h.productSpecificationChange);
    addDate(*set, 13, h.productSpecificationDate);
    addDate(*set, 14, h.compilationDate);
    addLatLon(*set, 16, h.southWestLatitude, h.southWestLongitude);
    addLatLon(*set, 17, h.northWestLatitude, h.northWestLongitude);
    addLatLon(*set, 18, h.northEastLatitude, h.northEastLongitude);
    addLatLon(*set, 19, h.southEastLatitude, h.southEastLongitude);
    addLatLon(*set, 15, h.originLatitude, h.originLongitude);
    {
        const DtedPointProperty spacing(nameOf(22), nameOf(22) + 1, 22, true, h.xInterval / 3600.0,
                                        h.yInterval / 3600.0);
        set->addProperty(&spacing);
    }
    addChoice(*set, 20, {20126, 20127, 20128, 20129}, 3); // ground units: degrees
    addDouble(*set, 23, 1.0);
    addChoice(*set, 21, {20127, 20128}, 1); // elevation units: metres
    addDouble(*set, 24, h.orientation / 3600.0);
    addInt(*set, 25, h.profileCount);
    addInt(*set, 26, h.pointsPerProfile);
    addBool(*set, 27, h.completeCell);
    addInt(*set, 28, h.partialCellIndicator);
    addInt(*set, 29, h.absoluteHorizontalAccuracy);
    addInt(*set, 30, h.absoluteVerticalAccuracy);
    addInt(*set, 31, h.relativeHorizontalAccuracy);
    addInt(*set, 32, h.relativeVerticalAccuracy);
    addBool(*set, 33, h.multipleAccuracy);
    addInt(*set, 34, h.accuracyOutlineCount, true);
    addString(*set, 35, h.verticalDatum);
    addString(*set, 36, h.horizontalDatum);

    const DtedTransparency transparency;
    set->addProperty(&transparency);
    const DtedVoidData voidData;
    set->addProperty(&voidData);
    const DtedSampleFormat sampleFormat(1);
    set->addProperty(&sampleFormat);
    if (auto correlation = buildDtedCorrelation(data))
        set->addProperty(correlation.get());
    return set;
}
