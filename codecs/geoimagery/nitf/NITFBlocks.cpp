/*
 * Reads blocks and lines of NITF image data and unpacks them into tightly packed samples. The
 * block readers follow one path: check the image and indexes, look up the block's offset, report a
 * missing block, read the bytes, then rearrange them. Byte-sized samples are addressed in bytes
 * and end in host order, while bit-sized samples are addressed in bits and go through copyBits.
 * The composite reader builds on the single-band reader, and vector-quantised blocks are expanded
 * through lookup tables.
 */
#include "codecs/geoimagery/nitf/NITFBlocks.h"

#include <algorithm>
#include <cmath>
#include <bit>
#include <cstring>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "core/base/AllocationCap.h"

namespace nitfread {

namespace {

// The order matters: readBlockComposite keeps the larger of two results, so kMissing must rank
// above kDone.
constexpr int kDone = 0, kMissing = 1, kFailed = 2;
constexpr std::size_t kVQBlockBytes = 6144;
constexpr int kVQEdge = 256;

// Whether [start, start + length) lies inside the segment's data (in bits when bits).
bool insideData(const NITFImageHeader& image, std::uint64_t start, std::uint64_t length, bool bits)
{
    const std::uint64_t scale = bits ? 8 : 1;
    const std::uint64_t begin = image.dataOffset * scale;
    const std::uint64_t end = (image.dataOffset + image.dataLength) * scale;
    // Comparing length with the room left, rather than adding it to start, keeps a huge length
    // from wrapping around. The earlier start <= end test keeps the subtraction from going below
    // zero.
    return start >= begin && start <= end && length <= end - start;
}

bool readExact(NITFDataSet& data, std::uint64_t at, unsigned char* out, std::size_t n)
{
    return data.source().readAt(std::int64_t(at), out, n) == n;
}

bool blockShapeOk(const NITFImageHeader& image)
{
    // Positive dimensions keep the divisions by block size and the "minus one" spans valid. The
    // factor 8 bounds the block as if each sample took eight bytes, the widest size swapWords
    // handles.
    return image.isValid() && image.nppbh > 0 && image.nppbv > 0 && image.pixelSize > 0 &&
           Ivra::withinAllocationCap(Ivra::checkedProduct(Ivra::checkedProduct(image.nppbh, image.nppbv), 8));
}

} // namespace

void swapWords(unsigned char* data, std::int64_t size, std::int64_t count, std::int64_t stride)
{
    if constexpr (std::endian::native == std::endian::big)
        return;
    // Other sizes, including single bytes, are left as they are, so callers can pass any sample
    // size.
    if (size != 2 && size != 4 && size != 8)
        return;
    for (std::int64_t i = 0; i < count; ++i)
        std::reverse(data + i * stride, data + i * stride + size);
}

void copyBits(unsigned char* dst, std::int64_t dstBit, const unsigned char* src, std::int64_t srcBit, std::int64_t n)
{
    if (n <= 0)
        return;
    // When both positions sit on byte boundaries, whole bytes are copied at once and only the tail
    // goes bit by bit: for n = 12, one byte is copied and four bits remain for the loop.
    if (dstBit % 8 == 0 && srcBit % 8 == 0) {
        const std::size_t whole = std::size_t(n / 8);
        std::memcpy(dst + dstBit / 8, src + srcBit / 8, whole);
        dstBit += std::int64_t(whole) * 8;
        srcBit += std::int64_t(whole) * 8;
        n -= std::int64_t(whole) * 8;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t s = srcBit + i, d = dstBit + i;
        // Bit 0 is the top bit of a byte, so d = 10 selects mask 0x20 in byte 1. Setting or
        // clearing through the mask leaves the neighbouring bits intact.
        const unsigned char mask = static_cast<unsigned char>(0x80u >> (d % 8));
        if ((src[s / 8] >> (7 - s % 8)) & 1)
            dst[d / 8] = static_cast<unsigned char>(dst[d / 8] | mask);
        else
            dst[d / 8] = static_cast<unsigned char>(dst[d / 8] & ~mask);
    }
}

void unpack12(std::int64_t count, std::uint16_t* out, const unsigned char* packed)
{
    for (std::int64_t i = 0; i < count; ++i) {
        // Two values share three bytes. Bytes AB CD EF give 0xABC for i = 0 (k = 0) and 0xDEF for
        // i = 1 (k = 1). An even value still reads the byte after k, so three values need five
        // input bytes.
        const std::size_t k = std::size_t(12 * i / 8);
        out[i] = (i % 2 == 0) ? std::uint16_t((packed[k] << 4) | (packed[k + 1] >> 4))
                              : std::uint16_t(((packed[k] & 0x0F) << 8) | packed[k + 1]);
    }
}

void ycbcrToRgb(unsigned char* pixels, std::size_t count, std::size_t stride)
{
    // Rounds to nearest, then clamps, because the conversion can leave the byte range. Y = 128, Cb
    // = 128, Cr = 228 gives red 268.2, stored as 255, green 56.59, stored as 57, and blue 128.
    auto to8 = [](double v) { return static_cast<unsigned char>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); };
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char* p = pixels + stride * i;
        const double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
        p[0] = to8(y + 1.402 * cr);
        p[1] = to8(y - 0.344136 * cb - 0.714136 * cr);
        p[2] = to8(y + 1.772 * cb);
    }
}

int readBlock(NITFDataSet& data, const NITFImageHeader& image, int blockColumn, int blockRow, int band,
              unsigned char* out)
{
    // Bit-sized samples are refused because every offset below counts bytes.
    if (!out || !data.hasSource() || !image.isUncompressed() || image.pixelSizeInBits() || !blockShapeOk(image))
        return kFailed;
    if (band < 0 || band >= image.nbands || blockColumn < 0 || blockColumn >= image.nbpr || blockRow < 0 ||
        blockRow >= image.nbpc)
        return kFailed;
    const std::uint64_t entry = image.blockOffset(band, blockRow, blockColumn);
    // Tested before any range check, so these entries answer kMissing rather than kFailed. Nothing
    // has been written to out at this point.
    if (entry == kNITFMissingBlock || entry == 0xFFFFFFFEu || entry == 0xFFFFFFFFu)
        return kMissing;
    const std::int64_t q = image.pixelSize;
    // Distance from the first byte of the first sample to the last byte of the last one, not the
    // size of the result. A 4 x 2 block of 2-byte samples with pixelOffset 6 and lineOffset 24
    // spans 24 + 18 + 2 = 44 bytes, yet yields 16.
    const std::int64_t span =
        Ivra::checkedSum(Ivra::checkedSum(Ivra::checkedProduct(image.nppbv - 1, image.lineOffset),
                                          Ivra::checkedProduct(image.nppbh - 1, image.pixelOffset)),
                         q);
    if (span < 0 || !Ivra::withinAllocationCap(span) || !insideData(image, entry, std::uint64_t(span), false))
        return kFailed;
    const std::int64_t pixels = std::int64_t(image.nppbh) * image.nppbv;
    // With no gaps between samples or lines, span equals pixels * q, so the file bytes can go
    // straight into out.
    if (image.pixelOffset == q && image.lineOffset == image.nppbh * q) {
        if (!readExact(data, entry, out, std::size_t(span)))
            return kFailed;
    } else {
        // Otherwise the whole span, other bands' samples included, is read once, and this band's
        // samples are picked out into a tight layout.
        std::vector<unsigned char> buffer(std::size_t(span), 0);
        if (!readExact(data, entry, buffer.data(), buffer.size()))
            return kFailed;
        for (int y = 0; y < image.nppbv; ++y)
            for (int x = 0; x < image.nppbh; ++x)
                std::memcpy(out + (std::int64_t(y) * image.nppbh + x) * q,
                            buffer.data() + y * image.lineOffset + x * image.pixelOffset, std::size_t(q));
    }
    swapWords(out, q, pixels);
    return kDone;
}

int readBlockComposite(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!image || !image->isValid() || !image->isUncompressed())
        return kFailed;
    const int band = data.bandOfFrame(frame);
    // A frame with a band number is a plain band frame; a negative number leads to the composite
    // path.
    if (band >= 0)
        return readBlock(data, *image, blockColumn, blockRow, band, out);
    if (!image->hasColourTriplet() || !blockShapeOk(*image))
        return kFailed;
    const std::size_t pixels = std::size_t(image->nppbh) * std::size_t(image->nppbv);
    // Starts at zero, so a missing band contributes zeros while the others still show. Each plane
    // takes one byte per pixel.
    std::vector<unsigned char> planes(3 * pixels, 0);
    int bands[3];
    image->colourBands(bands);
    int result = kDone;
    for (int k = 0; k < 3; ++k) {
        const int r = readBlock(data, *image, blockColumn, blockRow, bands[k], planes.data() + std::size_t(k) * pixels);
        if (r == kFailed)
            return kFailed;
        // One missing band makes the whole answer kMissing even though out is filled; a failed
        // band has already ended the call.
        result = std::max(result, r);
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        out[4 * i] = planes[i];
        out[4 * i + 1] = planes[pixels + i];
        out[4 * i + 2] = planes[2 * pixels + i];
        out[4 * i + 3] = 255;
    }
    // Conversion runs on the interleaved pixels, at the default stride of 4, and leaves the 255 in
    // the fourth byte alone.
    if (image->isYCbCr())
        ycbcrToRgb(out, pixels);
    return result;
}

int readBitBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    const int band = data.bandOfFrame(frame);
    if (!out || !image || band < 0 || !data.hasSource() || !image->isUncompressed() || !image->pixelSizeInBits() ||
        !blockShapeOk(*image) || blockColumn < 0 || blockColumn >= image->nbpr || blockRow < 0 ||
        blockRow >= image->nbpc)
        return kFailed;
    // For bit-sized samples the entry, lineOffset, pixelOffset and pixelSize all count bits.
    const std::uint64_t entry = image->blockOffset(band, blockRow, blockColumn);
    if (entry == kNITFMissingBlock)
        return kMissing;
    const std::int64_t q = image->pixelSize;
    const std::int64_t bits =
        Ivra::checkedSum(Ivra::checkedSum(Ivra::checkedProduct(image->nppbv - 1, image->lineOffset),
                                          Ivra::checkedProduct(image->nppbh - 1, image->pixelOffset)),
                         q);
    if (bits < 0 || !insideData(*image, entry, std::uint64_t(bits), true))
        return kFailed;
    // The file is read in whole bytes, so the bits before the block's first one must be skipped.
    // Entry 8003 with 4096 bits starts at byte 1000 with lead 3 and needs (3 + 4096 + 7) / 8 = 513
    // bytes.
    const std::int64_t lead = std::int64_t(entry % 8);
    const std::size_t bytes = std::size_t((lead + bits + 7) / 8);
    if (!Ivra::withinAllocationCap(std::int64_t(bytes)))
        return kFailed;
    std::vector<unsigned char> buffer(bytes, 0);
    if (!readExact(data, entry / 8, buffer.data(), bytes))
        return kFailed;
    // Gap-free data moves as one run of bits; otherwise each sample is copied alone to its packed
    // position.
    if (image->pixelOffset == q && image->lineOffset == image->nppbh * q) {
        copyBits(out, 0, buffer.data(), lead, bits);
    } else {
        for (int y = 0; y < image->nppbv; ++y)
            for (int x = 0; x < image->nppbh; ++x)
                copyBits(out, (std::int64_t(y) * image->nppbh + x) * q, buffer.data(),
                         lead + y * image->lineOffset + x * image->pixelOffset, q);
    }
    return kDone;
}

int readBitLine(NITFDataSet& data, int frame, int row, int first, int last, unsigned char* out)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    const int band = data.bandOfFrame(frame);
    if (!out || !image || band < 0 || !data.hasSource() || !image->isUncompressed() || !image->pixelSizeInBits() ||
        !blockShapeOk(*image) || row < 0 || row >= image->nrows || first < 0 || last >= image->ncols)
        return kFailed;
    // An empty range is a success that writes nothing.
    if (first > last)
        return kDone;
    const std::int64_t q = image->pixelSize;
    const int blockRow = row / image->nppbv;
    const std::int64_t within = row - std::int64_t(blockRow) * image->nppbv;
    std::int64_t outBit = 0;
    int result = kDone;
    std::vector<unsigned char> buffer;
    // Visits each block the range crosses. With 256-pixel blocks, columns 250 to 260 take 250 to
    // 255 from block 0 and 256 to 260 from block 1.
    for (int bc = first / image->nppbh; bc <= last / image->nppbh; ++bc) {
        const int c0 = std::max(first, bc * image->nppbh);
        const int c1 = std::min(last, bc * image->nppbh + image->nppbh - 1);
        const std::int64_t count = c1 - c0 + 1;
        const std::uint64_t entry = image->blockOffset(band, blockRow, bc);
        if (entry == kNITFMissingBlock) {
            // The output position still advances, so later blocks land in their proper columns.
            // The skipped bits of out keep what the caller put there, so prefill them if that
            // matters.
            result = kMissing;
            outBit += count * q;
            continue;
        }
        // Bit position of the first wanted sample: the block, then the line within it, then the
        // column within the block.
        const std::uint64_t start = entry + std::uint64_t(within * image->lineOffset) +
                                    std::uint64_t(c0 - bc * image->nppbh) * std::uint64_t(image->pixelOffset);
        const std::int64_t bits = (count - 1) * image->pixelOffset + q;
        if (!insideData(*image, start, std::uint64_t(bits), true))
            return kFailed;
        const std::int64_t lead = std::int64_t(start % 8);
        // Resized for each block, as the lead and the sample count differ from one to the next.
        buffer.assign(std::size_t((lead + bits + 7) / 8), 0);
        if (!readExact(data, start / 8, buffer.data(), buffer.size()))
            return kFailed;
        if (image->pixelOffset == q) {
            copyBits(out, outBit, buffer.data(), lead, count * q);
        } else {
            for (std::int64_t i = 0; i < count; ++i)
                copyBits(out, outBit + i * q, buffer.data(), lead + i * image->pixelOffset, q);
        }
        outBit += count * q;
    }
    return result;
}

bool canReadVQ(const NITFDataSet& data, const NITFImageHeader& image)
{
    // The decoder's block size and code layout are fixed, so an image with other block dimensions
    // has to be turned away here.
    return image.isValid() && image.isVQReadable() && image.nppbh == kVQEdge && image.nppbv == kVQEdge &&
           data.fileHeader() && data.fileHeader()->hasVQTables();
}

void decodeVQBlock(const unsigned char* codes, const unsigned char* const tables[4], unsigned char* out)
{
    for (int i = 0; i < 64; ++i) {
        // A row holds 64 codes of 12 bits, which is 96 bytes; 64 such rows make up the 6144 bytes.
        const unsigned char* row = codes + std::size_t(i) * 96;
        for (int j = 0; j < 64; ++j) {
            const unsigned char* b = row + (j / 2) * 3;
            const unsigned code = (j % 2 == 0) ? (unsigned(b[0]) << 4) | (unsigned(b[1]) >> 4)
                                               : ((unsigned(b[1]) & 0x0Fu) << 8) | unsigned(b[2]);
            for (int t = 0; t < 4; ++t)
                std::memcpy(out + std::size_t(4 * i + t) * kVQEdge + std::size_t(4 * j), tables[t] + 4 * code, 4);
        }
    }
}

int readVQBlock(NITFDataSet& data, int frame, int blockColumn, int blockRow, unsigned char* out)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    const int band = data.bandOfFrame(frame);
    if (!out || !image || band < 0 || !data.hasSource() || !canReadVQ(data, *image))
        return kFailed;
    if (blockColumn < 0 || blockColumn >= image->nbpr || blockRow < 0 || blockRow >= image->nbpc)
        return kFailed;
    const std::uint64_t entry = image->blockOffset(band, blockRow, blockColumn);
    if (entry == kNITFMissingBlock)
        return kMissing;
    unsigned char codes[kVQBlockBytes];
    // A block cut short by the end of the file fails here, before any pixel is written.
    if (!readExact(data, entry, codes, kVQBlockBytes))
        return kFailed;
    const NITFFileHeader& file = *data.fileHeader();
    const unsigned char* const tables[4] = {file.vqTable(0), file.vqTable(1), file.vqTable(2), file.vqTable(3)};
    decodeVQBlock(codes, tables, out);
    return kDone;
}

} // namespace nitfread
