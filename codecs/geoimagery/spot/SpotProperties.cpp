/*
 * Converts values of a parsed product header into the property objects that describe a frame:
 * sample format, no-data value, channel mapping, lookup table and georeferencing. The constructors
 * do the conversion and keep results rather than a pointer to the header. The correlation holds
 * its side file twice, as a full specifier and as folder, name and extension. splitImageFile
 * derives the parts from the specifier, and rebuildImageFile goes the other way after a setter has
 * changed a part.
 */
#include "codecs/geoimagery/spot/SpotProperties.h"

#include <algorithm>
#include <cmath>

#include "codecs/geotiff/CoordinateSystems.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/geoimagery/spot/SpotHeader.h"

namespace {

// Map-unit code of the header (0 .. 4) to the correlation's unit.
int correlationUnit(int mapUnits)
{
    switch (mapUnits) {
    case 1: return Ivra::kUnitInch;
    case 2: return Ivra::kUnitFoot;
    case 3: return Ivra::kUnitMetre;
    case 4: return Ivra::kUnitDegree;
    default: return Ivra::kUnitUnknown;
    }
}

// Datum code of the header to the coordinate-system tables' datum id (NAD83 and NAD27 swap).
int datumNumber(int datum)
{
    switch (datum) {
    case 1: return 2;
    case 2: return 1;
    case 3:
    case 4:
    case 5:
    case 6: return datum;
    default: return 0;
    }
}

} // namespace

SpotSampleFormat::SpotSampleFormat(int pixelType) : FormatCodecSampleFormatProperty(formatOf(pixelType))
{
    loadNameAndDescription(SpotResources::kSampleFormatName, SpotResources::kSampleFormatDescription);
    firstFlag = false;
    secondFlag = false;
    access = 1;
}

int SpotSampleFormat::formatOf(int pixelType) noexcept
{
    switch (pixelType) {
    case 3:
    case 5: return 1;
    case 6: return 2;
    // The unsigned types 2 and 4 land here, together with any unknown type.
    default: return 0;
    }
}

SpotNoData::SpotNoData(int pixelType, double value)
{
    loadNameAndDescription(SpotResources::kNoDataName, SpotResources::kNoDataDescription);
    firstFlag = true;
    access = 1;
    // Converting a double outside the target's range to an integer is undefined, so the value is
    // limited first. For type 2, -9999 becomes 0 and 70000 becomes 65535; NaN and infinities
    // become 0.
    auto clamped = [value](double lo, double hi) { return std::isfinite(value) ? std::clamp(value, lo, hi) : 0.0; };
    switch (pixelType) {
    case 2:
        setDataType(1);
        setValueU16(std::uint16_t(clamped(0, 65535)));
        break;
    case 3:
        setDataType(1);
        // The step through the signed type keeps a negative value as its two's complement pattern:
        // -9999 is stored as 55537.
        setValueU16(std::uint16_t(std::int16_t(clamped(-32768, 32767))));
        break;
    case 4:
        setDataType(2);
        setValueU32(std::uint32_t(clamped(0, 4294967295.0)));
        break;
    case 5:
        setDataType(2);
        setValueU32(std::uint32_t(std::int32_t(clamped(-2147483648.0, 2147483647.0))));
        break;
    default:
        setDataType(3);
        // No clamping here, so a NaN or infinite no-data value reaches the float property.
        setValueFloat(float(value));
        break;
    }
}

SpotPlanarMapping::SpotPlanarMapping(int band, bool reversedBands)
    : FormatCodecIntProperty(-1, 2, -1), GeospotCustomProperty(1), mBand(band)
{
    loadNameAndDescription(SpotResources::kPlanarName, SpotResources::kPlanarDescription);
    kind = Ivra::kPropertyKindGeneric;
    firstFlag = false;
    access = 1;
    // Bands past the third have no colour channel and keep the value set by the base constructor.
    // With reversed bands, band 0 gets 2 and band 2 gets 0.
    if (band >= 0 && band <= 2)
        value = reversedBands ? 2 - band : band;
}

SpotTableLookup::SpotTableLookup(const std::array<unsigned char, 256>& table) : GeospotCustomProperty(0), mTable(table)
{
    loadNameAndDescription(SpotResources::kLookupName, SpotResources::kLookupDescription);
    kind = Ivra::kPropertyKindGeneric;
    valueType = Ivra::kValueTypeOpaque;
    firstFlag = false;
    secondFlag = true;
    access = 1;
    scope = 1;
}

SpotGeoCorrelation::SpotGeoCorrelation(const SpotHeader* header)
{
    loadNameAndDescription(SpotResources::kCorrelationName, SpotResources::kCorrelationDescription);
    kind = Ivra::kPropertyKindCorrelation;
    firstFlag = false;
    secondFlag = true;
    access = 1;
    // Set before the null check, so that a correlation without a header also has a unit pixel
    // size.
    pixelSize = Ivra::Vector2d(1.0, 1.0);
    if (!header)
        return;
    scale = Ivra::Vector2d(header->pixelWidth(), header->pixelHeight());
    units = correlationUnit(header->mapUnits());
    origin = Ivra::Point3d(header->originX(), header->originY(), 0.0);
    rotation = header->rotation();
    rasterSize = {header->columns(), header->rows()};

    const int datum = datumNumber(header->datum());
    // Projections 2 and 3 need a zone to be described; without one they fall to the last branch,
    // which passes on the datum alone.
    const int projection = header->projection();
    if (projection == 1)
        Ivra::describeCoordinateSystemKindGeneric(mCoordinateSystem, datum);
    else if ((projection == 2 || projection == 3) && header->zoneSet())
        Ivra::describeZonedCoordinateSystem(mCoordinateSystem, datum, projection, header->zone());
    else
        Ivra::describeCoordinateSystemKind(mCoordinateSystem, datum);
    mHasCoordinateSystem = mCoordinateSystem.length() > 0;

    // The specifier must be set before the split, which fills the name and extension that later
    // setter calls rely on.
    mImageFile = header->georeferencingSource();
    splitImageFile();
}

void SpotGeoCorrelation::setSideFileName(const Ivra::StringBuffer& name)
{
    mName = name;
    rebuildImageFile();
}

void SpotGeoCorrelation::setSideFileFolder(const Ivra::FileSpecifier& folder)
{
    mFolder = folder;
    rebuildImageFile();
}

void SpotGeoCorrelation::setImageSize(int rows, int columns)
{
    mRows = rows;
    mColumns = columns;
}

void SpotGeoCorrelation::rebuildImageFile()
{
    const std::u16string name = mName.toUtf16();
    const std::u16string ext = mExtension.toUtf16();
    // Without a name or an extension the old image file stays, although the setter has already
    // stored its new part.
    if (name.empty() || ext.empty())
        return;
    const std::u16string folder = Ivra::splitFilePath(mFolder.path().toUtf16()).folder;
    mImageFile = Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(Ivra::makeCodecPath(u"", folder, name, ext)),
                                     Ivra::FileSpecifier::kFilePath);
    // Stores the folder actually used, so that the folder getter agrees with the rebuilt image
    // file.
    mFolder = Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(folder), Ivra::FileSpecifier::kFilePath);
}

void SpotGeoCorrelation::splitImageFile()
{
    const std::u16string path = mImageFile.path().toUtf16();
    if (path.empty())
        return;
    const Ivra::PathParts parts = Ivra::splitFilePath(path);
    mFolder = Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(parts.folder), Ivra::FileSpecifier::kFilePath);
    mName = Ivra::StringBuffer::fromUtf16(parts.name);
    mExtension = Ivra::StringBuffer::fromUtf16(parts.extension);
}
