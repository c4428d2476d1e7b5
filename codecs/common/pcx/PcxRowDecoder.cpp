/*
 * Unpacks PCX rows for the reader and builds the pieces of a PCX file for the writer. decodeRow
 * fills mLines with one line per plane through decodeLine, then converts them to the delivered
 * pixel form. The input position and an unfinished run carry over between calls, so rows come
 * strictly in order and restart is the way back to row 0. The PcxWriting functions keep no state
 * and write into the caller's buffers.
 */
#include "codecs/common/pcx/PcxRowDecoder.h"

#include <cstring>
#include <stdexcept>

PcxRowDecoder::PcxRowDecoder(const PcxLayout& layout, Ivra::ByteSource& source)
    : mLayout(layout), mInput(source, std::int64_t(PcxLayout::kHeaderSize), layout.dataEnd),
      mLines(std::size_t(layout.bytesPerLine) * layout.planes)
{
}

void PcxRowDecoder::restart()
{
    mInput.rewind();
    mRow = 0;
    // mRunValue may keep its old byte: with no run left, decodeLine fills zero bytes with it.
    mRunLeft = 0;
}

void PcxRowDecoder::decodeLine(unsigned char* __restrict dst)
{
    const int length = mLayout.bytesPerLine;
    if (!mLayout.runLength) {
        if (mInput.read(dst, std::size_t(length)) != std::size_t(length))
            Ivra::ByteInput::corrupt();
        return;
    }
    // A run may go on from the previous line.
    int x = std::min(mRunLeft, length);
    std::memset(dst, mRunValue, std::size_t(x));
    mRunLeft -= x;
    while (x < length) {
        const int b = mInput.next();
        if (b < 0)
            Ivra::ByteInput::corrupt();
        // Two set top bits mark a run: 0xC5 0x07 gives five bytes of 7. Any other byte stands for
        // itself.
        if ((b & 0xC0) != 0xC0) {
            dst[x++] = std::uint8_t(b);
            continue;
        }
        const int v = mInput.next();
        if (v < 0)
            Ivra::ByteInput::corrupt();
        const int count = b & 0x3F;
        // With 3 bytes left in the line and a count of 5, n is 3 and 2 carry over to the next
        // call. A count of 0 uses up both bytes and writes nothing.
        const int n = std::min(count, length - x);
        for (int i = 0; i < n; ++i)
            dst[x + i] = std::uint8_t(v);
        x += n;
        mRunLeft = count - n;
        mRunValue = std::uint8_t(v);
    }
}

void PcxRowDecoder::decodeRow(unsigned char* __restrict out)
{
    if (mRow >= mLayout.height)
        throw std::logic_error("PcxRowDecoder: every row was delivered");
    const std::size_t length = mLayout.bytesPerLine;
    const std::int32_t width = mLayout.width;
    // Cleared before the first plane only, so a run can still cross from the red line into the
    // green or blue one.
    if (mLayout.rows == PcxLayout::kRgb)
        mRunLeft = 0;
    for (int p = 0; p < mLayout.planes; ++p)
        decodeLine(mLines.data() + p * length);
    const unsigned char* __restrict line = mLines.data();

    switch (mLayout.rows) {
    case PcxLayout::kOneBit: {
        const std::size_t n = std::size_t(mLayout.decodedRowBytes());
        if (mLayout.invertOneBit)
            for (std::size_t i = 0; i < n; ++i)
                out[i] = std::uint8_t(~line[i]);
        else
            std::memcpy(out, line, n);
        break;
    }
    case PcxLayout::kFourBit: {
        // A gray index of 15 becomes 15 × 17 = 255, full white; a palette index stays as it is.
        // The left pixel of each pair is in the high four bits.
        const int scale = mLayout.gray ? 17 : 1;
        for (std::int32_t x = 0; x < width; ++x) {
            const unsigned b = line[x / 2];
            out[x] = std::uint8_t(((x & 1) ? (b & 15) : (b >> 4)) * scale);
        }
        break;
    }
    case PcxLayout::kEightBit:
        if (mLayout.gray)
            for (std::int32_t x = 0; x < width; ++x)
                out[x] = mLayout.palette[3 * line[x]];
        else
            std::memcpy(out, line, std::size_t(width));
        break;
    case PcxLayout::kRgb: {
        const unsigned char* r = line;
        const unsigned char* g = line + length;
        const unsigned char* b = line + 2 * length;
        for (std::int32_t x = 0; x < width; ++x, out += 4) {
            out[0] = r[x];
            out[1] = g[x];
            out[2] = b[x];
            out[3] = 255;
        }
        break;
    }
    case PcxLayout::kBitPlanes: {
        std::memset(out, 0, std::size_t(width));
        for (int p = 0; p < mLayout.planes; ++p) {
            const unsigned char* pl = line + p * length;
            // The leftmost pixel is the top bit: x = 10 reads bit 5 of byte 1. Plane 0 gives the
            // lowest bit of the index.
            for (std::int32_t x = 0; x < width; ++x)
                out[x] = std::uint8_t(out[x] | (((pl[x >> 3] >> (7 - (x & 7))) & 1) << p));
        }
        if (mLayout.gray) {
            // Both factors stretch the highest index to 255: 3 × 85 for two planes, 15 × 17 for
            // four.
            const int scale = mLayout.totalBits == 2 ? 85 : 17;
            for (std::int32_t x = 0; x < width; ++x)
                out[x] = std::uint8_t(out[x] * scale);
        }
        break;
    }
    }
    ++mRow;
}

namespace PcxWriting {

bool header(std::int32_t width, std::int32_t height, int bits, std::uint16_t xResolution, std::uint16_t yResolution,
            const unsigned char* palette48, unsigned char* out)
{
    if (width < 1 || width > 65536 || height < 1 || height > 65536 || (bits != 1 && bits != 8) ||
        bytesPerLine(width, bits) > 65535)
        return false;
    auto put16 = [out](int at, std::uint32_t v) {
        out[at] = std::uint8_t(v);
        out[at + 1] = std::uint8_t(v >> 8);
    };
    std::memset(out, 0, PcxLayout::kHeaderSize);
    out[0] = 10;
    out[1] = 5;
    out[2] = 1;
    out[3] = std::uint8_t(bits);
    // The fields hold the last column and row, so a width of 65536 is stored as 65535 and still
    // fits 16 bits.
    put16(8, std::uint32_t(width - 1));
    put16(10, std::uint32_t(height - 1));
    put16(12, xResolution);
    put16(14, yResolution);
    if (palette48)
        std::memcpy(out + 16, palette48, 48);
    out[65] = 1;
    put16(66, std::uint32_t(bytesPerLine(width, bits)));
    return true;
}

void encodeLine(const unsigned char* line, std::size_t n, std::vector<unsigned char>& out)
{
    auto emit = [&out](int count, unsigned char v) {
        // A single byte of 0xC0 or more would read back as a run marker, so it is written as a run
        // of one: 0xC5 becomes 0xC1 0xC5.
        if (count == 1 && v < 0xC0) {
            out.push_back(v);
        } else {
            out.push_back(std::uint8_t(0xC0 | count));
            out.push_back(v);
        }
    };
    std::size_t i = 0;
    while (i < n) {
        const unsigned char v = line[i];
        int count = 1;
        // The count has six bits, so 100 equal bytes become a run of 63 and one of 37.
        while (i + count < n && count < 63 && line[i + count] == v)
            ++count;
        emit(count, v);
        i += std::size_t(count);
    }
}

void trailer(const unsigned char* rgb768, unsigned char* out)
{
    out[0] = 12;
    std::memcpy(out + 1, rgb768, 768);
}

} // namespace PcxWriting
