/*
 * Reads uncompressed rows and converts them in place. onBegin works out once which stored bytes
 * cover the requested columns; decodeRow reads those bytes into the caller's buffer and has the
 * subclass's convert rewrite them there. Source and result share that buffer, so the converts that
 * enlarge pixels run from the last pixel to the first.
 */
#include "codecs/common/bmp/BmpRowIterators.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/framework/kit/CodecErrors.h"
#include "core/base/DataBuffer.h"

BmpRowIteratorUC::BmpRowIteratorUC(Ivra::ByteSource& source, const BmpLayout& layout)
    : RowIteratorBase(layout.height, layout.width, std::int32_t(layout.outputRowBytes)),
      mRows(source, layout.pixelOffset, layout.dataEnd), mRowZero(layout.dataEnd - layout.stride),
      mStride(layout.stride)
{
}

void BmpRowIteratorUC::onBegin()
{
    mRows.reset();
    mStartByte = startByte(startColumn());
    mBytesToRead = bytesFor(startColumn(), endColumn());
}

void BmpRowIteratorUC::decodeRow(std::int32_t row, unsigned char* out)
{
    // The stored bytes go straight into out, so a span longer than a decoded row must not be read.
    if (mBytesToRead > rowBytes())
        fail();
    // Row 0 is the last stored row: with stride 100 and data from 54 to 1054, row 0 starts at 954
    // and row 9 at 54.
    const std::int64_t at = mRowZero - mStride * row + mStartByte;
    if (!mRows.read(at, std::size_t(mBytesToRead), out))
        Ivra::CodecErrors::corrupt();
    convert(out);
}

// The shift runs forwards, so each byte borrows from its neighbour before that one is rewritten.
// From start column 3, a byte keeps its low 5 bits and takes the top 3 of the next; the last byte
// is filled with zeros.
void BmpRowIterator_1_1::convert(unsigned char* row) const
{
    const std::int64_t n = bytesFor(startColumn(), endColumn());
    if (mInvert)
        for (std::int64_t i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>(~row[i]);
    // The region's first pixel goes to bit 7 of the first byte.
    if (const int shift = startColumn() & 7; shift != 0)
        for (std::int64_t i = 0; i < n; ++i)
            row[i] = static_cast<unsigned char>(row[i] << shift | (i + 1 < n ? row[i + 1] >> (8 - shift) : 0));
}

void BmpRowIterator_1_8::convert(unsigned char* row) const
{
    // Backwards, so each source byte is read before its pixels overwrite it.
    const std::int32_t base = startColumn() & ~7;
    // base is the column of the first bit read: for start column 10 it is 8, so the first pixel
    // has c 2 and comes from bit 5 of row[0].
    for (std::int32_t j = endColumn() - startColumn(); j >= 0; --j) {
        const std::int32_t c = startColumn() + j - base;
        row[j] = (row[c >> 3] >> (7 - (c & 7))) & 1;
    }
}

BmpRowIterator_4_8::BmpRowIterator_4_8(Ivra::ByteSource& s, const BmpLayout& l) : BmpRowIteratorUC(s, l)
{
    for (int v = 0; v < 16; ++v)
        mNibbles[v] = static_cast<unsigned char>(l.isGray() ? 17 * v : v);
}

void BmpRowIterator_4_8::convert(unsigned char* row) const
{
    const std::int32_t base = startColumn() & ~1;
    // Backwards as in BmpRowIterator_1_8. For start column 5 base is 4, so the first pixel is the
    // low nibble of row[0].
    for (std::int32_t j = endColumn() - startColumn(); j >= 0; --j) {
        const std::int32_t c = startColumn() + j - base;
        const unsigned b = row[c >> 1];
        row[j] = mNibbles[(c & 1) ? b & 15 : b >> 4];
    }
}

void BmpRowIterator_16_16::convert(unsigned char* row) const
{
    if (!mSetTopBit)
        return;
    const std::int64_t n = std::int64_t(endColumn()) - startColumn() + 1;
    // Pixels are little-endian, so bit 15 is in the second byte: 0x1234 becomes 0x9234.
    for (std::int64_t i = 0; i < n; ++i)
        row[2 * i + 1] |= 0x80;
}

bool BmpRowIterator_24_32::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kBlueFirst;
    return true;
}

void BmpRowIterator_24_32::readPackedRow(Ivra::DataBuffer& row)
{
    // packed has to live through readRow, because convert tests mPackedRead and then leaves the
    // three-byte pixels as stored.
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

void BmpRowIterator_24_32::convert(unsigned char* row) const
{
    if (mPackedRead)
        return;
    for (std::int64_t i = std::int64_t(endColumn()) - startColumn(); i >= 0; --i) {
        // All three bytes are copied out first, since the four written for the first pixels
        // overlap them.
        const unsigned char b = row[3 * i], g = row[3 * i + 1], r = row[3 * i + 2];
        row[4 * i] = r;
        row[4 * i + 1] = g;
        row[4 * i + 2] = b;
        row[4 * i + 3] = 255;
    }
}

BmpRowIterator_32_32::BmpRowIterator_32_32(Ivra::ByteSource& s, const BmpLayout& l)
    : BmpRowIteratorUC(s, l), mAlpha(l.alphaInUse)
{
    // Returning here also keeps a zero mask from the division by top: setBmpAlphaInUse sets
    // alphaInUse only when there is a mask.
    if (!mAlpha)
        return;
    const unsigned mask = l.alphaMask >> 24;
    const int shift = std::countr_zero(mask);
    const unsigned top = mask >> shift;
    // chooseModel sends alpha masks other than the whole fourth byte to BmpRowIterator_masked, so
    // here the table maps each value to itself: 200 gives (51000 + 127) / 255 = 200.
    for (unsigned v = 0; v < 256; ++v)
        mAlphaOf[v] = static_cast<unsigned char>((((v & mask) >> shift) * 255 + top / 2) / top);
}

void BmpRowIterator_32_32::convert(unsigned char* row) const
{
    const std::int64_t n = std::int64_t(endColumn()) - startColumn() + 1;
    for (std::int64_t i = 0; i < n; ++i) {
        std::swap(row[4 * i], row[4 * i + 2]);
        row[4 * i + 3] = mAlpha ? mAlphaOf[row[4 * i + 3]] : 255;
    }
}

BmpRowIterator_masked::BmpRowIterator_masked(Ivra::ByteSource& s, const BmpLayout& l)
    : BmpRowIteratorUC(s, l), mPixelBytes(l.fileBits / 8), mAlpha(l.alphaInUse)
{
    const std::uint32_t masks[4] = {l.redMask, l.greenMask, l.blueMask, l.alphaMask};
    const bool sixteen = l.fileBits == 16;
    for (int c = 0; c < 4; ++c) {
        Field& f = mFields[c];
        f.mask = masks[c];
        // For a zero mask countl_zero gives 32, and shifting a 32-bit value by that in wide would
        // be undefined.
        if (f.mask == 0)
            continue;
        const int bits = std::popcount(f.mask);
        f.up = std::countl_zero(f.mask);
        f.five = sixteen && bits == 5 && c < 3;
        f.six = sixteen && bits == 6 && c == 1;
        f.byte = sixteen ? bits <= 8 : bits == 8;
    }
}

std::uint32_t BmpRowIterator_masked::Field::wide(std::uint32_t pixel) const
{
    // The field's top bit moves to bit 31, then down to bit 15. With mask 0x7C00, up is 17 and
    // pixel 0x4000 gives 0x8000; five makes it 0x8400 and byte 0x8484, which convert divides to
    // 132. Repeating the top bits lets a full 5 or 6-bit level reach 65535.
    std::uint32_t v = ((pixel & mask) << up) >> 16;
    if (five)
        v |= (v & 0xE000) >> 5;
    if (six)
        v |= (v & 0xC000) >> 6;
    if (byte)
        v |= (v & 0xFF00) >> 8;
    return v;
}

void BmpRowIterator_masked::convert(unsigned char* row) const
{
    // Backwards: 16-bit pixels grow to four bytes in place.
    for (std::int64_t i = std::int64_t(endColumn()) - startColumn(); i >= 0; --i) {
        const unsigned char* p = row + mPixelBytes * i;
        // The pixel is gathered whole before out is written, as both are the same bytes for 32-bit
        // pixels and for the first 16-bit one.
        std::uint32_t pixel = p[0] | (std::uint32_t(p[1]) << 8);
        if (mPixelBytes == 4)
            pixel |= (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
        unsigned char* out = row + 4 * i;
        // A 16-bit level v becomes v / 257 (colours) and 255 - (65535 - v) / 257 (alpha).
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<unsigned char>(mFields[c].wide(pixel) / 257);
        // Dividing the complement rounds alpha up where colours round down: level 1 gives 255 -
        // 65534 / 257 = 1, so only level 0 becomes fully transparent.
        out[3] = mAlpha ? static_cast<unsigned char>(255 - (65535 - mFields[3].wide(pixel)) / 257) : 255;
    }
}
