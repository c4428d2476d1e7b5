/*
 * Gives the PNG tests two separate routes to the pixels of a file, so that one can be checked
 * against the other. On the first, libpng decodes the file into a RawImage and expectedRows turns
 * that into the bytes the codec should deliver. On the second, readAllRows takes the rows from a
 * codec frame through its iterator. MemoryRows works in the opposite direction and feeds prepared
 * rows to a writer. The results are copies, so they outlive the decoder or iterator they came
 * from.
 */
#pragma once
// Shared helpers of the PNG codec tests: fixture paths, libpng's own decode as the oracle,
// reading every row through the codec, and a row iterator over memory for writing.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/png/PngFormatCodec.h"
#include "core/contracts/FileSpecifier.h"
#include "core/base/DataBuffer.h"

#include "tests/support/MemoryStream.h"

namespace pngtest {

// The root is a macro fixed at compile time. The name is not checked, so tests can also ask for a
// file that does not exist.
inline std::string fixture(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/png/data/" + name;
}

// A file that cannot be opened gives an empty vector, not an error.
inline std::vector<unsigned char> readBytes(const std::string& path)
{
    std::vector<unsigned char> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        unsigned char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            out.insert(out.end(), buffer, buffer + n);
        std::fclose(f);
    }
    return out;
}

// The file as libpng decodes it without transforms (Adam7 undone): samples at the file's depth.
struct RawImage {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colorType = 0, channels = 0;
    // key has a meaning when this is true. It is kept at the file's own depth, so it compares
    // directly with samples.
    bool hasKey = false;
    png_color_16 key{};
    std::vector<std::vector<std::uint16_t>> samples; // per row: width * channels
    std::vector<std::vector<unsigned char>> packed; // per row, as libpng gives it
};

namespace detail {
// Carries the libpng pointers out to the caller, which frees them whether the decode worked or
// not. The rows belong to info and are freed with it.
struct RawRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_bytepp rows = nullptr;
};
// Only plain locals here: libpng's errors jump back into this function.
inline bool rawDecode(const char* path, RawRead* r)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    r->info = png_create_info_struct(r->png);
    // setjmp returns 0 the first time; a libpng error lands here again with another value. f is
    // set before this point and not changed later, so it is still valid to close after the jump.
    if (setjmp(png_jmpbuf(r->png))) {
        std::fclose(f);
        return false;
    }
    png_init_io(r->png, f);
    png_read_png(r->png, r->info, PNG_TRANSFORM_IDENTITY, nullptr);
    r->rows = png_get_rows(r->png, r->info);
    std::fclose(f);
    return true;
}
} // namespace detail

// Fields are read while the libpng structures still exist. Rows are appended, so out should be a
// fresh RawImage; on failure it stays as it was.
inline bool decodeWithLibpng(const std::string& path, RawImage& out)
{
    detail::RawRead r;
    bool ok = detail::rawDecode(path.c_str(), &r);
    if (ok) {
        out.width = png_get_image_width(r.png, r.info);
        out.height = png_get_image_height(r.png, r.info);
        out.depth = png_get_bit_depth(r.png, r.info);
        out.colorType = png_get_color_type(r.png, r.info);
        out.channels = png_get_channels(r.png, r.info);
        png_color_16p key = nullptr;
        png_bytep alpha = nullptr;
        int count = 0;
        // For a palette image tRNS holds a table of alpha values rather than one key colour, so it
        // is left out here.
        if (out.colorType != PNG_COLOR_TYPE_PALETTE && png_get_tRNS(r.png, r.info, &alpha, &count, &key) != 0 && key) {
            out.hasKey = true;
            out.key = *key;
        }
        std::size_t rowBytes = png_get_rowbytes(r.png, r.info);
        for (std::uint32_t y = 0; y < out.height; ++y) {
            const png_bytep row = r.rows[y];
            out.packed.emplace_back(row, row + rowBytes);
            std::vector<std::uint16_t> s;
            std::uint32_t n = out.width * std::uint32_t(out.channels);
            for (std::uint32_t i = 0; i < n; ++i) {
                // PNG stores 16-bit samples high byte first: 0x12 0x34 becomes 0x1234.
                if (out.depth == 16)
                    s.push_back(std::uint16_t(row[2 * i] << 8 | row[2 * i + 1]));
                else if (out.depth == 8)
                    s.push_back(row[i]);
                else {
                    // Smaller samples are packed from the high bit down. At depth 2, sample 5
                    // starts at bit 10, which is bit 2 of byte 1, so the shift is 8 - 2 - 2 = 4
                    // and the mask is 3.
                    std::uint32_t bit = i * std::uint32_t(out.depth);
                    int shift = 8 - out.depth - int(bit % 8);
                    s.push_back(std::uint16_t((row[bit / 8] >> shift) & ((1 << out.depth) - 1)));
                }
            }
            out.samples.push_back(std::move(s));
        }
    }
    // Runs after a failed decode too. png is null when the file could not be opened, and then
    // there is nothing to free.
    if (r.png != nullptr)
        png_destroy_read_struct(&r.png, r.info != nullptr ? &r.info : nullptr, nullptr);
    return ok;
}

inline std::uint8_t to8(std::uint16_t v, int depth)
{
    if (depth == 16)
        return std::uint8_t(v >> 8);
    if (depth == 8)
        return std::uint8_t(v);
    // The factor is 255, 85 or 17 for depths 1, 2 and 4, so the largest sample becomes 255. At
    // depth 2 a sample of 2 becomes 170.
    return std::uint8_t(v * (255 / ((1 << depth) - 1)));
}

// The rows the codec must deliver, by the layout rules: bitonal rows as stored, grey scaled to
// 8 bits without alpha, palette indices, RGB with key or alpha as a fourth byte.
inline std::vector<std::vector<unsigned char>> expectedRows(const RawImage& img)
{
    std::vector<std::vector<unsigned char>> rows;
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::vector<unsigned char> row;
        const auto& s = img.samples[y];
        for (std::uint32_t x = 0; x < img.width; ++x) {
            const std::uint16_t* p = &s[std::size_t(x) * std::size_t(img.channels)];
            switch (img.colorType) {
            case PNG_COLOR_TYPE_GRAY:
                // One-bit rows add nothing here, because the packed row replaces the whole row
                // after the loop.
                if (img.depth != 1)
                    row.push_back(to8(p[0], img.depth));
                break;
            // p[1], the alpha sample, is dropped, which leaves one byte a pixel.
            case PNG_COLOR_TYPE_GRAY_ALPHA: row.push_back(to8(p[0], img.depth)); break;
            case PNG_COLOR_TYPE_PALETTE: row.push_back(std::uint8_t(p[0])); break;
            case PNG_COLOR_TYPE_RGB: {
                // The key is compared before the samples are reduced. At 16 bits 0x1200 and 0x12FF
                // both become 0x12, yet just one of them may be the key.
                bool isKey = img.hasKey && p[0] == img.key.red && p[1] == img.key.green && p[2] == img.key.blue;
                for (int c = 0; c < 3; ++c)
                    row.push_back(to8(p[c], img.depth));
                row.push_back(isKey ? 0 : 255);
                break;
            }
            default:
                for (int c = 0; c < 4; ++c)
                    row.push_back(to8(p[c], img.depth));
            }
        }
        if (img.colorType == PNG_COLOR_TYPE_GRAY && img.depth == 1) {
            // Bits past the last pixel are not part of the image: the codec leaves them 0.
            row = img.packed[y];
            // A width of 13 leaves 5 pixels in the last byte, and 0xFF << 3 cut to a byte is 0xF8,
            // which keeps them. The test for a remainder matters: with none the shift would be 8
            // and the mask 0, wiping 8 real pixels.
            if (img.width % 8 != 0)
                row.back() &= std::uint8_t(0xFF << (8 - img.width % 8));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Every row of the frame through one iterator.
inline std::vector<std::vector<unsigned char>> readAllRows(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    std::vector<std::vector<unsigned char>> rows;
    Ivra::DataBuffer buffer(it->rowBytes());
    it->begin();
    for (std::int32_t y = 0; y < it->height(); ++y) {
        it->readRow(buffer);
        // The buffer is reused for each row, so its bytes are copied out before the next read.
        rows.emplace_back(buffer.data(), buffer.data() + it->rowBytes());
        if (y + 1 < it->height())
            it->nextRow();
    }
    it->end();
    return rows;
}

// Rows held in memory, handed to a writer.
class MemoryRows : public Ivra::RowIteratorInterface {
public:
    MemoryRows(std::vector<std::vector<unsigned char>> rows, std::int32_t width) : mRows(std::move(rows)), mWidth(width)
    {
    }
    // The first row speaks for all of them, so rows must have equal lengths.
    std::int32_t rowBytes() override { return mRows.empty() ? 0 : std::int32_t(mRows[0].size()); }
    void readRow(Ivra::DataBuffer& out) override
    {
        // Copies the whole current row, so out needs at least rowBytes() bytes. Reading does not
        // advance, and a second read gives the same row.
        std::memcpy(out.data(), mRows[mCurrent].data(), mRows[mCurrent].size());
    }
    bool nextRow() override
    {
        // There is no end check and the answer is true each time; the caller counts rows with
        // height().
        ++mCurrent;
        return true;
    }
    std::int32_t height() override { return std::int32_t(mRows.size()); }
    std::int32_t width() override { return mWidth; }
    void begin() override { mCurrent = 0; }
    void end() override { mEnded = true; }
    // Tells a test whether the writer finished with the rows or turned the write down without
    // ending them.
    bool ended() const { return mEnded; }

private:
    std::vector<std::vector<unsigned char>> mRows;
    std::int32_t mWidth;
    std::size_t mCurrent = 0;
    bool mEnded = false;
};

} // namespace pngtest
