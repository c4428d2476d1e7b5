/*
 * Holds the plain state of a georeferencing: the defaults and the accessors that side-file
 * correlations build on. Setters store values without checking them or changing the valid flag; a
 * derived class that wants a set value to count as valid overrides them. Getters with an out
 * parameter both fill it and return it.
 */
#include "codecs/framework/correlation/FormatCodecCorrelation.h"

namespace Ivra {

FormatCodecCorrelation::FormatCodecCorrelation() : pixelSize(1.0, 1.0), scale(1.0, 1.0)
{
    // These fields come from the property base class and mark the object as a correlation, so the
    // constructor sets them in its body rather than in the initializer list.
    kind = kPropertyKindCorrelation;
    valueType = kValueTypeStructured;
    access = 1;
    scope = 1;
}

Point3d& FormatCodecCorrelation::getOrigin(Point3d& out) const
{
    out = origin;
    return out;
}

void FormatCodecCorrelation::setOrigin(const Point3d& o) { origin = o; }
void FormatCodecCorrelation::setPixelSize(const Vector2d& v) { pixelSize = v; }

double FormatCodecCorrelation::getRotation(double& out) const
{
    out = rotation;
    return out;
}

void FormatCodecCorrelation::setRotation(const double& r) { rotation = r; }
void FormatCodecCorrelation::setScale(const Vector2d& v) { scale = v; }

int FormatCodecCorrelation::getUnits(int& out) const
{
    out = units;
    return out;
}

void FormatCodecCorrelation::setUnits(int u) { units = u; }

// Goes with hasCoordinateSystem answering false: a class that overrides one should override the
// other.
void FormatCodecCorrelation::getCoordinateSystem(StringBuffer& out) const { out = AsciiStringBuffer(""); }

FormatCodecGeoCorrelation::FormatCodecGeoCorrelation() = default;

int FormatCodecGeoCorrelation::getRasterType(int& out) const { return out = rasterType; }
int FormatCodecGeoCorrelation::setRasterType(int t) { return rasterType = t; }
int FormatCodecGeoCorrelation::getCoordinateSystemCode(int& out) const { return out = coordinateSystemCode; }
int FormatCodecGeoCorrelation::setCoordinateSystemCode(int code) { return coordinateSystemCode = code; }
int FormatCodecGeoCorrelation::getVerticalCoordinateSystem(int& out) const { return out = verticalCoordinateSystem; }
int FormatCodecGeoCorrelation::setVerticalCoordinateSystem(int code) { return verticalCoordinateSystem = code; }
int FormatCodecGeoCorrelation::getVerticalUnits(int& out) const { return out = verticalUnits; }
double FormatCodecGeoCorrelation::getVerticalScale(double& out) const { return out = verticalScale; }

void FormatCodecGeoCorrelation::setVerticalScale(const double& s)
{
    verticalScale = s;
    // The codes use 0 for "not set", but a scale of 1.0 is both the default and a legitimate
    // value, so a separate flag records that it was given.
    verticalScaleSet = true;
}

} // namespace Ivra
