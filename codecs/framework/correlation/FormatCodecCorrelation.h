#pragma once
// Image-to-model mappings (georeferencing).

#include "codecs/framework/properties/FormatCodecPropertyInterface.h"
#include "core/base/Geometry.h"

#include <utility>

namespace Ivra {

// Unit codes of model coordinates.
enum CorrelationUnit : int {
    kUnitUnknown = 0,
    kUnitCentimetre = 3,
    kUnitMetre = 4,
    kUnitInch = 6,
    kUnitFoot = 7,
    kUnitUsSurveyFoot = 8,
    kUnitRadian = 23,
    kUnitArcSecond = 24,
    kUnitDegree = 25,
};

// Where the image's lower-left corner lies in model coordinates, how large a pixel is (pixel size
// times scale, per axis), and the counter-clockwise angle of its bottom edge from the model x axis.
class FormatCodecCorrelation : public FormatCodecPropertyInterface {
public:
    FormatCodecCorrelation();
    FormatCodecCorrelation(const FormatCodecCorrelation& other) = default;
    FormatCodecCorrelation* clone() const override { return new FormatCodecCorrelation(*this); }

    virtual Point3d& getOrigin(Point3d& out) const;
    virtual void setOrigin(const Point3d& o);
    virtual Vector2d getPixelSize() const { return pixelSize; }
    virtual void setPixelSize(const Vector2d& v);
    virtual double getRotation(double& out) const;
    // Radians.
    virtual void setRotation(const double& r);
    virtual Vector2d getScale() const { return scale; }
    virtual void setScale(const Vector2d& v);
    virtual int getUnits(int& out) const;
    virtual void setUnits(int u);
    virtual bool hasCoordinateSystem() const { return false; }
    virtual void getCoordinateSystem(StringBuffer& out) const;
    virtual bool isValid() const { return valid; }

protected:
    Point3d origin;
    Vector2d pixelSize;
    double rotation = 0.0;
    Vector2d scale;
    int units = kUnitUnknown;
    bool valid = true;
};

// A correlation with a geodetic description.
class FormatCodecGeoCorrelation : public FormatCodecCorrelation {
public:
    FormatCodecGeoCorrelation();
    // Copies every field, the vertical scale included.
    FormatCodecGeoCorrelation(const FormatCodecGeoCorrelation& other) = default;
    FormatCodecGeoCorrelation* clone() const override { return new FormatCodecGeoCorrelation(*this); }

    // 1 a pixel is an area, 2 a pixel is a point.
    virtual int getRasterType(int& out) const;
    virtual int setRasterType(int t);
    virtual bool hasCoordinateSystemCode() const { return coordinateSystemCode != 0; }
    virtual int getCoordinateSystemCode(int& out) const;
    virtual int setCoordinateSystemCode(int code);
    virtual bool hasVerticalCoordinateSystem() const { return verticalCoordinateSystem != 0; }
    virtual int getVerticalCoordinateSystem(int& out) const;
    virtual int setVerticalCoordinateSystem(int code);
    // (width, height)
    virtual std::pair<int, int> getRasterSize() const { return rasterSize; }
    virtual void setRasterSize(const std::pair<int, int>& size) { rasterSize = size; }
    virtual bool hasVerticalUnits() const { return verticalUnits != 0; }
    virtual int getVerticalUnits(int& out) const;
    virtual void setVerticalUnits(int u) { verticalUnits = u; }
    virtual bool hasVerticalScale() const { return verticalScaleSet; }
    virtual double getVerticalScale(double& out) const;
    virtual void setVerticalScale(const double& s);
    virtual bool hasCitation() const { return citation.length() > 0; }
    virtual void getCitation(StringBuffer& out) const { out = citation; }
    virtual void setCitation(const StringBuffer& text) { citation = text; }

protected:
    int rasterType = 1;
    int coordinateSystemCode = 0;
    int verticalCoordinateSystem = 0;
    std::pair<int, int> rasterSize{0, 0};
    int verticalUnits = 0;
    double verticalScale = 1.0;
    StringBuffer citation;
    bool verticalScaleSet = false;
};

} // namespace Ivra
