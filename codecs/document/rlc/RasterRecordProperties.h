#pragma once
// The properties RLC and IG4 read alike from the records of the shared trailer: the density and
// foreground colour of an image record and the set of a block's edits. NameId is the codec's name
// resource (the description is the next one); Marker is the codec's marker base.

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/document/rlc/RasterTrailer.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "core/base/StringBuffer.h"
#include "core/models/PixelValue.h"

// Pixels per inch of the record (unit code 2).
template <unsigned NameId> class RasterRecordDensity : public Ivra::FormatCodecDensity {
public:
    explicit RasterRecordDensity(double density) : FormatCodecDensity(0.0, 0.0, 2)
    {
        loadNameAndDescription(NameId, NameId + 1);
        access = 1;
        setDensity(density, density);
        setUnit(2);
    }
    RasterRecordDensity* clone() const override { return new RasterRecordDensity(*this); }
    int getDensityCode() const override { return 2; }
};

// The colour of set pixels: a value of pixel type Type, the low 8 bits of the record's colour; marker code 1.
template <class Marker, unsigned NameId, std::uint32_t Type>
class RasterForegroundColor : public Ivra::FormatCodecColorProperty, public Marker {
public:
    explicit RasterForegroundColor(std::int16_t foreground) : FormatCodecColorProperty(1), Marker(1)
    {
        loadNameAndDescription(NameId, NameId + 1);
        access = 1;
        Ivra::PixelValue value(Type);
        value.data()[0] = static_cast<unsigned char>(foreground & 0xFF);
        setColor(value, 1);
    }
    RasterForegroundColor* clone() const override { return new RasterForegroundColor(*this); }
};

// The edits of one type-5 block, marker code Code.
template <class Marker, std::int32_t Code, unsigned NameId>
class RasterEditSet : public Ivra::FormatCodecInclusivePropertySetInterface, public Marker {
public:
    RasterEditSet() : Marker(Code)
    {
        loadNameAndDescription(NameId, NameId + 1);
        kind = Ivra::kPropertyKindGeneric;
        access = 1;
        scope = 1;
    }
    RasterEditSet* clone() const override { return new RasterEditSet(*this); }

    // Adds each edit as the codec's ShapeEdit of its shape (an unknown shape as an arc).
    template <template <int> class ShapeEdit> void addEdits(const std::vector<RasterEdit>& edits)
    {
        for (const RasterEdit& e : edits) {
            switch (e.shape) {
            case RasterEditShape::kRectangle: addEdit<ShapeEdit<RasterEditShape::kRectangle>>(e); break;
            case RasterEditShape::kPolygon: addEdit<ShapeEdit<RasterEditShape::kPolygon>>(e); break;
            case RasterEditShape::kCircle: addEdit<ShapeEdit<RasterEditShape::kCircle>>(e); break;
            case RasterEditShape::kDonut: addEdit<ShapeEdit<RasterEditShape::kDonut>>(e); break;
            default: addEdit<ShapeEdit<RasterEditShape::kArc>>(e); break;
            }
        }
    }

private:
    template <class Edit> void addEdit(const RasterEdit& e)
    {
        const Edit edit(e);
        addProperty(&edit);
    }
};

// Whether name is the text of the name resource of a property code (1 .. names.size() - 1).
bool matchesRasterPropertyName(std::span<const unsigned> names, std::int32_t code, const Ivra::StringBuffer& name);
