#include "codecs/elevation/dem/DemProperties.h"

#include <cmath>
#include <cstring>

#include "codecs/elevation/dem/DemRecords.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"

namespace {

Ivra::StringBuffer text8(const std::string& s) { return Ivra::StringBuffer::fromUtf8(s, Ivra::StringBuffer::kEightBit); }

const char* datumName(std::int32_t datum)
{
    switch (datum) {
    case 1: return "NAD27";
    case 2: return "WGS72";
    case 3: return "WGS84";
    case 4: return "NAD83";
    case 5: return "Old Hawaiian";
    case 6: return "Puerto Rico";
    default: return "unknown datum";
    }
}

std::string coordinateSystemText(const DEMHeader& h)
{
    const std::int32_t datum = h.horizontalDatumPresent ? h.horizontalDatum : 0;
    const std::string d = datumName(datum);
    switch (h.referenceSystem) {
    case 0: return "Geographic, " + d;
    case 1: return "UTM zone " + std::to_string(h.zone) + ", " + d;
    case 2: return "State plane zone " + std::to_string(h.zone) + ", " + d;
    default: return "Reference system " + std::to_string(h.referenceSystem) + ", " + d;
    }
}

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

template <class P>
void add(Ivra::FormatCodecPropertySetIterator& set, const P& p)
{
    set.addProperty(&p);
}

void addString(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, const std::string& value, bool first)
{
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

void addChoice(Ivra::FormatCodecPropertySetIterator& set, std::uint32_t id, bool first,
               std::initializer_list<unsigned> members, unsigned memberDescription, bool membersFirst, int selected)
{
    const unsigned n = demNameResource(id);
    add(set, DemExclusivePropertySet(n, n + 1, id, first, members, memberDescription, membersFirst, selected));
}

} // namespace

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
    for (unsigned m : members) {
        DemVoidProperty member(m, memberDescription, membersFirst);
        addProperty(&member);
    }
    // A code from the file outside the members selects none, so no reader indexes past them.
    setSelectedIndex(selected >= 0 && selected < int(members.size()) ? selected : -1);
}

DemVoidProperty::DemVoidProperty(unsigned nameId, unsigned descriptionId, bool first) : DemProperty(kDemIdMember)
{
    loadNameAndDescription(nameId, descriptionId);
    valueType = Ivra::kValueTypeNone;
    firstFlag = first;
    access = 1;
    scope = 1;
}

DemTransparency::DemTransparency() : FormatCodecTransparency(3), DemProperty(kDemIdTransparency)
{
    loadNameAndDescription(19104, 19105);
    firstFlag = true;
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
    units = Ivra::kUnitMetre;
    verticalUnits = Ivra::kUnitMetre;
    rasterType = 1;
}

void DemCorrelation::getCoordinateSystem(Ivra::StringBuffer& out) const { out = text8(mText); }

// ---- coordinate systems ----

std::int32_t demEpsgCode(std::int32_t datum, std::int32_t system, std::int32_t zone)
{
    if (system == 0) {
        switch (datum) {
        case 1: return 4267;
        case 2: return 4322;
        case 3: return 4326;
        case 4: return 4269;
        case 5: return 4135;
        case 6: return 4139;
        default: return 0;
        }
    }
    if (system == 1) {
        const std::int32_t z = std::abs(zone);
        if (z < 1 || z > 60)
            return 0;
        const bool south = zone < 0;
        switch (datum) {
        case 1: return !south && z >= 3 && z <= 22 ? 26700 + z : 0;
        case 4: return !south && z <= 23 ? 26900 + z : 0;
        case 2: return (south ? 32300 : 32200) + z;
        case 3: return (south ? 32700 : 32600) + z;
        default: return 0;
        }
    }
    return 0;
}

bool demSystemFromEpsg(std::int32_t code, std::int32_t& datum, std::int32_t& system, std::int32_t& zone)
{
    struct Geographic {
        std::int32_t code, datum;
    };
    static constexpr Geographic kGeographic[] = {{4267, 1}, {4322, 2}, {4326, 3}, {4269, 4}, {4135, 5}, {4139, 6}};
    for (const auto& g : kGeographic)
        if (g.code == code) {
            datum = g.datum;
            system = 0;
            zone = 0;
            return true;
        }
    struct Utm {
        std::int32_t base, datum, sign;
    };
    static constexpr Utm kUtm[] = {{26700, 1, 1}, {26900, 4, 1}, {32200, 2, 1}, {32300, 2, -1}, {32600, 3, 1}, {32700, 3, -1}};
    for (const auto& u : kUtm)
        if (code > u.base && code <= u.base + 60) {
            datum = u.datum;
            system = 1;
            zone = u.sign * (code - u.base);
            return true;
        }
    return false;
}

std::int32_t demVerticalCode(std::int32_t verticalDatum)
{
    return verticalDatum == 2 ? 5702 : verticalDatum == 3 ? 5703 : 0;
}

bool demVerticalDatumFromCode(std::int32_t code, std::int32_t& verticalDatum)
{
    if (code == 5702 || code == 5703) {
        verticalDatum = code == 5702 ? 2 : 3;
        return true;
    }
    return false;
}

// ---- property sets ----

std::unique_ptr<DemCorrelation> buildDemCorrelation(DEMDataSet& data)
{
    auto c = std::make_unique<DemCorrelation>();
    const DEMHeader* h = data.header();
    if (!h)
        return c;
    c->setUnits(groundUnitCode(h->groundUnits));
    c->setVerticalUnits(h->elevationUnits == 1 ? Ivra::kUnitUsSurveyFoot : h->elevationUnits == 2 ? Ivra::kUnitMetre : 0);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    data.bounds(x0, y0, x1, y1);
    Ivra::Point3d origin;
    if (x0 != kDemNoPosition && y0 != kDemNoPosition) {
        origin.x = x0;
        origin.y = y0;
    }
    c->setOrigin(origin);
    c->setScale(Ivra::Vector2d(h->xResolution, h->yResolution));
    c->setVerticalScale(double(h->zResolution));
    c->setRotation(h->angle);
    c->setCoordinateSystemText(coordinateSystemText(*h));
    if (h->horizontalDatumPresent)
        if (const std::int32_t code = demEpsgCode(h->horizontalDatum, h->referenceSystem, h->zone))
            c->setCoordinateSystemCode(code);
    if (h->verticalDatumPresent)
        if (const std::int32_t code = demVerticalCode(h->verticalDatum))
            c->setVerticalCoordinateSystem(code);
    c->setRasterType(1);
    std::int32_t height = 0, width = 0;
    data.extent(height, width);
    c->setRasterSize({int(data.profileCount()), height});
    c->setCitation(text8(h->headerText));
    return c;
}

std::unique_ptr<DemPropertySetIterator> buildDemPropertySet(DEMDataSet& data, std::int32_t frameIndex)
{
    auto set = std::make_unique<DemPropertySetIterator>();
    const DEMHeader* h = data.header();
    if (!h)
        return set;
    DemPropertySetIterator& s = *set;
    addString(s, kDemIdHeaderText, h->headerText, true);
    if (h->cornerPresent) {
        const unsigned n = demNameResource(kDemIdCorner);
        DemLatLonProperty corner(n, n + 1, kDemIdCorner, false);
        const auto& la = h->cornerLatitude;
        const auto& lo = h->cornerLongitude;
        // A malformed corner is left out rather than reported as zeros.
        if (la.minutes >= 0 && lo.minutes >= 0 &&
            corner.setFromDms(la.degrees, unsigned(la.minutes), la.seconds, lo.degrees, unsigned(lo.minutes), lo.seconds))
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
    addChoice(s, kDemIdReferenceSystem, true, {19121, 19122, 19123}, 19120, true, h->referenceSystem);
    if (h->referenceSystem == 1 || h->referenceSystem == 2)
        addInt(s, kDemIdZone, h->zone, true);
    addPoint(s, kDemIdResolution, h->xResolution, h->yResolution);
    addChoice(s, kDemIdGroundUnits, true, {19111, 19112, 19113, 19114}, 19110, true, h->groundUnits);
    addDouble(s, kDemIdZResolution, h->zResolution, true);
    addChoice(s, kDemIdElevationUnits, true, {19112, 19113}, 19110, true, h->elevationUnits - 1);
    addDouble(s, kDemIdMinimum, h->minimum, true);
    addDouble(s, kDemIdMaximum, h->maximum, true);
    for (std::uint32_t i = 0; i < 4; ++i)
        addPoint(s, kDemIdCorner0 + i, h->corners[i][0], h->corners[i][1]);
    addDouble(s, kDemIdAngle, h->angle * 180.0 / M_PI, true);
    if (h->accuracyPresent) {
        const unsigned n = demNameResource(kDemIdAccuracy);
        add(s, DemBooleanProperty(n, n + 1, kDemIdAccuracy, false, true));
    }
    addInt(s, kDemIdProfiles, std::int32_t(std::min<std::int64_t>(data.profileCount(), INT32_MAX)), true);
    if (h->sourceDatePresent)
        addDate(s, kDemIdSourceDate, h->sourceDate);
    if (h->inspectionDatePresent)
        addDate(s, kDemIdInspectionDate, h->inspectionDate);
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

    if (frameIndex != 0) {
        add(s, DemVizTransparency(2));
        add(s, DemSampleFormat(0));
        add(s, DemAssociation());
    } else {
        add(s, DemTransparency());
        add(s, DemSampleFormat(2));
    }
    add(s, DemVoidData());
    if (auto c = buildDemCorrelation(data))
        add(s, *c);
    return set;
}

std::unique_ptr<DemPropertySetIterator> buildDemWriteTemplate()
{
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
    for (std::uint32_t id = 1; id <= 31; ++id) {
        Ivra::StringBuffer text;
        Ivra::LoadCodecResourceString(demNameResource(id), text);
        if (!wanted.empty() && text.toUtf8() == wanted)
            return true;
    }
    return false;
}
