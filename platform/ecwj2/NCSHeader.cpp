#include "platform/ecwj2/NCSHeader.h"

#include <cstring>
#include <limits>

#include "core/base/AllocationCap.h"

namespace NCSHeader {
namespace {

constexpr unsigned char kJp2Signature[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr unsigned char kGeoTiffUuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                            0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
constexpr std::uint32_t box(const char (&t)[5])
{
    return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
           std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}
// Main-header markers walked before the first tile.
constexpr std::uint64_t kMaxMainHeaderMarkers = 4096;
constexpr int kMaxBoxDepth = 8;

std::uint32_t be16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const unsigned char* p) { return be16(p) << 16 | be16(p + 2); }
std::uint64_t be64(const unsigned char* p) { return std::uint64_t(be32(p)) << 32 | be32(p + 4); }

class Walker {
public:
    Walker(const ReadAt& read, std::uint64_t length) : mRead(read), mLength(length) {}

    // Exactly size bytes at offset, or false.
    bool get(std::uint64_t offset, void* out, std::size_t size) const
    {
        if (offset > mLength || size > mLength - offset)
            return false;
        return mRead(offset, out, size) == size;
    }
    std::uint64_t length() const { return mLength; }

private:
    const ReadAt& mRead;
    std::uint64_t mLength;
};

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
    if (size == 1) {
        if (limit - offset < 16 || !w.get(offset + 8, h + 8, 8))
            return Status::kTruncated;
        size = be64(h + 8);
        headerSize = 16;
    } else if (size == 0) {
        size = limit - offset;
    }
    if (size < headerSize)
        return Status::kCorrupt;
    if (size > limit - offset)
        return Status::kTruncated;
    out.contentOffset = offset + headerSize;
    out.contentLength = size - headerSize;
    out.end = offset + size;
    return Status::kOk;
}

Status readCodeStream(const Walker& w, std::uint64_t offset, std::uint64_t length, Header& out)
{
    const std::uint64_t end = offset + length;
    unsigned char m[40];
    if (length < 4 || !w.get(offset, m, 4))
        return Status::kTruncated;
    if (be16(m) != 0xFF4F || be16(m + 2) != 0xFF51)
        return Status::kNotThisFormat;
    std::uint64_t at = offset + 4;
    if (end - at < 38 || !w.get(at, m, 38))
        return Status::kTruncated;
    const std::uint32_t lsiz = be16(m);
    const std::uint32_t xsiz = be32(m + 4), ysiz = be32(m + 8);
    const std::uint32_t xo = be32(m + 12), yo = be32(m + 16);
    const std::uint32_t xt = be32(m + 20), yt = be32(m + 24);
    const std::uint32_t xto = be32(m + 28), yto = be32(m + 32);
    const std::uint32_t csiz = be16(m + 36);
    if (csiz == 0 || lsiz != 38 + 3 * csiz)
        return Status::kCorrupt;
    if (csiz > kMaxComponents)
        return Status::kTooLarge;
    if (xsiz <= xo || ysiz <= yo || xt == 0 || yt == 0 || xto > xo || yto > yo)
        return Status::kCorrupt;
    if (std::uint64_t(xto) + xt <= xo || std::uint64_t(yto) + yt <= yo)
        return Status::kCorrupt;
    out.width = xsiz - xo;
    out.height = ysiz - yo;
    out.x0 = xo;
    out.y0 = yo;
    if (out.width > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ||
        out.height > std::uint32_t(std::numeric_limits<std::int32_t>::max()))
        return Status::kTooLarge;
    out.tileWidth = xt;
    out.tileHeight = yt;
    out.tilesAcross = (std::uint64_t(xsiz) - xto + xt - 1) / xt;
    out.tilesDown = (std::uint64_t(ysiz) - yto + yt - 1) / yt;
    if (Ivra::checkedProduct(std::int64_t(out.tilesAcross), std::int64_t(out.tilesDown)) > std::int64_t(kMaxTiles))
        return Status::kTooLarge;
    at += 38;
    std::vector<unsigned char> comps(std::size_t(csiz) * 3);
    if (end - at < comps.size() || !w.get(at, comps.data(), comps.size()))
        return Status::kTruncated;
    out.components.clear();
    for (std::uint32_t c = 0; c < csiz; ++c) {
        Component k;
        const unsigned char s = comps[c * 3];
        k.precision = (s & 0x7Fu) + 1;
        k.isSigned = (s & 0x80u) != 0;
        k.dx = comps[c * 3 + 1];
        k.dy = comps[c * 3 + 2];
        if (k.precision > 38 || k.dx == 0 || k.dy == 0)
            return Status::kCorrupt;
        out.components.push_back(k);
    }
    at += comps.size();
    // The remaining main-header markers, for the coding style's decomposition levels.
    for (std::uint64_t n = 0; n < kMaxMainHeaderMarkers; ++n) {
        if (end - at < 4 || !w.get(at, m, 4))
            return Status::kTruncated;
        const std::uint32_t marker = be16(m), len = be16(m + 2);
        if (marker == 0xFF90 || marker == 0xFF93)
            break; // first tile
        if ((marker >> 8) != 0xFF || len < 2 || end - at - 2 < len)
            return Status::kCorrupt;
        if (marker == 0xFF52) {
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
            if (be32(h) == 0 || be32(h + 4) == 0 || be16(h + 8) == 0)
                return Status::kCorrupt;
        } else if (b.type == box("colr")) {
            unsigned char c[7];
            if (b.contentLength >= 7 && w.get(b.contentOffset, c, 7) && c[0] == 1)
                out.enumeratedColourSpace = be32(c + 3);
        } else if (b.type == box("pclr")) {
            out.hasPalette = true;
        } else if (b.type == box("uuid") && b.contentLength >= 16) {
            unsigned char id[16];
            if (!w.get(b.contentOffset, id, 16))
                return Status::kTruncated;
            const std::uint64_t n = b.contentLength - 16;
            if (std::memcmp(id, kGeoTiffUuid, 16) == 0 && out.geoTiff.empty() && n <= kMaxGeoBoxBytes) {
                out.geoTiff.resize(std::size_t(n));
                if (!w.get(b.contentOffset + 16, out.geoTiff.data(), out.geoTiff.size()))
                    return Status::kTruncated;
            }
        } else if (b.type == box("xml ") && out.gml.empty() && b.contentLength <= kMaxGeoBoxBytes) {
            std::string text(std::size_t(b.contentLength), '\0');
            if (!w.get(b.contentOffset, text.data(), text.size()))
                return Status::kTruncated;
            if (text.find("RectifiedGrid") != std::string::npos)
                out.gml = std::move(text);
        } else if (top && b.type == box("jp2c")) {
            out.codeStreamOffset = b.contentOffset;
            out.codeStreamLength = b.contentLength;
            return readCodeStream(w, b.contentOffset, b.contentLength, out);
        }
        at = b.end;
    }
    return top ? Status::kTruncated : Status::kOk; // a file without a code stream
}

} // namespace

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

Status readHeader(const ReadAt& read, std::uint64_t fileLength, Header& out)
{
    out = Header{};
    Walker w(read, fileLength);
    unsigned char first[16] = {};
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
    case Kind::kEcw: return Status::kOk;
    default: return Status::kNotThisFormat;
    }
}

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
