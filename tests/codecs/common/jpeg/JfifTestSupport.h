#pragma once
// Helpers of the JPEG codec tests: libjpeg itself as the reference decoder and encoder, our
// codec's rows, and a row iterator over memory.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"

namespace jfiftest {

inline std::string fixture(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/jpeg/data/" + name;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct OracleError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

inline void oracleExit(j_common_ptr c) { std::longjmp(reinterpret_cast<OracleError*>(c->err)->jump, 1); }
inline void oracleQuiet(j_common_ptr) {}

// What libjpeg reports about a file and its decode with the settings of the codec: fast integer
// DCT, RGB for colour files, CMYK for CMYK/YCCK files.
struct OracleImage {
    bool ok = false;
    int width = 0, height = 0, components = 0;
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN;
    bool progressive = false;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    std::vector<std::string> comments;
    std::vector<unsigned> quant0; // luminance quantisation table, natural order
    std::vector<unsigned char> pixels;
};

// Plain C-style: no object with a destructor lives across the jump.
inline bool oracleRun(const std::string* bytes, OracleImage* out, bool decodePixels)
{
    jpeg_decompress_struct c;
    OracleError e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = oracleExit;
    e.pub.output_message = oracleQuiet;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size());
    jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    out->width = int(c.image_width);
    out->height = int(c.image_height);
    out->fileSpace = c.jpeg_color_space;
    out->progressive = c.progressive_mode;
    out->densityUnit = c.density_unit;
    out->xDensity = c.X_density;
    out->yDensity = c.Y_density;
    for (jpeg_saved_marker_ptr m = c.marker_list; m; m = m->next)
        out->comments.emplace_back(reinterpret_cast<const char*>(m->data), m->data_length);
    if (c.quant_tbl_ptrs[0])
        out->quant0.assign(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    if (decodePixels) {
        if (c.jpeg_color_space == JCS_YCbCr || c.jpeg_color_space == JCS_RGB)
            c.out_color_space = JCS_RGB;
        else if (c.jpeg_color_space == JCS_YCCK || c.jpeg_color_space == JCS_CMYK)
            c.out_color_space = JCS_CMYK;
        c.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&c);
        out->components = c.output_components;
        out->pixels.resize(std::size_t(c.output_width) * c.output_height * c.output_components);
        while (c.output_scanline < c.output_height) {
            JSAMPROW row = out->pixels.data() + std::size_t(c.output_scanline) * c.output_width * c.output_components;
            jpeg_read_scanlines(&c, &row, 1);
        }
        jpeg_finish_decompress(&c);
    }
    jpeg_destroy_decompress(&c);
    return true;
}

inline OracleImage oracle(const std::string& bytes, bool decodePixels = true)
{
    OracleImage image;
    image.ok = oracleRun(&bytes, &image, decodePixels);
    return image;
}

// The RGB rows (R, G, B, 255) or gray rows the codec should deliver for the oracle's decode.
inline std::vector<unsigned char> expectedRows(const OracleImage& o)
{
    std::vector<unsigned char> rows;
    const std::size_t n = std::size_t(o.width) * o.height;
    if (o.components == 1)
        return o.pixels;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char* p = &o.pixels[i * o.components];
        if (o.components == 3) {
            rows.insert(rows.end(), {p[0], p[1], p[2], 255});
        } else {
            // Adobe CMYK is inverted: c x K / 255 rounded.
            const unsigned k = p[3];
            rows.insert(rows.end(), {static_cast<unsigned char>((p[0] * k * 2 + 255) / 510),
                                     static_cast<unsigned char>((p[1] * k * 2 + 255) / 510),
                                     static_cast<unsigned char>((p[2] * k * 2 + 255) / 510), 255});
        }
    }
    return rows;
}

// Every row of the frame's iterator, back to back.
inline std::vector<unsigned char> readRows(Ivra::ReadImageFileFrameInterface& frame)
{
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    std::vector<unsigned char> all;
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int y = 0; y < it->height(); ++y) {
        if (y > 0)
            it->nextRow();
        it->readRow(row);
        all.insert(all.end(), row.data(), row.data() + it->rowBytes());
    }
    it->end();
    return all;
}

// Rows held in memory, delivered with the writer's calling protocol.
class MemoryRows : public Ivra::RowIteratorInterface {
public:
    MemoryRows(int width, int height, int bytesPerPixel, std::vector<unsigned char> data)
        : mWidth(width), mHeight(height), mRowBytes(width * bytesPerPixel), mData(std::move(data))
    {
    }
    std::int32_t rowBytes() override { return mRowBytes; }
    void readRow(Ivra::DataBuffer& out) override
    {
        std::memcpy(out.data(), mData.data() + std::size_t(mRow) * mRowBytes, std::size_t(mRowBytes));
    }
    bool nextRow() override
    {
        ++mRow;
        return true;
    }
    std::int32_t height() override { return mHeight; }
    std::int32_t width() override { return mWidth; }
    void begin() override { mRow = 0; }
    void end() override {}

private:
    int mWidth, mHeight, mRowBytes;
    int mRow = 0;
    std::vector<unsigned char> mData;
};

// An RGBA test pattern: smooth ramps, so a good encoder stays close.
inline std::vector<unsigned char> rampRgba(int w, int h)
{
    std::vector<unsigned char> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v.insert(v.end(),
                     {static_cast<unsigned char>(x * 255 / (w - 1)), static_cast<unsigned char>(y * 255 / (h - 1)),
                      static_cast<unsigned char>(128 + (x - y) / 4), 255});
    return v;
}

} // namespace jfiftest
