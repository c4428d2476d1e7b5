#include "codecs/common/targa/TargaLayout.h"

#include <algorithm>
#include <cstring>

#include "core/base/AllocationCap.h"

namespace {

constexpr char kSignature[] = "TRUEVISION-XFILE";
constexpr std::size_t kSignatureOffset = 8;

std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
void put16(unsigned char* p, std::uint16_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// The depth fits the image type in a way the row decoder handles: indices and grey are one byte,
// true colour two to four.
bool depthFitsType(int reducedType, int storedDepth, int mapEntryBits, int mapType, int mapLength)
{
    switch (reducedType) {
    case 1:
        return storedDepth == 8 && mapType == 1 && mapLength >= 1 && mapLength <= 256 &&
               (mapEntryBits == 15 || mapEntryBits == 16 || mapEntryBits == 24 || mapEntryBits == 32);
    case 2: return storedDepth == 15 || storedDepth == 16 || storedDepth == 24 || storedDepth == 32;
    case 3: return storedDepth == 8;
    default: return false;
    }
}

} // namespace

TargaHeader TargaHeader::parse(const unsigned char* b)
{
    TargaHeader h;
    h.idLength = b[0];
    h.colourMapType = b[1];
    h.imageType = b[2];
    h.firstEntry = le16(b + 3);
    h.mapLength = le16(b + 5);
    h.mapEntryBits = b[7];
    h.xOrigin = le16(b + 8);
    h.yOrigin = le16(b + 10);
    h.width = le16(b + 12);
    h.height = le16(b + 14);
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return h;
}

void TargaHeader::store(unsigned char* b) const
{
    b[0] = idLength;
    b[1] = colourMapType;
    b[2] = imageType;
    put16(b + 3, firstEntry);
    put16(b + 5, mapLength);
    b[7] = mapEntryBits;
    put16(b + 8, xOrigin);
    put16(b + 10, yOrigin);
    put16(b + 12, width);
    put16(b + 14, height);
    b[16] = pixelDepth;
    b[17] = descriptor;
}

TargaFooter TargaFooter::parse(const unsigned char* b, std::size_t n)
{
    TargaFooter f;
    if (n < kSize || std::memcmp(b + kSignatureOffset, kSignature, 16) != 0)
        return f;
    f.present = true;
    f.extensionOffset = le32(b);
    f.developerOffset = le32(b + 4);
    return f;
}

int identifyTarga(const unsigned char* header, std::size_t headerBytes, const unsigned char* footer,
                  std::size_t footerBytes)
{
    // What could not be read counts as zeros.
    unsigned char hb[TargaHeader::kSize] = {};
    std::memcpy(hb, header, headerBytes < sizeof hb ? headerBytes : sizeof hb);
    const TargaHeader h = TargaHeader::parse(hb);
    const bool hasFooter = footer && TargaFooter::parse(footer, footerBytes).present;

    const int depth = h.pixelDepth == 15 ? 16 : h.pixelDepth;
    const int bytesPerPixel = depth / 8;
    const int type = h.imageType > 8 ? h.imageType - 8 : h.imageType;
    const bool interleaved = (h.descriptor & 0xC0) != 0;

    if (!hasFooter) {
        // Interleaving marks a Targa this reader does not decode only when the rest of the header
        // is plausible: two set bits in byte 17 of another format's file claim nothing.
        // Colour-map entries are whole bytes, or 15 bits stored in two.
        if (h.colourMapType > 1 || h.width == 0 || h.height == 0 || bytesPerPixel < 1 || bytesPerPixel > 4 ||
            (h.mapEntryBits % 8 != 0 && h.mapEntryBits != 15))
            return 2;
        if (interleaved)
            return 1;
        if (type == 1 || type == 3) {
            if (bytesPerPixel != 1)
                return 2;
        } else if (type == 2) {
            if (bytesPerPixel <= 1)
                return 2;
        } else {
            return 2;
        }
    }
    if (bytesPerPixel < 1 || bytesPerPixel > 4)
        return 1;
    if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11))
        return 1;
    if ((type == 1 || type == 9) && (h.mapLength < 1 || h.mapLength > 256))
        return 1;
    // A footer vouches for the file but not for its fields: what the decoder cannot read safely
    // (types 17-19, depths that do not suit the type, interleaving) is recognised, not readable.
    if (h.imageType > 11 || interleaved ||
        !depthFitsType(type, h.pixelDepth, h.mapEntryBits, h.colourMapType, h.mapLength))
        return 1;
    return 0;
}

TargaLayout::Status readTargaLayout(Ivra::ByteSource& source, TargaLayout& out)
{
    out = TargaLayout{};
    out.fileSize = source.size();
    unsigned char hb[TargaHeader::kSize] = {};
    if (out.fileSize < std::int64_t(sizeof hb) || source.readAt(0, hb, sizeof hb) != sizeof hb)
        return TargaLayout::kCorrupt;
    out.header = TargaHeader::parse(hb);
    const TargaHeader& h = out.header;

    unsigned char fb[TargaFooter::kSize] = {};
    std::size_t footerBytes = 0;
    if (out.fileSize >= std::int64_t(TargaHeader::kSize + TargaFooter::kSize))
        footerBytes = source.readAt(out.fileSize - std::int64_t(sizeof fb), fb, sizeof fb);
    out.footer = TargaFooter::parse(fb, footerBytes);

    switch (identifyTarga(hb, sizeof hb, fb, footerBytes)) {
    case 0: break;
    case 1: return TargaLayout::kUnsupported;
    default: return TargaLayout::kNotTarga;
    }

    // The footer way of identification does not look at the size: an image of no pixels is
    // recognised but has nothing to read.
    if (h.width == 0 || h.height == 0)
        return TargaLayout::kUnsupported;

    const int type = h.imageType > 8 ? h.imageType - 8 : h.imageType;
    out.kind = type == 1 ? TargaLayout::kColourMapped : type == 2 ? TargaLayout::kTrueColour : TargaLayout::kGrey;
    out.runLength = h.imageType > 8;
    out.depth = h.pixelDepth == 15 ? 16 : h.pixelDepth;
    out.bytesPerPixel = out.depth / 8;
    out.origin = (h.descriptor >> 4) & 3;
    // The whole decoded image is what a reader of every row ends up holding.
    if (!Ivra::withinAllocationCap(Ivra::checkedProduct(out.decodedRowBytes(), h.height)))
        return TargaLayout::kUnsupported;

    out.mapOffset = std::int64_t(TargaHeader::kSize) + h.idLength;
    // Entries take whole bytes: a 15-bit entry is two bytes.
    out.mapBytes = h.colourMapType == 1 ? std::int64_t(h.mapLength) * ((h.mapEntryBits + 7) / 8) : 0;
    out.dataOffset = Ivra::checkedSum(out.mapOffset, out.mapBytes);
    if (out.dataOffset < 0 || out.dataOffset > out.fileSize)
        return TargaLayout::kCorrupt;

    out.dataEnd = out.fileSize;
    if (out.footer.present) {
        out.dataEnd = out.fileSize - std::int64_t(TargaFooter::kSize);
        const std::int64_t ext = out.footer.extensionOffset;
        if (ext > 0 && ext + std::int64_t(TargaFooter::kExtensionSize) <= out.dataEnd) {
            unsigned char eb[TargaFooter::kExtensionSize];
            if (source.readAt(ext, eb, sizeof eb) == sizeof eb) {
                out.hasExtension = true;
                out.attributesType = eb[494];
            }
        }
        // Image data never runs into the areas the footer points at.
        for (std::int64_t area : {std::int64_t(out.footer.extensionOffset), std::int64_t(out.footer.developerOffset)})
            if (area >= out.dataOffset && area < out.dataEnd)
                out.dataEnd = area;
    }
    if (out.dataOffset > out.dataEnd)
        return TargaLayout::kCorrupt;

    const std::int64_t pixels = Ivra::checkedProduct(h.width, h.height);
    const std::int64_t available = out.dataEnd - out.dataOffset;
    if (!out.runLength) {
        if (Ivra::checkedProduct(pixels, out.bytesPerPixel) > available)
            return TargaLayout::kCorrupt;
    } else {
        // A packet covers at most 128 pixels with a header byte and at least one value.
        const std::int64_t packets = (pixels + 127) / 128;
        if (Ivra::checkedProduct(packets, 1 + out.bytesPerPixel) > available)
            return TargaLayout::kCorrupt;
    }

    if (out.kind == TargaLayout::kColourMapped) {
        unsigned char map[256 * 4];
        if (source.readAt(out.mapOffset, map, std::size_t(out.mapBytes)) != std::size_t(out.mapBytes))
            return TargaLayout::kCorrupt;
        // The map holds the entries from its first-entry index on; an 8-bit index reaches 256 of them.
        if (h.firstEntry >= 256)
            return TargaLayout::kCorrupt;
        out.mapFirst = h.firstEntry;
        out.paletteCount = std::min(256, int(h.firstEntry) + int(h.mapLength));
        const int entryBytes = (h.mapEntryBits + 7) / 8;
        for (int i = 0; i < out.paletteCount - out.mapFirst; ++i) {
            const unsigned char* e = map + i * entryBytes;
            unsigned char* p = out.palette + 3 * (out.mapFirst + i);
            if (entryBytes == 2) {
                const unsigned v = le16(e);
                p[0] = targaExpand5(v >> 10);
                p[1] = targaExpand5(v >> 5);
                p[2] = targaExpand5(v);
            } else {
                p[0] = e[2];
                p[1] = e[1];
                p[2] = e[0];
            }
        }
    }

    // A 16-bit pixel has one attribute bit: it is alpha when the descriptor counts it (the frame
    // still shows the image opaque when no pixel has the bit set, see TargaRowDecoder).
    if (out.kind == TargaLayout::kTrueColour && out.depth == 16)
        out.hasAlpha = (h.descriptor & 0x0F) != 0 || (out.hasExtension && out.attributesType == 4);
    else if (out.kind == TargaLayout::kTrueColour)
        out.hasAlpha = out.depth > 24 || h.descriptor == 8 || (out.hasExtension && out.attributesType == 4);
    return TargaLayout::kOk;
}
