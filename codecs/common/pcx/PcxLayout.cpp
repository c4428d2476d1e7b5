/*
 * Parses a PCX header, and a trailing palette if there is one, into a PcxLayout that describes the
 * rows, palette and extent of the image data. readPcxLayout first rejects foreign or unsupported
 * headers, then checks the dimensions, settles the palette, and last compares the data size with
 * the file. identifyPcx gives a quicker answer from the header bytes alone and shares the table of
 * plane and bit combinations in pcxRowsFor.
 */
#include "codecs/common/pcx/PcxLayout.h"

#include <cstring>

#include "core/base/AllocationCap.h"

namespace {

constexpr int kManufacturer = 10;
constexpr int kTrailerMarker = 12;

// Header words are stored low byte first: the bytes 0x80 0x02 give 640.
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

bool knownVersion(int v) { return v == 0 || v == 2 || v == 3 || v == 5; }

// Weights are in thousandths, so white gives 255000. Only comparisons use the result, so it is not
// scaled back.
int luminance(const unsigned char* rgb) { return 299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2]; }

} // namespace

int identifyPcx(const unsigned char* b, std::size_t n)
{
    if (n < PcxLayout::kHeaderSize || b[0] != kManufacturer || !knownVersion(b[1]))
        return Ivra::IdentifyAnswer::kNotThisFormat;
    PcxLayout::Rows rows;
    return b[2] <= 1 && pcxRowsFor(b[65], b[3], rows) ? Ivra::IdentifyAnswer::kReadable
                                                      : Ivra::IdentifyAnswer::kUnsupportedVariant;
}

bool pcxRowsFor(int planes, int bits, PcxLayout::Rows& rows)
{
    if (planes == 1 && bits == 1)
        rows = PcxLayout::kOneBit;
    else if (planes == 1 && bits == 4)
        rows = PcxLayout::kFourBit;
    else if (planes == 1 && bits == 8)
        rows = PcxLayout::kEightBit;
    else if (planes == 3 && bits == 8)
        rows = PcxLayout::kRgb;
    else if ((planes == 2 || planes == 4) && bits == 1)
        rows = PcxLayout::kBitPlanes;
    else
        return false;
    return true;
}

PcxLayout::Status readPcxLayout(Ivra::ByteSource& source, PcxLayout& out)
{
    // Clears values from an earlier call. After a failure the layout may be partly filled, so only
    // kOk makes it usable.
    out = PcxLayout{};
    out.fileSize = source.size();
    unsigned char h[PcxLayout::kHeaderSize];
    if (source.readAt(0, h, sizeof h) != sizeof h)
        return PcxLayout::kNotPcx;
    if (identifyPcx(h, sizeof h) == Ivra::IdentifyAnswer::kNotThisFormat)
        return PcxLayout::kNotPcx;
    if (h[2] > 1)
        return PcxLayout::kUnsupported;
    out.version = h[1];
    out.runLength = h[2] == 1;
    out.bitsPerPlane = h[3];
    out.xMin = le16(h + 4);
    out.yMin = le16(h + 6);
    out.xMax = le16(h + 8);
    out.yMax = le16(h + 10);
    out.xResolution = le16(h + 12);
    out.yResolution = le16(h + 14);
    std::memcpy(out.headerPalette, h + 16, 48);
    out.planes = h[65];
    out.bytesPerLine = le16(h + 66);
    out.paletteType = le16(h + 68);
    out.totalBits = int(out.planes) * out.bitsPerPlane;

    const int bits = out.bitsPerPlane, planes = out.planes;
    if (!pcxRowsFor(planes, bits, out.rows))
        return PcxLayout::kUnsupported;

    if (out.xMax < out.xMin || out.yMax < out.yMin)
        return PcxLayout::kCorrupt;
    // The corners are inclusive: xMin 0 and xMax 639 make a width of 640. At one bit per pixel
    // such a row needs at least 80 bytes per line.
    out.width = out.xMax - out.xMin + 1;
    out.height = out.yMax - out.yMin + 1;
    // Every plane line must hold the row's pixels.
    if (std::int64_t(out.bytesPerLine) * 8 < std::int64_t(out.width) * bits)
        return PcxLayout::kCorrupt;
    if (!Ivra::withinAllocationCap(Ivra::checkedProduct(out.decodedRowBytes(), out.height)))
        return PcxLayout::kUnsupported;

    out.dataEnd = out.fileSize;
    switch (out.totalBits) {
    case 1:
        out.paletteSize = 2;
        out.dataType = 0;
        out.modelKind = 4;
        break;
    case 2:
    case 4:
    case 8:
        // Total depths of 2, 4 and 8 bits give 4, 16 and 256 entries.
        out.paletteSize = 1 << out.totalBits;
        out.dataType = 1;
        out.modelKind = 2;
        break;
    default: // 24
        out.dataType = 3;
        out.modelKind = 1;
        break;
    }

    if (out.paletteSize > 0) {
        // The header has room for 16 entries only; 256 colors need the trailer read below.
        std::memcpy(out.palette, out.headerPalette, 48);
        // The size condition also keeps the trailer from overlapping the header, so dataEnd cannot
        // fall before the start of the data.
        if (out.version == 5 && out.totalBits == 8 &&
            out.fileSize >= std::int64_t(PcxLayout::kHeaderSize + PcxLayout::kTrailerSize)) {
            unsigned char t[PcxLayout::kTrailerSize];
            const std::int64_t at = out.fileSize - std::int64_t(sizeof t);
            // Without its marker the last bytes are image data, not a palette.
            if (source.readAt(at, t, sizeof t) == sizeof t && t[0] == kTrailerMarker) {
                std::memcpy(out.palette, t + 1, 768);
                out.trailerPalette = true;
                // The palette must not be decoded as pixels, so the image data end where it
                // begins.
                out.dataEnd = at;
            }
        }
        if (out.totalBits == 1) {
            unsigned char* e0 = out.palette;
            unsigned char* e1 = out.palette + 3;
            if (std::memcmp(e0, e1, 3) == 0)
                for (int c = 0; c < 3; ++c)
                    e1[c] = std::uint8_t(e0[c] - 1); // two equal entries become black and white
            // Set when index 1 is the darker color, as with white first and black second, where 0
            // is less than 255000.
            out.invertOneBit = luminance(e1) < luminance(e0);
        } else {
            bool ramp = true;
            // A ramp has entry i equal to (i, i, i); the first mismatch ends the search. Palette
            // type 2 counts as gray whatever the entries hold.
            for (int i = 0; i < out.paletteSize && ramp; ++i)
                ramp = out.palette[3 * i] == i && out.palette[3 * i + 1] == i && out.palette[3 * i + 2] == i;
            out.gray = out.paletteType == 2 || ramp;
            if (out.gray)
                out.modelKind = 3;
        }
    }
    // The data hold at least one byte for every 63 bytes of the plane lines.
    const std::int64_t lineBytes = Ivra::checkedProduct(Ivra::checkedProduct(out.bytesPerLine, planes), out.height);
    const std::int64_t available = out.dataEnd - std::int64_t(PcxLayout::kHeaderSize);
    // Rounded up: 80 bytes per line, one plane and 480 rows make 38400 bytes, so run-length data
    // need at least 610 bytes and raw data all 38400. This is a lower bound that catches badly
    // truncated files before decoding, not proof that the runs are complete.
    if (available < (out.runLength ? (lineBytes + 62) / 63 : lineBytes))
        return PcxLayout::kCorrupt;
    return PcxLayout::kOk;
}
