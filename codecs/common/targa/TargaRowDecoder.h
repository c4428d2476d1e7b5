#pragma once

#include <cstdint>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/RowBlockReader.h"
#include "codecs/common/targa/TargaLayout.h"

// Decodes the image data of a Targa file one stored row at a time (the file's first stored row
// first), raw or run-length. Run-length packets may run on from one row into the next; the
// decoder keeps the unfinished packet between rows. Rows come out as TargaLayout describes them:
// red, green, blue, alpha for true colour (alpha 255 where the image has none; for 16-bit pixels
// with alpha, bit 15 gives 255 or 0), the stored byte
// for indices and grey.
class TargaRowDecoder {
public:
    // Both are borrowed and must outlive the decoder. The layout must have been read as kOk.
    TargaRowDecoder(const TargaLayout& layout, Ivra::ByteSource& source);

    // Back to the first stored row (every pass is independent).
    void restart();
    // Decodes the next stored row into out, layout.decodedRowBytes() bytes. Throws
    // FormatCodecException "Corrupt image file" (8) when the data end before the row is complete,
    // or when every row has been delivered already.
    void decodeRow(unsigned char* out);
    std::int32_t rowsDecoded() const { return mRow; }

    // decodeRow in two steps: the next row as stored (bytesPerPixel a pixel; the same failures),
    // then that row converted into out.
    void readStoredRow();
    const unsigned char* storedRow() const { return mStored.data(); }
    void convert(unsigned char* out) const;

    // Raw images only: stored row `row` as stored, into out (storedRowBytes), or into the stored
    // row for convert, read in blocks of rows (RowBlockReader); neither counts towards
    // rowsDecoded.
    void readRawRowAt(std::int32_t row, unsigned char* out);
    void loadRawRowAt(std::int32_t row) { readRawRowAt(row, mStored.data()); }

    // Whether any pixel of a 16-bit true-colour image has its attribute bit set. Writers that
    // leave the bit 0 everywhere mean no alpha, so such an image is shown opaque.
    static bool anyAlphaBitSet(const TargaLayout& layout, Ivra::ByteSource& source);

private:
    void readRawRow();
    void readRunLengthRow();

    const TargaLayout& mLayout; // borrowed
    Ivra::ByteInput mInput;
    Ivra::RowBlockReader mRawRows;
    std::vector<unsigned char> mStored; // one row as stored (bytesPerPixel per pixel)
    std::int32_t mRow = 0;
    // The packet left unfinished by the previous row.
    int mPacketLeft = 0;
    bool mPacketIsRun = false;
    unsigned char mRunValue[4] = {};
};

// Writing: an uncompressed image stored bottom-up with a bottom-left origin.
namespace TargaWriting {

// The header for a model kind (1 Rgb, 2 Palette, 3 Gray); alpha gives a 32-bit pixel (Rgb) or
// 32-bit colour-map entries (Palette) and the descriptor's eight alpha bits.
TargaHeader header(int modelKind, std::uint16_t width, std::uint16_t height, bool alpha);
// The colour map of 256 entries from red, green, blue triples: blue, green, red (and 255 with
// alpha) each. out holds 768 bytes, or 1024 with alpha.
void colourMap(const unsigned char* rgb768, bool alpha, unsigned char* out);
// The extension area that declares useful alpha (attributes type 4).
void extensionArea(unsigned char* out); // TargaFooter::kExtensionSize bytes
void footer(std::uint32_t extensionOffset, unsigned char* out); // TargaFooter::kSize bytes
// One delivered row in stored form. depth 24: four-byte red, green, blue, x pixels become blue,
// green, red; 32: red and blue exchange; 8: copied. out holds width × depth / 8 bytes.
void encodeRow(int depth, const unsigned char* row, std::int32_t width, unsigned char* out);
// Where delivered row i (top row first) is stored.
inline std::int64_t rowOffset(std::int64_t dataOffset, std::int64_t rowBytes, std::int32_t height, std::int32_t i)
{
    return dataOffset + std::int64_t(height - 1 - i) * rowBytes;
}

} // namespace TargaWriting
