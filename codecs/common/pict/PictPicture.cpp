/*
 * Parses QuickDraw pictures into raster drawings. load runs interpret, which walks the opcodes in
 * order, steps over those that draw no bitmap and unpacks each bitmap or pixel map into a
 * PictDrawing; analyse then decides whether the result can be shown and sets size and palette.
 * Opcodes carry no common length field, so one wrongly measured record would misplace everything
 * after it. Problems surface as exceptions inside the parse, and load turns them into a status.
 */
#include "codecs/common/pict/PictPicture.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/kit/ByteReader.h"
#include "codecs/framework/kit/PackBits.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

using Ivra::ByteReader;

namespace {

// The picture data starts after this prefix, whose contents are not examined.
constexpr std::int64_t kHeaderBytes = 512;
constexpr std::size_t kPixMapFields = 44; // bounds .. reserved of a pixel map record

struct Unsupported {}; // thrown inside the interpreter: the picture is not drawn

PictRect readRect(ByteReader& r)
{
    PictRect rect;
    rect.top = r.i16();
    rect.left = r.i16();
    rect.bottom = r.i16();
    rect.right = r.i16();
    return rect;
}

// The size word includes its own two bytes, so a region with size 10 has 8 more to pass. A value
// below 2 would make the subtraction wrap around.
void skipRegion(ByteReader& r)
{
    const std::uint16_t size = r.u16(); // counts itself
    if (size < 2)
        ByteReader::corrupt();
    r.skip(size - 2u);
}

struct PixMap {
    PictRect bounds;
    std::int32_t packType = 0;
    std::int32_t pixelType = 0;
    std::int32_t pixelSize = 0;
    std::int32_t components = 0;
    std::int32_t componentSize = 0;
};

// Reads the record from its bounds onward; the row-bytes word stands before it and is the caller's
// to read.
PixMap readPixMap(ByteReader& r)
{
    // The fields used cover the first 32 of the 44 bytes; the last 12 are not needed.
    ByteReader f = r.child(kPixMapFields);
    PixMap m;
    m.bounds = readRect(f);
    f.skip(2); // version
    m.packType = f.u16();
    f.skip(12); // pack size, resolutions
    m.pixelType = f.u16();
    m.pixelSize = f.u16();
    m.components = f.u16();
    m.componentSize = f.u16();
    return m;
}

// A colour table into 256 red, green, blue triples (entries past 255 are never indexed by
// bytes and are read past).
void readColorTable(ByteReader& r, std::vector<std::uint16_t>& table, std::int32_t& entries)
{
    r.skip(4); // seed
    const std::uint16_t flags = r.u16();
    // The stored number is the entry count less one: 1 means two entries, and 65535 means 65536.
    const std::int32_t size = r.u16();
    // Each entry takes 8 bytes, an index word and three colour words, so a table that cannot fit
    // is refused before the loop.
    if (std::size_t(size + 1) * 8 > r.remaining())
        ByteReader::corrupt();
    table.assign(256 * 3, 0);
    for (std::int32_t i = 0; i <= size; ++i) {
        const std::int32_t value = r.u16();
        // With the top flag bit set, entries are numbered by position and their index word is
        // ignored; otherwise that word says which slot to fill.
        const std::int32_t index = (flags & 0x8000) ? i : value;
        if (index > size)
            throw Unsupported{};
        // Braced initialisers are evaluated left to right, so the three reads follow the file's
        // order.
        std::uint16_t rgb[3] = {r.u16(), r.u16(), r.u16()};
        if (index < 256)
            std::memcpy(&table[std::size_t(index) * 3], rgb, sizeof rgb);
    }
    entries = std::min(size + 1, 256);
}

// Reads the rows of a map of w × h pixels into one byte a pixel (p up to 8), two bytes (16)
// or four component layers (32). packed: rows of at least 8 bytes start with their packed
// length.
std::vector<unsigned char> unpackRows(ByteReader& r, std::int32_t p, std::int64_t b, std::int32_t w, std::int32_t h,
                                      bool packed, std::int64_t& outRow)
{
    if (p != 1 && p != 2 && p != 4 && p != 8 && p != 16 && p != 32)
        throw Unsupported{};
    // An empty map consumes no row bytes from the reader.
    if (w <= 0 || h <= 0) {
        outRow = 0;
        return {};
    }
    // Bytes the pixels of a row need, rounded up: 10 pixels of 1 bit need (10 + 7) / 8 = 2.
    const std::int64_t stored = p <= 8 ? (std::int64_t(w) * p + 7) / 8 : std::int64_t(w) * (p / 8);
    if (p <= 8) {
        // The top bit marks a pixel map and is not part of the row length. A length of zero falls
        // back to the bytes the pixels need.
        b &= 0x7FFF;
        if (b == 0)
            b = stored;
    }
    outRow = p <= 8 ? w : std::int64_t(w) * (p / 8);
    // The output size comes from the file's own bounds, so it is tested against the cap before
    // memory is taken.
    const std::int64_t total = Ivra::checkedProduct(outRow, h);
    if (!Ivra::withinAllocationCap(total))
        throw Unsupported{};
    std::vector<unsigned char> out(static_cast<std::size_t>(total), 0);
    // Sized for the larger of the two lengths, so rows with padding fit and rows stored too short
    // still have bytes for each pixel.
    const std::size_t scratchSize = std::size_t(std::max(b, stored));
    std::vector<unsigned char> scratch(scratchSize);
    // A word of packed length for rows of more than 250 bytes, else a byte, whatever the pixel
    // size (as QuickDraw and the writers of 32-bit maps do).
    const bool twoByteLength = b > 250;
    for (std::int32_t y = 0; y < h; ++y) {
        // Without clearing, a row that unpacks short would show pixels of the row before.
        std::fill(scratch.begin(), scratch.end(), 0);
        if (!packed || b < 8) {
            std::memcpy(scratch.data(), r.bytes(std::size_t(b)), std::size_t(b));
        } else {
            const std::size_t length = twoByteLength ? r.u16() : r.u8();
            const unsigned char* data = r.bytes(length);
            // Runs in 16-bit maps repeat whole two-byte pixels, so the unit is 2 there and 1
            // otherwise.
            Ivra::PackBits::decode(data, length, scratch.data(), scratch.size(), p == 16 ? 2 : 1,
                                   Ivra::PackBits::Flag80::kRepeat, false);
        }
        unsigned char* row = out.data() + std::size_t(y) * std::size_t(outRow);
        if (p >= 8) {
            // Copies the pixels and leaves row padding behind: with 10 pixels of 8 bits in rows of
            // 12 bytes, 10 are copied.
            std::memcpy(row, scratch.data(), std::size_t(std::min<std::int64_t>(outRow, std::int64_t(scratch.size()))));
        } else {
            const int perByte = 8 / p;
            const unsigned mask = (1u << p) - 1;
            for (std::int32_t x = 0; x < w; ++x) {
                const unsigned byte = scratch[std::size_t(x / perByte)];
                // The leftmost pixel sits in the highest bits. For 2-bit pixels, x = 5 is the
                // second pixel of byte 1, so the shift is 8 - 2 * 2 = 4.
                row[x] = std::uint8_t((byte >> (8 - p * (x % perByte + 1))) & mask);
            }
        }
    }
    return out;
}

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

} // namespace

// Takes the inner edge on each side: 0, 0, 10, 10 cut to 4, 4, 20, 20 gives 4, 4, 10, 10.
// Rectangles that do not meet give crossed edges, not zeros.
PictRect PictRect::cutTo(const PictRect& o) const
{
    PictRect c;
    c.top = std::max(top, o.top);
    c.left = std::max(left, o.left);
    c.bottom = std::min(bottom, o.bottom);
    c.right = std::min(right, o.right);
    return c;
}

// Looks only at the size word, the frame and the version opcode, so kSupported here does not
// promise that load will succeed.
PictPicture::Status PictPicture::checkHeader(const unsigned char* data, std::int64_t available, std::int64_t size)
{
    if (size <= 2 * kHeaderBytes || available < 2 * kHeaderBytes)
        return kNotPict;
    ByteReader r(data + kHeaderBytes, std::size_t(kHeaderBytes), ByteReader::kBigEndian);
    const std::uint16_t pictureSize = r.u16();
    if (pictureSize > size)
        return kNotPict;
    const std::uint16_t top = r.u16(), left = r.u16(), bottom = r.u16(), right = r.u16();
    if (!(top < bottom) || !(left < right))
        return kNotPict;
    const unsigned char* v = data + kHeaderBytes + 10;
    // Version 1 has only two marker bytes, so the size word must also match exactly: a file of
    // 2512 bytes must state 2000.
    if (v[0] == 0x11 && v[1] == 0x01 && pictureSize == size - kHeaderBytes)
        return kSupported;
    std::int64_t i = 0;
    // Stops the scan early enough that the three marker bytes and the 10 bytes before v stay
    // within the 512-byte block.
    const std::int64_t left512 = kHeaderBytes - 10 - 3;
    while (i < left512 && v[i] == 0)
        ++i;
    // Version 2 opcodes are words, so at least one zero byte must precede 0x11.
    if (i > 0 && i < left512 && v[i] == 0x11 && v[i + 1] == 0x02 && v[i + 2] == 0xFF)
        return kSupported;
    return kNotPict;
}

// Leaves either a picture ready to draw or, on failure, no drawings and a zero size. The caller
// must check the status.
PictPicture::Status PictPicture::load(std::vector<unsigned char> file)
{
    mFile = std::move(file);
    Status s = kDamaged;
    try {
        s = interpret();
    } catch (const Unsupported&) {
        s = kUnsupported;
    } catch (const Ivra::IVRAException&) {
        s = kDamaged; // a record ran past the file
    }
    // analyse relies on the frame, depth and drawings that interpret leaves behind.
    if (s == kSupported)
        s = analyse();
    // The rows have been unpacked into the drawings by now, so the file bytes can be released.
    mFile.clear();
    mFile.shrink_to_fit();
    if (s != kSupported) {
        mDrawings.clear();
        mWidth = mHeight = 0;
    }
    return s;
}

// Success means that the end opcode was reached, not that anything was drawn; analyse settles
// that. A picture without an end opcode runs the reader off the file, which load reports as
// kDamaged.
PictPicture::Status PictPicture::interpret()
{
    if (std::int64_t(mFile.size()) < kHeaderBytes + 12)
        return kDamaged;
    ByteReader r(mFile.data(), mFile.size(), ByteReader::kBigEndian);
    r.seek(std::size_t(kHeaderBytes));
    const std::uint16_t pictureSize = r.u16();
    if (pictureSize > mFile.size())
        return kUnsupported;
    mFrame.top = r.u16();
    mFrame.left = r.u16();
    mFrame.bottom = r.u16();
    mFrame.right = r.u16();
    std::uint8_t b = r.u8();
    // Passes the zero high byte of a version 2 opcode word; a version 1 picture has 0x11 at once.
    while (b == 0)
        b = r.u8();
    if (b != 0x11)
        return kUnsupported;
    b = r.u8();
    if (b == 0x01)
        mVersion = 1;
    else if (b == 0x02 && r.u8() == 0xFF)
        mVersion = 2;
    else
        return kUnsupported;

    bool first = true;
    for (;;) {
        std::uint32_t op;
        if (mVersion == 2) {
            // Version 2 opcodes start at even offsets from the picture start, so a record of odd
            // length is followed by a pad byte. Version 1 has no padding.
            if ((r.position() - kHeaderBytes) & 1)
                r.skip(1);
            op = r.u16();
        } else {
            op = r.u8();
        }
        if (op == 0xFF)
            break;
        if (op >= 0x100) {
            if (op == 0x0C00)
                r.skip(24);
            else if (op <= 0x7FFF)
                r.skip((op >> 7) & 0xFF);
            else if (op >= 0x8100)
                r.skip(r.u32());
            continue;
        }
        const int o = int(op);
        // These opcodes have no data, so the branch is empty on purpose; without it they would end
        // as kDamaged.
        if (o == 0x00 || inRange(o, 0x17, 0x19) || o == 0x1C || o == 0x1E || inRange(o, 0x38, 0x3F) ||
            inRange(o, 0x48, 0x4F) || inRange(o, 0x58, 0x5F) || inRange(o, 0x78, 0x7F) || inRange(o, 0x88, 0x8F) ||
            inRange(o, 0xB0, 0xCF)) {
        } else if (o == 0x01 || inRange(o, 0x70, 0x77) || inRange(o, 0x80, 0x87)) {
            skipRegion(r);
        } else if (o == 0x02 || o == 0x09 || o == 0x0A || o == 0x10 || o == 0x20 || inRange(o, 0x30, 0x37) ||
                   inRange(o, 0x40, 0x47) || inRange(o, 0x50, 0x57)) {
            r.skip(8);
        } else if (o == 0x03 || o == 0x05 || o == 0x08 || o == 0x0D || o == 0x15 || o == 0x16 || o == 0x23 ||
                   o == 0xA0) {
            r.skip(2);
        } else if (o == 0x04 || o == 0x11) {
            r.skip(1);
        } else if (o == 0x06 || o == 0x07 || o == 0x0B || o == 0x0C || o == 0x0E || o == 0x0F || o == 0x21 ||
                   inRange(o, 0x68, 0x6F)) {
            r.skip(4);
        } else if (inRange(o, 0x12, 0x14)) {
            // Pixel patterns are not drawn.
            const std::uint16_t type = r.u16();
            if (type == 1) {
                r.skip(8);
                const std::int64_t rowBytes = r.u16();
                const PixMap m = readPixMap(r);
                std::vector<std::uint16_t> table;
                std::int32_t entries = 0;
                readColorTable(r, table, entries);
                std::int64_t outRow = 0;
                // The packed rows have no total length, so they are unpacked just to find where
                // the pattern ends, and the result is dropped.
                unpackRows(r, m.pixelSize, rowBytes, m.bounds.width(), m.bounds.height(), true, outRow);
            } else if (type == 2) {
                r.skip(13);
            } else {
                throw Unsupported{};
            }
        } else if (inRange(o, 0x1A, 0x1B) || o == 0x1D || o == 0x1F || o == 0x22) {
            r.skip(6);
        } else if (inRange(o, 0x24, 0x27) || inRange(o, 0x2C, 0x2F) || inRange(o, 0x92, 0x97) ||
                   inRange(o, 0x9B, 0x9F) || inRange(o, 0xA2, 0xAF)) {
            // The argument is evaluated first, so the length word is read and the skip starts
            // after it.
            r.skip(r.u16());
        } else if (o == 0x28) {
            r.skip(4);
            r.skip(r.u8());
        } else if (o == 0x29 || o == 0x2A) {
            r.skip(1);
            r.skip(r.u8());
        } else if (o == 0x2B) {
            r.skip(2);
            r.skip(r.u8());
        } else if (inRange(o, 0x60, 0x67)) {
            r.skip(12);
        } else if (o == 0xA1) {
            r.skip(2);
            r.skip(r.u16());
        } else if (inRange(o, 0xD0, 0xFE)) {
            r.skip(r.u32());
        } else if (o == 0x90 || o == 0x91 || o == 0x98 || o == 0x99 || o == 0x9A) {
            PictDrawing d;
            std::int32_t pixelSize = 1;
            std::int64_t rowBytes = 0;
            if (o == 0x9A) {
                r.skip(6); // base address, row-bytes word
                const PixMap m = readPixMap(r);
                d.bounds = m.bounds;
                pixelSize = m.pixelSize;
                d.components = m.components;
                // A direct map of 8 bits or less has no table: its indexes draw black.
                d.table.assign(256 * 3, 0);
                // The row length is worked out from the width and pixel size, not from the word
                // skipped above: 100 pixels of 32 bits give 400 bytes.
                rowBytes = std::int64_t(m.bounds.width()) * (pixelSize == 16 ? 2 : pixelSize == 32 ? 4 : 1);
            } else {
                rowBytes = r.u16();
                // The top bit tells the two records apart: clear for a plain bitmap, whose bounds
                // follow at once, set for a pixel map.
                if (rowBytes < 0x8000) {
                    d.bounds = readRect(r);
                    d.table.assign(256 * 3, 0);
                    std::fill_n(d.table.begin(), 3, std::uint16_t(65535)); // white, then black
                    d.entries = 2;
                } else {
                    const PixMap m = readPixMap(r);
                    // Only indexed maps with a single component are accepted here; direct colour
                    // comes through opcode 0x9A.
                    if (m.pixelType != 0 || m.components != 1 || m.componentSize != m.pixelSize)
                        throw Unsupported{};
                    d.bounds = m.bounds;
                    pixelSize = m.pixelSize;
                    readColorTable(r, d.table, d.entries);
                }
            }
            const PictRect source = readRect(r);
            const PictRect destination = readRect(r);
            d.mode = r.u16();
            if (o == 0x91 || o == 0x99)
                skipRegion(r);
            // BitsRect and BitsRgn rows are never packed.
            const bool packed = o != 0x90 && o != 0x91;
            d.rows = unpackRows(r, pixelSize, rowBytes, d.bounds.width(), d.bounds.height(), packed, d.rowBytes);
            // Smaller pixels were widened to a byte each by unpackRows, so the drawing records 8
            // for them.
            d.pixelSize = pixelSize <= 8 ? 8 : pixelSize;
            d.source = source.cutTo(d.bounds);
            d.destination = destination.cutTo(mFrame);
            // Bit 6 of the mode is ignored, so modes 0 and 64 both count as a plain copy.
            const bool indexes = d.pixelSize == 8 && d.components < 2 && (d.mode & ~64) == 0;
            // Palette output is kept only for a single plain indexed drawing. A second drawing of
            // whatever kind sets 24, since its colours may not be in the first one's table.
            mDepth = first && indexes ? 8 : 24;
            first = false;
            mDrawings.push_back(std::move(d));
        } else {
            return kDamaged; // every opcode below 0x100 is listed above
        }
    }
    return kSupported;
}

PictPicture::Status PictPicture::analyse()
{
    if (mDrawings.empty())
        return kUnsupported;
    // The cut rectangles must match exactly, so a drawing that is scaled or moved makes the whole
    // picture unsupported: a source of 10 by 10 going to 20 by 20 is refused.
    for (const PictDrawing& d : mDrawings)
        if (!(d.source == d.destination))
            return kUnsupported;
    mWidth = mFrame.width();
    mHeight = mFrame.height();
    // Six bytes a pixel are three planes of 16-bit values, so 100 by 50 needs 30000 bytes. The
    // same limit applies at depth 8, though its canvas is smaller.
    const std::int64_t canvas = Ivra::checkedProduct(Ivra::checkedProduct(mWidth, mHeight), 6);
    if (mWidth <= 0 || mHeight <= 0 || !Ivra::withinAllocationCap(canvas))
        return kUnsupported;
    if (mDepth == 8) {
        // Depth 8 implies exactly one drawing, so the first one's table is the picture's palette.
        const PictDrawing& d = mDrawings.front();
        mPaletteCount = d.entries;
        for (std::int32_t i = 0; i < d.entries; ++i)
            for (int c = 0; c < 3; ++c)
                mPalette[3 * i + c] = std::uint8_t(d.table[std::size_t(3 * i + c)] >> 8);
    }
    return kSupported;
}
