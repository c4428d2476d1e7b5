/*
 * Turns a DEM header into the framework's property objects and translates datum, zone and unit
 * codes to and from the coordinate-system tables. buildDemPropertySet adds the header's fields,
 * optional ones when their present flag is set, then the properties that depend on the frame and
 * the correlation made by buildDemCorrelation. buildDemWriteTemplate makes a set of blank
 * properties for writing. Names and descriptions are string resources, and demNameResource ties a
 * header property's id to its pair.
 */
#include "codecs/elevation/dem/DemProperties.h"

#include <cmath>
#include <cstring>

#include "codecs/elevation/dem/DemRecords.h"
#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"

namespace {

Ivra::StringBuffer text8(const std::string& s)
{
    return Ivra::StringBuffer::fromUtf8(s, Ivra::StringBuffer::kEightBit);
}

// Declared ahead because coordinateSystemText uses it before the table is defined. The unnamed
// namespace further down is the same one, so this names that definition.
std::int32_t tableDatum(std::int32_t demDatum);

// The framework's text of the header's system: geographic, UTM zone, state zone (by name when
// the zone table knows it) or the datum alone.
std::string coordinateSystemText(const DEMHeader& h)
{
    // Code 0 stands for an absent datum. tableDatum maps it, like any code outside 1 to 6, to
    // table id 0.
    const int datum = tableDatum(h.horizontalDatumPresent ? h.horizontalDatum : 0);
    Ivra::StringBuffer text;
    int nameIndex = 0;
    switch (h.referenceSystem) {
    case 0: Ivra::describeCoordinateSystemKindGeneric(text, datum); break;
    case 1: Ivra::describeZonedCoordinateSystem(text, datum, 2, h.zone); break;
    case 2:
        if (Ivra::mapCoordinateSystemCode(h.zone, nameIndex))
            Ivra::describeCoordinateSystemCode(text, datum, unsigned(nameIndex));
        else
            Ivra::describeZonedCoordinateSystem(text, datum, 3, h.zone);
        break;
    default: Ivra::describeCoordinateSystemKind(text, datum); break;
    }
    return text.toUtf8();
}

// These codes apply to the ground units. buildDemCorrelation maps the elevation units itself,
// because there it accepts just the foot and the metre.
int groundUnitCode(std::int32_t units)
{
    switch (units) {
    case 0: return Ivra::kUnitRadian;
    case 1: return Ivra::kUnitUsSurveyFoot;
    case 2: return Ivra::kUnitMetre;
    case 3: return Ivra::kUnitArcSecond;
    default: return Ivra::kUnitUnknown;
    }
}

// Callers often pass a temporary, so the pointer given to addProperty is good only for the
// duration of that call.
template <class P> void add(Ivra::FormatCodecPropertySetIterator& set, const P& p) { set.addProperty(&p); }

void addString(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, const std::string& value, bool first)
{
    // The description resource follows directly after the name, hence n + 1 here and in the other
    // helpers.
    const unsigned n = demNameResource(id);
    add(set, DemStringProperty(n, n + 1, id, first, text8(value), int(value.size())));
}

void addInt(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, std::int32_t value, bool first)
{
    const unsigned n = demNameResource(id);
    add(set, DemIntProperty(n, n + 1, id, first, value, value, value));
}

void addDouble(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, double value, bool first)
{
    const unsigned n = demNameResource(id);
    add(set, DemDoubleProperty(n, n + 1, id, first, value, value, value));
}

// Points are added with the first flag set and dates with it clear; the other helpers leave the
// flag to the caller.
void addPoint(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, double x, double y)
{
    const unsigned n = demNameResource(id);
    add(set, DemPointProperty(n, n + 1, id, true, x, y));
}

void addDate(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, std::int32_t year)
{
    const unsigned n = demNameResource(id);
    add(set, DemDateProperty(n, n + 1, id, false, year));
}

// The members are string resource ids, and selected is a zero-based position among them. Callers
// whose header codes start at 1 must subtract 1.
void addChoice(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, bool first,
               std::initializer_list<unsigned> members, unsigned memberDescription, bool membersFirst, int selected)
{
    const unsigned n = demNameResource(id);
    add(set, DemExclusivePropertySet(n, n + 1, id, first, members, memberDescription, membersFirst, selected));
}

} // namespace

// Ids map to even numbers, leaving the odd one after each for its description: id 1 gives 19200,
// id 23 gives 19244, id 24 gives 19300 and id 31 gives 19314. The first run cannot simply be
// extended, since 19246 to 19251 name the correlation, sample format and association. An id
// outside 1 to 31 gives 0.
unsigned demNameResource(std::uint32_t id)
{
    if (id >= 1 && id <= 23)
        return 19200 + 2 * (id - 1);
    if (id >= 24 && id <= 31)
        return 19300 + 2 * (id - 24);
    return 0;
}

DemExclusivePropertySet::DemExclusivePropertySet(unsigned nameId, unsigned descriptionId, std::uint32_t id, bool first,
                                                 std::initializer_list<unsigned> members, unsigned memberDescription,
                                                 bool membersFirst, int selected)
    : DemProperty(id)
{
    loadNameAndDescription(nameId, descriptionId);
    firstFlag = first;
    access = 2;
    scope = 1;
    // Members go in before a selection is made, and their order in the list is the index that
    // selects them. Reordering a caller's list would therefore change what a header code means.
    for (unsigned m : members) {
        DemVoidProperty member(m, memberDescription, kDemIdMember, membersFirst);
        addProperty(&member);
    }
    // A code from the file outside the members selects none, so no reader indexes past them.
    setSelectedIndex(selected >= 0 && selected < int(members.size()) ? selected : -1);
}

DemTransparency::DemTransparency() : FormatCodecTransparency(3), DemProperty(kDemIdTransparency)
{
    loadNameAndDescription(19104, 19105);
    firstFlag = true;
    // The key is the bit pattern of the void float, not its numeric value converted to an integer;
    // memcpy copies the four bytes without breaking the aliasing rules. For 3.4028235e38 the key
    // is 0x7F7FFFFF.
    std::uint32_t key = 0;
    const float v = kDemVoid;
    std::memcpy(&key, &v, 4);
    setKeyValues32(1, &key);
}

DemVizTransparency::DemVizTransparency(int modeIn) : FormatCodecTransparency(modeIn), DemProperty(kDemIdTransparency)
{
    loadNameAndDescription(19104, 19105);
    firstFlag = true;
    unsigned char table[256];
    // Entry 0 alone is transparent. The row iterator writes 0 for voids and at least 1 for real
    // elevations, so no measured cell disappears. A mode other than 1 or 2 sets no table.
    std::memset(table, 255, sizeof table);
    table[0] = 0;
    if (modeIn == 1)
        setAlphaTableMode1(table);
    else if (modeIn == 2)
        setAlphaTableMode2(table);
}

DemVoidData::DemVoidData() : DemProperty(kDemIdVoidData)
{
    loadNameAndDescription(19316, 19317);
    firstFlag = true;
    FormatCodecVoidDataProperty::setDataType(3);
    setValueFloat(kDemVoid);
}

// Type 3 is the one the constructor sets next to the float void value. Other types return false
// before reaching the base class, so the type cannot part from the stored value.
bool DemVoidData::setDataType(int type) { return type == 3 && FormatCodecVoidDataProperty::setDataType(type); }

DemSampleFormat::DemSampleFormat(int code) : FormatCodecSampleFormatProperty(code), DemProperty(kDemIdSampleFormat)
{
    loadNameAndDescription(19248, 19249);
    access = 1;
}

DemAssociation::DemAssociation() : FormatCodecAssociation(0, 0), DemProperty(kDemIdAssociation)
{
    loadNameAndDescription(19250, 19251);
    access = 1;
}

DemCorrelation::DemCorrelation() : DemProperty(kDemIdCorrelation)
{
    loadNameAndDescription(19246, 19247);
    firstFlag = true;
    access = 2;
    // Metres are defaults: buildDemCorrelation replaces both units when the data set has a header,
    // while the write template keeps them.
    units = Ivra::kUnitMetre;
    verticalUnits = Ivra::kUnitMetre;
    rasterType = 1;
}

void DemCorrelation::getCoordinateSystem(Ivra::StringBuffer& out) const { out = text8(mText); }

// ---- coordinate systems ----

namespace {

// DEM datum codes (1 NAD27, 2 WGS72, 3 WGS84, 4 NAD83, 5 Old Hawaiian, 6 Puerto Rico) as the
// coordinate-system tables' datum ids, and back.
constexpr std::int32_t kTableDatumOfDem[] = {0, 1, 3, 4, 2, 5, 6};

std::int32_t tableDatum(std::int32_t demDatum)
{
    // The test keeps the index inside the table. WGS84, DEM code 3, gives table id 4, and NAD83,
    // code 4, gives 2.
    return demDatum >= 1 && demDatum <= 6 ? kTableDatumOfDem[demDatum] : 0;
}

std::int32_t demDatumOf(std::int32_t datum)
{
    // The search starts at 1, so table id 0, which stands for no datum, gives 0 just as an id
    // without a DEM code does. Table id 2 is found at 4, NAD83.
    for (std::int32_t d = 1; d <= 6; ++d)
        if (kTableDatumOfDem[d] == datum)
            return d;
    return 0;
}

} // namespace

// Gives the EPSG code for a DEM datum, reference system and zone, or 0 when there is none, so
// callers can test the result directly. The kinds of the coordinate-system tables are the DEM
// system numbers plus one, which demSystemFromEpsg undoes.
std::int32_t demEpsgCode(std::int32_t datum, std::int32_t system, std::int32_t zone)
{
    // Reference systems 0 geographic, 1 UTM (a negative zone south), 2 state plane.
    const int kind = system == 0 ? 1 : system == 1 ? 2 : system == 2 ? 3 : 0;
    if (kind == 0)
        return 0;
    // The lookup takes an unsigned zone and a separate variant for the hemisphere: UTM zone -17 is
    // sought as zone 17 with variant 2, zone 17 with variant 0.
    const int variant = kind == 2 && zone < 0 ? 2 : 0;
    int epsg = -1;
    // A geographic system has no zone, so a number left in the header's zone field is not allowed
    // to disturb the lookup.
    const int z = kind == 1 ? 0 : std::abs(zone);
    return Ivra::findCoordinateSystemCode(tableDatum(datum), kind, z, variant, epsg) ? epsg : 0;
}

// The reverse of demEpsgCode. The three results are written after the code has been split and its
// datum found to have a DEM code, so on false the caller's values are unchanged.
bool demSystemFromEpsg(std::int32_t code, std::int32_t& datum, std::int32_t& system, std::int32_t& zone)
{
    int tableId = 0, kind = 0, z = -1;
    if (!Ivra::getCoordinateSystemParts(code, tableId, kind, z) || demDatumOf(tableId) == 0)
        return false;
    datum = demDatumOf(tableId);
    system = kind - 1;
    zone = kind == 1 ? 0 : z;
    // The zone number alone does not tell the hemisphere, so the northern code of the same datum
    // and zone is looked up. For 32717 it is 32617, which differs, so the zone becomes -17. For
    // 32617 the codes agree and the zone stays 17.
    int north = -1;
    if (kind == 2 && Ivra::findCoordinateSystemCode(tableId, 2, z, 1, north) && north != code)
        zone = -z;
    return true;
}

std::int32_t demVerticalCode(std::int32_t verticalDatum)
{
    int epsg = -1;
    // The range test comes first, so the table is asked about the DEM codes 1 to 3 and nothing
    // else. Any failure gives 0, which buildDemCorrelation takes as no code to set.
    return verticalDatum >= 1 && verticalDatum <= 3 && Ivra::verticalDatumCodeFromIndex(verticalDatum, epsg) ? epsg : 0;
}

bool demVerticalDatumFromCode(std::int32_t code, std::int32_t& verticalDatum)
{
    int index = 0;
    // An index the tables know but a DEM header cannot hold is refused as well, with verticalDatum
    // left as it was.
    if (!Ivra::verticalDatumIndexFromCode(code, index) || index < 1 || index > 3)
        return false;
    verticalDatum = index;
    return true;
}

// ---- property sets ----

std::unique_ptr<DemCorrelation> buildDemCorrelation(DEMDataSet& data)
{
    // The result is never null. Without a header it carries the constructor's defaults.
    auto c = std::make_unique<DemCorrelation>();
    const DEMHeader* h = data.header();
    if (!h)
        return c;
    c->setUnits(groundUnitCode(h->groundUnits));
    c->setVerticalUnits(h->elevationUnits == 1   ? Ivra::kUnitUsSurveyFoot
                        : h->elevationUnits == 2 ? Ivra::kUnitMetre
                                                 : 0);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    data.bounds(x0, y0, x1, y1);
    Ivra::Point3d origin;
    // Pixels are the posts (pixel-is-point): raster position (0, height) is the origin, as for a
    // pixel-is-point GeoTIFF, so the upper-left post is the origin plus height spacings. The
    // outer edge is half a spacing beyond the corner posts.
    if (x0 != kDemNoPosition && y0 != kDemNoPosition) {
        // The bounds are outer edges. With a spacing of 30, a west edge of 485, a south edge of
        // 585 and 4 samples, the origin is (500, 570); the upper-left post is then 570 + 4 * 30 =
        // 690, three spacings above the lowest post at 600.
        origin.x = x0 + h->xResolution / 2.0;
        origin.y = y0 - h->yResolution / 2.0;
    }
    c->setOrigin(origin);
    c->setScale(Ivra::Vector2d(h->xResolution, h->yResolution));
    c->setVerticalScale(double(h->zResolution));
    // The angle is handed over in radians as the header holds it; the property set reports the
    // same angle in degrees.
    c->setRotation(h->angle);
    c->setCoordinateSystemText(coordinateSystemText(*h));
    // A code is set just when the datum is stated and the tables know the combination. Otherwise
    // the text set above remains the description of the system.
    if (h->horizontalDatumPresent)
        if (const std::int32_t code = demEpsgCode(h->horizontalDatum, h->referenceSystem, h->zone))
            c->setCoordinateSystemCode(code);
    if (h->verticalDatumPresent)
        if (const std::int32_t code = demVerticalCode(h->verticalDatum))
            c->setVerticalCoordinateSystem(code);
    // Elevations are posts: pixel-is-point.
    c->setRasterType(2);
    std::int32_t height = 0, width = 0;
    data.extent(height, width);
    c->setRasterSize({height, int(data.profileCount())}); // (width, height) of the stored frame
    c->setCitation(text8(h->headerText));
    return c;
}

std::unique_ptr<DemPropertySetIterator> buildDemPropertySet(DEMDataSet& data, std::int32_t frameIndex)
{
    // As in buildDemCorrelation, a missing header gives an empty set rather than null, so callers
    // need not test for it.
    auto set = std::make_unique<DemPropertySetIterator>();
    const DEMHeader* h = data.header();
    if (!h)
        return set;
    DemPropertySetIterator& s = *set;
    addString(s, kDemIdHeaderText, h->headerText, true);
    if (h->cornerPresent) {
        const unsigned n = demNameResource(kDemIdCorner);
        DemLatLonProperty corner(n, n + 1, kDemIdCorner, false);
        // Minutes are signed in the header, but setFromDms takes them unsigned. A negative value
        // has to be caught before the cast, which would turn -1 into 4294967295.
        const auto& la = h->cornerLatitude;
        const auto& lo = h->cornerLongitude;
        // A malformed corner is left out rather than reported as zeros.
        if (la.minutes >= 0 && lo.minutes >= 0 &&
            corner.setFromDms(la.degrees, unsigned(la.minutes), la.seconds, lo.degrees, unsigned(lo.minutes),
                              lo.seconds))
            add(s, corner);
    }
    if (h->processCodePresent)
        addString(s, kDemIdProcessCode, std::string(1, h->processCode), false);
    if (h->sectionalPresent)
        addString(s, kDemIdSectional, h->sectional, false);
    if (h->originPresent)
        addString(s, kDemIdOrigin, h->origin, false);
    if (h->levelPresent)
        addInt(s, kDemIdLevel, h->level, false);
    // Reference system codes start at 0 and so serve directly as member positions, as the ground
    // unit codes do below.
    addChoice(s, kDemIdReferenceSystem, true, {19121, 19122, 19123}, 19120, true, h->referenceSystem);
    // A zone belongs to UTM and state plane systems; for the others the field is left out.
    if (h->referenceSystem == 1 || h->referenceSystem == 2)
        addInt(s, kDemIdZone, h->zone, true);
    addPoint(s, kDemIdResolution, h->xResolution, h->yResolution);
    addChoice(s, kDemIdGroundUnits, true, {19111, 19112, 19113, 19114}, 19110, true, h->groundUnits);
    addDouble(s, kDemIdZResolution, h->zResolution, true);
    // Elevation unit codes start at 1: 1 selects the foot at position 0 and 2 the metre at
    // position 1. Code 0 becomes -1 and selects nothing.
    addChoice(s, kDemIdElevationUnits, true, {19112, 19113}, 19110, true, h->elevationUnits - 1);
    addDouble(s, kDemIdMinimum, h->minimum, true);
    addDouble(s, kDemIdMaximum, h->maximum, true);
    // The corner ids are formed by adding to kDemIdCorner0, so the four must stay consecutive and
    // in the order of h->corners.
    for (std::uint32_t i = 0; i < 4; ++i)
        addPoint(s, kDemIdCorner0 + i, h->corners[i][0], h->corners[i][1]);
    // Converted from radians: about 0.7854 is reported as 45.
    addDouble(s, kDemIdAngle, h->angle * 180.0 / M_PI, true);
    if (h->accuracyPresent) {
        const unsigned n = demNameResource(kDemIdAccuracy);
        add(s, DemBooleanProperty(n, n + 1, kDemIdAccuracy, false, true));
    }
    // The count is 64 bits wide and is limited before the cast, so an oversized one shows as
    // INT32_MAX instead of wrapping.
    addInt(s, kDemIdProfiles, std::int32_t(std::min<std::int64_t>(data.profileCount(), INT32_MAX)), true);
    if (h->sourceDatePresent)
        addDate(s, kDemIdSourceDate, h->sourceDate);
    if (h->inspectionDatePresent)
        addDate(s, kDemIdInspectionDate, h->inspectionDate);
    // Two facts make up one choice of four. The lowest bit of the suspect code adds 1, and a void
    // share of at least 1 percent adds 2. A suspect code of 1 with 12 percent void gives 3, the
    // last member; 12 percent without a suspect code gives 2.
    const bool voids = h->percentVoidPresent && h->percentVoid >= 1;
    if (h->suspectVoidPresent || voids)
        addChoice(s, kDemIdSuspectVoid, false, {19170, 19171, 19172, 19173}, 19305, false,
                  ((h->suspectVoidPresent ? h->suspectVoid : 0) & 1) + (voids ? 2 : 0));
    if (h->verticalDatumPresent)
        addChoice(s, kDemIdVerticalDatum, false, {19151, 19152, 19153}, 19150, true, h->verticalDatum - 1);
    if (h->horizontalDatumPresent)
        addChoice(s, kDemIdHorizontalDatum, false, {19161, 19162, 19163, 19164, 19165, 19166}, 19160, true,
                  h->horizontalDatum - 1);
    if (h->editionPresent)
        addInt(s, kDemIdEdition, h->edition, false);
    if (h->percentVoidPresent)
        addInt(s, kDemIdPercentVoid, h->percentVoid, false);
    if (h->datumShiftPresent)
        addDouble(s, kDemIdDatumShift, h->datumShift, false);

    // The transparency must match how the row iterator marks voids: byte 0 in the grey frame,
    // hence the alpha table, and kDemVoid in the float frame, hence the key value.
    if (frameIndex != 0) {
        add(s, DemVizTransparency(2));
        add(s, DemSampleFormat(0));
        add(s, DemAssociation());
    } else {
        add(s, DemTransparency());
        add(s, DemSampleFormat(2));
    }
    // Added for both frames, so the grey one also reports the void as an elevation and not as its
    // own byte 0.
    add(s, DemVoidData());
    if (auto c = buildDemCorrelation(data))
        add(s, *c);
    return set;
}

std::unique_ptr<DemPropertySetIterator> buildDemWriteTemplate()
{
    // The values here are blanks. Resolution, elevation range, corner points, reference system and
    // profile count have no entry of their own; georeferencing is represented by the correlation.
    auto set = std::make_unique<DemPropertySetIterator>();
    DemPropertySetIterator& s = *set;
    addString(s, kDemIdHeaderText, "", true);
    {
        const unsigned n = demNameResource(kDemIdCorner);
        add(s, DemLatLonProperty(n, n + 1, kDemIdCorner, false));
    }
    addString(s, kDemIdProcessCode, "", false);
    addString(s, kDemIdSectional, "", false);
    addString(s, kDemIdOrigin, "", false);
    addInt(s, kDemIdLevel, 0, false);
    {
        const unsigned n = demNameResource(kDemIdAccuracy);
        add(s, DemBooleanProperty(n, n + 1, kDemIdAccuracy, false, false));
    }
    addDate(s, kDemIdSourceDate, 0);
    addDate(s, kDemIdInspectionDate, 0);
    // Position 0 stands for neither suspect areas nor voids, by the same numbering as in
    // buildDemPropertySet.
    addChoice(s, kDemIdSuspectVoid, false, {19170, 19171, 19172, 19173}, 19305, false, 0);
    addInt(s, kDemIdEdition, 0, false);
    addDouble(s, kDemIdDatumShift, 0.0, false);
    add(s, DemCorrelation());
    add(s, DemVoidData());
    return set;
}

bool isDemPropertyName(const Ivra::StringBuffer* name)
{
    if (!name)
        return false;
    const std::string wanted = name->toUtf8();
    // The loop covers the ids demNameResource knows and propertyName accepts; a new header
    // property has to extend all three. Names are loaded again on each call and compared exactly,
    // case included.
    for (std::uint32_t id = 1; id <= 31; ++id) {
        Ivra::StringBuffer text;
        Ivra::LoadCodecResourceString(demNameResource(id), text);
        // The test for an empty name matters when a resource loads as empty text, which would
        // otherwise count as a match.
        if (!wanted.empty() && text.toUtf8() == wanted)
            return true;
    }
    return false;
}
