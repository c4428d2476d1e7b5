#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/common/pcx/PcxLayout.h"

// Decodes the rows of a PCX file one at a time, top row first. Each row is one encoded line of
// bytesPerLine bytes per plane; a run-length run that passes the end of a line goes on in the next
// line (within a 24-bit row only: a run reaching into the next 24-bit row is dropped). Rows come
// out as PcxLayout::decodedRowBytes says:
// - one bit: the bits as stored, MSB first, inverted when PcxLayout::invertOneBit;
// - four bits and bit planes: one palette index a byte (for a gray image the gray level, index × 17
//   or × 85);
// - eight bits: the index (for a gray image the red component of its palette entry);
// - Rgb: red, green, blue, 255.
class PcxRowDecoder {
public:
    // Both are borrowed and must outlive the decoder. The layout must have been read as kOk.
    PcxRowDecoder(const PcxLayout& layout, Ivra::ByteSource& source);

    void restart();
    // Decodes the next row into out, layout.decodedRowBytes() bytes. Throws FormatCodecException
    // "Corrupt image file" (8) when the data end before the row is complete.
    void decodeRow(unsigned char* out);
    std::int32_t rowsDecoded() const { return mRow; }

private:
    void decodeLine(unsigned char* dst);

    const PcxLayout& mLayout; // borrowed
    Ivra::ByteInput mInput;
    std::vector<unsigned char> mLines; // one line per plane
    std::int32_t mRow = 0;
    int mRunLeft = 0; // a run carried over from the previous line
    unsigned char mRunValue = 0;
};

namespace PcxWriting {

// The 128-byte version 5 header of a run-length encoded image of one plane (bits 1 or 8).
// Answers false for a size its 16-bit fields cannot hold (an 8-bit row of 65536 bytes overflows
// the bytes per line; a 1-bit one of that width fits).
bool header(std::int32_t width, std::int32_t height, int bits, std::uint16_t xResolution, std::uint16_t yResolution,
            const unsigned char* palette48, unsigned char* out);
// Bytes per line of one plane for the width.
inline std::int32_t bytesPerLine(std::int32_t width, int bits) { return bits == 1 ? (width + 7) / 8 : width; }
// Appends the run-length encoding of one line of n bytes: runs of up to 63, never past the line.
void encodeLine(const unsigned char* line, std::size_t n, std::vector<unsigned char>& out);
// The trailer: marker 12, then 256 entries of red, green, blue.
void trailer(const unsigned char* rgb768, unsigned char* out); // PcxLayout::kTrailerSize bytes

} // namespace PcxWriting
