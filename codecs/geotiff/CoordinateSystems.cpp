/*
 * Turns datum, kind and zone numbers into display texts and EPSG codes, and EPSG codes back into
 * those numbers. The describe functions load a datum text and a second text from the codec
 * resources and join them with formatTwoPartMessage; a datum without a text stops them before out
 * is touched. The find, get and map functions scan constant tables from the top and stop at the
 * first matching row, even if that row holds a "none" value. Nothing here keeps state between
 * calls.
 */
#include "codecs/geotiff/CoordinateSystems.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/FormatString.h"

#include <cstdint>
#include <iterator>

namespace Ivra {

namespace {

// One coordinate system. An epsg of -1 marks a combination that has no code: the searches stop at
// such a row and report failure.
struct CoordinateSystemRow {
    std::int32_t epsg, datum, kind, zone, variant;
};
// A nameIndex of 0 means that the zone is listed but has no name.
struct StateZoneRow {
    std::int32_t zone, nameIndex;
};
// The unit is an EPSG unit code such as 9001, which fits 16 bits.
struct UnitRow {
    std::int32_t code;
    std::int16_t unit;
};
struct VerticalDatumRow {
    std::int32_t epsg, index;
};

#include "codecs/geotiff/CoordinateSystemTables.inc"

// The last row pairs the two "none" values, so looking up index 0 or code -1 ends in a false
// result like an unlisted value does.
constexpr VerticalDatumRow kVerticalDatumRows[] = {{5100, 1}, {5102, 2}, {5103, 3}, {5773, 4}, {-1, 0}};

// Base number: the datum id is added to it, so 15110 itself is the text for an unlisted datum.
constexpr unsigned kDatumTexts = 15110;
constexpr unsigned kGeographicGeneric = 15300;
constexpr unsigned kGeographic = 15301;
constexpr unsigned kZoneTemplate = 15302;
constexpr unsigned kUtmZoneTemplate = 15303;
constexpr unsigned kNorthZoneTemplate = 15304;
constexpr unsigned kSouthZoneTemplate = 15305;
constexpr unsigned kStateZoneTemplate = 15306;
// Base number for indexes from 1, so the names occupy 15400 to 15537.
constexpr unsigned kZoneNames = 15399;
constexpr unsigned kZoneNameCount = 138;

// An empty text is the signal that the datum cannot be described; the callers then return with out
// as it was.
bool datumText(int datum, StringBuffer& out)
{
    LoadCodecResourceString(coordinateSystemKindStringId(datum), out);
    return !out.isEmpty();
}

// out := datum text joined with the resource text (when the datum has a text).
void describeWith(StringBuffer& out, int datum, unsigned second)
{
    StringBuffer first;
    if (!datumText(datum, first))
        return;
    StringBuffer text;
    LoadCodecResourceString(second, text);
    formatTwoPartMessage(first, text, out);
}

// Fills the zone number into the template first, then joins the result to the datum text.
void describeZone(StringBuffer& out, int datum, unsigned zoneTemplate, int zone)
{
    StringBuffer first;
    if (!datumText(datum, first))
        return;
    StringBuffer pattern;
    LoadCodecResourceString(zoneTemplate, pattern);
    FormatString format;
    StringBuffer zoneText;
    // If the template is refused, zoneText stays empty and out still receives the datum text.
    if (format.setFormat(pattern)) {
        format.setArgument(1, static_cast<unsigned>(zone));
        format.getText(zoneText);
    }
    formatTwoPartMessage(first, zoneText, out);
}

// Returns 0 for an unlisted code; found tells that apart from a listed unit.
int unitOf(const UnitRow* begin, const UnitRow* end, int code, bool& found)
{
    for (const UnitRow* r = begin; r != end; ++r)
        if (r->code == code) {
            found = true;
            return r->unit;
        }
    found = false;
    return 0;
}

} // namespace

unsigned coordinateSystemKindStringId(int datum)
{
    // Datum 4 gives 15114, while 0, 7 or a negative id gives 15110.
    return datum >= 1 && datum <= 6 ? kDatumTexts + static_cast<unsigned>(datum) : kDatumTexts;
}

unsigned coordinateSystemCodeStringId(unsigned zoneNameIndex)
{
    // Index 1 gives 15400 and 138 gives 15537; 0 and 139 fall back to the plain geographic text.
    return zoneNameIndex >= 1 && zoneNameIndex <= kZoneNameCount ? kZoneNames + zoneNameIndex : kGeographic;
}

void formatTwoPartMessage(const StringBuffer& first, const StringBuffer& second, StringBuffer& out)
{
    FormatString format;
    format.setFormat(StringBuffer::fromUtf16(u"%1!s! %2!s!"));
    format.setArgument(1, first);
    format.setArgument(2, second);
    format.getText(out);
}

void describeCoordinateSystemKind(StringBuffer& out, int datum) { describeWith(out, datum, kGeographic); }

void describeCoordinateSystemKindGeneric(StringBuffer& out, int datum) { describeWith(out, datum, kGeographicGeneric); }

void describeZonedCoordinateSystem(StringBuffer& out, int datum, int zoneKind, int zone)
{
    // Kind 2 takes the UTM template and kind 3 the state zone one; other kinds get the neutral
    // zone wording.
    const unsigned pattern = zoneKind == 2 ? kUtmZoneTemplate : zoneKind == 3 ? kStateZoneTemplate : kZoneTemplate;
    describeZone(out, datum, pattern, zone);
}

void describeZonedCoordinateSystemVariant(StringBuffer& out, int datum, int zone, int variant)
{
    // A variant other than 1 or 2 takes the UTM template that names no hemisphere.
    const unsigned pattern = variant == 1 ? kNorthZoneTemplate : variant == 2 ? kSouthZoneTemplate : kUtmZoneTemplate;
    describeZone(out, datum, pattern, zone);
}

void describeCoordinateSystemCode(StringBuffer& out, int datum, unsigned zoneNameIndex)
{
    describeWith(out, datum, coordinateSystemCodeStringId(zoneNameIndex));
}

bool findGeographicCode(int datum, int& epsg)
{
    for (const auto& r : kCoordinateSystemRows)
        if (r.datum == datum && r.kind == 1) {
            epsg = r.epsg;
            // A first row with -1 ends the search; later rows for the same datum are not tried.
            return epsg != -1;
        }
    epsg = -1;
    return false;
}

bool findCoordinateSystemCode(int datum, int kind, int zone, int variant, int& epsg)
{
    for (const auto& r : kCoordinateSystemRows) {
        // Datum and kind must both agree before the kind decides which other columns count.
        if (r.datum != datum || r.kind != kind)
            continue;
        bool match = false;
        switch (kind) {
        // A geographic system has no zone, so the zone and variant arguments are ignored.
        case 1: match = true; break;
        // With zone 33 and variant 2, a row for zone 33 and variant 1 is passed over; with variant
        // 0 it would be taken.
        case 2: match = r.zone == zone && (variant == 0 || r.variant == variant); break;
        case 3: match = r.zone == zone; break;
        default: break;
        }
        if (match) {
            epsg = r.epsg;
            return epsg != -1;
        }
    }
    epsg = -1;
    return false;
}

bool getCoordinateSystemParts(int epsg, int& datum, int& kind, int& zone)
{
    for (const auto& r : kCoordinateSystemRows)
        if (r.epsg == epsg) {
            datum = r.datum;
            kind = r.kind;
            zone = r.zone;
            // The row's values are handed out even when one of them is a "none" value and the
            // result is false, so callers must test the result and not the outputs.
            return datum != 0 && kind != 0 && zone != -1;
        }
    datum = 0;
    kind = 0;
    zone = -1;
    return false;
}

bool mapCoordinateSystemCode(int stateZone, int& zoneNameIndex)
{
    for (const auto& r : kStateZoneRows)
        if (r.zone == stateZone) {
            zoneNameIndex = r.nameIndex;
            return zoneNameIndex != 0;
        }
    zoneNameIndex = 0;
    return false;
}

bool verticalDatumCodeFromIndex(int index, int& epsg)
{
    // Index 3 gives 5103; index 0 meets the closing row and returns false with -1.
    for (const auto& r : kVerticalDatumRows)
        if (r.index == index) {
            epsg = r.epsg;
            return epsg != -1;
        }
    epsg = -1;
    return false;
}

bool verticalDatumIndexFromCode(int epsg, int& index)
{
    for (const auto& r : kVerticalDatumRows)
        if (r.epsg == epsg) {
            index = r.index;
            return index != 0;
        }
    index = 0;
    return false;
}

namespace CoordinateSystemData {

int linearUnitOf(int projectedCode, bool& found)
{
    return unitOf(std::begin(kLinearUnitRows), std::end(kLinearUnitRows), projectedCode, found);
}

int angularUnitOf(int geographicCode, bool& found)
{
    return unitOf(std::begin(kAngularUnitRows), std::end(kAngularUnitRows), geographicCode, found);
}

} // namespace CoordinateSystemData

} // namespace Ivra
