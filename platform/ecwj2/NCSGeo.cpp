/*
 * Converts between georeferencing boxes and the origin, cell size and coordinate system fields of
 * NCSFileViewFileInfoEx. On reading, apply tries a small GeoTIFF held in memory first and falls
 * back to GML text; both parsers reduce their input to an upper-left corner plus signed cell
 * increments and hand it to setGeo, which fills the record. On writing, makeGeoTiff builds a
 * one-pixel little-endian TIFF whose tags carry the same values, laid out so that applyGeoTiff can
 * read them back. Reading yields a negative fCellIncrementY for north-up images, since rows run
 * downwards.
 */
#include "platform/ecwj2/NCSGeo.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace NCSGeo {
namespace {

constexpr std::uint16_t kPixelScale = 33550, kTiepoint = 33922, kGeoKeys = 34735;
constexpr std::uint16_t kRasterTypeKey = 1025, kGeographicKey = 2048, kProjectedKey = 3072, kLinearUnitsKey = 3076;

// A view over bytes owned by the caller, which must outlive it. The readers do not check bounds,
// so ok has to pass for a range before u16, u32 or f64 touches it.
struct Tiff {
    const std::vector<unsigned char>& b;
    bool little = true;
    // Testing at first keeps the subtraction from wrapping, and no sum is formed that a huge
    // offset could overflow.
    bool ok(std::uint64_t at, std::uint64_t n) const { return at <= b.size() && n <= b.size() - at; }
    std::uint32_t u16(std::uint64_t at) const
    {
        return little ? std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 : std::uint32_t(b[at]) << 8 | b[at + 1];
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    }
    double f64(std::uint64_t at) const
    {
        // Assembled from two 32-bit halves in file order, so the result does not depend on the
        // byte order of the host.
        std::uint64_t v = little ? std::uint64_t(u32(at)) | std::uint64_t(u32(at + 4)) << 32
                                 : std::uint64_t(u32(at)) << 32 | u32(at + 4);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
};

// Either fills all the georeferencing fields or, for a non-finite value or a zero increment,
// returns with info untouched. Callers learn which happened from bGeoreferenced, so info should
// arrive with that flag clear.
void setGeo(NCSFileViewFileInfoEx& info, int epsg, double ox, double oy, double sx, double sy, bool feet)
{
    if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(sx) || !std::isfinite(sy) || sx == 0 || sy == 0)
        return;
    info.fOriginX = ox;
    info.fOriginY = oy;
    info.fCellIncrementX = sx;
    info.fCellIncrementY = sy;
    // Codes 4000 to 4999 count as latitude and longitude, which makes the units degrees whatever
    // feet says.
    const bool geographic = epsg >= 4000 && epsg < 5000;
    info.eCellSizeUnits = geographic ? ECW_CELL_UNITS_DEGREES : feet ? ECW_CELL_UNITS_FEET : ECW_CELL_UNITS_METERS;
    info.nEPSG = epsg;
    info.bGeoreferenced = true;
    if (epsg > 0) {
        info.szDatum = "EPSG:" + std::to_string(epsg);
        info.szProjection = geographic ? "GEODETIC" : "EPSG:" + std::to_string(epsg);
    } else {
        info.szDatum = "Unknown";
        info.szProjection = "Unknown";
    }
}

bool applyGeoTiff(const std::vector<unsigned char>& bytes, NCSFileViewFileInfoEx& info)
{
    Tiff t{bytes};
    if (!t.ok(0, 8))
        return false;
    if (bytes[0] == 'I' && bytes[1] == 'I')
        t.little = true;
    else if (bytes[0] == 'M' && bytes[1] == 'M')
        t.little = false;
    else
        return false;
    // 42 marks a classic TIFF with 32-bit offsets; a BigTIFF carries 43 and is refused here.
    if (t.u16(2) != 42)
        return false;
    const std::uint64_t ifd = t.u32(4);
    if (!t.ok(ifd, 2))
        return false;
    const std::uint32_t count = t.u16(ifd);
    // One check covers the whole directory at 12 bytes an entry, so the entry reads in the loop
    // need none of their own.
    if (!t.ok(ifd + 2, std::uint64_t(count) * 12))
        return false;
    double scale[2] = {0, 0}, tie[4] = {0, 0, 0, 0};
    bool haveScale = false, haveTie = false;
    int epsg = 0, rasterType = 1, units = 9001;
    for (std::uint32_t e = 0; e < count; ++e) {
        const std::uint64_t at = ifd + 2 + std::uint64_t(e) * 12;
        const std::uint32_t tag = t.u16(at), type = t.u16(at + 2), n = t.u32(at + 4), off = t.u32(at + 8);
        // Type 12 is a double. The counts required here and below mean the values cannot fit in
        // the entry's four-byte field, so off is a position in the file.
        if (tag == kPixelScale && type == 12 && n >= 2 && t.ok(off, 16)) {
            scale[0] = t.f64(off);
            scale[1] = t.f64(off + 8);
            haveScale = true;
        } else if (tag == kTiepoint && type == 12 && n >= 6 && t.ok(off, 48)) {
            tie[0] = t.f64(off);
            tie[1] = t.f64(off + 8);
            // A tiepoint is six doubles: pixel column, row and depth, then X, Y and Z. Byte 24 is
            // therefore X and byte 32 is Y; only the first tiepoint is used.
            tie[2] = t.f64(off + 24);
            tie[3] = t.f64(off + 32);
            haveTie = true;
        } else if (tag == kGeoKeys && type == 3 && n >= 4 && t.ok(off, std::uint64_t(n) * 2)) {
            // The key count in the header is capped by what the tag holds: with n = 16 at most (16
            // - 4) / 4 = 3 keys are read, even if the header claims 200.
            const std::uint32_t keys = std::min<std::uint32_t>(t.u16(off + 6), (n - 4) / 4);
            for (std::uint32_t k = 0; k < keys; ++k) {
                const std::uint64_t kat = off + 8 + std::uint64_t(k) * 8;
                const std::uint32_t id = t.u16(kat), location = t.u16(kat + 2), value = t.u16(kat + 6);
                // A nonzero location means the value is stored in another tag; the keys used here
                // hold theirs inline.
                if (location != 0)
                    continue;
                // A projected code replaces a geographic one in either order: 4326 and 32633 give
                // 32633 whichever comes first. Zero and 32767 (user-defined) are not EPSG codes
                // and leave epsg as it was.
                if (id == kRasterTypeKey)
                    rasterType = int(value);
                else if ((id == kProjectedKey || id == kGeographicKey) && value > 0 && value < 32767 &&
                         (id == kProjectedKey || epsg == 0))
                    epsg = int(value);
                else if (id == kLinearUnitsKey)
                    units = int(value);
            }
        }
    }
    if (!haveScale || !haveTie)
        return false;
    // Walks back from the tied pixel to pixel (0, 0). Tying column 10, row 20 to (500000, 4000000)
    // at scale 30 gives 499700 and 4000600; if that is a pixel centre, the half-pixel shift below
    // gives 499685 and 4000615.
    double ox = tie[2] - tie[0] * scale[0], oy = tie[3] + tie[1] * scale[1];
    if (rasterType == 2) { // values at pixel centres
        ox -= 0.5 * scale[0];
        oy += 0.5 * scale[1];
    }
    // The TIFF scale is positive with Y falling down the rows, hence the negated Y increment.
    setGeo(info, epsg, ox, oy, scale[0], -scale[1], units == 9002 || units == 9003);
    info.bPixelIsPoint = info.bGeoreferenced && rasterType == 2;
    return info.bGeoreferenced;
}

// The text of the first element whose tag ends with name (after from), or empty.
std::string element(const std::string& xml, const std::string& name, std::size_t& from)
{
    // Takes the nearest '<' before each match, skipping closing tags and matches used as a
    // namespace prefix. On success from moves to the '<' that ends the text, so repeated calls
    // return successive elements; on a miss it stays put.
    std::size_t at = from;
    while ((at = xml.find(name, at)) != std::string::npos) {
        const std::size_t open = xml.rfind('<', at);
        if (open != std::string::npos && open + 1 <= at && xml[at + name.size()] != ':') {
            const std::size_t close = xml.find('>', at);
            const std::size_t end = close == std::string::npos ? close : xml.find('<', close);
            if (close != std::string::npos && end != std::string::npos && xml[open + 1] != '/') {
                from = end;
                return xml.substr(close + 1, end - close - 1);
            }
        }
        at += name.size();
    }
    return {};
}

// Reads up to max numbers separated by blanks or commas and returns how many it got, stopping at
// the first text that is not a number. Callers compare the count, so empty text fails with 0.
int numbers(const std::string& text, double* out, int max)
{
    int n = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && n < max) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ','))
            ++p;
        if (p >= end)
            break;
        double v;
        auto r = std::from_chars(p, end, v);
        if (r.ec != std::errc())
            return n;
        out[n++] = v;
        p = r.ptr;
    }
    return n;
}

bool applyGml(const std::string& gml, NCSFileViewFileInfoEx& info)
{
    std::size_t at = gml.find("RectifiedGrid");
    if (at == std::string::npos)
        return false;
    // The code is the last number of the grid's srsName: "EPSG:4326", "urn:ogc:def:crs:EPSG::4326",
    // "http://www.opengis.net/def/crs/EPSG/0/4326", "...epsg.xml#4326".
    int epsg = 0;
    const std::size_t srs = gml.find("srsName=\"", at);
    if (srs != std::string::npos) {
        const std::size_t from = srs + 9, to = gml.find('"', from);
        const std::string name = gml.substr(from, to == std::string::npos ? 0 : to - from);
        // Scans back over the trailing digits. With none, or with a number too large for an int,
        // epsg stays 0 and the grid is still used, with an unknown system.
        std::size_t digits = name.size();
        while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9')
            --digits;
        if ((name.find("EPSG") != std::string::npos || name.find("epsg") != std::string::npos) && digits < name.size())
            std::from_chars(name.data() + digits, name.data() + name.size(), epsg);
    }
    // The cursor only moves forward from here, so pos has to precede both offsetVector elements.
    std::size_t cursor = gml.find("origin", at);
    if (cursor == std::string::npos)
        return false;
    double origin[2], v1[2], v2[2];
    if (numbers(element(gml, "pos", cursor), origin, 2) != 2)
        return false;
    if (numbers(element(gml, "offsetVector", cursor), v1, 2) != 2 ||
        numbers(element(gml, "offsetVector", cursor), v2, 2) != 2)
        return false;
    // Geographic codes list latitude first.
    if (epsg >= 4000 && epsg < 5000) {
        // For EPSG:4326, pos "50 10" with vectors "0 0.1" and "-0.1 0" becomes origin (10, 50)
        // with vectors (0.1, 0) and (0, -0.1). The increments are then 0.1 and -0.1, and the
        // corner is (9.95, 50.05).
        std::swap(origin[0], origin[1]);
        std::swap(v1[0], v1[1]);
        std::swap(v2[0], v2[1]);
    }
    // Picks whichever vector moves along the axis, so the two may come in either order. If neither
    // does, the increment is 0 and setGeo rejects it.
    const double sx = v1[0] != 0 ? v1[0] : v2[0];
    const double sy = v2[1] != 0 ? v2[1] : v1[1];
    // The grid's origin is the centre of the first pixel.
    setGeo(info, epsg, origin[0] - 0.5 * sx, origin[1] - 0.5 * sy, sx, sy, false);
    return info.bGeoreferenced;
}

// Low byte first, matching the "II" mark that makeGeoTiff writes; bits above 16 are dropped.
void put16(std::vector<unsigned char>& b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<unsigned char>& b, std::uint32_t v)
{
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putDouble(std::vector<unsigned char>& b, double d)
{
    std::uint64_t v;
    std::memcpy(&v, &d, 8);
    put32(b, std::uint32_t(v));
    put32(b, std::uint32_t(v >> 32));
}

} // namespace

// The GeoTIFF wins when it yields a usable position; GML is consulted only otherwise.
void apply(const std::vector<unsigned char>& geoTiff, const std::string& gml, NCSFileViewFileInfoEx& info)
{
    if (!geoTiff.empty() && applyGeoTiff(geoTiff, info))
        return;
    if (!gml.empty())
        applyGml(gml, info);
}

// Here the cell units, not the code range, decide between geographic and projected.
std::vector<unsigned char> makeGeoTiff(const NCSFileViewFileInfoEx& info)
{
    const bool geographic = info.eCellSizeUnits == ECW_CELL_UNITS_DEGREES;
    const int epsg = info.nEPSG;
    // Geo keys: version header, model type, raster type, then the coordinate system and units.
    std::vector<std::uint16_t> keys = {1, 1, 0, 0};
    // Appends an inline key (location 0, count 1) and bumps the count in the fourth header value.
    // GeoTIFF wants keys in ascending order, so the calls below must keep it.
    auto key = [&](std::uint16_t id, std::uint16_t v) {
        keys.insert(keys.end(), {id, 0, 1, v});
        ++keys[3];
    };
    key(1024, geographic ? 2 : 1);
    // 1 says a pixel is an area, which fits fOriginX and fOriginY being the corner of the pixel.
    key(kRasterTypeKey, 1);
    if (epsg > 0 && epsg < 32767)
        key(geographic ? kGeographicKey : kProjectedKey, std::uint16_t(epsg));
    if (!geographic)
        key(kLinearUnitsKey, info.eCellSizeUnits == ECW_CELL_UNITS_FEET ? 9002 : 9001);

    struct Entry {
        std::uint16_t tag, type;
        std::uint32_t count, value;
    };
    const std::uint32_t entries = 11;
    // These offsets must match the order of the writes below: scale, tiepoint, keys, pixel. The
    // data starts at 8 + 2 + 132 + 4 = 146, the tiepoint at 170 and the keys at 218; 20 key values
    // put the pixel at 258.
    const std::uint32_t ifd = 8, dataAt = ifd + 2 + entries * 12 + 4;
    const std::uint32_t scaleAt = dataAt, tieAt = scaleAt + 24, keysAt = tieAt + 48;
    const std::uint32_t pixelAt = keysAt + std::uint32_t(keys.size()) * 2;
    // TIFF requires entries sorted by tag, and entries must equal the number of rows, since it
    // also sizes the directory.
    const Entry e[entries] = {
        {256, 3, 1, 1},
        {257, 3, 1, 1},
        {258, 3, 1, 8},
        {259, 3, 1, 1},
        {262, 3, 1, 1},
        {273, 4, 1, pixelAt},
        {278, 3, 1, 1},
        {279, 4, 1, 1},
        {kPixelScale, 12, 3, scaleAt},
        {kTiepoint, 12, 6, tieAt},
        {kGeoKeys, 3, std::uint32_t(keys.size()), keysAt},
    };
    std::vector<unsigned char> b = {'I', 'I', 42, 0};
    put32(b, ifd);
    put16(b, entries);
    for (const Entry& x : e) {
        put16(b, x.tag);
        put16(b, x.type);
        put32(b, x.count);
        // A single 16-bit value sits in the first two bytes of the four-byte field and is padded;
        // other entries store a 32-bit value or offset.
        if (x.type == 3 && x.count == 1) {
            put16(b, x.value);
            put16(b, 0);
        } else {
            put32(b, x.value);
        }
    }
    // A next-directory offset of 0 ends the chain.
    put32(b, 0);
    putDouble(b, info.fCellIncrementX);
    // The sign is dropped because a TIFF scale is positive; applyGeoTiff negates it again on
    // reading.
    putDouble(b, std::fabs(info.fCellIncrementY));
    putDouble(b, 0);
    // Ties pixel (0, 0, 0) to the origin, so reading back needs no shift.
    for (double d : {0.0, 0.0, 0.0, info.fOriginX, info.fOriginY, 0.0})
        putDouble(b, d);
    for (std::uint16_t k : keys)
        put16(b, k);
    b.push_back(0); // the pixel
    return b;
}

} // namespace NCSGeo
