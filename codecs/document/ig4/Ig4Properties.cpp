/*
 * Turns the trailer of an IG4 file into the properties of its frame and matches names against the
 * IG4 property names. The trailer entries are walked once, in order; each image or edit entry
 * leads to a record elsewhere in the file, and entries of other types are passed over.
 */
#include "codecs/document/ig4/Ig4Properties.h"

namespace {

// Indexed by property code, with slot 0 a filler. Codes 3 to 7 must agree with Ig4ShapeEdit: shape
// 2 has code 5 and name 6110 + 2 * 2 = 6114.
constexpr unsigned kNameOfCode[] = {0, 6106, 6108, 6110, 6112, 6114, 6116, 6118};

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

std::unique_ptr<Ig4PropertySetIterator> buildIg4PropertySet(Ivra::ByteSource& file)
{
    auto set = std::make_unique<Ig4PropertySetIterator>();
    const std::optional<RasterTrailer> trailer = RasterTrailer::find(file, RasterFormatCode::kIg4);
    if (!trailer)
        return set;
    for (const RasterTrailerEntry& e : trailer->entries) {
        if (e.type == RasterEntryType::kImage) {
            // An unreadable record adds none of its three properties, and the walk goes on with
            // the next entry.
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
            group.addEdits<Ig4ShapeEdit>(*edits);
            set->addProperty(&group);
        }
    }
    return set;
}

bool matchesIg4PropertyName(std::int32_t code, const Ivra::StringBuffer& name)
{
    return matchesRasterPropertyName(kNameOfCode, code, name);
}
