/*
 * Identifies a wavelet file from its first bytes and fills a Header from the file's own markers
 * and boxes, without decoding any pixels. readHeader picks the path: a raw code stream goes
 * straight to readCodeStream, a JP2 goes through walkBoxes, which reaches the same function once
 * it meets the code stream box, and an ECW file is only recognised. File bytes arrive through
 * Walker::get, which refuses ranges outside the file, and the functions report through a Status,
 * with details in Header::problem for some failures. Lengths are compared by subtraction from a
 * known end, so large declared sizes cannot wrap.
 */
#include "platform/ecwj2/NCSHeader.h"

#include <cstring>
#include <string>
#include <limits>

#include "core/base/AllocationCap.h"

namespace NCSHeader {
namespace {

constexpr unsigned char kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kGeoTiffUuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                            0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
// Packs four letters in the byte order be32 gives a box type, so the two compare directly: "jp2h"
// becomes 0x6A703268. The casts through uint8_t keep a negative char from spreading its sign into
// the higher bytes.
constexpr std::uint32_t box(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}
// Main-header markers walked before the first tile.
constexpr std::uint64_t kMaxMainHeaderMarkers = 4096;
// Nested boxes cost only a few bytes each, so without a cap the file would decide how deep
// walkBoxes recurses. The top level is depth 0; eight levels below it are accepted and a ninth is
// corrupt.
constexpr int kMaxBoxDepth = 8;

// The big-endian readers assemble values byte by byte, so they work at unaligned addresses and on
// a host of either byte order. The caller must have fetched the bytes already.
std::uint32_t be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
std::uint64_t be64(const unsigned char* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

// Bounds-checked access to the file through the caller's callback. It keeps no read position, so
// callers pass absolute file offsets.
class Walker {
public:
    Walker(const ReadAt& read, std::uint64_t length) : mRead(read), mLength(length) {}

    // Exactly size bytes at offset, or false.
    bool get(std::uint64_t offset, void* out, std::size_t size) const
    {
        // Testing offset first makes the subtraction valid, and subtracting instead of adding
        // offset + size keeps a huge offset from wrapping past the check.
        if (offset > mLength || size > mLength - offset)
            return false;
        // A short read counts as failure, so a file that yields less than its stated length is
        // reported as truncated instead of leaving part of the buffer unset.
        return mRead(offset, out, size) == size;
    }
    std::uint64_t length() const { return mLength; }

private:
    // A reference, not a copy: the callback must outlive the Walker, as it does for the local one
    // in readHeader.
    const ReadAt& mRead;
    std::uint64_t mLength;
};

// Offsets are absolute in the file. The content excludes the box header, and end is both the limit
// for child boxes and the start of the next sibling.
struct Box {
    std::uint32_t type = 0;
    std::uint64_t contentOffset = 0;
    std::uint64_t contentLength = 0;
    std::uint64_t end = 0;
};

// The box at offset within [offset, limit).
Status readBox(const Walker& w, std::uint64_t offset, std::uint64_t limit, Box& out)
{
    unsigned char h[16];
    if (limit - offset < 8 || !w.get(offset, h, 8))
        return Status::kTruncated;
    std::uint64_t size = be32(h);
    out.type = be32(h + 4);
    std::uint64_t headerSize = 8;
    // A 32-bit size of 1 announces a 64-bit size behind the type, which makes the header 16 bytes;
    // 0 means the box runs to the limit of its parent.
    if (size == 1) {
        if (limit - offset < 16 || !w.get(offset + 8, h + 8, 8))
            return Status::kTruncated;
        size = be64(h + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = limit - offset;
    }
    // The size includes the header, so 2 to 7, or a 64-bit size under 16, is impossible. Rejecting
    // these also guarantees that end lies beyond offset, without which the loop in walkBoxes could
    // stand still.
    if (size < headerSize)
        return Status::kCorrupt;
    if (size > limit - offset)
        return Status::kTruncated;
    out.contentOffset = offset + headerSize;
    out.contentLength = size - headerSize;
    out.end = offset + size;
    return Status::kOk;
}

Status checkFirstTilePart(const Walker& w, std::uint64_t at, std::uint64_t end, Header& out);

// Reads the image size marker, then steps through the main header until the first tile-part or the
// start of data. Fields are stored as they are checked, so a failing status can leave out partly
// filled.
Status readCodeStream(const Walker& w, std::uint64_t offset, std::uint64_t length, Header& out)
{
    const std::uint64_t end = offset + length;
    unsigned char m[40];
    if (length < 4 || !w.get(offset, m, 4))
        return Status::kTruncated;
    // The start marker must be followed at once by the image size marker; anything else is treated
    // as a different format, not as damage.
    if (be16(m) != 0xFF4F || be16(m + 2) != 0xFF51)
        return Status::kNotThisFormat;
    std::uint64_t at = offset + 4;
    if (end - at < 38 || !w.get(at, m, 38))
        return Status::kTruncated;
    // The buffer starts at the segment's length field, so the image size begins at byte 4 and the
    // component count sits at byte 36.
    const std::uint32_t lsiz = be16(m);
    const std::uint32_t xsiz = be32(m + 4), ysiz = be32(m + 8);
    const std::uint32_t xo = be32(m + 12), yo = be32(m + 16);
    const std::uint32_t xt = be32(m + 20), yt = be32(m + 24);
    const std::uint32_t xto = be32(m + 28), yto = be32(m + 32);
    const std::uint32_t csiz = be16(m + 36);
    // The segment length is fixed by the component count: 38 bytes plus 3 per component, so 3
    // components need exactly 47.
    if (csiz == 0 || lsiz != 38 + 3 * csiz)
        return Status::kCorrupt;
    if (csiz > kMaxComponents)
        return Status::kTooLarge;
    // The image must have an area, tiles must not be empty, and the tile grid may not start right
    // of or below the image origin. The subtractions for width, height and tile counts rely on
    // this.
    if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo)
        return Status::kCorrupt;
    // The first tile must reach into the image. With a grid origin of 0, tiles 100 wide and an
    // image origin of 100, the first column would be empty, so it is refused. The 64-bit sum
    // avoids wrapping.
    if (std::uint64_t(xto) + xt <= xo || std::uint64_t(yto) + yt <= yo)
        return Status::kCorrupt;
    out.width = xsiz - xo;
    out.height = ysiz - yo;
    out.x0 = xo;
    out.y0 = yo;
    // Keeps both sizes representable as signed 32-bit integers.
    if (out.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        out.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return Status::kTooLarge;
    out.tileWidth = xt;
    out.tileHeight = yt;
    out.tileY0 = yto;
    // Rounds up, so a partial last tile counts: a right edge at 1000 with a grid origin of 0 and
    // tiles 256 wide gives (1000 + 255) / 256 = 4. The count starts at the grid origin, not at the
    // image origin.
    out.tilesAcross = (std::uint64_t(xsiz) - xto + xt - 1) / xt;
    out.tilesDown = (std::uint64_t(ysiz) - yto + yt - 1) / yt;
    const std::int64_t tiles = Ivra::checkedProduct(std::int64_t(out.tilesAcross), std::int64_t(out.tilesDown));
    if (tiles > std::int64_t(kMaxTiles))
        return Status::kTooLarge;
    // Every tile has a tile-part of at least its SOT and SOD markers (14 bytes): a stream too
    // short for them is cut, and the decoder's tile records alone would cost megabytes.
    if (std::uint64_t(tiles) * 14 > length) {
        out.problem = "the code stream of " + std::to_string(length) + " bytes cannot hold its " +
                      std::to_string(tiles) + " tiles";
        return Status::kTruncated;
    }
    at += 38;
    std::vector<unsigned char> comps(std::size_t(csiz) * 3);
    if (end - at < comps.size() || !w.get(at, comps.data(), comps.size()))
        return Status::kTruncated;
    out.components.clear();
    for (std::uint32_t c = 0; c < csiz; ++c) {
        Component k;
        // The low seven bits hold the precision minus one and the top bit the sign: 0x87 is a
        // signed 8-bit component.
        const unsigned char s = comps[c * 3];
        k.precision = (s & 0x7Fu) + 1;
        k.isSigned = (s & 0x80u) != 0;
        k.dx = comps[c * 3 + 1];
        k.dy = comps[c * 3 + 2];
        // The sampling steps act as divisors of the image grid, so zero has no meaning.
        if (k.dx == 0 || k.dy == 0)
            return Status::kCorrupt;
        if (k.precision > kMaxPrecision) {
            out.problem = "component " + std::to_string(c) + " has " + std::to_string(k.precision) +
                          " bits, beyond the decoder's " + std::to_string(kMaxPrecision);
            return Status::kTooLarge;
        }
        out.components.push_back(k);
    }
    at += comps.size();
    // The remaining main-header markers, for the coding style's decomposition levels.
    for (std::uint64_t n = 0; n < kMaxMainHeaderMarkers; ++n) {
        if (end - at < 4 || !w.get(at, m, 4))
            return Status::kTruncated;
        const std::uint32_t marker = be16(m), len = be16(m + 2);
        if (marker >= 0xFF30 && marker <= 0xFF3F) {
            at += 2; // reserved markers carry no length
            continue;
        }
        if (marker == 0xFF93)
            return Status::kOk;
        if (marker == 0xFF90)
            return checkFirstTilePart(w, at, end, out);
        // A segment length counts its own two bytes but not the marker, hence the minimum of 2
        // here and the step of 2 + len at the end of the loop.
        if ((marker >> 8) != 0xFF || len < 2)
            return Status::kCorrupt;
        if (end - at - 2 < len)
            return Status::kTruncated;
        if (marker == 0xFF52) {
            // Twelve is the length field plus the ten bytes read here. The levels are at index 5,
            // and 5 decompositions give 6 resolution levels.
            if (len < 12 || !w.get(at + 4, m, 10))
                return Status::kTruncated;
            // Scod, progression, layers (2), colour transform, then the decomposition levels.
            out.resolutionLevels = std::uint32_t(m[5]) + 1;
            if (m[5] > 32)
                return Status::kCorrupt;
        }
        at += 2 + len;
    }
    return Status::kOk;
}

// The first tile-part's header, at offset: a length running past the code stream is what the
// decoder refuses before it decodes anything.
Status checkFirstTilePart(const Walker& w, std::uint64_t at, std::uint64_t end, Header& out)
{
    unsigned char t[12];
    if (end - at < 12 || !w.get(at, t, 12))
        return Status::kTruncated;
    // This marker's segment has a fixed length of 10, which with the marker itself makes the 12
    // bytes read above.
    if (be16(t + 2) != 10)
        return Status::kCorrupt;
    const std::uint64_t psot = be32(t + 6);
    // Zero is allowed and means that the tile-part extends to the end of the code stream.
    // Otherwise the length counts from the marker at at, so the least is 12 bytes plus the 2 of
    // the start-of-data marker.
    if (psot != 0 && (psot < 14 || psot > end - at)) {
        out.problem = "the first tile-part declares " + std::to_string(psot) + " bytes, the code stream holds " +
                      std::to_string(end - at);
        return psot < 14 ? Status::kCorrupt : Status::kTruncated;
    }
    return Status::kOk;
}

// The first colour box counts; later ones are alternatives a reader may ignore.
Status readColour(const Walker& w, const Box& b, Header& out)
{
    if (out.colourMethod != 0)
        return Status::kOk;
    unsigned char c[35];
    if (b.contentLength < 3 || !w.get(b.contentOffset, c, 3))
        return Status::kTruncated;
    // A stored method of 0 would look like no colour box at all and let a later box replace this
    // one, so it is recorded as 255.
    out.colourMethod = c[0] == 0 ? 255 : c[0];
    // For other methods only the number is kept; the profile bytes are not read.
    if (c[0] != 1)
        return Status::kOk;
    if (b.contentLength < 7 || !w.get(b.contentOffset, c, 7))
        return Status::kTruncated;
    out.enumeratedColourSpace = be32(c + 3);
    // The parameters are seven 32-bit values after the first 7 bytes, 35 in total: range and
    // offset for L, a and b in turn, then the illuminant. A shorter box is still accepted, with
    // hasLabParameters left false.
    if (out.enumeratedColourSpace == 14 && b.contentLength >= 35 && w.get(b.contentOffset, c, 35)) {
        out.hasLabParameters = true;
        for (int i = 0; i < 3; ++i) {
            out.labRange[i] = be32(c + 7 + 8 * i);
            out.labOffset[i] = be32(c + 11 + 8 * i);
        }
        out.labIlluminant = be32(c + 31);
    }
    return Status::kOk;
}

// Entries (2 bytes), columns (1), each column's depth byte, then the entries, each value in
// whole bytes of its column's depth, big-endian.
Status readPalette(const Walker& w, const Box& b, Header& out)
{
    unsigned char h[3];
    if (b.contentLength < 3 || !w.get(b.contentOffset, h, 3))
        return Status::kTruncated;
    const std::uint32_t entries = be16(h), columns = h[2];
    // The limit of 1024 entries, with at most 255 columns of 4 bytes each, keeps the value table
    // below about 1 MB whatever the box declares.
    if (entries == 0 || entries > 1024 || columns == 0)
        return Status::kCorrupt;
    std::vector<unsigned char> depth(columns);
    if (b.contentLength < 3 + std::uint64_t(columns) || !w.get(b.contentOffset + 3, depth.data(), columns))
        return Status::kTruncated;
    std::uint64_t entryBytes = 0;
    out.paletteColumns.clear();
    for (unsigned char d : depth) {
        Component k;
        k.precision = (d & 0x7Fu) + 1;
        k.isSigned = (d & 0x80u) != 0;
        if (k.precision > kMaxPrecision) {
            out.problem = "a palette column has " + std::to_string(k.precision) + " bits";
            return Status::kTooLarge;
        }
        entryBytes += (k.precision + 7) / 8;
        out.paletteColumns.push_back(k);
    }
    // For 256 entries and 3 columns of 8 bits this is 3 + 3 + 3 * 256 = 774 bytes. Checking it
    // before allocating ties the buffer size to bytes the box really has; surplus bytes are
    // ignored.
    const std::uint64_t need = 3 + std::uint64_t(columns) + entryBytes * entries;
    if (b.contentLength < need)
        return Status::kTruncated;
    std::vector<unsigned char> v(std::size_t(need - 3 - columns));
    if (!w.get(b.contentOffset + 3 + columns, v.data(), v.size()))
        return Status::kTruncated;
    out.paletteValues.assign(std::size_t(entries) * columns, 0);
    std::size_t at = 0;
    for (std::uint32_t e = 0; e < entries; ++e)
        for (std::uint32_t c = 0; c < columns; ++c) {
            const Component& k = out.paletteColumns[c];
            std::uint64_t x = 0;
            for (std::uint32_t i = 0; i < (k.precision + 7) / 8; ++i)
                x = x << 8 | v[at++];
            // Clears padding bits above the precision, then extends the sign by hand. In a signed
            // 12-bit column the bytes 0F FF give 4095, whose bit 11 is set, so 4096 is subtracted
            // and -1 is stored.
            x &= (std::uint64_t(1) << k.precision) - 1;
            std::int64_t value = std::int64_t(x);
            if (k.isSigned && (x >> (k.precision - 1)) != 0)
                value -= std::int64_t(1) << k.precision;
            out.paletteValues[std::size_t(e) * columns + c] = std::int32_t(value);
        }
    // Set last, so the flag is true only when the value table is complete.
    out.hasPalette = true;
    out.paletteEntries = entries;
    return Status::kOk;
}

// Visits sibling boxes in file order and recurses into containers, collecting into one shared
// Header. The top flag marks the file level, where a code stream box is recognised and required;
// inside a container, reaching the end is success.
Status walkBoxes(const Walker& w, std::uint64_t from, std::uint64_t limit, Header& out, int depth, bool top)
{
    if (depth > kMaxBoxDepth)
        return Status::kCorrupt;
    std::uint64_t at = from;
    while (at < limit) {
        Box b;
        const Status s = readBox(w, at, limit, b);
        if (s != Status::kOk)
            return s;
        if (b.type == box("jp2h") || b.type == box("asoc")) {
            const Status inner = walkBoxes(w, b.contentOffset, b.end, out, depth + 1, false);
            if (inner != Status::kOk)
                return inner;
        } else if (b.type == box("ihdr")) {
            unsigned char h[14];
            if (b.contentLength < 14 || !w.get(b.contentOffset, h, 14))
                return Status::kTruncated;
            // Rejecting zeros lets ihdrWidth == 0 stand for a missing image header box in the
            // comparison with the code stream.
            if (be32(h) == 0 || be32(h + 4) == 0 || be16(h + 8) == 0)
                return Status::kCorrupt;
            // The box stores height before width.
            out.ihdrHeight = be32(h);
            out.ihdrWidth = be32(h + 4);
            out.ihdrComponents = be16(h + 8);
        } else if (b.type == box("colr")) {
            const Status c = readColour(w, b, out);
            if (c != Status::kOk)
                return c;
        } else if (b.type == box("pclr")) {
            const Status c = readPalette(w, b, out);
            if (c != Status::kOk)
                return c;
        } else if (b.type == box("cmap")) {
            // Each channel takes 4 bytes: component (2), mapping type (1) and palette column (1).
            // The bytes 0, 0, 1, 2 map component 0 through column 2; with type 0 the column byte
            // is ignored and -1 is stored.
            if (b.contentLength % 4 != 0 || b.contentLength / 4 > kMaxComponents)
                return Status::kCorrupt;
            std::vector<unsigned char> c(std::size_t(b.contentLength));
            if (!w.get(b.contentOffset, c.data(), c.size()))
                return Status::kTruncated;
            out.mapping.clear();
            for (std::size_t i = 0; i < c.size(); i += 4) {
                Header::Mapping m;
                m.component = be16(&c[i]);
                if (c[i + 2] > 1)
                    return Status::kCorrupt;
                m.column = c[i + 2] == 1 ? std::int32_t(c[i + 3]) : -1;
                out.mapping.push_back(m);
            }
        } else if (b.type == box("cdef")) {
            unsigned char n2[2];
            if (b.contentLength < 2 || !w.get(b.contentOffset, n2, 2))
                return Status::kTruncated;
            const std::uint32_t n = be16(n2);
            // The length must match the count exactly: 4 definitions need 2 + 4 * 6 = 26 bytes.
            if (n == 0 || b.contentLength != 2 + std::uint64_t(n) * 6)
                return Status::kCorrupt;
            std::vector<unsigned char> c(std::size_t(n) * 6);
            if (!w.get(b.contentOffset + 2, c.data(), c.size()))
                return Status::kTruncated;
            out.definitions.clear();
            for (std::size_t i = 0; i < c.size(); i += 6)
                out.definitions.push_back({be16(&c[i]), be16(&c[i + 2]), be16(&c[i + 4])});
        } else if (b.type == box("uuid") && b.contentLength >= 16) {
            unsigned char id[16];
            if (!w.get(b.contentOffset, id, 16))
                return Status::kTruncated;
            const std::uint64_t n = b.contentLength - 16;
            // The first matching box wins. One with another identifier or too large a payload is
            // skipped without an error, since an image can be read without georeferencing.
            if (std::memcmp(id, kGeoTiffUuid, 16) == 0 && out.geoTiff.empty() && n <= kMaxGeoBoxBytes) {
                out.geoTiff.resize(std::size_t(n));
                if (!w.get(b.contentOffset + 16, out.geoTiff.data(), out.geoTiff.size()))
                    return Status::kTruncated;
            }
        } else if (b.type == box("xml ") && out.gml.empty() && b.contentLength <= kMaxGeoBoxBytes) {
            std::string text(std::size_t(b.contentLength), '\0');
            if (!w.get(b.contentOffset, text.data(), text.size()))
                return Status::kTruncated;
            // Other XML leaves gml empty, so a later XML box can still supply the grid.
            if (text.find("RectifiedGrid") != std::string::npos)
                out.gml = std::move(text);
        } else if (top && b.type == box("jp2c")) {
            out.codeStreamOffset = b.contentOffset;
            out.codeStreamLength = b.contentLength;
            const Status c = readCodeStream(w, b.contentOffset, b.contentLength, out);
            // Sizes are compared only if an image header box came before the code stream. The
            // component counts are not compared.
            if (c == Status::kOk && out.ihdrWidth != 0 &&
                (out.ihdrWidth != out.width || out.ihdrHeight != out.height)) {
                out.problem = "the image header box says " + std::to_string(out.ihdrWidth) + " x " +
                              std::to_string(out.ihdrHeight) + ", the code stream " + std::to_string(out.width) +
                              " x " + std::to_string(out.height);
                return Status::kCorrupt;
            }
            // The walk ends at the first code stream box, so boxes behind it are not read.
            return c;
        }
        // Boxes of unhandled types are stepped over unread.
        at = b.end;
    }
    return top ? Status::kTruncated : Status::kOk; // a file without a code stream
}

} // namespace

// Looks at nothing but the bytes given; each test checks size before touching them, so a short
// buffer falls through to kUnknown.
Kind kindOf(const unsigned char* bytes, std::size_t size) noexcept
{
    if (size >= 12 && std::memcmp(bytes, kJp2Signature, 12) == 0)
        return Kind::kJp2;
    if (size >= 4 && bytes[0] == 0xFF && bytes[1] == 0x4F && bytes[2] == 0xFF && bytes[3] == 0x51)
        return Kind::kJ2k;
    // ECW: a header version byte 0x10 followed by the flag byte of its known versions, then
    // the block-size and level fields, which are never zero together.
    if (size >= 4 && bytes[0] == 0x10 && (bytes[1] == 0x01 || bytes[1] == 0x11 || bytes[1] == 0x21) &&
        (bytes[2] | bytes[3]) != 0)
        return Kind::kEcw;
    // ECW versions 1 and 2: the tag 'e' and the version, then blocking, compression, levels,
    // sidebands, the sizes and the band count (16 bytes at least), and a level count above 0.
    if (size >= 16 && bytes[0] == 0x65 && (bytes[1] == 0x01 || bytes[1] == 0x02) && bytes[4] != 0)
        return Kind::kEcw;
    // ECW version 3: boxes, the first of type "ecw " (a length of 0 or 1 means to the end or
    // a 64-bit length; otherwise it holds at least its own 8 bytes).
    if (size >= 8 && std::memcmp(bytes + 4, "ecw ", 4) == 0) {
        const std::uint32_t length = (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
                                     (std::uint32_t(bytes[2]) << 8) | bytes[3];
        if (length == 0 || length == 1 || length >= 8)
            return Kind::kEcw;
    }
    return Kind::kUnknown;
}

// Starts from a fresh Header, so one object can be reused across files. After a failure, kind and
// the fields read up to that point remain set.
Status readHeader(const ReadAt& read, std::uint64_t fileLength, Header& out)
{
    out = Header{};
    Walker w(read, fileLength);
    unsigned char first[16] = {};
    // Files under 16 bytes are probed with what they have, so an empty one ends as kNotThisFormat,
    // not as truncated.
    const std::size_t n = fileLength < 16 ? std::size_t(fileLength) : 16;
    if (!w.get(0, first, n))
        return Status::kTruncated;
    out.kind = kindOf(first, n);
    switch (out.kind) {
    case Kind::kJ2k:
        out.codeStreamOffset = 0;
        out.codeStreamLength = fileLength;
        return readCodeStream(w, 0, fileLength, out);
    case Kind::kJp2: return walkBoxes(w, 0, fileLength, out, 0, true);
    // For ECW only the kind is filled in; sizes and components stay at their defaults.
    case Kind::kEcw: return Status::kOk;
    default: return Status::kNotThisFormat;
    }
}

// Returns string literals, which the caller must not free. The final return covers values outside
// the enumeration.
const char* statusText(Status s) noexcept
{
    switch (s) {
    case Status::kOk: return "no error";
    case Status::kNotThisFormat: return "not a JPEG 2000 file";
    case Status::kTruncated: return "the file is truncated";
    case Status::kCorrupt: return "the code stream header is corrupt";
    case Status::kTooLarge: return "the image size, tile count or component count is too large";
    }
    return "unknown error";
}

} // namespace NCSHeader
