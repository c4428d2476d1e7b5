/*
 * Turns rows of 32-bit float elevations and a georeference into a DEM held in memory, then writes
 * it. The frame gathers properties and refuses pixel layouts it cannot handle;
 * DemWriteFile::prepare has it fill a DEMBuilder, whose header must be complete before the
 * profiles, as they take their positions and scale from it. The whole raster is buffered in
 * between, because rows arrive northernmost first while a profile runs up one column from the
 * south. encode comes after prepare and only writes the finished builder.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "codecs/elevation/dem/DemFormatCodec.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "core/base/AllocationCap.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"

namespace {

[[noreturn]] void raise(const char* text, std::int32_t code) { throw Ivra::FormatCodecException(text, code); }

// Takes the first valid georeference in set order; invalid ones are skipped, and null means there
// is none.
const Ivra::FormatCodecGeoCorrelation* firstGeo(const Ivra::FormatCodecPropertySetIterator& set)
{
    for (int i = 0; i < set.getCount(); ++i)
        if (auto* g = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(set.propertyAt(i)))
            if (g->isValid())
                return g;
    return nullptr;
}

// The ground codes must match the cases of the switch in applyCorrelation: a code let through here
// without a case there would fail only once the build starts. Vertical code 0 passes because
// applyCorrelation then falls back on the ground units.
bool acceptedUnits(const Ivra::FormatCodecGeoCorrelation& g)
{
    int u = 0, v = 0;
    g.getUnits(u);
    g.getVerticalUnits(v);
    const bool ground = u == 4 || u == 7 || u == 8 || u == 23 || u == 24 || u == 25;
    return ground && (v == 0 || v == 4 || v == 7 || v == 8);
}

} // namespace

// The data set the writer fills in memory, then writes in one go.
class DEMBuilder : public DEMDataSet {
public:
    DEMBuilder() = default;

    bool build(const Ivra::FormatCodecGeoCorrelation* geo, const float* voidData, Ivra::RowIteratorInterface& rows,
               std::int32_t width, std::int32_t height);

private:
    bool applyCorrelation(DEMHeader& h, const Ivra::FormatCodecGeoCorrelation& g, std::int32_t width,
                          std::int32_t height);
};

// Fills the header's units, resolution, corners, reference system and vertical scale from the
// georeference. False means the header cannot express it, and h may then be partly filled, so the
// caller has to drop it.
bool DEMBuilder::applyCorrelation(DEMHeader& h, const Ivra::FormatCodecGeoCorrelation& g, std::int32_t width,
                                  std::int32_t height)
{
    int unit = 0;
    g.getUnits(unit);
    // Scales resolution and origin alike, so that corners and steps stay in one unit: a pixel of
    // 0.01 degrees becomes 36 arc-seconds.
    double factor = 1.0;
    switch (unit) {
    case 4: h.groundUnits = 2; break;
    case 7:
    case 8: h.groundUnits = 1; break;
    case 23: h.groundUnits = 0; break;
    case 24: h.groundUnits = 3; break;
    case 25:
        h.groundUnits = 3;
        factor = 3600.0; // degrees are written as arc-seconds
        break;
    default: return false;
    }
    const Ivra::Vector2d pixel = g.getPixelSize();
    const Ivra::Vector2d scale = g.getScale();
    h.xResolution = pixel.x * scale.x * factor;
    h.yResolution = pixel.y * scale.y * factor;
    // Written as negated comparisons so that NaN is turned down along with zero and negative
    // sizes.
    if (!(h.xResolution > 0.0) || !(h.yResolution > 0.0) || !std::isfinite(h.xResolution) ||
        !std::isfinite(h.yResolution))
        return false;
    // Has to follow the resolutions, since the step is derived from yResolution.
    h.updateStep();
    Ivra::Point3d origin;
    g.getOrigin(origin);
    const double x0 = origin.x * factor;
    const double y0 = origin.y * factor;
    // The corners are the outermost elevation points (cell centres), as readers expect. The
    // origin is raster position (0, height): an area raster's lower-left corner, or, for a
    // point raster, the centre one row below the lower-left pixel.
    int rasterType = 1;
    g.getRasterType(rasterType);
    const bool point = rasterType == 2;
    // With origin x 100, resolution 10 and width 3, an area raster gets left 105 and right 125, a
    // point raster left 100 and right 120. The span is width - 1 steps, as it runs between
    // centres.
    const double left = point ? x0 : x0 + h.xResolution / 2.0;
    const double bottom = point ? y0 + h.yResolution : y0 + h.yResolution / 2.0;
    const double right = left + double(width - 1) * h.xResolution;
    const double top = bottom + double(height - 1) * h.yResolution;
    // Clockwise from the lower left; build relies on corner 0 being the lower left when it places
    // the profiles.
    const double corners[4][2] = {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
    std::memcpy(h.corners, corners, sizeof corners);

    if (g.hasCitation()) {
        Ivra::StringBuffer citation;
        g.getCitation(citation);
        const std::string text = citation.toUtf8();
        // The first 40 bytes go to the file name and the next 69 to the free text; anything past
        // byte 109 is dropped.
        h.fileName = text.substr(0, 40);
        if (text.size() > 40)
            h.freeText = text.substr(40, 69);
        h.headerText = h.fileName + h.freeText;
    }
    std::int32_t datum = 0, system = 0, zone = 0;
    int code = 0;
    g.getCoordinateSystemCode(code);
    if (g.hasCoordinateSystemCode() && demSystemFromEpsg(code, datum, system, zone)) {
        h.horizontalDatum = datum;
        h.horizontalDatumPresent = true;
        h.referenceSystem = system;
        h.zone = zone;
    } else if (h.groundUnits == 0 || h.groundUnits == 3) {
        h.referenceSystem = 0; // angular ground units: geographic, datum unknown
    } else {
        return false; // a projected system the header cannot name
    }
    int vertical = 0;
    g.getVerticalCoordinateSystem(vertical);
    std::int32_t verticalDatum = 0;
    if (g.hasVerticalCoordinateSystem() && demVerticalDatumFromCode(vertical, verticalDatum)) {
        h.verticalDatum = verticalDatum;
        h.verticalDatumPresent = true;
    }
    int verticalUnits = 0;
    g.getVerticalUnits(verticalUnits);
    if (verticalUnits == 4)
        h.elevationUnits = 2;
    else if (verticalUnits == 7 || verticalUnits == 8)
        h.elevationUnits = 1;
    else
        h.elevationUnits = h.groundUnits == 1 || h.groundUnits == 2 ? h.groundUnits : 2;
    // build divides by zResolution, so a zero, negative or non-finite scale is replaced by 1.
    double z = 1.0;
    if (g.hasVerticalScale())
        g.getVerticalScale(z);
    h.zResolution = z > 0.0 && std::isfinite(z) ? float(z) : 1.0f;
    return true;
}

// Buffers the raster, then cuts it into one profile per column. Each failure returns before
// adoptHeader, so the data set stays invalid unless everything succeeded.
bool DEMBuilder::build(const Ivra::FormatCodecGeoCorrelation* geo, const float* voidData,
                       Ivra::RowIteratorInterface& rows, std::int32_t width, std::int32_t height)
{
    auto header = std::make_unique<DEMHeader>();
    DEMHeader& h = *header;
    h.profileRows = 1;
    h.profileColumns = width;
    if (!geo || !applyCorrelation(h, *geo, width, height))
        return false;

    // Checked before allocating; at least one cell is also needed for the void percentage below.
    const std::int64_t cells = Ivra::checkedProduct(width, height);
    if (cells < 1 || !Ivra::withinAllocationCap(Ivra::checkedProduct(cells, 4)))
        return false;
    // Prefilling with the void value means that cells a short row does not cover count as voids.
    const float fill = voidData ? *voidData : kDemVoid;
    std::vector<float> image;
    try {
        image.assign(std::size_t(cells), fill);
    } catch (const std::bad_alloc&) {
        return false;
    }
    Ivra::DataBuffer row(std::size_t(rows.rowBytes()));
    rows.begin();
    for (std::int32_t r = 0; r < height; ++r) {
        rows.readRow(row);
        // Copies no more than one raster row, so a longer row buffer cannot spill into the next
        // row.
        const std::size_t bytes = std::min<std::size_t>(row.size(), std::size_t(width) * 4);
        std::memcpy(image.data() + std::size_t(r) * std::size_t(width), row.data(), bytes);
        if (r + 1 < height)
            rows.nextRow();
    }
    rows.end();

    const double z = h.zResolution;
    float headerMin = FLT_MAX, headerMax = -FLT_MAX;
    std::int64_t voids = 0;
    mProfiles.clear();
    mProfiles.reserve(std::size_t(width));
    for (std::int32_t p = 0; p < width; ++p) {
        auto profile = std::make_unique<DEMProfile>();
        // Borrowed pointer: the profiles belong to this builder, which cannot be copied, so it
        // stays good while they live there.
        profile->owner = this;
        profile->rowId = 1;
        profile->columnId = p + 1;
        profile->m = height;
        profile->n = 1;
        profile->x = h.corners[0][0] + double(p) * h.xResolution;
        profile->y = h.corners[0][1];
        profile->elevations.resize(std::size_t(height));
        // Min and max start at the float range, so data of any magnitude finds its extremes.
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (std::int32_t k = 0; k < height; ++k) {
            // Flips the row order: with height 3, k = 0 reads row 2, the southernmost.
            float e = image[std::size_t(height - 1 - k) * std::size_t(width) + std::size_t(p)];
            // The finite test also catches a NaN fill, which never compares equal to itself.
            const bool isVoid = e == fill || e == kDemVoid || !std::isfinite(e);
            if (isVoid) {
                e = kDemVoid;
                ++voids;
            } else {
                lo = std::min(lo, e);
                hi = std::max(hi, e);
            }
            profile->elevations[std::size_t(k)] = e;
        }
        // Without a single real sample lo stays above hi, and the profile reports void extremes.
        const bool any = lo <= hi;
        profile->minimum = any ? lo : kDemVoid;
        profile->maximum = any ? hi : kDemVoid;
        profile->datum = 0.0f;
        // The raw range spans 999999 + 9998 = 1009997 steps of z; a profile with more relief fits
        // under no datum.
        if (any) {
            // Raw values must stay within -9998 .. 999999, clear of the void markers.
            if (std::trunc((double(hi) - double(lo)) / z) > 1009997.0)
                return false;
            // The datum shifts the profile only when it does not fit as it is. With z = 1, lo =
            // -20000 and hi = 100 it becomes -10002, giving raw values -9998 to 10102. When hi is
            // too large, the datum puts hi at 999999 instead.
            if (std::trunc(lo / z) < -9998.0 || std::trunc(hi / z) > 999999.0)
                profile->datum = std::trunc(hi / z) <= 999999.0 ? float(lo + 9998.0 * z) : float(hi - 999999.0 * z);
            headerMin = std::min(headerMin, lo);
            headerMax = std::max(headerMax, hi);
        }
        profile->loaded = true;
        mProfiles.push_back(std::move(profile));
    }
    h.minimum = headerMin <= headerMax ? headerMin : kDemVoid;
    h.maximum = headerMin <= headerMax ? headerMax : kDemVoid;
    // Rounds to the nearest whole percent: 1 void in 8 cells is 12.5 and is stored as 13.
    const double percent = std::trunc(double(voids) / double(cells) * 100.0 + 0.5);
    h.percentVoid = std::int32_t(percent);
    h.percentVoidPresent = true;
    h.suspectVoidPresent = true;
    h.suspectVoid = 0;
    h.valid = true;
    // Comes last, once the header is complete, because it hands over ownership and marks the data
    // set valid.
    adoptHeader(std::move(header), true);
    return true;
}

// ---- write frame ----

DemWriteFileFrame::DemWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : WriteFrameOf(std::move(sideFiles)), mSet(std::make_unique<DemPropertySetIterator>())
{
}

DemWriteFileFrame::~DemWriteFileFrame() = default;

void DemWriteFileFrame::setModelKind(std::int32_t kind)
{
    if (kind != Ivra::ModelKind::kPlain)
        raise("Unsupported data model type", 10);
}

void DemWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    // build copies the rows as four-byte floats, so no other sample size can be taken.
    if (bits != 32)
        raise("Invalid Bits Per Pixel", 7);
    WriteFrameBase::setDataTypeBits(bits);
}

void DemWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    if (bits != 32)
        raise("Invalid Bits Per Pixel", 7);
}

void DemWriteFileFrame::setPaletteSize(std::int32_t count)
{
    if (count != 0)
        raise("Unsupported palette", 10);
}

void DemWriteFileFrame::setPalette(const unsigned char* rgb)
{
    if (rgb)
        raise("Unsupported palette", 10);
}

// Empties both stores, the DEM properties in mSet and those handed to the base, so a georeference
// must be set again before ready() holds.
void DemWriteFileFrame::resetProperties()
{
    mSet = std::make_unique<DemPropertySetIterator>();
    clearHandedIn();
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> DemWriteFileFrame::ownPropertySet()
{
    return buildDemWriteTemplate();
}

// Returns true only for DEM properties, which go into mSet; false leaves the property to the base.
bool DemWriteFileFrame::setOwnProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    if (dynamic_cast<const Ivra::FormatCodecCorrelation*>(property))
        return false; // the base keeps it as a side file
    if (dynamic_cast<const DemProperty*>(property)) {
        mSet->addProperty(property);
        return true;
    }
    return false;
}

// An invalid georeference is passed on to the base, but firstGeo ignores it later.
bool DemWriteFileFrame::setProperty(const Ivra::FormatCodecPropertyInterface* property)
{
    // Georeferencing in units a DEM header cannot state is refused.
    if (auto* g = dynamic_cast<const Ivra::FormatCodecGeoCorrelation*>(property))
        if (g->isValid() && !acceptedUnits(*g))
            return false;
    return WriteFrameBase::setProperty(property);
}

bool DemWriteFileFrame::ready() const { return firstGeo(handedIn()) != nullptr; }

// Starts a new builder on each call. If several void properties are set, the last one readable as
// a float wins; with none, voidData stays null and build falls back on kDemVoid.
bool DemWriteFileFrame::build(Ivra::RowIteratorInterface& rows)
{
    mBuilder = std::make_unique<DEMBuilder>();
    const float* voidData = nullptr;
    float voidValue = kDemVoid;
    for (int i = 0; i < mSet->getCount(); ++i)
        if (auto* v = dynamic_cast<const DemVoidData*>(mSet->propertyAt(i)))
            if (v->getValueFloat(voidValue))
                voidData = &voidValue;
    return mBuilder->build(firstGeo(handedIn()), voidData, rows, mWidth, mHeight);
}

// ---- write file ----

bool DemWriteFile::prepare(DemWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    // Checked before building, so that a missing georeference gets its own error instead of the
    // general build failure.
    if (!frame.ready())
        raise("Required Properties Not Set", 1);
    if (!frame.build(rows))
        raise("Could not build DEM", 0);
    if (!frame.builder()->isValid())
        raise("Required Properties Not Set", 1);
    return true;
}

// The row iterator goes unused, since prepare has already read the rows; without a builder the
// result is false.
bool DemWriteFile::encode(Ivra::SeekableDataStreamInterface& out, DemWriteFileFrame& frame, Ivra::RowIteratorInterface&)
{
    return frame.builder() && frame.builder()->write(out);
}
