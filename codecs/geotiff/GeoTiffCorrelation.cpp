/*
 * Carries the georeferencing of a TIFF directory between a libtiff handle and the fields of a
 * correlation. Each constructor stores its table directory and flavour first and then runs the
 * read, which depends on both. Writing goes the other way through a fresh GeoTIFFUtils, which
 * collects the values and puts them out when it is destroyed. In both directions that local object
 * holds the flavour's lock until the method returns.
 */
#include "codecs/geotiff/GeoTiffCorrelation.h"

#include "codecs/geotiff/GeoTIFFUtils.h"
#include "codecs/framework/resources/CodecResourceStrings.h"

#include <tiffio.h>

namespace Ivra {

namespace {

constexpr unsigned kNameNumber = 14177;
constexpr unsigned kDescriptionNumber = 14178;
constexpr unsigned kUnknownSystemNumber = 14179;

StringBuffer directoryText(const char* directory)
{
    // Null becomes an empty buffer, so the stored directory has a single way to say none.
    return directory ? AsciiStringBuffer(directory) : AsciiStringBuffer();
}

} // namespace

const GeoTiffCorrelation::Flavour& GeoTiffCorrelation::defaultFlavour()
{
    // Flavours are copied but point to the lock slot, so the correlations built from this one
    // share the same lock.
    static const Flavour flavour{kNameNumber, kDescriptionNumber, kUnknownSystemNumber,
                                 &InternalFormats::geoTiffLockSlot()};
    return flavour;
}

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tif, bool writeSide)
    : csvDirectory(AsciiStringBuffer()), flavour(defaultFlavour())
{
    readGeoKeys(tif, writeSide);
}

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tif, const StringBuffer& directory, bool writeSide)
    : csvDirectory(directory), flavour(defaultFlavour())
{
    readGeoKeys(tif, writeSide);
}

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tif, const StringBuffer& directory, bool writeSide, const Flavour& own)
    : csvDirectory(directory), flavour(own)
{
    readGeoKeys(tif, writeSide);
}

GeoTiffCorrelation::GeoTiffCorrelation(TIFF* tif, const char* tableDirectoryOrNull, bool writeSide)
    : csvDirectory(directoryText(tableDirectoryOrNull)), flavour(defaultFlavour())
{
    readGeoKeys(tif, writeSide);
}

void GeoTiffCorrelation::readGeoKeys(TIFF* tif, bool writeSide)
{
    GeoTIFFUtils geo(tif, csvDirectory, writeSide, *flavour.lock);
    loadNameAndDescription(flavour.nameNumber, flavour.descriptionNumber);
    // These defaults must come before the early return: without a georeference a read stays
    // invalid and a write stays valid, both in metres.
    units = kUnitMetre;
    verticalUnits = kUnitMetre;
    valid = writeSide;
    if (!geo.hasGeoTransform() || !geo.hasGeoReference())
        return;

    std::uint32_t width = 0, length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
    setRasterSize({static_cast<int>(width), static_cast<int>(length)});
    geo.getCorners(upperLeft, upperRight, lowerLeft, lowerRight);
    // The origin is the upper left corner when the Y scale is negative and the lower left one
    // otherwise.
    const Point2d& corner = geo.hasNegativeYScale() ? upperLeft : lowerLeft;
    origin = Point3d(corner.x, corner.y, 0);
    geo.getRotation(rotation);
    double sx = 1, sy = 1;
    geo.getPixelSize(sx, sy);
    scale = Vector2d(sx, sy);
    int value = 0;
    // From here a query without an answer gives 0, which replaces the metre set above.
    units = geo.getUnits(value) ? value : 0;
    value = 0;
    setVerticalUnits(geo.getVerticalUnits(value) ? value : 0);
    value = 0;
    setCoordinateSystemCode(geo.getCoordinateSystemCode(value) ? value : 0);
    value = 0;
    setVerticalCoordinateSystem(geo.getVerticalCSType(value) ? value : 0);
    if (geo.getRasterType(value))
        setRasterType(value);
    StringBuffer text;
    if (geo.getCitation(text))
        setCitation(text);
    if (!geo.getCoordinateSystemName(coordinateSystemName))
        LoadCodecResourceString(flavour.unknownSystemNumber, coordinateSystemName);
    valid = true;
}

void GeoTiffCorrelation::writeGeoKeys(TIFF* tif) const
{
    GeoTIFFUtils geo(tif, csvDirectory, true, *flavour.lock);
    geo.setRasterType(rasterType);
    if (hasCoordinateSystemCode())
        geo.setCoordinateSystemCode(coordinateSystemCode);
    else
        geo.setUnits(units);
    if (hasVerticalCoordinateSystem())
        geo.setVerticalCSType(verticalCoordinateSystem);
    if (hasVerticalUnits())
        geo.setVerticalUnits(verticalUnits);
    if (hasCitation())
        geo.setCitation(citation);
    // The two factors are merged in the file: a pixel size of 2 with a scale of 0.5 is written as
    // 1.
    geo.setPixelScale(pixelSize.x * scale.x, pixelSize.y * scale.y);
    geo.setUnits(units);
    geo.setRotation(rotation);
    geo.setTiePoint(origin);
}

} // namespace Ivra
