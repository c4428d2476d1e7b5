#pragma once
// The georeferencing of a TIFF directory, read from or written as GeoTIFF tags and keys.

#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "core/base/Geometry.h"
#include "core/base/StringBuffer.h"

struct tiff;
using TIFF = tiff;

namespace InternalFormats {
class LockSlot;
}

namespace Ivra {

class GeoTiffCorrelation : public FormatCodecGeoCorrelation {
public:
    // writeSide is false for a file being read (the correlation is filled from the handle's
    // current directory and is valid only when it holds a georeference) and true for a file
    // being written (a valid default that the caller fills). The table directory may be null
    // or empty for none.
    GeoTiffCorrelation(TIFF* tif, bool writeSide);
    GeoTiffCorrelation(TIFF* tif, const StringBuffer& csvDirectory, bool writeSide);
    GeoTiffCorrelation(TIFF* tif, const char* tableDirectoryOrNull, bool writeSide);
    GeoTiffCorrelation(const GeoTiffCorrelation& other) = default;
    GeoTiffCorrelation* clone() const override { return new GeoTiffCorrelation(*this); }

    bool hasCoordinateSystem() const override { return true; }
    void getCoordinateSystem(StringBuffer& out) const override { out = coordinateSystemName; }

    virtual Point2d getUpperLeftCorner() const { return upperLeft; }
    virtual Point2d getUpperRightCorner() const { return upperRight; }
    virtual Point2d getLowerLeftCorner() const { return lowerLeft; }
    virtual Point2d getLowerRightCorner() const { return lowerRight; }

    // Writes the correlation into the current directory of a TIFF being written: a tie point
    // and a pixel scale, or a transformation matrix when rotated, and the keys.
    void writeGeoKeys(TIFF* tif) const;

protected:
    // What a codec's own twin of the correlation changes: its name, description and
    // unknown-system resources, and the lock its GeoTIFF queries hold.
    struct Flavour {
        unsigned nameNumber;
        unsigned descriptionNumber;
        unsigned unknownSystemNumber;
        InternalFormats::LockSlot* lock;
    };
    GeoTiffCorrelation(TIFF* tif, const StringBuffer& csvDirectory, bool writeSide, const Flavour& flavour);

private:
    void readGeoKeys(TIFF* tif, bool writeSide);
    static const Flavour& defaultFlavour();

    StringBuffer coordinateSystemName;
    StringBuffer csvDirectory;
    Point2d upperLeft, upperRight, lowerLeft, lowerRight;
    Flavour flavour;
};

} // namespace Ivra
