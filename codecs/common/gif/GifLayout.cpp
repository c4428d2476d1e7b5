/*
 * Walks a GIF file block by block and records the screen, the palettes and, for each image, its
 * descriptor and the offset where its compressed data start; no pixels are decoded. The position
 * of one ByteInput carries the walk, so each branch must consume its block exactly for the next
 * introducer byte to be read as one. Graphic control fields wait in local variables until an image
 * descriptor takes them.
 */
#include "codecs/common/gif/GifLayout.h"

#include <cstring>

#include "codecs/framework/contracts/CodecAnswers.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr int kExtension = 0x21;
constexpr int kImageSeparator = 0x2C;
constexpr int kTrailer = 0x3B;
constexpr int kGraphicControl = 0xF9;

// The low byte comes first: 0x40 0x01 gives 0x40 + 0x100 = 320.
std::uint16_t le16(const unsigned char* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Passes a chain of sub-blocks up to and including its terminator; false when the data end first.
bool skipSubBlocks(Ivra::ByteInput& in)
{
    // A sub-block is a length byte and that many data bytes. The bytes 03 a b c 00 take one skip
    // of 3, then the zero length ends the chain.
    for (;;) {
        const int n = in.next();
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (in.skip(n) != n)
            return false;
    }
}

} // namespace

// A table shorter than 256 colours overwrites only the front of the palette, so the indices past
// it stay white.
GifImage::GifImage() { std::memset(palette, 0xFF, sizeof palette); }

int identifyGif(const unsigned char* b, std::size_t n)
{
    if (n < 6)
        return Ivra::IdentifyAnswer::kNotThisFormat;
    return std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0 ? Ivra::IdentifyAnswer::kReadable
                                                                                : Ivra::IdentifyAnswer::kNotThisFormat;
}

GifLayout::Status readGifLayout(Ivra::ByteSource& source, GifLayout& out, int maxImages)
{
    // Drops the images of an earlier call, since the loop below counts out.images against
    // maxImages.
    out = GifLayout{};
    Ivra::ByteInput in(source, 0, source.size());
    unsigned char head[13];
    if (in.read(head, 6) != 6 || identifyGif(head, 6) != Ivra::IdentifyAnswer::kReadable)
        return GifLayout::kNotGif;
    out.version89a = head[4] == '9';
    if (in.read(head + 6, 7) != 7)
        return GifLayout::kCorrupt;
    out.screenWidth = le16(head + 6);
    out.screenHeight = le16(head + 8);
    const unsigned packed = head[10];
    out.background = head[11];
    if (packed & 0x80) {
        out.globalTable = true;
        // The low three bits give a power of two: 0 means 2 colours, 7 means 2 << 7 = 256. That
        // maximum takes 768 bytes, exactly the size of globalPalette, so the read below cannot
        // overrun it.
        out.globalColourCount = 2 << (packed & 7);
        const std::size_t bytes = std::size_t(out.globalColourCount) * 3;
        if (in.read(out.globalPalette, bytes) != bytes)
            return GifLayout::kCorrupt;
    }

    // The graphic control extension applies to the next image only.
    int transparent = -1, disposal = 0;
    std::uint16_t delay = 0;
    while (int(out.images.size()) < maxImages) {
        const int b = in.next();
        if (b < 0 || b == kTrailer)
            break;
        if (b == kExtension) {
            const int label = in.next();
            if (label < 0)
                return GifLayout::kCorrupt;
            if (label == kGraphicControl) {
                const int size = in.next();
                if (size < 0)
                    return GifLayout::kCorrupt;
                // The four bytes are consumed here, which leaves the input at the next length
                // byte, where skipSubBlocks goes on.
                if (size == 4) {
                    unsigned char g[4];
                    if (in.read(g, 4) != 4)
                        return GifLayout::kCorrupt;
                    // A first byte of 0x09 gives disposal 2 and takes g[3] as the transparent
                    // index; 0x08 gives the same disposal, but with bit 0 clear the index byte is
                    // ignored.
                    disposal = (g[0] >> 2) & 7;
                    delay = le16(g + 1);
                    transparent = (g[0] & 1) ? g[3] : -1;
                } else if (in.skip(size) != size) {
                    return GifLayout::kCorrupt;
                }
            }
            // For other labels the chain starts right after the label, so this one call passes
            // over the whole extension.
            if (!skipSubBlocks(in))
                return GifLayout::kCorrupt;
            continue;
        }
        if (b != kImageSeparator)
            continue; // stray bytes between blocks are passed over

        unsigned char d[9];
        if (in.read(d, 9) != 9)
            return GifLayout::kCorrupt;
        GifImage image;
        image.left = le16(d);
        image.top = le16(d + 2);
        image.width = le16(d + 4);
        image.height = le16(d + 6);
        const unsigned ip = d[8];
        image.interlaced = (ip & 0x40) != 0;
        if (image.width == 0 || image.height == 0)
            return GifLayout::kCorrupt;
        // Multiplied in 64 bits because 65535 × 65535 = 4294836225 does not fit a 32-bit int.
        if (!Ivra::withinAllocationCap(std::int64_t(image.width) * image.height))
            return GifLayout::kUnsupported;
        image.insideScreen =
            int(image.left) + image.width <= out.screenWidth && int(image.top) + image.height <= out.screenHeight;
        if (ip & 0x80) {
            image.localTable = true;
            image.colourCount = 2 << (ip & 7);
            const std::size_t bytes = std::size_t(image.colourCount) * 3;
            if (in.read(image.palette, bytes) != bytes)
                return GifLayout::kCorrupt;
        } else if (out.globalTable) {
            image.colourCount = out.globalColourCount;
            std::memcpy(image.palette, out.globalPalette, std::size_t(image.colourCount) * 3);
        }
        const int minCode = in.next();
        // Codes are at most 12 bits and start one bit above the minimum size.
        if (minCode < 1 || minCode > 11)
            return GifLayout::kCorrupt;
        image.minCodeSize = std::uint8_t(minCode);
        image.dataOffset = in.offset();
        image.transparentIndex = transparent;
        image.disposal = disposal;
        image.delay = delay;
        transparent = -1;
        disposal = 0;
        delay = 0;
        out.images.push_back(image);
        // The data of the last wanted image are not walked. With maxImages 1 an image whose data
        // are truncated therefore still gives kOk, and the shortage shows only in decoding.
        if (int(out.images.size()) < maxImages && !skipSubBlocks(in))
            break; // the data of this image run to the end of the file: no later image
    }
    // Running out of blocks is an error only when no image was found. A bad block met earlier in
    // the loop returns its own status at once, even when out already holds images.
    return out.images.empty() ? GifLayout::kCorrupt : GifLayout::kOk;
}
