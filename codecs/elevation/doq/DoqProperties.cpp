/*
 * Converts the header records of a DOQ file into a set of named properties. buildDoqPropertySet
 * reads values through a DoqHeaderReader, builds a property or a nested list from each group that
 * is complete, and adds it to the set; an absent or malformed group is left out without an error.
 * Properties are built as locals and passed by address to addProperty, so this code relies on the
 * receiving set keeping its own copy. Numbers 1 to 17 follow the generic name table in
 * DoqFormatCodec.cpp, while kNested marks most entries inside a list.
 */
#include "codecs/elevation/doq/DoqProperties.h"

#include <algorithm>

#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/text/CodecText.h"

namespace {

using Date = DoqHeaderReader::Date;
using Id = DoqHeaderReader;

Ivra::StringBuffer text8(const std::string& s)
{
    return Ivra::StringBuffer::fromUtf8(s, Ivra::StringBuffer::kEightBit);
}

// The code is the position in names plus one, compared without regard to case: "nad83" gives 2. An
// unknown or empty datum gives 0, which describeDoqCoordinateSystem passes on as it is.
int datumCode(const std::string& datum)
{
    const char* names[] = {"NAD27", "NAD83", "WGS72", "WGS84", "Old Hawaii Datum", "Puerto Rico Datum"};
    for (int i = 0; i < 6; ++i)
        if (Ivra::equalIgnoringAsciiCase(datum, names[i]))
            return i + 1;
    return 0;
}

} // namespace

DoqStringProperty::DoqStringProperty(const std::string& text, unsigned nameId, unsigned descriptionId, int number,
                                     bool first)
    : FormatCodecStringProperty(text8(text), 80), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    firstFlag = first;
    access = 1;
}

DoqIntProperty::DoqIntProperty(int value, unsigned nameId, unsigned descriptionId, int number)
    : FormatCodecIntProperty(value, value, value), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    firstFlag = true;
    access = 1;
}

DoqDoubleProperty::DoqDoubleProperty(double value, unsigned nameId, unsigned descriptionId, int number)
    : FormatCodecDoubleProperty(value, value, value), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    firstFlag = true;
    access = 1;
}

DoqDateProperty::DoqDateProperty(int year, int month, int day, unsigned nameId, unsigned descriptionId, int number)
    : FormatCodecDateProperty(year, month, day), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    access = 1;
}

// Form without a day, used for STANDARD_VERSION, whose two integers take the places of year and
// month.
DoqDateProperty::DoqDateProperty(int year, int month, unsigned nameId, unsigned descriptionId, int number)
    : FormatCodecDateProperty(year, month), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    access = 1;
}

DoqInternalLatLong::DoqInternalLatLong(int latDegrees, unsigned latMinutes, double latSeconds, int lonDegrees,
                                       unsigned lonMinutes, double lonSeconds, unsigned nameId, unsigned descriptionId,
                                       int number)
    : DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    access = 1;
    setFromDms(latDegrees, latMinutes, latSeconds, lonDegrees, lonMinutes, lonSeconds);
}

DoqCoordinatePair::DoqCoordinatePair(double x, double y, unsigned nameId, unsigned descriptionId, int number)
    : FormatCodecPointProperty(x, y), DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    access = 1;
}

DoqPropertyList::DoqPropertyList(unsigned nameId, unsigned descriptionId, int number, bool first) : DoqProperty(number)
{
    loadNameAndDescription(nameId, descriptionId);
    kind = Ivra::kPropertyKindGeneric;
    firstFlag = first;
    access = 1;
    scope = 1;
}

DoqQuadrangle::DoqQuadrangle(const std::string& name, const std::string& quadrant, const DoqAngle& north,
                             const DoqAngle& south, const DoqAngle& east, const DoqAngle& west, const Date& date)
    : DoqPropertyList(16115, 16116, 1, true)
{
    const DoqStringProperty nameProperty(name, 16131, 16132, kNested, false);
    addProperty(&nameProperty);
    // The quadrant is optional: an empty string means the header gave none, and the list then has
    // no entry for it.
    if (!quadrant.empty()) {
        const DoqStringProperty quadrantProperty(quadrant, 16133, 16134, kNested, false);
        addProperty(&quadrantProperty);
    }
    // Two opposite corners describe the box: north with west here, south with east below. Swapping
    // an argument group would still compile, since the angles share one type.
    const DoqInternalLatLong nw(north.degrees, north.minutes, north.seconds, west.degrees, west.minutes, west.seconds,
                                16123, 16124, kNested);
    const DoqInternalLatLong se(south.degrees, south.minutes, south.seconds, east.degrees, east.minutes, east.seconds,
                                16125, 16126, kNested);
    // Although it sits inside the list, the production date carries number 15 rather than kNested,
    // because its name 16135 is entry 15 of the generic name table.
    const DoqDateProperty produced(date[0], date[1], date[2], 16135, 16136, 15);
    addProperty(&nw);
    addProperty(&se);
    addProperty(&produced);
}

DoqStateList::DoqStateList(const std::vector<std::string>& states) : DoqPropertyList(16171, 16172, 5, false)
{
    for (const std::string& s : states) {
        const DoqStringProperty p(s, 16119, 16120, kNested, false);
        addProperty(&p);
    }
}

DoqNationList::DoqNationList(const std::vector<std::string>& nations) : DoqPropertyList(16173, 16174, 4, false)
{
    for (const std::string& s : nations) {
        const DoqStringProperty p(s, 16117, 16118, kNested, false);
        addProperty(&p);
    }
}

DoqImageId::DoqImageId(const std::string& id, const Date& date) : DoqPropertyList(16185, 16186, kNested, false)
{
    const DoqStringProperty idProperty(id, 16179, 16180, kNested, false);
    const DoqDateProperty dateProperty(date[0], date[1], date[2], 16181, 16182, kNested);
    addProperty(&idProperty);
    addProperty(&dateProperty);
}

DoqImageIdList::DoqImageIdList() : DoqPropertyList(16183, 16184, 8, false) {}

DoqInternalImageIdList::DoqInternalImageIdList(const std::vector<std::string>& ids, const std::vector<Date>& dates)
{
    // Without this return, size() - 1 below would wrap around for an empty list.
    if (ids.empty() || dates.empty())
        return;
    // The longer list sets the number of entries, and the shorter one repeats its last element.
    // Three ids with one date give three entries sharing that date; two ids with three dates pair
    // the third date with the second id.
    const std::size_t n = std::max(ids.size(), dates.size());
    for (std::size_t i = 0; i < n; ++i) {
        const DoqImageId entry(ids[std::min(i, ids.size() - 1)], dates[std::min(i, dates.size() - 1)]);
        addProperty(&entry);
    }
}

DoqDatum::DoqDatum(unsigned nameId, unsigned descriptionId, int number)
    : DoqPropertyList(nameId, descriptionId, number, true)
{
}

DoqInternalDatum::DoqInternalDatum(const std::string& text, const double xy[5][2], unsigned nameId,
                                   unsigned descriptionId, int number)
    : DoqDatum(nameId, descriptionId, number)
{
    // xy[0] is the origin and xy[1] to xy[4] are the corners in the order north-west, north-east,
    // south-east, south-west, as readDatum fills them. The entries in corners must keep that
    // order.
    const DoqStringProperty name(text, 16153, 16154, kNested, false);
    addProperty(&name);
    const DoqCoordinatePair origin(xy[0][0], xy[0][1], 16159, 16160, kNested);
    addProperty(&origin);
    // The corners take their name as their description too.
    const unsigned corners[4] = {16163, 16165, 16167, 16169};
    for (int i = 0; i < 4; ++i) {
        const DoqCoordinatePair corner(xy[i + 1][0], xy[i + 1][1], corners[i], corners[i], kNested);
        addProperty(&corner);
    }
}

DoqCorrelation::DoqCorrelation(bool primary) : mPrimary(primary) { loadNameAndDescription(16177, 16178); }

void DoqCorrelation::setCoordinateSystem(const Ivra::StringBuffer& text)
{
    // The text is stored as the description, and the flag is what tells a described coordinate
    // system from the default description.
    mDescription = text;
    mHasCoordinateSystem = true;
}

DoqCorrelationSet::DoqCorrelationSet()
{
    loadNameAndDescription(16187, 16188);
    access = 1;
}

Ivra::StringBuffer describeDoqCoordinateSystem(const std::string& datum, const std::string& system, int zone)
{
    // The zone matters only for "UTM". "Geographic" and other system names are described from the
    // datum code alone, so the zone passed in has no effect there.
    const int d = datumCode(datum);
    Ivra::StringBuffer out;
    if (Ivra::equalIgnoringAsciiCase(system, "Geographic"))
        Ivra::describeCoordinateSystemKindGeneric(out, d);
    else if (Ivra::equalIgnoringAsciiCase(system, "UTM"))
        Ivra::describeZonedCoordinateSystem(out, d, 2, zone);
    else
        Ivra::describeCoordinateSystemKind(out, d);
    return out;
}

namespace {

bool readAngle(DoqHeaderReader& h, int id, DoqAngle& a) { return h.readAngle(id, a.degrees, a.minutes, a.seconds); }

// Datum text, origin and the four corners; false when one is missing.
bool readDatum(DoqHeaderReader& h, int datumId, int originId, int firstCornerId, std::string& text, double xy[5][2])
{
    if (!h.readText(datumId, text) || !h.readTwoReals(originId, xy[0][0], xy[0][1]))
        return false;
    // Adding i to the first id works because the four corner ids are consecutive in
    // DoqHeaderReader::Id, both for the primary and the secondary group. Inserting an id between
    // them would make this read the wrong records.
    for (int i = 0; i < 4; ++i)
        if (!h.readTwoReals(firstCornerId + i, xy[i + 1][0], xy[i + 1][1]))
            return false;
    return true;
}

void addText(DoqHeaderReader& h, DoqPropertySetIterator& set, int id, unsigned name, int number, bool first = false)
{
    std::string v;
    // readText is also false for a value that turns out empty, so an empty record adds no
    // property. The description id must be the name id plus one, as in 16137 and 16138.
    if (h.readText(id, v)) {
        const DoqStringProperty p(v, name, name + 1, number, first);
        set.addProperty(&p);
    }
}

void addDate(DoqHeaderReader& h, DoqPropertySetIterator& set, int id, unsigned name, int number)
{
    Date d{};
    if (h.readDate(id, d)) {
        const DoqDateProperty p(d[0], d[1], d[2], name, name + 1, number);
        set.addProperty(&p);
    }
}

} // namespace

std::unique_ptr<DoqPropertySetIterator> buildDoqPropertySet(Ivra::SeekableDataStreamInterface* stream)
{
    auto set = std::make_unique<DoqPropertySetIterator>();
    if (!stream)
        return set;
    DoqHeaderReader h(*stream);

    std::vector<std::string> texts;
    // The records are counted first and the count is then demanded from readTextList. With no
    // STATE record the list is omitted rather than added empty. The texts vector is shared with
    // the nations below, which works because readTextList clears it first.
    if (const int n = h.count(Id::kState); n > 0 && h.readTextList(Id::kState, n, texts)) {
        const DoqStateList p(texts);
        set->addProperty(&p);
    }
    if (const int n = h.count(Id::kNation); n > 0 && h.readTextList(Id::kNation, n, texts)) {
        const DoqNationList p(texts);
        set->addProperty(&p);
    }
    addText(h, *set, Id::kImageSource, 16121, 7);

    std::string name, quadrant;
    DoqAngle north, south, east, west;
    Date produced{};
    // The quadrangle needs its name, four angles and production date; if one of them fails, the
    // whole list is dropped, including the values already read. The quadrant is read afterwards
    // because its absence is no reason to drop the rest.
    if (h.readText(Id::kQuadrangleName, name) && readAngle(h, Id::kNorthLatitude, north) &&
        readAngle(h, Id::kSouthLatitude, south) && readAngle(h, Id::kEastLongitude, east) &&
        readAngle(h, Id::kWestLongitude, west) && h.readDate(Id::kProductionDate, produced)) {
        if (!h.readText(Id::kQuadrant, quadrant))
            quadrant.clear();
        const DoqQuadrangle p(name, quadrant, north, south, east, west, produced);
        set->addProperty(&p);
    }

    addText(h, *set, Id::kAgency, 16137, 10);
    addText(h, *set, Id::kProducer, 16139, 11);
    addText(h, *set, Id::kProductionSystem, 16141, 12);
    addDate(h, *set, Id::kMetadataDate, 16143, 14);
    addDate(h, *set, Id::kSourceDemDate, 16145, 9);
    int major = 0, minor = 0;
    // The version goes into the year and month fields of a date property, so "1 2" is held as year
    // 1, month 2.
    if (h.readTwoInts(Id::kStandardVersion, major, minor)) {
        const DoqDateProperty p(major, minor, 16147, 16148, 13);
        set->addProperty(&p);
    }
    addText(h, *set, Id::kHorizontalCoordinateSystem, 16155, 16, true);
    int zone = 0;
    // hasZone is kept for later: without a zone, neither correlation below gets a coordinate
    // system, even when the system name is "Geographic".
    const bool hasZone = h.readInt(Id::kCoordinateZone, zone);
    if (hasZone) {
        const DoqIntProperty p(zone, 16157, 16158, 17);
        set->addProperty(&p);
    }

    std::string datum;
    double xy[5][2] = {};
    if (readDatum(h, Id::kHorizontalDatum, Id::kXyOrigin, Id::kNwQuadCornerXy, datum, xy)) {
        const DoqInternalDatum p(datum, xy, 16149, 16150, 2);
        set->addProperty(&p);
    }

    std::vector<std::string> ids;
    std::vector<Date> dates;
    const int idCount = h.count(Id::kSourceImageId);
    const int dateCount = h.count(Id::kSourceImageDate);
    // Both keywords must occur, but their counts may differ; DoqInternalImageIdList evens them
    // out.
    if (idCount > 0 && dateCount > 0 && h.readTextList(Id::kSourceImageId, idCount, ids) &&
        h.readDateList(Id::kSourceImageDate, dateCount, dates)) {
        const DoqInternalImageIdList p(ids, dates);
        set->addProperty(&p);
    }

    double resolution = 0.0, x = 0.0, y = 0.0;
    int samples = 0, lines = 0;
    std::string units;
    // Without resolution, units, origin and image size no placement can be worked out, so both
    // correlations and their set are left out together.
    if (h.readReal(Id::kHorizontalResolution, resolution) && h.readText(Id::kHorizontalUnits, units) &&
        h.readTwoReals(Id::kXyOrigin, x, y) && h.readTwoInts(Id::kSamplesAndLines, samples, lines)) {
        DoqCorrelationSet correlations;
        std::string system, primaryDatum, secondaryDatum;
        const bool hasSystem = h.readText(Id::kHorizontalCoordinateSystem, system) && hasZone;
        // The comparison is exact, so another spelling or case, such as "meters", gives the
        // unknown unit.
        const int unit = units == "METERS" ? Ivra::kUnitMetre : Ivra::kUnitUnknown;
        auto place = [&](DoqCorrelation& c, double ox, double oy) {
            // The header origin is moved down by the image height, from the top edge to the bottom
            // edge. With oy = 4000000, 7000 lines and a resolution of 1.0 the y origin becomes
            // 3993000.
            c.setOrigin(Ivra::Point3d(ox, oy - double(lines) * resolution, 0.0));
            c.setScale(Ivra::Vector2d(resolution, resolution));
            c.setUnits(unit);
        };
        DoqCorrelation primary(true);
        place(primary, x, y);
        if (hasSystem && h.readText(Id::kHorizontalDatum, primaryDatum))
            primary.setCoordinateSystem(describeDoqCoordinateSystem(primaryDatum, system, zone));
        set->addProperty(&primary);
        correlations.addProperty(&primary);

        DoqCorrelation secondary(false);
        double sx = 0.0, sy = 0.0;
        // If the secondary origin is missing, x and y still hold the primary one, so the secondary
        // correlation takes the same place. The temporaries keep a record with only one valid
        // number from changing x alone.
        if (h.readTwoReals(Id::kSecondaryXyOrigin, sx, sy)) {
            x = sx;
            y = sy;
        }
        place(secondary, x, y);
        // The secondary correlation has its own datum but shares the system name and zone, as well
        // as the resolution and units, with the primary one.
        if (hasSystem && h.readText(Id::kSecondaryHorizontalDatum, secondaryDatum))
            secondary.setCoordinateSystem(describeDoqCoordinateSystem(secondaryDatum, system, zone));
        // The secondary correlation is reachable only through the correlation set, whereas the
        // primary one is also added directly to the result.
        correlations.addProperty(&secondary);
        set->addProperty(&correlations);
    }

    // datum and xy are reused from the primary datum. readDatum may overwrite part of them before
    // it fails, so they are used only after it returns true.
    if (readDatum(h, Id::kSecondaryHorizontalDatum, Id::kSecondaryXyOrigin, Id::kSecondaryNwQuadXy, datum, xy)) {
        const DoqInternalDatum p(datum, xy, 16151, 16152, 3);
        set->addProperty(&p);
    }
    double rmse = 0.0;
    if (h.readReal(Id::kRmseXy, rmse)) {
        const DoqDoubleProperty p(rmse, 16175, 16176, 6);
        set->addProperty(&p);
    }
    return set;
}
