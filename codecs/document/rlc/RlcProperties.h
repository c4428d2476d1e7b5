#pragma once
// The properties of an RLC frame: georeference, density and foreground colour of its image or
// reference record, the referenced file name, and (first frame) the raster edits.

#include <cstdint>
#include <memory>

#include "codecs/document/rlc/RasterEditProperties.h"
#include "codecs/document/rlc/RasterRecordProperties.h"
#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"

// Marker of the RLC property classes with an RLC code: 1 foreground colour, 2 image reference,
// 3 raster edits, 4 .. 8 the rectangle, polygon, circle, donut and arc edits.
class RlcProperty : public Ivra::PropertyMarker<RlcProperty, std::int32_t> {
public:
    using PropertyMarker::PropertyMarker;
    virtual std::int32_t code() const { return markerId(); }
};

// What the georeference of an image record, or of a reference record, is computed from.
struct RasterPlacement {
    double x = 0, y = 0, pixelSize = 0, density = 0, rotationDegrees = 0;
    int quarterTurns = 0;
};

// The georeference of an RLC image. Clones are plain correlations.
class RlcCorrelation : public Ivra::FormatCodecCorrelation {
public:
    // width and height: the image's size in pixels.
    RlcCorrelation(const RasterPlacement& placement, std::int32_t width, std::int32_t height);
};

// Pixels per inch of the record (unit code 2).
using RlcDensity = RasterRecordDensity<12122>;
// The colour of set pixels: a palette index, the low 8 bits of the record's colour.
using RlcForegroundColor = RasterForegroundColor<RlcProperty, 12108, Ivra::PixelType::kPaletteIndex>;

// The file name a reference record names, as written (8-bit text).
class RlcImageReference : public Ivra::FormatCodecStringProperty, public RlcProperty {
public:
    explicit RlcImageReference(const std::string& fileName);
    RlcImageReference* clone() const override { return new RlcImageReference(*this); }
};

// The edits of one type-5 block.
using RlcRasterEdits = RasterEditSet<RlcProperty, 3, 12110>;

class RlcRasterEdit : public RasterEditProperty<RlcProperty> {
protected:
    using RasterEditProperty::RasterEditProperty;
};

// The edit of one shape (RasterEditShape); name resource 12112 + 2 * shape, code 4 + shape.
template <int Shape> using RlcShapeEdit = RasterShapeEdit<RlcRasterEdit, 12112, 4, 1, Shape>;

using RlcRectangleEdit = RlcShapeEdit<RasterEditShape::kRectangle>;
using RlcPolygonEdit = RlcShapeEdit<RasterEditShape::kPolygon>;
using RlcCircleEdit = RlcShapeEdit<RasterEditShape::kCircle>;
using RlcDonutEdit = RlcShapeEdit<RasterEditShape::kDonut>;
using RlcArcEdit = RlcShapeEdit<RasterEditShape::kArc>;

class RlcPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The correlation values of a placement: origin (x, y), scale 1/density (1 without a density),
// unit 6 (inch), pixel size, rotation in radians (degrees plus quarter turns), the origin moved to
// the corner that a quarter, half or three-quarter turn brings to the lower left.
void applyRasterPlacement(Ivra::FormatCodecCorrelation& correlation, const RasterPlacement& placement,
                          std::int32_t width, std::int32_t height, bool rotate);

// The frame's own members. ownFile: the bytes of the reader's own file; entry: the frame's
// trailer entry (-1: none); width, height: the frame's image size; firstFrame: the edits too.
std::unique_ptr<RlcPropertySetIterator> buildRlcPropertySet(Ivra::ByteSource& ownFile, std::int32_t entry,
                                                            std::int32_t width, std::int32_t height, bool firstFrame);

// Whether name is the name of the RLC property of that code (1 .. 8).
bool matchesRlcPropertyName(std::int32_t code, const Ivra::StringBuffer& name);
