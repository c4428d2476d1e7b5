#include "codecs/document/ig4/Ig4Properties.h"

#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"
#include "core/models/PixelValue.h"

namespace {

constexpr unsigned kNameOfCode[] = {0, 6106, 6108, 6110, 6112, 6114, 6116, 6118};

template <class Edit>
void addEdit(Ig4RasterEdits& set, const RasterEdit& e)
{
    const Edit edit(e);
    set.addProperty(&edit);
}

} // namespace

Ig4Correlation::Ig4Correlation(const RasterImageRecord& r)
{
    loadNameAndDescription(6104, 6105);
    access = 1;
    RasterPlacement placement;
    placement.x = r.x;
    placement.y = r.y;
    placement.pixelSize = r.pixelSize;
    placement.density = r.density;
    applyRasterPlacement(*this, placement, r.width, r.height, false);
}

Ig4Density::Ig4Density(double density) : FormatCodecDensity(0.0, 0.0, 2)
{
    loadNameAndDescription(6120, 6121);
    access = 1;
    setDensity(density, density);
    setUnit(2);
}

Ig4ForegroundColor::Ig4ForegroundColor(std::int16_t foreground) : FormatCodecColorProperty(1), Ig4Property(1)
{
    loadNameAndDescription(6106, 6107);
    access = 1;
    Ivra::PixelValue value(Ivra::PixelType::kBitonal);
    value.data()[0] = static_cast<unsigned char>(foreground & 0xFF);
    setColor(value, 1);
}

Ig4RasterEdits::Ig4RasterEdits() : Ig4Property(2)
{
    loadNameAndDescription(6108, 6109);
    kind = Ivra::kPropertyKindGeneric;
    access = 1;
    scope = 1;
}

std::unique_ptr<Ig4PropertySetIterator> buildIg4PropertySet(Ivra::ByteSource& file)
{
    auto set = std::make_unique<Ig4PropertySetIterator>();
    const std::optional<RasterTrailer> trailer = RasterTrailer::find(file, RasterFormatCode::kIg4);
    if (!trailer)
        return set;
    for (const RasterTrailerEntry& e : trailer->entries) {
        if (e.type == RasterEntryType::kImage) {
            if (const auto r = RasterImageRecord::read(file, e.offset)) {
                const Ig4Correlation correlation(*r);
                const Ig4Density density(r->density);
                const Ig4ForegroundColor colour(r->foreground);
                set->addProperty(&correlation);
                set->addProperty(&density);
                set->addProperty(&colour);
            }
        } else if (e.type == RasterEntryType::kEdits) {
            const auto edits = readRasterEdits(file, e);
            if (!edits)
                continue;
            Ig4RasterEdits group;
            for (const RasterEdit& edit : *edits) {
                switch (edit.shape) {
                case RasterEditShape::kRectangle: addEdit<Ig4RectangleEdit>(group, edit); break;
                case RasterEditShape::kPolygon: addEdit<Ig4PolygonEdit>(group, edit); break;
                case RasterEditShape::kCircle: addEdit<Ig4CircleEdit>(group, edit); break;
                case RasterEditShape::kDonut: addEdit<Ig4DonutEdit>(group, edit); break;
                default: addEdit<Ig4ArcEdit>(group, edit); break;
                }
            }
            set->addProperty(&group);
        }
    }
    return set;
}

bool matchesIg4PropertyName(std::int32_t code, const Ivra::StringBuffer& name)
{
    if (code < 1 || code > 7)
        return false;
    Ivra::StringBuffer text;
    Ivra::LoadCodecResourceString(kNameOfCode[code], text);
    return Ivra::equalStringBuffers(name, text);
}
