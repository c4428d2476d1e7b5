/*
 * Decodes FLI and FLC animations by walking the chunks after the 128-byte header and drawing them
 * onto one 8-bit image and its palette. readFlicHeader comes first, since its sizes and file
 * length steer both countFlicFrames and advanceFlic. advanceFlic loads a chunk into memory, splits
 * a frame chunk into its sub-chunks and hands the data to applyChunk, which picks the drawing
 * routine by type. Frames are drawn over the image before them, so the state lives in the caller's
 * FlicCursor and only moves forward.
 */
#include "codecs/common/flic/FlicDecoder.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

using Ivra::ByteReader;

namespace {

constexpr std::uint16_t kFrameChunk = 0xF1FA;

// Fills out with exactly n bytes from offset, or answers false. The stream may deliver less than
// asked, so the loop goes on until n is used up; a read that delivers nothing ends it. On false,
// out may be partly written.
bool readAt(Ivra::SeekableDataStreamInterface& s, std::int64_t offset, std::int64_t n, unsigned char* out)
{
    if (s.seek(offset, 0) != offset)
        return false;
    while (n > 0) {
        const int want = int(std::min<std::int64_t>(n, 1 << 20));
        int got = 0;
        s.read(want, out, got);
        if (got <= 0)
            return false;
        out += got;
        n -= got;
    }
    return true;
}

// A view on the cursor's image and palette. pixels is a reference, so resizing the cursor's vector
// after the Canvas was built is still seen here. put checks only the coordinates and needs the
// vector already sized to width * height.
struct Canvas {
    std::vector<unsigned char>& pixels;
    unsigned char* palette;
    std::int32_t width;
    std::int32_t height;

    void put(std::int64_t y, std::int64_t x, unsigned char v)
    {
        if (y >= 0 && y < height && x >= 0 && x < width)
            pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = v;
    }
};

// Each packet skips some palette entries, then sets a run of them, where a count of 0 stands for
// 256. Entries past 255 are dropped, yet their three bytes are still read so that the next packet
// starts in the right place. shift widens the 6-bit values of chunk type 11: 63 << 2 gives 252.
void colors(ByteReader& r, Canvas& c, int shift)
{
    const int packets = r.u16();
    int index = 0;
    for (int p = 0; p < packets; ++p) {
        index += r.u8();
        int count = r.u8();
        if (count == 0)
            count = 256;
        for (int k = 0; k < count; ++k, ++index) {
            const unsigned char* rgb = r.bytes(3);
            if (index < 256)
                for (int i = 0; i < 3; ++i)
                    c.palette[3 * index + i] = std::uint8_t(rgb[i] << shift);
        }
    }
}

// Each packet skips columns, then a signed count decides: 3 copies three bytes, while 0xFE reads
// as -2 and repeats the next byte twice. A run may pass the right edge; put drops those pixels
// while the reader stays in step.
void byteDelta(ByteReader& r, Canvas& c)
{
    std::int64_t y = r.u16();
    const int lines = r.u16();
    for (int l = 0; l < lines && y < c.height; ++l, ++y) {
        const int packets = r.u8();
        std::int64_t x = 0;
        for (int p = 0; p < packets; ++p) {
            x += r.u8();
            const int count = std::int8_t(r.u8());
            if (count >= 0) {
                const unsigned char* b = r.bytes(std::size_t(count));
                for (int k = 0; k < count; ++k)
                    c.put(y, x + k, b[k]);
                x += count;
            } else {
                const unsigned char v = r.u8();
                for (int k = 0; k < -count; ++k)
                    c.put(y, x + k, v);
                x += -count;
            }
        }
    }
}

void wordDelta(ByteReader& r, Canvas& c)
{
    // Counts only the lines that carry packets; lines jumped over below do not use it up.
    const int lines = r.u16();
    std::int64_t y = 0;
    for (int l = 0; l < lines && y < c.height; ++l, ++y) {
        std::uint16_t w = r.u16();
        while (w & 0xC000) {
            // With both top bits set the word is a negative line skip: 0xFFFE gives 65536 - 65534
            // = 2 lines. With only the highest bit set, its low byte is the last pixel of the
            // line, which helps an odd width because packets write two pixels at a time. A word
            // with both bits clear ends the loop and is the packet count.
            if ((w & 0xC000) == 0xC000)
                y += 65536 - w;
            else if (w & 0x4000)
                y += w & 0x3FFF;
            else
                c.put(y, c.width - 1, std::uint8_t(w));
            if (y >= c.height)
                return;
            w = r.u16();
        }
        std::int64_t x = 0;
        for (int p = 0; p < w; ++p) {
            x += r.u8();
            const int count = std::int8_t(r.u8());
            // Counts are in pixel pairs: 3 copies six bytes, -3 writes one pair three times, and x
            // moves on by six either way.
            if (count > 0) {
                const unsigned char* b = r.bytes(2 * std::size_t(count));
                for (int k = 0; k < 2 * count; ++k)
                    c.put(y, x + k, b[k]);
                x += 2 * count;
            } else {
                const unsigned char* b = r.bytes(2);
                for (int k = 0; k < -count; ++k) {
                    c.put(y, x + 2 * k, b[0]);
                    c.put(y, x + 2 * k + 1, b[1]);
                }
                x += -2 * count;
            }
        }
    }
}

// Redraws the whole image from the top. A line's leading byte is skipped, and the width alone
// decides where the line ends. The signs are the reverse of byteDelta's: a negative count copies
// that many bytes, a positive one repeats a single byte.
void byteRun(ByteReader& r, Canvas& c)
{
    for (std::int64_t y = 0; y < c.height; ++y) {
        r.skip(1);
        std::int64_t x = 0;
        while (x < c.width) {
            const int count = std::int8_t(r.u8());
            if (count < 0) {
                const unsigned char* b = r.bytes(std::size_t(-count));
                for (int k = 0; k < -count; ++k)
                    c.put(y, x + k, b[k]);
                x += -count;
            } else {
                const unsigned char v = r.u8();
                for (int k = 0; k < count; ++k)
                    c.put(y, x + k, v);
                x += count;
            }
        }
    }
}

// One chunk's data (without its six-byte header). A chunk whose data ends early keeps what it
// drew before the end; the answer is false then.
bool applyChunk(std::uint16_t type, ByteReader r, Canvas& c)
{
    // Catching here confines a chunk that runs out of data to itself, so the caller can mark the
    // damage and go on with the next chunk.
    try {
        switch (type) {
        case 4: colors(r, c, 0); break;
        case 11: colors(r, c, 2); break;
        case 12: byteDelta(r, c); break;
        case 7: wordDelta(r, c); break;
        case 13: std::fill(c.pixels.begin(), c.pixels.end(), 0); break;
        case 15: byteRun(r, c); break;
        case 16: {
            // An uncompressed image: surplus bytes are ignored, and a short one replaces only the
            // top part.
            const std::size_t n = std::min(c.pixels.size(), r.remaining());
            std::memcpy(c.pixels.data(), r.bytes(n), n);
            if (n < c.pixels.size())
                return false;
            break;
        }
        default: break;
        }
    } catch (const Ivra::FormatCodecException&) {
        return false;
    }
    return true;
}

bool readChunkHeader(Ivra::SeekableDataStreamInterface& s, std::int64_t at, std::int64_t& size, std::uint16_t& type)
{
    unsigned char head[6];
    if (!readAt(s, at, 6, head))
        return false;
    // The top byte is widened before its shift, so a size of 0x80000000 or more stays positive.
    size = std::int64_t(head[0] | head[1] << 8 | head[2] << 16) | std::int64_t(head[3]) << 24;
    type = std::uint16_t(head[4] | head[5] << 8);
    // A size below the header's own six bytes is refused; with 0, a walk that steps by sizes would
    // never move on.
    return size >= 6;
}

} // namespace

FlicHeader::Status readFlicHeader(Ivra::SeekableDataStreamInterface& s, FlicHeader& h)
{
    h = FlicHeader{};
    h.fileSize = s.seek(0, 1);
    unsigned char b[128];
    // Two steps keep the answers apart: a wrong magic means another format, while a right magic in
    // a file under 128 bytes means a damaged FLIC.
    if (h.fileSize < 6 || !readAt(s, 0, 6, b))
        return FlicHeader::kNotFlic;
    const std::uint16_t magic = std::uint16_t(b[4] | b[5] << 8);
    if (magic != 0xAF11 && magic != 0xAF12)
        return FlicHeader::kNotFlic;
    if (h.fileSize < 128 || !readAt(s, 0, 128, b))
        return FlicHeader::kCorrupt;
    ByteReader r(b, 128);
    r.skip(6);
    h.frames = r.u16();
    h.width = r.u16();
    h.height = r.u16();
    if (h.width == 0 || h.height == 0 || !Ivra::withinAllocationCap(Ivra::checkedProduct(h.width, h.height)))
        return FlicHeader::kCorrupt;
    return FlicHeader::kOk;
}

std::int32_t countFlicFrames(Ivra::SeekableDataStreamInterface& s, const FlicHeader& h)
{
    std::int32_t frames = 0;
    std::int64_t size = 0;
    std::uint16_t type = 0;
    for (std::int64_t at = 128; frames < h.frames && at + 6 <= h.fileSize; at += size) {
        if (!readChunkHeader(s, at, size, type))
            break;
        if (type == kFrameChunk)
            ++frames;
    }
    return frames;
}

bool advanceFlic(Ivra::SeekableDataStreamInterface& s, const FlicHeader& h, std::int32_t index, FlicCursor& cursor)
{
    const std::size_t area = std::size_t(h.width) * std::size_t(h.height);
    Canvas canvas{cursor.pixels, cursor.palette, h.width, h.height};
    // The canvas is made once a chunk is there to draw on it, never for a header alone.
    auto draw = [&](std::uint16_t type, ByteReader r) {
        const bool drawsPixels = type == 7 || type == 12 || type == 13 || type == 15 || type == 16;
        if (drawsPixels && cursor.pixels.size() != area)
            cursor.pixels.assign(area, 0);
        if (!applyChunk(type, r, canvas))
            cursor.damaged = true;
    };
    std::vector<unsigned char> body;
    // Stops as soon as frame index is drawn and leaves the chunks behind it for the next call.
    // Nothing is read when the cursor already stands there.
    while (cursor.frame < index && cursor.offset + 6 <= h.fileSize) {
        const std::int64_t at = cursor.offset;
        std::int64_t size = 0;
        std::uint16_t type = 0;
        if (!readChunkHeader(s, at, size, type))
            return false;
        // A chunk cut short by the file's end keeps the bytes that are there.
        const std::int64_t length = std::min(size, h.fileSize - at) - 6;
        if (!Ivra::withinAllocationCap(length))
            return false;
        // For example, a 1000-byte chunk at offset 900 of a 1500-byte file gives min(1000, 600) -
        // 6 = 594 bytes against the 994 declared.
        if (length < size - 6)
            cursor.damaged = true;
        body.resize(std::size_t(length));
        if (length > 0 && !readAt(s, at + 6, length, body.data()))
            return false;
        // Uses the declared size, so a cut chunk puts the offset past the file's end and the loop
        // stops.
        cursor.offset = at + size;
        ByteReader r(body.data(), body.size());
        if (type == kFrameChunk) {
            // Counted before the content is looked at, so a frame with broken data keeps its
            // number, in step with countFlicFrames.
            ++cursor.frame;
            // A frame that sets only colors, or has no sub-chunks, must still leave a full image
            // for the caller.
            if (cursor.pixels.size() != area)
                cursor.pixels.assign(area, 0);
            try {
                const int count = r.u16();
                r.skip(8);
                for (int k = 0; k < count && r.remaining() >= 6; ++k) {
                    const std::uint32_t subSize = r.u32();
                    const std::uint16_t subType = r.u16();
                    // subSize is unsigned: without this check, 4 - 6 would wrap to a huge length.
                    if (subSize < 6) {
                        cursor.damaged = true;
                        break;
                    }
                    const std::size_t n = std::min<std::size_t>(subSize - 6, r.remaining());
                    if (n < subSize - 6)
                        cursor.damaged = true;
                    draw(subType, r.child(n));
                }
            } catch (const Ivra::FormatCodecException&) {
                cursor.damaged = true;
            }
        } else {
            // A chunk outside a frame draws on the same image without advancing the frame number.
            draw(type, r);
        }
    }
    return cursor.frame == index;
}
