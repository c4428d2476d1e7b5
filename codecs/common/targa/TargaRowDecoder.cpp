/*
 * Turns stored Targa rows into pixel bytes and builds the pieces a Targa writer needs. On reading,
 * decodeRow runs readStoredRow, which fills mStored, and then convert, which translates mStored
 * into the caller's buffer. Rows read this way must come in order, because an unfinished
 * run-length packet is carried from one call to the next until restart drops it. readRawRowAt uses
 * its own reader and leaves the row count and the packet alone. The TargaWriting functions hold no
 * state and only fill what the caller passes or return a header.
 */
#include "codecs/common/targa/TargaRowDecoder.h"

#include <cstring>
#include <stdexcept>

#include "core/base/Exceptions.h"

TargaRowDecoder::TargaRowDecoder(const TargaLayout& layout, Ivra::ByteSource& source)
    : mLayout(layout), mInput(source, layout.dataOffset, layout.dataEnd),
      mRawRows(source, layout.dataOffset, layout.dataEnd), mStored(std::size_t(layout.storedRowBytes()))
{
}

void TargaRowDecoder::restart()
{
    // mPacketIsRun and mRunValue need no reset: with mPacketLeft at 0 the next run-length row
    // reads a packet header before it uses either.
    mInput.rewind();
    mRawRows.reset();
    mRow = 0;
    mPacketLeft = 0;
}

void TargaRowDecoder::decodeRow(unsigned char* out)
{
    readStoredRow();
    convert(out);
}

void TargaRowDecoder::readStoredRow()
{
    // Checked before any input is consumed. mRow grows only after a complete row, so a row that
    // fails is not counted.
    if (mRow >= mLayout.height())
        throw std::logic_error("TargaRowDecoder: every row was delivered");
    if (mLayout.runLength)
        readRunLengthRow();
    else
        readRawRow();
    ++mRow;
}

void TargaRowDecoder::readRawRow()
{
    if (mInput.read(mStored.data(), mStored.size()) != mStored.size())
        Ivra::ByteInput::corrupt();
}

void TargaRowDecoder::readRawRowAt(std::int32_t row, unsigned char* out)
{
    // Run-length rows have no fixed size, so only raw rows can be located by multiplication. Row 2
    // of 300-byte rows with data at 18 starts at 18 + 2 * 300 = 618.
    if (mLayout.runLength || row < 0 || row >= mLayout.height())
        throw std::logic_error("TargaRowDecoder: no such raw row");
    const std::int64_t at = mLayout.dataOffset + std::int64_t(row) * mLayout.storedRowBytes();
    if (!mRawRows.read(at, mStored.size(), out))
        Ivra::ByteInput::corrupt();
}

void TargaRowDecoder::readRunLengthRow()
{
    const int bpp = mLayout.bytesPerPixel;
    const std::int32_t width = mLayout.width();
    unsigned char* dst = mStored.data();
    for (std::int32_t x = 0; x < width;) {
        if (mPacketLeft == 0) {
            const int h = mInput.next();
            if (h < 0)
                Ivra::ByteInput::corrupt();
            // The low seven bits hold the count less one, giving 1 to 128 pixels; the top bit
            // marks a run. Header 0x83 is a run of 4 pixels, 0x03 is 4 literal pixels.
            mPacketLeft = (h & 127) + 1;
            mPacketIsRun = (h & 128) != 0;
            // A run stores its pixel once. It is kept in a member because the run may go on in the
            // next row, after this call has returned.
            if (mPacketIsRun && mInput.read(mRunValue, std::size_t(bpp)) != std::size_t(bpp))
                Ivra::ByteInput::corrupt();
        }
        // The row takes what fits; the rest of the packet begins the next row.
        const int n = int(std::min<std::int32_t>(mPacketLeft, width - x));
        unsigned char* p = dst + std::size_t(x) * bpp;
        if (mPacketIsRun) {
            for (int i = 0; i < n; ++i)
                std::memcpy(p + i * bpp, mRunValue, std::size_t(bpp));
        } else if (mInput.read(p, std::size_t(n) * bpp) != std::size_t(n) * bpp) {
            Ivra::ByteInput::corrupt();
        }
        // With width 10, a 4-pixel packet met at x = 8 gives n = 2. The 2 pixels left over stay in
        // mPacketLeft, and the next call begins with them without reading a header.
        mPacketLeft -= n;
        x += n;
    }
}

// Reads mStored without changing it, so a row has to be loaded first and can be converted
// repeatedly. out must not overlap mStored.
void TargaRowDecoder::convert(unsigned char* __restrict out) const
{
    const unsigned char* __restrict s = mStored.data();
    const std::int32_t width = mLayout.width();
    if (mLayout.kind != TargaLayout::kTrueColour) {
        std::memcpy(out, s, std::size_t(width));
        if (mLayout.kind == TargaLayout::kColourMapped) {
            // One unsigned compare per index: below the first entry wraps to a large value.
            const unsigned first = unsigned(mLayout.mapFirst);
            // paletteCount includes the indices below mapFirst. With mapFirst 16 and paletteCount
            // 48 there are 32 entries: index 47 gives 31 and passes, 48 gives 32 and fails, and 10
            // wraps far above 32 and fails.
            const unsigned entries = unsigned(mLayout.paletteCount - mLayout.mapFirst);
            unsigned bad = 0;
            for (std::int32_t x = 0; x < width; ++x)
                bad |= unsigned(s[x] - first >= entries);
            if (bad)
                Ivra::ByteInput::corrupt();
        }
        return;
    }
    const bool alpha16 = mLayout.hasAlpha;
    switch (mLayout.depth) {
    case 16:
        for (std::int32_t x = 0; x < width; ++x, s += 2, out += 4) {
            // Low byte first: blue is in bits 0 to 4, green in 5 to 9, red in 10 to 14. The bytes
            // 00 7C make 0x7C00, which is full red.
            const unsigned v = unsigned(s[0]) | (unsigned(s[1]) << 8);
            out[0] = targaExpand5(v >> 10);
            out[1] = targaExpand5(v >> 5);
            out[2] = targaExpand5(v);
            out[3] = alpha16 && !(v & 0x8000) ? 0 : 255;
        }
        break;
    case 24:
        for (std::int32_t x = 0; x < width; ++x, s += 3, out += 4) {
            out[0] = s[2];
            out[1] = s[1];
            out[2] = s[0];
            out[3] = 255;
        }
        break;
    default: { // 32
        const bool alpha = mLayout.hasAlpha;
        for (std::int32_t x = 0; x < width; ++x, s += 4, out += 4) {
            out[0] = s[2];
            out[1] = s[1];
            out[2] = s[0];
            out[3] = alpha ? s[3] : 255;
        }
        break;
    }
    }
}

bool TargaRowDecoder::anyAlphaBitSet(const TargaLayout& layout, Ivra::ByteSource& source)
{
    if (layout.kind != TargaLayout::kTrueColour || layout.depth != 16)
        return false;
    // The decoder keeps a reference to its layout, so this copy is declared before it and outlives
    // it. Forcing hasAlpha makes convert pass bit 15 on as the alpha byte, which the loop below
    // tests.
    TargaLayout probe = layout;
    probe.hasAlpha = true;
    TargaRowDecoder decoder(probe, source);
    std::vector<unsigned char> row(std::size_t(probe.decodedRowBytes()));
    try {
        for (std::int32_t y = 0; y < probe.height(); ++y) {
            decoder.decodeRow(row.data());
            for (std::size_t i = 3; i < row.size(); i += 4)
                if (row[i])
                    return true;
        }
    } catch (const Ivra::IVRAException&) {
        return true; // damaged data: keep what the header says; reading the rows fails anyway
    }
    return false;
}

namespace TargaWriting {

TargaHeader header(int modelKind, std::uint16_t width, std::uint16_t height, bool alpha)
{
    TargaHeader h;
    h.width = width;
    h.height = height;
    switch (modelKind) {
    case 1:
        h.imageType = 2;
        h.pixelDepth = alpha ? 32 : 24;
        break;
    case 2:
        h.imageType = 1;
        h.colourMapType = 1;
        // Fixed at 256 because colourMap writes that many entries, whatever size the palette was
        // given.
        h.mapLength = 256;
        h.mapEntryBits = alpha ? 32 : 24;
        h.pixelDepth = 8;
        break;
    case 3:
        h.imageType = 3;
        h.pixelDepth = 8;
        break;
    default: break; // image type 0: incomplete
    }
    if (alpha)
        h.descriptor = 8; // a colour map's entries were made 32-bit above; without a map the entry size stays 0
    return h;
}

void colourMap(const unsigned char* rgb, bool alpha, unsigned char* out)
{
    for (int i = 0; i < 256; ++i, rgb += 3) {
        *out++ = rgb[2];
        *out++ = rgb[1];
        *out++ = rgb[0];
        // The entry size must agree with mapEntryBits in the header: 4 bytes for 32 bits, 3 for
        // 24.
        if (alpha)
            *out++ = 255;
    }
}

void extensionArea(unsigned char* out)
{
    std::memset(out, 0, TargaFooter::kExtensionSize);
    out[0] = 0xEF; // 495, little-endian
    out[1] = 0x01;
    out[469] = 0x20; // software version letter: none
    out[494] = 4; // attributes type: useful alpha
}

void footer(std::uint32_t extensionOffset, unsigned char* out)
{
    // Zeroing also supplies the unused developer-directory offset in bytes 4 to 7 and the zero
    // byte that ends the signature.
    std::memset(out, 0, TargaFooter::kSize);
    for (int i = 0; i < 4; ++i)
        out[i] = std::uint8_t(extensionOffset >> (8 * i));
    std::memcpy(out + 8, "TRUEVISION-XFILE.", 17);
}

void encodeRow(int depth, const unsigned char* __restrict row, std::int32_t width, unsigned char* __restrict out)
{
    if (depth == 8) {
        std::memcpy(out, row, std::size_t(width));
        return;
    }
    // The input takes four bytes a pixel at either depth. Pixel 1 2 3 4 becomes 3 2 1 at depth 24
    // and 3 2 1 4 at depth 32.
    for (std::int32_t x = 0; x < width; ++x, row += 4) {
        *out++ = row[2];
        *out++ = row[1];
        *out++ = row[0];
        if (depth == 32)
            *out++ = row[3];
    }
}

} // namespace TargaWriting
