/*
 * Turns trailer records into the properties of one RLC frame. buildRlcPropertySet finds the
 * trailer again, picks the record by entry index and converts it: applyRasterPlacement computes
 * the georeference, and small property classes carry density, colour and file name. Raster edits
 * belong to no single record and go to the first frame alone.
 */
#include "codecs/document/rlc/RlcProperties.h"

#include <cmath>
#include <numbers>

namespace {

// Indexed by property code. Codes start at 1, so element 0 is a filler. Codes 4 to 8 must agree
// with RlcShapeEdit's 12112 + 2 * shape: a donut, shape 3, has code 7 and name 12118.
constexpr unsigned kNameOfCode[] = {0, 12108, 12106, 12110, 12112, 12114, 12116, 12118, 12120};

// The angle in [0, 2 pi), snapped to a multiple of pi / 2 when it lies that close to one.
int quarterTurnsOf(double theta)
{
    // Counts in quarter turns and gives 0 to 3, or -1 for an angle that is not a multiple or not
    // finite. The tolerance absorbs the rounding of the conversion to radians.
    const double turns = theta / (std::numbers::pi / 2);
    const double nearest = std::round(turns);
    if (!std::isfinite(turns) || std::fabs(turns - nearest) > 1e-9)
        return -1;
    // fmod keeps the sign of its argument, hence the added 4: -1 turn becomes 3, and 5 turns
    // become 1.
    return int(std::fmod(std::fmod(nearest, 4.0) + 4.0, 4.0));
}

void addEdits(RlcPropertySetIterator& set, const std::vector<RasterEdit>& edits)
{
    RlcRasterEdits group;
    group.addEdits<RlcShapeEdit>(edits);
    set.addProperty(&group);
}

template <class Record> RasterPlacement placementOf(const Record& r)
{
    return {r.x, r.y, r.pixelSize, r.density, r.rotationDegrees, r.quarterTurns};
}

} // namespace

void applyRasterPlacement(Ivra::FormatCodecCorrelation& c, const RasterPlacement& p, std::int32_t width,
                          std::int32_t height, bool rotate)
{
    Ivra::Point3d origin(p.x, p.y, 0.0);
    // A density of 0 would divide by zero, so the scale falls back to 1.
    const double s = p.density != 0.0 ? 1.0 / p.density : 1.0;
    c.setScale(Ivra::Vector2d(s, s));
    c.setUnits(6);
    c.setPixelSize(Ivra::Vector2d(p.pixelSize, p.pixelSize));
    const double theta =
        rotate ? p.rotationDegrees * std::numbers::pi / 180.0 + p.quarterTurns * std::numbers::pi / 2 : 0.0;
    c.setRotation(theta);
    // The image's extent in scaled units: 1700 by 2200 pixels at density 200 and pixel size 1 give
    // a = 8.5 and b = 11. One quarter turn then moves x by 11, the height, because the turned
    // image would otherwise lie left of the origin. Other angles leave the origin alone.
    const double a = double(width) * s * p.pixelSize;
    const double b = double(height) * s * p.pixelSize;
    switch (quarterTurnsOf(theta)) {
    case 1: origin.x += b; break;
    case 2:
        origin.x += a;
        origin.y += b;
        break;
    case 3: origin.y += a; break;
    default: break;
    }
    c.setOrigin(origin);
}

RlcCorrelation::RlcCorrelation(const RasterPlacement& placement, std::int32_t width, std::int32_t height)
{
    loadNameAndDescription(12104, 12105);
    access = 1;
    applyRasterPlacement(*this, placement, width, height, true);
}

RlcImageReference::RlcImageReference(const std::string& fileName)
    : FormatCodecStringProperty(Ivra::AsciiStringBuffer(fileName.c_str()), int(fileName.size() + 1)), RlcProperty(2)
{
    loadNameAndDescription(12106, 12107);
    kind = Ivra::kPropertyKindGeneric;
    access = 1;
    scope = 1;
}

std::unique_ptr<RlcPropertySetIterator> buildRlcPropertySet(Ivra::ByteSource& ownFile, std::int32_t entry,
                                                            std::int32_t width, std::int32_t height, bool firstFrame)
{
    auto set = std::make_unique<RlcPropertySetIterator>();
    const std::optional<RasterTrailer> trailer = RasterTrailer::find(ownFile, RasterFormatCode::kRlc);
    if (!trailer)
        return set;
    // The index counts all trailer entries, not only images, and must come from the same trailer.
    // -1 fails the test and yields a set without record properties.
    if (entry >= 0 && entry < std::int32_t(trailer->entries.size())) {
        const RasterTrailerEntry& e = trailer->entries[std::size_t(entry)];
        if (e.type == RasterEntryType::kImage) {
            if (const auto r = RasterImageRecord::read(ownFile, e.offset)) {
                const RlcCorrelation correlation(placementOf(*r), r->width, r->height);
                const RlcDensity density(r->density);
                const RlcForegroundColor colour(r->foreground);
                set->addProperty(&correlation);
                set->addProperty(&density);
                set->addProperty(&colour);
            }
        } else if (e.type == RasterEntryType::kReference) {
            if (const auto r = RasterReferenceRecord::read(ownFile, e.offset)) {
                // A reference record stores no image size, so the size of the frame's decoded
                // image is used, whereas an image record supplies its own.
                const RlcCorrelation correlation(placementOf(*r), width, height);
                const RlcDensity density(r->density);
                const RlcImageReference reference(r->fileName);
                const RlcForegroundColor colour(r->foreground);
                set->addProperty(&correlation);
                set->addProperty(&density);
                set->addProperty(&reference);
                set->addProperty(&colour);
            }
        }
    }
    // Each readable type-5 block becomes its own group, even when all its records were passed over
    // and the group is empty.
    if (firstFrame)
        for (const RasterTrailerEntry& e : trailer->entries)
            if (e.type == RasterEntryType::kEdits)
                if (const auto edits = readRasterEdits(ownFile, e))
                    addEdits(*set, *edits);
    return set;
}

bool matchesRlcPropertyName(std::int32_t code, const Ivra::StringBuffer& name)
{
    return matchesRasterPropertyName(kNameOfCode, code, name);
}
