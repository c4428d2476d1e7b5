#pragma once

#include <cstddef>
#include <cstdint>

class NITFDataSet;
class NITFImageHeader;

// Block and bit readers of NITF images. Results: 0 done, 1 the block is missing, 2 failure.
// Every read goes through the data set's byte source, which ends at the file; an offset or a
// span past the file is a short read and answers 2.
namespace nitfread {

// Big-endian words of 2, 4 or 8 bytes, stride bytes apart, into host order.
void swapWords(unsigned char* data, std::int64_t size, std::int64_t count, std::int64_t stride);
inline void swapWords(unsigned char* data, std::int64_t size, std::int64_t count)
{
    swapWords(data, size, count, size);
}
// n bits from bit srcBit of src to bit dstBit of dst, most significant bit first; the other
// bits of dst are kept.
void copyBits(unsigned char* dst, std::int64_t dstBit, const unsigned char* src, std::int64_t srcBit, std::int64_t n);
// count 12-bit values packed most significant bit first into host-order 16-bit values.
void unpack12(std::int64_t count, std::uint16_t* out, const unsigned char* packed);

// count pixels, stride bytes apart, whose first three bytes are Y, Cb, Cr (full-range BT.601,
// as JPEG defines it) into red, green, blue; the bytes after the third are kept.
void ycbcrToRgb(unsigned char* pixels, std::size_t count, std::size_t stride = 4);

// One whole block (NPPBH x NPPBV samples) of a band of an uncompressed image with byte-sized
// samples, in host order.
int readBlock(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
              unsigned char* out);
// A band frame's block, or a composite frame's block as 32-bit red, green, blue, 255 pixels.
int readBlockComposite(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out);
// A band frame's block of bit-sized samples (1 or 12 bits), packed from bit 0.
int readBitBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out);
// Columns first .. last (inside the image) of one row of a band frame with bit-sized samples,
// packed from bit 0 of out.
int readBitLine(NITFDataSet& data, int frame, int row, int first, int last, unsigned char* out);

// The 256 x 256 pixels of a vector-quantised block: the image must be a single 8-bit band of
// 256-pixel square blocks and the file must hold the four lookup tables.
bool canReadVQ(const NITFDataSet& data, const NITFImageHeader& image);
int readVQBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out);
// The 6144 bytes of 4096 12-bit codes into 256 x 256 pixels through the four tables.
void decodeVQBlock(const unsigned char* codes, const unsigned char* const tables[4], unsigned char* out);

} // namespace nitfread
