#include "codecs/common/bmp/BmpLayout.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/base/AllocationCap.h"
#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/streams/DataStreamInterface.h"

using Ivra::ByteReader;

namespace {

// Reads exactly n bytes at the offset; false when the stream holds fewer.
bool readAt(Ivra::SeekableDataStreamInterface& s, std::int64_t offset, int n, unsigned char* out)
{
    if (s.seek(offset, 0) != offset)
        return false;
    int got = 0;
    s.read(n, out, got);
    return got == n;
}

bool isGrayRamp(const BmpLayout& l, int step)
{
    for (int i = 0; i < l.paletteCount; ++i) {
        const unsigned char* e = l.palette + 3 * i;
        if (e[0] != i * step || e[1] != i * step || e[2] != i * step)
            return false;
    }
    return true;
}

bool isColor(const unsigned char* e, int v) { return e[0] == v && e[1] == v && e[2] == v; }

// One run of set bits (or none).
bool contiguous(std::uint32_t mask)
{
    const std::uint32_t low = mask & (~mask + 1);
    return ((mask + low) & mask) == 0;
}

// The masks a bit-field file may use: each one run of at most 16 bits inside the pixel, no two
// sharing a bit, and some colour at all.
BmpLayout::Status checkMasks(const BmpLayout& l)
{
    const std::uint32_t masks[4] = {l.redMask, l.greenMask, l.blueMask, l.alphaMask};
    const std::uint64_t pixelBits = (std::uint64_t(1) << l.fileBits) - 1;
    std::uint32_t seen = 0;
    for (std::uint32_t m : masks) {
        if (!contiguous(m) || (m & seen) != 0 || m > pixelBits)
            return BmpLayout::kCorrupt;
        if (std::popcount(m) > 16)
            return BmpLayout::kUnsupported;
        seen |= m;
    }
    return (l.redMask | l.greenMask | l.blueMask) != 0 ? BmpLayout::kOk : BmpLayout::kCorrupt;
}

// The headers' bytes: the file header and the fields of the info header this reader uses,
// which lie in its first 108 bytes whatever its form.
struct BmpHeaders {
    unsigned char bytes[14 + 108] = {};
    std::uint32_t colorsUsed = 0;
};

// The file header, then the size, bit count, compression and resolution of the info header.
BmpLayout::Status readHeaders(Ivra::SeekableDataStreamInterface& s, BmpLayout& l, BmpHeaders& headers)
{
    l.fileSize = s.seek(0, 1);
    if (l.fileSize < 14 + 4)
        return BmpLayout::kNotBmp;

    unsigned char* head = headers.bytes;
    if (!readAt(s, 0, 18, head) || head[0] != 'B' || head[1] != 'M')
        return BmpLayout::kNotBmp;
    ByteReader fileHeader(head, 18);
    fileHeader.skip(10);
    l.pixelOffset = fileHeader.u32();
    l.headerSize = fileHeader.u32();
    if (l.headerSize < 12)
        return BmpLayout::kCorrupt;

    const int used = int(std::min<std::uint32_t>(l.headerSize, 108));
    if (14 + std::int64_t(l.headerSize) > l.fileSize || !readAt(s, 14, used, head + 14))
        return BmpLayout::kCorrupt;
    ByteReader h(head + 14, std::size_t(used));
    h.skip(4);

    l.coreHeader = l.headerSize < 40;
    std::int64_t height = 0;
    if (l.coreHeader) {
        l.width = h.u16();
        height = h.u16();
        h.skip(2);
        l.fileBits = h.u16();
    } else {
        l.width = h.i32();
        height = h.i32();
        h.skip(2);
        l.fileBits = h.u16();
        l.compression = h.u32();
        h.skip(4);
        std::int32_t xRes = h.i32();
        std::int32_t yRes = h.i32();
        headers.colorsUsed = h.u32();
        if (xRes > 0) {
            l.xResolution = xRes;
            l.yResolution = yRes;
        }
        if (height <= 0) {
            l.topDown = true;
            height = -height;
        }
    }
    if (l.width < 1 || height < 1 || height > INT32_MAX)
        return BmpLayout::kCorrupt;
    l.height = std::int32_t(height);
    return BmpLayout::kOk;
}

// The bit counts and compressions this reader decodes.
BmpLayout::Status checkEncoding(const BmpLayout& l)
{
    const int bits = l.fileBits;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return BmpLayout::kUnsupported;
    if ((l.compression >= 4 && l.compression != 6) || (l.bitFields() && bits != 16 && bits != 32) ||
        (l.compression == 1 && bits != 8) || (l.compression == 2 && bits != 4))
        return BmpLayout::kUnsupported;
    return BmpLayout::kOk;
}

// The stored rows: after the headers, and all within the file unless they are run-length coded.
BmpLayout::Status placePixels(BmpLayout& l)
{
    // Sizes in 64 bits: a width near 2^31 overflows 32-bit arithmetic.
    l.stride = ((std::int64_t(l.fileBits) * l.width + 31) / 32) * 4;
    const std::int64_t storedBytes = Ivra::checkedProduct(l.stride, l.height);
    const std::int64_t paletteStart = 14 + std::int64_t(l.headerSize);
    if (storedBytes < 0 || l.pixelOffset < paletteStart)
        return BmpLayout::kCorrupt;
    l.dataEnd = Ivra::checkedSum(l.pixelOffset, storedBytes);
    if (l.dataEnd < 0)
        return BmpLayout::kCorrupt;
    if (l.runLength() ? l.pixelOffset >= l.fileSize : l.dataEnd > l.fileSize)
        return BmpLayout::kCorrupt;
    return BmpLayout::kOk;
}

// Palette: entries between the header and the pixels, never more than the bit count indexes.
BmpLayout::Status readPalette(Ivra::SeekableDataStreamInterface& s, BmpLayout& l, std::uint32_t colorsUsed)
{
    const std::int64_t paletteStart = 14 + std::int64_t(l.headerSize);
    const int entrySize = l.coreHeader ? 3 : 4;
    std::int64_t count = std::int64_t(1) << l.fileBits;
    if (!l.coreHeader && colorsUsed > 0)
        count = std::min<std::int64_t>(count, colorsUsed);
    count = std::min<std::int64_t>(count, (l.pixelOffset - paletteStart) / entrySize);
    if (count < 1)
        return BmpLayout::kCorrupt;
    unsigned char raw[256 * 4];
    if (!readAt(s, paletteStart, int(count * entrySize), raw))
        return BmpLayout::kCorrupt;
    l.paletteCount = std::int32_t(count);
    for (int i = 0; i < l.paletteCount; ++i) {
        const unsigned char* e = raw + i * entrySize;
        l.palette[3 * i] = e[2];
        l.palette[3 * i + 1] = e[1];
        l.palette[3 * i + 2] = e[0];
    }
    return BmpLayout::kOk;
}

// Bit-field masks: inside headers that have room for them, else right after the header (three,
// or four with alpha for compression 6). Other 32-bit files are 8:8:8.
BmpLayout::Status readMasks(Ivra::SeekableDataStreamInterface& s, BmpLayout& l, const BmpHeaders& headers)
{
    if (!l.bitFields()) {
        if (l.fileBits == 32) {
            l.redMask = 0xFF0000;
            l.greenMask = 0xFF00;
            l.blueMask = 0xFF;
        }
        return BmpLayout::kOk;
    }
    const std::int64_t paletteStart = 14 + std::int64_t(l.headerSize);
    unsigned char masks[16] = {};
    const int count = l.headerSize >= 56 || l.compression == 6 ? 16 : 12;
    if (l.headerSize >= 52) {
        std::memcpy(masks, headers.bytes + 14 + 40, l.headerSize >= 56 ? 16 : 12);
    } else if (std::int64_t(l.pixelOffset) - paletteStart >= count) {
        if (!readAt(s, paletteStart, count, masks))
            return BmpLayout::kCorrupt;
    } else {
        return BmpLayout::kCorrupt;
    }
    ByteReader m(masks, 16);
    l.redMask = m.u32();
    l.greenMask = m.u32();
    l.blueMask = m.u32();
    l.alphaMask = m.u32();
    // An alpha mask beyond a 16-bit pixel's bits selects nothing: the pixels have no alpha.
    if (l.fileBits == 16 && l.alphaMask > 0xFFFF)
        l.alphaMask = 0;
    return checkMasks(l);
}

// The frame's model from the bit count, the palette and the masks.
void chooseModel(BmpLayout& l)
{
    const int bits = l.fileBits;
    switch (bits) {
    case 1:
        if (l.paletteCount == 2 && isColor(l.palette, 0) && isColor(l.palette + 3, 255)) {
            l.modelKind = Ivra::ModelKind::kBitonal;
        } else if (l.paletteCount == 2 && isColor(l.palette, 255) && isColor(l.palette + 3, 0)) {
            l.modelKind = Ivra::ModelKind::kBitonal;
            l.invertedBitonal = true;
        } else {
            l.modelKind = Ivra::ModelKind::kPalette;
            l.expandOneBit = true;
        }
        l.dataType = l.modelKind == Ivra::ModelKind::kBitonal ? 0 : 1;
        l.reportedBits = l.modelKind == Ivra::ModelKind::kBitonal ? 1 : 8;
        break;
    case 4:
    case 8:
        // A 4-bit gray file holds the levels 0, 17, ..., 255; its indexes are widened by 17.
        l.modelKind = isGrayRamp(l, bits == 4 ? 17 : 1) ? Ivra::ModelKind::kGray : Ivra::ModelKind::kPalette;
        l.dataType = 1;
        l.reportedBits = bits;
        break;
    case 16:
        if (l.alphaMask != 0) {
            l.maskedPixels = true;
        } else if (l.redMask == 0xF800 && l.greenMask == 0x7E0 && l.blueMask == 0x1F) {
            l.reportedBits = 16;
            l.layoutCode = 2;
        } else if (l.redMask == 0x7C00 && l.greenMask == 0x3E0 && l.blueMask == 0x1F) {
            l.reportedBits = 15;
            l.layoutCode = 1;
        } else {
            l.maskedPixels = true;
        }
        if (l.maskedPixels)
            break;
        l.modelKind = Ivra::ModelKind::kRgb5b;
        l.dataType = 2;
        l.colorSpaceCode = 7;
        break;
    default:
        if (bits == 32 && (l.redMask != 0xFF0000 || l.greenMask != 0xFF00 || l.blueMask != 0xFF ||
                           (l.alphaMask != 0 && l.alphaMask != 0xFF000000u)))
            l.maskedPixels = true;
        break;
    }
    if (l.maskedPixels || bits >= 24) {
        // Red, green, blue and alpha bytes; 24 bits until the alpha is found in use.
        l.modelKind = Ivra::ModelKind::kRgb;
        l.dataType = 3;
        l.reportedBits = 24;
    }
}

// The decoded rows' size. Readers hold a decoded row at a time. Uncompressed rows are all present
// in the file (placePixels); run-length rows are not, so their header may not claim more than the
// cap decoded.
BmpLayout::Status checkOutputRows(BmpLayout& l)
{
    const int typeBits = l.dataType == 0 ? 1 : l.dataType == 1 ? 8 : l.dataType == 2 ? 16 : 32;
    l.outputRowBytes = ((std::int64_t(typeBits) * l.width + 31) / 32) * 4;
    const std::int64_t claimed = l.runLength() ? Ivra::checkedProduct(l.outputRowBytes, l.height) : l.outputRowBytes;
    if (!Ivra::withinAllocationCap(claimed))
        return BmpLayout::kUnsupported;
    return BmpLayout::kOk;
}

} // namespace

BmpLayout::Status readBmpLayout(Ivra::SeekableDataStreamInterface& s, BmpLayout& l)
{
    l = BmpLayout{};
    BmpHeaders headers;
    BmpLayout::Status status = readHeaders(s, l, headers);
    if (status == BmpLayout::kOk)
        status = checkEncoding(l);
    if (status == BmpLayout::kOk)
        status = placePixels(l);
    if (status == BmpLayout::kOk && l.fileBits <= 8)
        status = readPalette(s, l, headers.colorsUsed);
    if (status == BmpLayout::kOk)
        status = readMasks(s, l, headers);
    if (status != BmpLayout::kOk)
        return status;
    chooseModel(l);
    return checkOutputRows(l);
}

bool bmpAlphaInUse(Ivra::SeekableDataStreamInterface& s, const BmpLayout& l)
{
    if (l.alphaMask == 0 || (l.fileBits != 32 && l.fileBits != 16) || l.pixelOffset >= l.dataEnd)
        return false;
    const int pixelBytes = l.fileBits / 8;
    const std::int64_t used = std::int64_t(l.width) * pixelBytes; // a row without its padding
    constexpr int kChunk = 1 << 16;
    std::vector<unsigned char> buffer(kChunk);
    if (s.seek(l.pixelOffset, 0) != l.pixelOffset)
        return false;
    // A chunk is a whole number of pixels; the byte's place in its stored row tells pixels
    // from the row's padding.
    std::int64_t column = 0; // byte in the current stored row
    for (std::int64_t left = l.dataEnd - l.pixelOffset; left >= pixelBytes;) {
        const int want = int(std::min<std::int64_t>(left, kChunk)) & ~3;
        int got = 0;
        s.read(want, buffer.data(), got);
        for (int i = 0; i + pixelBytes <= got; i += pixelBytes, column += pixelBytes) {
            if (column >= l.stride)
                column -= l.stride;
            if (column >= used)
                continue; // padding
            std::uint32_t v = buffer[std::size_t(i)] | (std::uint32_t(buffer[std::size_t(i) + 1]) << 8);
            if (pixelBytes == 4)
                v |= (std::uint32_t(buffer[std::size_t(i) + 2]) << 16) |
                     (std::uint32_t(buffer[std::size_t(i) + 3]) << 24);
            if (v & l.alphaMask)
                return true;
        }
        if (got != want)
            return false;
        left -= want;
    }
    return false;
}

void setBmpAlphaInUse(BmpLayout& l, bool inUse)
{
    l.alphaInUse = inUse && l.alphaMask != 0;
    if (l.fileBits == 32 || l.maskedPixels)
        l.reportedBits = l.alphaInUse ? 32 : 24;
}
