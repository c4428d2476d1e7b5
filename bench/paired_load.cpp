// Paired runs of the bare library decode and the host's texture load of the same file, so that a
// change on the load path shows as one figure on a noisy machine. For each format a 4096 x 4096
// photo-like file is written into a fresh temporary folder; then, N times, the bare decode and
// LoadTexture (to 1024 x 1024, B8G8R8A8) run back to back, in alternating order, and the ratio
// load / bare of each pair is kept. Printed per format: median bare ms, median load ms, median
// ratio (and the spread of the ratios).
//
// Bare decodes: libpng into 3-byte rows with no transforms; libjpeg with the codec's DCT method
// into 3-byte rows; a BMP's header and rows read with stdio into one row buffer; libtiff's
// TIFFReadEncodedStrip / TIFFReadEncodedTile of every strip or tile into one buffer (TIFF files
// chunky RGB without a predictor, strips of 16 rows or tiles of 256 x 256, LZW or deflate).
//
//   bench_paired_load [--runs N] [--formats png,jpeg,bmp,tiff-lzw,tiff-zip,tiff-lzw-tiles,tiff-zip-tiles]
//
// A new format is one entry of kFormats: its writer and its bare decode.

#include <stdlib.h>

#include <cstdio> // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

constexpr int kSide = 4096;
constexpr int kTarget = 1024;

// ---- the test picture ----

std::uint32_t hash(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

std::uint8_t toByte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// One RGB row of a photo-like picture: broad smooth shading, a few soft edges, mid-frequency
// texture and a little sensor noise, so that the compressors do realistic work.
void pictureRow(int y, std::uint8_t* rgb)
{
    for (int x = 0; x < kSide; ++x) {
        const double sky = 150.0 + 70.0 * std::sin(x * 0.0017 + y * 0.0009);
        const double hills = 45.0 * std::sin(x * 0.0061 - y * 0.0043) * std::cos(y * 0.0021);
        const double texture = 14.0 * std::sin(x * 0.071 + 3.0 * std::sin(y * 0.033));
        const double edge = (x + 2 * y) % 1531 < 400 ? -35.0 : 0.0;
        const std::uint32_t h = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        const double noise[3] = {static_cast<double>(h & 15) - 7.5, static_cast<double>((h >> 4) & 15) - 7.5,
                                 static_cast<double>((h >> 8) & 15) - 7.5};
        rgb[3 * x] = toByte(sky + hills + edge + noise[0]);
        rgb[3 * x + 1] = toByte(0.8 * sky - hills + texture + edge + noise[1]);
        rgb[3 * x + 2] = toByte(0.6 * sky + 0.5 * hills - texture + noise[2]);
    }
}

// ---- writers (libraries directly; the files are the same for every build measured) ----

struct PngJump {
    static void onError(png_structp png, png_const_charp) { std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1); }
};

bool writePng(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::jmp_buf jump;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, PngJump::onError, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kSide));
    if (setjmp(jump)) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kSide; ++y) {
        pictureRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    static void onExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
};

bool writeJpeg(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c;
    JpegError e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = JpegError::onExit;
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kSide));
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        pictureRow(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

void put16(std::uint8_t* b, std::uint16_t v)
{
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t* b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

constexpr std::size_t kBmpHeader = 54;

// 24-bit, bottom-up, as most BMP files are.
bool writeBmp(const fs::path& path)
{
    const std::size_t stride = 3 * static_cast<std::size_t>(kSide); // already a multiple of 4
    std::uint8_t header[kBmpHeader] = {'B', 'M'};
    put32(header + 2, static_cast<std::uint32_t>(kBmpHeader + stride * kSide));
    put32(header + 10, kBmpHeader);
    put32(header + 14, 40);
    put32(header + 18, kSide);
    put32(header + 22, kSide);
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, static_cast<std::uint32_t>(stride * kSide));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<std::uint8_t> rgb(stride), bgr(stride);
    for (int y = kSide - 1; y >= 0; --y) {
        pictureRow(y, rgb.data());
        for (std::size_t x = 0; x < stride; x += 3) {
            bgr[x] = rgb[x + 2];
            bgr[x + 1] = rgb[x + 1];
            bgr[x + 2] = rgb[x];
        }
        out.write(reinterpret_cast<const char*>(bgr.data()), static_cast<std::streamsize>(stride));
    }
    return static_cast<bool>(out.flush());
}

// Chunky 8-bit RGB, strips of 16 rows or 256 x 256 tiles, with the given compression.
bool writeTiff(const fs::path& path, std::uint16_t compression, bool tiled)
{
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    constexpr int kStripRows = 16, kTile = 256;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(kSide);
    std::vector<std::uint8_t> rows(rowBytes * (tiled ? kTile : kStripRows));
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(3 * static_cast<std::size_t>(kTile) * kTile);
        for (int y0 = 0; ok && y0 < kSide; y0 += kTile) {
            for (int r = 0; r < kTile; ++r)
                pictureRow(y0 + r, rows.data() + r * rowBytes);
            for (int x0 = 0; ok && x0 < kSide; x0 += kTile) {
                for (int r = 0; r < kTile; ++r)
                    std::memcpy(tile.data() + 3 * static_cast<std::size_t>(kTile) * r,
                                rows.data() + r * rowBytes + 3 * static_cast<std::size_t>(x0), 3 * kTile);
                ok = TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, 0), tile.data(),
                                          static_cast<tmsize_t>(tile.size())) >= 0;
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kStripRows);
        for (int y0 = 0; ok && y0 < kSide; y0 += kStripRows) {
            for (int r = 0; r < kStripRows; ++r)
                pictureRow(y0 + r, rows.data() + r * rowBytes);
            ok = TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(y0 / kStripRows), rows.data(),
                                       static_cast<tmsize_t>(rows.size())) >= 0;
        }
    }
    TIFFClose(tif);
    return ok;
}

bool writeTiffLzw(const fs::path& path) { return writeTiff(path, COMPRESSION_LZW, false); }
bool writeTiffDeflate(const fs::path& path) { return writeTiff(path, COMPRESSION_ADOBE_DEFLATE, false); }
bool writeTiffLzwTiles(const fs::path& path) { return writeTiff(path, COMPRESSION_LZW, true); }
bool writeTiffDeflateTiles(const fs::path& path) { return writeTiff(path, COMPRESSION_ADOBE_DEFLATE, true); }

// ---- bare decodes: every row decoded into one row buffer ----

bool barePng(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::jmp_buf jump;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &jump, PngJump::onError, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    if (png_get_rowbytes(png, info) > row.size())
        png_error(png, "row");
    const png_uint_32 height = png_get_image_height(png, info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(png, row.data(), nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

bool bareJpeg(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    jpeg_decompress_struct c;
    JpegError e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = JpegError::onExit;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        std::fclose(f);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_stdio_src(&c, f);
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_RGB;
    c.dct_method = JDCT_ISLOW; // the codec's choice
    jpeg_start_decompress(&c);
    if (static_cast<std::size_t>(c.output_width) * c.output_components > row.size())
        std::longjmp(e.jump, 1);
    JSAMPROW r = row.data();
    while (c.output_scanline < c.output_height)
        jpeg_read_scanlines(&c, &r, 1);
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return true;
}

std::uint32_t get32(const std::uint8_t* b)
{
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

bool bareBmp(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::uint8_t header[kBmpHeader];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && header[0] == 'B' && header[1] == 'M';
    const std::uint32_t offset = ok ? get32(header + 10) : 0;
    const auto width = static_cast<std::int32_t>(ok ? get32(header + 18) : 0);
    const auto height = static_cast<std::int32_t>(ok ? get32(header + 22) : 0);
    const std::size_t stride = (3 * static_cast<std::size_t>(std::max(width, 0)) + 3) & ~std::size_t(3);
    ok = ok && width > 0 && height != 0 && stride <= row.size() && std::fseek(f, offset, SEEK_SET) == 0;
    const std::int32_t rows = height < 0 ? -height : height;
    for (std::int32_t y = 0; ok && y < rows; ++y)
        ok = std::fread(row.data(), 1, stride, f) == stride;
    std::fclose(f);
    return ok;
}

// Every strip or tile decoded into one buffer of a strip's or a tile's size.
bool bareTiff(const fs::path& path, std::vector<std::uint8_t>&)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return false;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    static std::vector<std::uint8_t> chunk;
    chunk.resize(static_cast<std::size_t>(std::max<tmsize_t>(size, 0)));
    bool ok = size > 0;
    for (std::uint32_t i = 0; ok && i < count; ++i)
        ok = (tiled ? TIFFReadEncodedTile(tif, i, chunk.data(), size) : TIFFReadEncodedStrip(tif, i, chunk.data(), size)) > 0;
    TIFFClose(tif);
    return ok;
}

// ---- the runs ----

struct Format {
    const char* name;
    const char* extension;
    bool (*write)(const fs::path&);
    bool (*bare)(const fs::path&, std::vector<std::uint8_t>&);
};

const Format kFormats[] = {
    {"png", "png", writePng, barePng},
    {"jpeg", "jpg", writeJpeg, bareJpeg},
    {"bmp", "bmp", writeBmp, bareBmp},
    {"tiff-lzw", "tif", writeTiffLzw, bareTiff},
    {"tiff-zip", "tif", writeTiffDeflate, bareTiff},
    {"tiff-lzw-tiles", "tif", writeTiffLzwTiles, bareTiff},
    {"tiff-zip-tiles", "tif", writeTiffDeflateTiles, bareTiff},
};

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

double millisecondsOf(const std::function<bool()>& work, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = work() && ok;
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0.0 : n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0.0;
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

int usage()
{
    std::fprintf(stderr, "usage: bench_paired_load [--runs N] [--formats png,jpeg,bmp,tiff-lzw,tiff-zip,"
                         "tiff-lzw-tiles,tiff-zip-tiles]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    std::string wanted = "png,jpeg,bmp,tiff-lzw,tiff-zip,tiff-lzw-tiles,tiff-zip-tiles";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--formats" && i + 1 < argc) {
            wanted = argv[++i];
        } else {
            return usage();
        }
    }
    if (runs < 1)
        return usage();

    std::string templ = (fs::temp_directory_path() / "ivra-paired-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = templ;
    int status = 0;
    {
        IvraImageHandler handler(wide(folder), 0);
        std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(kSide));
        std::printf("%d paired runs, %d x %d to %d x %d, B8G8R8A8\n", runs, kSide, kSide, kTarget, kTarget);
        std::printf("%-14s %8s %10s %10s %8s   %s\n", "format", "file MB", "bare ms", "load ms", "ratio", "ratio quartiles");
        for (const Format& format : kFormats) {
            if (("," + wanted + ",").find("," + std::string(format.name) + ",") == std::string::npos)
                continue;
            const fs::path file = folder / (std::string("picture.") + format.extension);
            if (!format.write(file)) {
                std::fprintf(stderr, "%s: could not write %s\n", format.name, file.c_str());
                status = 1;
                continue;
            }
            const Pelk::Objects::KString path = wide(file);
            const auto bare = [&] { return format.bare(file, row); };
            const auto load = [&] {
                ImageDescription d;
                Pelk::Objects::IMemoryWrapper<void>* block =
                    handler.LoadTexture(d, path, kTarget, kTarget, 1, FormatB8G8R8A8, 0);
                if (block == nullptr)
                    return false;
                block->Delete();
                return true;
            };
            bool ok = true;
            millisecondsOf(bare, ok); // warm the file cache and both code paths
            millisecondsOf(load, ok);
            std::vector<double> bareMs, loadMs, ratios;
            for (int r = 0; ok && r < runs; ++r) {
                double b, l;
                if (r % 2 == 0) {
                    b = millisecondsOf(bare, ok);
                    l = millisecondsOf(load, ok);
                } else {
                    l = millisecondsOf(load, ok);
                    b = millisecondsOf(bare, ok);
                }
                bareMs.push_back(b);
                loadMs.push_back(l);
                ratios.push_back(l / b);
            }
            if (!ok) {
                std::fprintf(stderr, "%s: a bare decode or a load failed\n", format.name);
                status = 1;
            } else {
                std::printf("%-14s %8.1f %10.1f %10.1f %8.3f   %.3f .. %.3f\n", format.name,
                            static_cast<double>(fs::file_size(file)) / 1e6, median(bareMs), median(loadMs),
                            median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
            }
            std::fflush(stdout);
            fs::remove(file);
        }
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}
