#pragma once
// The properties of an IG4 frame: georeference, density and foreground colour of every image
// record of the trailer, and every block of raster edits.

#include <cstdint>
#include <memory>

#include "codecs/document/rlc/RasterEditProperties.h"
#include "codecs/document/rlc/RasterRecordProperties.h"
#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/document/rlc/RlcProperties.h"
#include "codecs/framework/correlation/FormatCodecCorrelation.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/properties/TaggedProperty.h"

// Marker of the IG4 property classes with an IG4 code: 1 foreground colour, 2 raster edits,
// 3 .. 7 the rectangle, polygon, circle, donut and arc edits.
class Ig4Property : public Ivra::PropertyMarker<Ig4Property, std::int32_t> {
public:
    using PropertyMarker::PropertyMarker;
    virtual std::int32_t code() const { return markerId(); }
};

// The georeference of an image record: position, pixel size and density; IG4 images are never
// rotated. Clones are plain correlations.
class Ig4Correlation : public Ivra::FormatCodecCorrelation {
public:
    explicit Ig4Correlation(const RasterImageRecord& record);
};

// Pixels per inch of the record (unit code 2).
using Ig4Density = RasterRecordDensity<6120>;
// The colour of set pixels: a bitonal value, the low 8 bits of the record's colour.
using Ig4ForegroundColor = RasterForegroundColor<Ig4Property, 6106, Ivra::PixelType::kBitonal>;
using Ig4RasterEdits = RasterEditSet<Ig4Property, 2, 6108>;

class Ig4RasterEdit : public RasterEditProperty<Ig4Property> {
protected:
    using RasterEditProperty::RasterEditProperty;
};

// The edit of one shape; name resource 6110 + 2 * shape, code 3 + shape; the base's scope.
template <int Shape> using Ig4ShapeEdit = RasterShapeEdit<Ig4RasterEdit, 6110, 3, -1, Shape>;

using Ig4RectangleEdit = Ig4ShapeEdit<RasterEditShape::kRectangle>;
using Ig4PolygonEdit = Ig4ShapeEdit<RasterEditShape::kPolygon>;
using Ig4CircleEdit = Ig4ShapeEdit<RasterEditShape::kCircle>;
using Ig4DonutEdit = Ig4ShapeEdit<RasterEditShape::kDonut>;
using Ig4ArcEdit = Ig4ShapeEdit<RasterEditShape::kArc>;

class Ig4PropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    using FormatCodecPropertySetIterator::FormatCodecPropertySetIterator;
};

// The members from the file's trailer, in entry order: correlation, density and colour of each
// image entry, a set of edits for each edit entry. Empty without an IG4 trailer.
std::unique_ptr<Ig4PropertySetIterator> buildIg4PropertySet(Ivra::ByteSource& file);

// Whether name is the name of the IG4 property of that code (1 .. 7).
bool matchesIg4PropertyName(std::int32_t code, const Ivra::StringBuffer& name);
