// Paired runs of the bare library decode and the host's texture load of the same file, so that a
// change on the load path shows as one figure on a noisy machine. For each format a 4096 x 4096
// photo-like file is written into a fresh temporary folder; then, N times, the bare decode and
// LoadTexture (to 1024 x 1024, B8G8R8A8) run back to back, in alternating order, and the ratio
// load / bare of each pair is kept. Printed per format: median bare ms, median load ms, median
// ratio (and the spread of the ratios).
//
// Bare decodes: libpng into 3-byte rows with no transforms; libjpeg with the codec's DCT method
// into 3-byte rows; a BMP's or a Targa file's header and rows read with stdio into one row buffer;
// a PSD file (8-bit RGB, raw or run-length planes) read whole with stdio, in row-sized pieces;
// OpenEXR's RGBA reading of a half-float RGBA file (ZIP) sixteen lines (one block) at a time; a
// Radiance file's run-length scanlines (the per-component form) read with stdio and widened to
// float RGB; giflib's row-by-row decode of a GIF (DGifGetLine into one row buffer); a PCX file
// (three 8-bit planes, run-length) has no library: its bare decode is the file read with stdio
// and a minimal run-length decoder of our own here, into one scanline buffer.
//
//   bench_paired_load [--runs N] [--formats NAME,...] [--side N] [--target N]
//   (default: every entry of kFormats, a 4096 x 4096 picture to a 1024 x 1024 texture)
//
// A new format is one entry of kFormats: its writer and its bare decode.

#include <tiffio.h>
#include <openjpeg.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstdio> // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>
#include <gif_lib.h>
#include <png.h>
#include <ImfRgbaFile.h>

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

// The picture's side and the texture's (--side, --target): a small picture shows what a load
// costs whatever the file's size.
int gSide = 4096;
// Both sizes change only while main parses its arguments. The writers, bareRead and main's row
// buffer take their dimensions from gSide, so a change after that point would leave files and
// buffers of different sizes.
int gTarget = 1024;

// ---- the test picture ----

std::uint32_t hash(std::uint32_t x, std::uint32_t y)
{
    // Unsigned arithmetic wraps, which the mixing relies on. The constant added to y keeps pixel
    // (0, 0) from hashing to zero. The result depends on the coordinates alone, so every writer
    // gets the same noise for the same pixel.
    std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// Rounds first and clamps after: 255.6 rounds to 256 and becomes 255, -3.2 rounds to -3 and
// becomes 0. The bounds are long because std::clamp needs one type and lround returns long.
std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// One RGB row of a photo-like picture: broad smooth shading, a few soft edges, mid-frequency
// texture and a little sensor noise, so that the compressors do realistic work.
void pictureRow(int y, std::uint8_t* rgb)
{
    for (int x = 0; x < gSide; ++x) {
        // Runs from 80 to 220. With the hills (at most 45 either way), the edge and the noise, red
        // can reach from -7.5 to 272.5, which is why toByte has to clamp.
        const double sky = 150.0 + 70.0 * std::sin(x * 0.0017 + y * 0.0009);
        const double hills = 45.0 * std::sin(x * 0.0061 - y * 0.0043) * std::cos(y * 0.0021);
        const double texture = 14.0 * std::sin(x * 0.071 + 3.0 * std::sin(y * 0.033));
        // Diagonal bands, 400 wide out of every 1531 along x, shifted by two columns a row. At y =
        // 0 the columns 0 to 399 are darkened by 35 and column 400 is not. Blue leaves this term
        // out.
        const double edge = (x + 2 * y) % 1531 < 400 ? -35.0 : 0.0;
        const std::uint32_t h = hash(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        // Three separate groups of four hash bits, so the channels get different noise. Each value
        // 0..15 is centred to -7.5..7.5.
        const double noise[3] = {static_cast<double>(h & 15) - 7.5, static_cast<double>((h >> 4) & 15) - 7.5,
                                 static_cast<double>((h >> 8) & 15) - 7.5};
        rgb[3 * x] = toByte(sky + hills + edge + noise[0]);
        rgb[3 * x + 1] = toByte(0.8 * sky - hills + texture + edge + noise[1]);
        rgb[3 * x + 2] = toByte(0.6 * sky + 0.5 * hills - texture + noise[2]);
    }
}

// ---- writers (libraries directly; the files are the same for every build measured) ----

struct PngJump {
    // libpng requires that an error handler does not return. This one jumps to the setjmp point
    // whose buffer was passed as the error pointer when the struct was created, and drops the
    // message.
    static void onError(png_structp png, png_const_charp)
    {
        std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1);
    }
};

bool writePng(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::jmp_buf jump;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &jump, PngJump::onError, nullptr);
    png_infop info = png_create_info_struct(png);
    // Built before setjmp, so a jump back does not skip its destructor and the failure return
    // frees it.
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(gSide));
    // Zero on the first pass; after an error in any of the calls below, control comes back here
    // with 1. The handles used in the cleanup are not changed after this point, so their values
    // still hold after the jump.
    if (setjmp(jump)) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, gSide, gSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < gSide; ++y) {
        pictureRow(y, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // A buffered write may fail as late as the close, so its result decides whether the file
    // counts as written.
    return std::fclose(f) == 0;
}

// The library's error manager extended with a jump buffer. pub must stay the first member: libjpeg
// hands back a pointer to it, and onExit casts that pointer to the whole struct.
struct JpegError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    // Takes the common part of the codec struct, so compression and decompression can share it.
    // libjpeg expects error_exit not to return, hence the jump.
    static void onExit(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); }
};

bool writeJpeg(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c;
    JpegError e;
    // The error manager has to be in place before jpeg_create_compress, because creating the codec
    // can itself report an error through it.
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = JpegError::onExit;
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(gSide));
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        std::fclose(f);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = gSide;
    c.image_height = gSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // Reads in_color_space to choose the defaults, so it follows the input fields; it also
    // precedes jpeg_set_quality, whose tables it would otherwise overwrite.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    // jpeg_write_scanlines advances next_scanline, so the codec's own counter selects the picture
    // row and ends the loop.
    while (c.next_scanline < c.image_height) {
        pictureRow(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

// Little-endian, low byte first, as BMP, Targa and PCX headers store numbers: 4096 (0x1000)
// becomes 00 10.
void put16(std::uint8_t* b, std::uint16_t v)
{
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

// The four-byte form of put16. The size of a 4096 x 4096 BMP, 54 + 12288 * 4096 = 50331702
// (0x03000036), becomes 36 00 00 03. get32 reads it back.
void put32(std::uint8_t* b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 14-byte file header and the 40-byte information header together; the pixels follow directly.
constexpr std::size_t kBmpHeader = 54;

// The header, then the picture's rows bottom up, blue first, three bytes a pixel (BMP and
// Targa store them so; a 4096-pixel row needs no padding).
bool writeBottomUpBgr(const fs::path& path, const std::uint8_t* header, std::size_t headerBytes)
{
    const std::size_t stride = 3 * static_cast<std::size_t>(gSide);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), static_cast<std::streamsize>(headerBytes));
    std::vector<std::uint8_t> rgb(stride), bgr(stride);
    // Counts down, so the first row in the file is the bottom row of the picture, as the headers
    // of both callers declare.
    for (int y = gSide - 1; y >= 0; --y) {
        pictureRow(y, rgb.data());
        for (std::size_t x = 0; x < stride; x += 3) {
            bgr[x] = rgb[x + 2];
            bgr[x + 1] = rgb[x + 1];
            bgr[x + 2] = rgb[x];
        }
        out.write(reinterpret_cast<const char*>(bgr.data()), static_cast<std::streamsize>(stride));
    }
    // A stream that could not be opened, or that failed in any write, stays in its failed state,
    // so this one test after the flush covers the whole function.
    return static_cast<bool>(out.flush());
}

// 24-bit, bottom-up, as most BMP files are.
bool writeBmp(const fs::path& path)
{
    // main accepts only sides that are multiples of 16, so the stride is a multiple of 48 and
    // BMP's rounding of rows to 4 bytes adds nothing.
    const std::size_t stride = 3 * static_cast<std::size_t>(gSide); // already a multiple of 4
    // The bytes not set below stay zero, which among other things declares uncompressed pixels and
    // no palette.
    std::uint8_t header[kBmpHeader] = {'B', 'M'};
    put32(header + 2, static_cast<std::uint32_t>(kBmpHeader + stride * gSide));
    put32(header + 10, kBmpHeader);
    put32(header + 14, 40);
    put32(header + 18, gSide);
    // A positive height means bottom-up rows, matching writeBottomUpBgr; a negative one would
    // declare them top-down.
    put32(header + 22, gSide);
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, static_cast<std::uint32_t>(stride * gSide));
    return writeBottomUpBgr(path, header, sizeof header);
}

constexpr std::size_t kTgaHeader = 18;

// Uncompressed 24-bit true colour with a bottom-left origin, no footer, as most writers store it.
bool writeTga(const fs::path& path)
{
    // Type 2 is uncompressed true colour. The zero in byte 0 says that no identification field
    // follows the header, and the descriptor byte 17, left zero, puts the origin at the bottom
    // left.
    std::uint8_t header[kTgaHeader] = {0, 0, 2};
    put16(header + 12, gSide);
    put16(header + 14, gSide);
    header[16] = 24;
    return writeBottomUpBgr(path, header, sizeof header);
}

// Appends the low bytes of v, highest first, as PSD stores numbers: putBig(head, 4096, 4) adds 00
// 00 10 00 and putBig(head, 3, 2) adds 00 03.
void putBig(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// PackBits, as Photoshop writes a row: runs of 3 to 128 equal bytes repeated, the rest literal.
void packRow(const std::uint8_t* row, int n, std::vector<std::uint8_t>& out)
{
    // Worked example: 5 5 5 9 8 is packed as FE 05 for the run of three, then 01 09 08 for two
    // literal bytes. A pair of equal bytes is left inside a literal, where it costs no more than a
    // run would.
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i])
            ++run;
        if (run >= 3) {
            // The count byte of a run is 257 minus its length, so 3 gives 254 and 128 gives 129.
            // Literals use 0 to 127, and the value 128 is not produced by either branch.
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        int j = i;
        // A literal ends at 128 bytes, at the end of the row, or where three equal bytes begin.
        // Since the run at i was shorter than three, the condition holds for j = i, so at least
        // one byte is taken and the outer loop moves on.
        while (j < n && j - i < 128 && !(j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2]))
            ++j;
        out.push_back(static_cast<std::uint8_t>(j - i - 1));
        out.insert(out.end(), row + i, row + j);
        i = j;
    }
}

// A three-channel 8-bit RGB document without layers: the merged planes raw or run-length.
bool writePsd(const fs::path& path, bool runLength)
{
    // Signature, version 1 and six reserved zero bytes. What follows is in the order the format
    // fixes: channels, height, width, depth, colour mode, the lengths of three empty sections, and
    // the compression of the merged picture.
    std::vector<std::uint8_t> head = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    putBig(head, 3, 2);
    putBig(head, gSide, 4);
    putBig(head, gSide, 4);
    putBig(head, 8, 2);
    putBig(head, 3, 2); // RGB
    putBig(head, 0, 4); // colour-mode data
    putBig(head, 0, 4); // image resources
    putBig(head, 0, 4); // layer and mask information
    putBig(head, runLength ? 1 : 0, 2);
    // PSD stores the whole red plane, then green, then blue, while pictureRow gives interleaved
    // rows, so the planes are collected in memory first: 48 MiB for a side of 4096.
    std::vector<std::vector<std::uint8_t>> planes(3, std::vector<std::uint8_t>(std::size_t(gSide) * gSide));
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide));
    for (int y = 0; y < gSide; ++y) {
        pictureRow(y, rgb.data());
        for (int x = 0; x < gSide; ++x)
            for (int c = 0; c < 3; ++c)
                planes[c][std::size_t(y) * gSide + x] = rgb[3 * std::size_t(x) + c];
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (!runLength) {
        for (const auto& plane : planes)
            out.write(reinterpret_cast<const char*>(plane.data()), static_cast<std::streamsize>(plane.size()));
        return static_cast<bool>(out.flush());
    }
    // The format puts the packed sizes of all rows of all planes ahead of the first packed row, so
    // sizes and data are gathered apart and written one after the other.
    std::vector<std::uint8_t> counts, data, row;
    for (const auto& plane : planes)
        for (int y = 0; y < gSide; ++y) {
            row.clear();
            packRow(plane.data() + std::size_t(y) * gSide, gSide, row);
            // Two bytes are enough: a 4096-byte row without runs becomes 32 literals of 129 bytes,
            // 4128 in total.
            putBig(counts, static_cast<std::uint32_t>(row.size()), 2);
            data.insert(data.end(), row.begin(), row.end());
        }
    out.write(reinterpret_cast<const char*>(counts.data()), static_cast<std::streamsize>(counts.size()));
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out.flush());
}

// Format::write is a plain function pointer that takes just a path, so each variant of writePsd
// needs a function of its own.
bool writePsdRaw(const fs::path& path) { return writePsd(path, false); }
bool writePsdRunLength(const fs::path& path) { return writePsd(path, true); }

// ---- bare decodes: every row decoded into one row buffer ----

bool barePng(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::jmp_buf jump;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &jump, PngJump::onError, nullptr);
    png_infop info = png_create_info_struct(png);
    // The errors raised below, the png_error call for a too-wide row included, end in this one
    // cleanup.
    if (setjmp(jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // png_read_row stores a full row without knowing how large the buffer is, so the width is
    // checked before the first row. main provides 4 bytes a pixel of the side and the RGB rows
    // need 3.
    if (png_get_rowbytes(png, info) > row.size())
        png_error(png, "row");
    const png_uint_32 height = png_get_image_height(png, info);
    // One pass over the rows is enough because writePng stores the picture without interlacing.
    // Every row lands in the same buffer, which keeps memory traffic out of the figure.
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
    // These settings belong between the two calls around them: jpeg_read_header fills in the
    // defaults and would overwrite earlier values, and jpeg_start_decompress puts them to use.
    c.out_color_space = JCS_RGB;
    c.dct_method = JDCT_ISLOW; // the codec's choice
    jpeg_start_decompress(&c);
    // The output size is final once decompression has started. A row that does not fit takes the
    // same way out as a library error, through the setjmp cleanup.
    if (static_cast<std::size_t>(c.output_width) * c.output_components > row.size())
        std::longjmp(e.jump, 1);
    JSAMPROW r = row.data();
    // jpeg_read_scanlines advances output_scanline, so the loop ends with the picture although r
    // points to the same buffer throughout.
    while (c.output_scanline < c.output_height)
        jpeg_read_scanlines(&c, &r, 1);
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    std::fclose(f);
    return true;
}

// Little-endian read, the reverse of put32. The top byte is widened to unsigned before the shift,
// since a value of 0x80 or more shifted by 24 would run into the sign bit of an int.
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
    // Once the header is found unfit the fields are taken as zero, so no uninitialised bytes are
    // used and the checks below still have defined values to work on.
    const std::uint32_t offset = ok ? get32(header + 10) : 0;
    const auto width = static_cast<std::int32_t>(ok ? get32(header + 18) : 0);
    // Signed, because BMP marks top-down files with a negative height. The order of the rows does
    // not matter here, just their number.
    const auto height = static_cast<std::int32_t>(ok ? get32(header + 22) : 0);
    // Rounds the row up to a multiple of four: a width of 5 gives 15 bytes, 15 + 3 = 18, and
    // clearing the low two bits leaves 16. The std::max keeps a negative width from turning into a
    // huge unsigned size.
    const std::size_t stride = (3 * static_cast<std::size_t>(std::max(width, 0)) + 3) & ~std::size_t(3);
    ok = ok && width > 0 && height != 0 && stride <= row.size() && std::fseek(f, offset, SEEK_SET) == 0;
    const std::int32_t rows = height < 0 ? -height : height;
    // ok is part of the condition, so the first short read ends the loop and becomes the result.
    for (std::int32_t y = 0; ok && y < rows; ++y)
        ok = std::fread(row.data(), 1, stride, f) == stride;
    std::fclose(f);
    return ok;
}

bool bareTga(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::uint8_t header[kTgaHeader];
    // Accepts the one form writeTga produces, uncompressed true colour at 24 bits; other Targa
    // types fail here.
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && header[2] == 2 && header[16] == 24;
    const int width = ok ? header[12] | header[13] << 8 : 0;
    const int height = ok ? header[14] | header[15] << 8 : 0;
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    // Byte 0 is the length of the identification field between header and pixels, zero in our own
    // files. Targa rows have no padding, so the stride above is not rounded.
    ok = ok && width > 0 && stride <= row.size() && std::fseek(f, kTgaHeader + header[0], SEEK_SET) == 0;
    for (int y = 0; ok && y < height; ++y)
        ok = std::fread(row.data(), 1, stride, f) == stride;
    std::fclose(f);
    return ok;
}

// The whole file read in pieces of an RGB row (as the BMP rows are): what any PSD reader has to
// do at least.
bool bareRead(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::size_t total = 0, got = 0;
    // With main's buffer of four bytes a pixel this comes to three bytes a pixel, 12288 for a side
    // of 4096; the std::min keeps fread within a smaller buffer.
    const std::size_t piece = std::min(row.size(), 3 * static_cast<std::size_t>(gSide));
    // The last piece may be shorter than the others; a count of zero ends the loop. A file that
    // yields no bytes at all is reported as a failure below.
    while ((got = std::fread(row.data(), 1, piece, f)) > 0)
        total += got;
    std::fclose(f);
    return total > 0;
}

// A half-float RGBA file of the picture (levels 0..1), ZIP, written sixteen lines at a time.
bool writeExr(const fs::path& path)
{
    // OpenEXR reports errors as exceptions, while the Format functions return a bool, so they are
    // turned into false here.
    try {
        // The final argument is the number of worker threads; with zero the compression runs on
        // the calling thread.
        Imf::RgbaOutputFile out(path.c_str(), gSide, gSide, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                                Imf::ZIP_COMPRESSION, 0);
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide));
        std::vector<Imf::Rgba> block(16 * static_cast<std::size_t>(gSide));
        for (int y0 = 0; y0 < gSide; y0 += 16) {
            // Does not run past the last row, because the side is a multiple of 16. A side that
            // was not would need a shorter last block here and in writePixels.
            for (int y = y0; y < y0 + 16; ++y) {
                pictureRow(y, rgb.data());
                Imf::Rgba* px = &block[static_cast<std::size_t>(y - y0) * gSide];
                for (int x = 0; x < gSide; ++x)
                    px[x] = Imf::Rgba(half(rgb[3 * x] / 255.0f), half(rgb[3 * x + 1] / 255.0f),
                                      half(rgb[3 * x + 2] / 255.0f), half(1.0f));
            }
            out.setFrameBuffer(block.data() - static_cast<std::ptrdiff_t>(y0) * gSide, 1, gSide);
            out.writePixels(16);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// The shared row buffer is not used, as OpenEXR fills Imf::Rgba pixels; the parameter is there to
// match Format::bare.
bool bareExr(const fs::path& path, std::vector<std::uint8_t>&)
{
    try {
        // Zero worker threads: the bare decode is timed on the calling thread alone.
        Imf::RgbaInputFile in(path.c_str(), 0);
        const Imath::Box2i dw = in.dataWindow();
        // The bounds of a data window are inclusive, hence the + 1.
        const int w = dw.max.x - dw.min.x + 1;
        std::vector<Imf::Rgba> block(16 * static_cast<std::size_t>(w));
        for (int y0 = dw.min.y; y0 <= dw.max.y; y0 += 16) {
            const int y1 = std::min(y0 + 15, dw.max.y);
            // Moves the base back as writeExr does, and by the window's left edge too, so that
            // pixel (min.x, y0) falls on block[0] whatever the window's origin.
            in.setFrameBuffer(block.data() - static_cast<std::ptrdiff_t>(y0) * w - dw.min.x, 1,
                              static_cast<std::size_t>(w));
            in.readPixels(y0, y1);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// A Radiance file of the picture: each pixel's shared exponent and mantissas, scanlines in the
// per-component run-length form (runs of three or more, else literals).
bool writeHdr(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // The empty line ends the header. The resolution line gives height before width, with rows
    // from the top and pixels from the left; bareHdr looks for exactly this form.
    std::fprintf(f, "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y %d +X %d\n", gSide, gSide);
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide)), plane(gSide), out;
    for (int y = 0; y < gSide; ++y) {
        pictureRow(y, rgb.data());
        // Starts at zero for each row, so the near-black pixels skipped below keep four zero
        // bytes, the format's code for black.
        std::vector<std::uint8_t> rgbe(4 * static_cast<std::size_t>(gSide));
        for (int x = 0; x < gSide; ++x) {
            const float c[3] = {rgb[3 * x] / 255.0f, rgb[3 * x + 1] / 255.0f, rgb[3 * x + 2] / 255.0f};
            const float top = std::max({c[0], c[1], c[2]});
            if (top < 1e-32f)
                continue;
            int e = 0;
            // frexp splits top into m * 2^e with m in 0.5..1, so the scale is 256 / 2^e and the
            // largest mantissa stays below 256. For 0.4, m is 0.8 and e is -1: the scale is 512,
            // the mantissa 204, and the exponent byte -1 + 128 = 127.
            const float scale = std::frexp(top, &e) * 256.0f / top;
            for (int k = 0; k < 3; ++k)
                rgbe[4 * x + k] = static_cast<std::uint8_t>(c[k] * scale);
            rgbe[4 * x + 3] = static_cast<std::uint8_t>(e + 128);
        }
        // Two bytes of 2 mark a scanline in the per-component form, followed by the width with its
        // high byte first: 4096 gives 16, 0.
        out.assign({2, 2, static_cast<std::uint8_t>(gSide >> 8), static_cast<std::uint8_t>(gSide & 255)});
        for (int k = 0; k < 4; ++k) {
            for (int x = 0; x < gSide; ++x)
                plane[x] = rgbe[4 * x + k];
            for (int x = 0; x < gSide;) {
                int run = 1;
                // Runs stop at 127 because the count byte is 128 plus the length, and 255 is the
                // largest it can hold. A run of three is written as 131.
                while (x + run < gSide && run < 127 && plane[x + run] == plane[x])
                    ++run;
                if (run >= 3) {
                    out.push_back(static_cast<std::uint8_t>(128 + run));
                    out.push_back(plane[x]);
                    x += run;
                    continue;
                }
                int n = 0;
                // Literal lengths go from 1 to 128, so a count above 128 tells a run apart. As in
                // packRow, the literal stops before three equal bytes and takes at least one byte,
                // since the run at x was shorter than three.
                while (x + n < gSide && n < 128 &&
                       !(x + n + 2 < gSide && plane[x + n] == plane[x + n + 1] && plane[x + n] == plane[x + n + 2]))
                    ++n;
                out.push_back(static_cast<std::uint8_t>(n));
                out.insert(out.end(), plane.begin() + x, plane.begin() + x + n);
                x += n;
            }
        }
        std::fwrite(out.data(), 1, out.size(), f);
    }
    return std::fclose(f) == 0;
}

bool bareHdr(const fs::path& path, std::vector<std::uint8_t>&)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    char line[256];
    int width = 0, height = 0;
    // Skips header lines until one gives both height and width. Without such a line the loop stops
    // at the end of the file, and the check below rejects the sizes.
    while (std::fgets(line, sizeof line, f) != nullptr && std::sscanf(line, "-Y %d +X %d", &height, &width) != 2) {}
    bool ok = width > 0 && height > 0;
    std::vector<std::uint8_t> rgbe(4 * static_cast<std::size_t>(std::max(width, 0)));
    std::vector<float> rgb(3 * static_cast<std::size_t>(std::max(width, 0)));
    for (int y = 0; ok && y < height; ++y) {
        std::uint8_t head[4];
        ok = std::fread(head, 1, 4, f) == 4 && head[0] == 2 && head[1] == 2;
        for (int k = 0; ok && k < 4; ++k) {
            // Components come one after the other for the whole scanline, so each of the four
            // passes restarts at x = 0 and fills every fourth byte of rgbe.
            for (int x = 0; ok && x < width;) {
                const int c = std::fgetc(f);
                if (c > 128) {
                    const int v = std::fgetc(f);
                    // fgetc gives -1 at the end of the file. The second test keeps a run from
                    // passing the end of the scanline, where it would write beyond rgbe.
                    ok = v >= 0 && x + c - 128 <= width;
                    for (int n = 0; ok && n < c - 128; ++n)
                        rgbe[4 * static_cast<std::size_t>(x++) + k] = static_cast<std::uint8_t>(v);
                } else {
                    // Rejects the end of the file (-1) and a count of zero; a zero would leave x
                    // where it is.
                    ok = c > 0 && x + c <= width;
                    for (int n = 0; ok && n < c; ++n) {
                        const int v = std::fgetc(f);
                        ok = v >= 0;
                        rgbe[4 * static_cast<std::size_t>(x++) + k] = static_cast<std::uint8_t>(v);
                    }
                }
            }
        }
        for (int x = 0; ok && x < width; ++x) {
            const std::uint8_t* p = &rgbe[4 * static_cast<std::size_t>(x)];
            // Exponent byte 0 stands for black. Otherwise 136 takes off the bias of 128 and the 8
            // bits of the mantissa: mantissa 204 with exponent byte 127 gives 204.5 * 2^-9, about
            // 0.3994, for the 0.4 traced in writeHdr.
            const float scale = p[3] == 0 ? 0.0f : std::ldexp(1.0f, p[3] - 136);
            for (int k = 0; k < 3; ++k)
                rgb[3 * static_cast<std::size_t>(x) + k] = (p[k] + 0.5f) * scale;
        }
    }
    std::fclose(f);
    return ok;
}

// NITF with 256 x 256 JPEG blocks (IC C3, quality 90): the picture as a PPM, written as NITF by
// GDAL's gdal_translate.
bool writeNitfJpeg(const fs::path& path)
{
    const fs::path ppm = path.string() + ".ppm";
    {
        // The inner block closes the stream, so its remaining buffer is on disk before
        // gdal_translate opens the file.
        std::ofstream out(ppm, std::ios::binary | std::ios::trunc);
        out << "P6\n" << gSide << " " << gSide << "\n255\n";
        std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(gSide));
        for (int y = 0; y < gSide; ++y) {
            pictureRow(y, row.data());
            out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
        }
        if (!out)
            return false;
    }
    // The quotes keep a temporary folder with spaces in its name as one argument for the shell.
    const std::string command = "gdal_translate -q -of NITF -co IC=C3 -co QUALITY=90 -co BLOCKSIZE=256 '" +
                                ppm.string() + "' '" + path.string() + "' >/dev/null 2>&1";
    // A tool that is not installed gives a nonzero status from the shell, so the format is
    // reported as not written and the run goes on with the others.
    const bool ok = std::system(command.c_str()) == 0;
    fs::remove(ppm);
    return ok && fs::exists(path);
}

// One JPEG stream in memory decoded by libjpeg into 3-byte rows.
bool bareJpegStream(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& row)
{
    jpeg_decompress_struct c;
    JpegError e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = JpegError::onExit;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    // The library reads straight from the caller's memory, so data must stay alive until
    // decompression has finished. bareNitfJpeg keeps the whole file in a vector for that long.
    jpeg_mem_src(&c, data, static_cast<unsigned long>(size));
    jpeg_read_header(&c, TRUE);
    c.dct_method = JDCT_ISLOW; // the codec's choice
    jpeg_start_decompress(&c);
    // The same guard as in bareJpeg, through the same kind of jump; here there is no file to
    // close, as the caller owns the bytes.
    if (static_cast<std::size_t>(c.output_width) * c.output_components > row.size())
        std::longjmp(e.jump, 1);
    JSAMPROW r = row.data();
    while (c.output_scanline < c.output_height)
        jpeg_read_scanlines(&c, &r, 1);
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

// Every block stream of the file (each start-of-image marker followed by another marker),
// decoded from memory, the file read whole.
bool bareNitfJpeg(const fs::path& path, std::vector<std::uint8_t>& row)
{
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. A file that cannot be opened gives an empty vector and ends at the check for no
    // streams.
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> starts;
    // In JPEG's coded data an FF byte is followed by a stuffed 00 or a restart marker, so this
    // sequence does not turn up inside a block's pixels. Writing the bound as i + 2 also avoids
    // wrapping for files shorter than three bytes.
    for (std::size_t i = 0; i + 2 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == 0xD8 && file[i + 2] == 0xFF)
            starts.push_back(i);
    if (starts.empty())
        return false;
    // An end mark, so that stream k spans starts[k] to starts[k + 1] for the last one too. A 4096
    // picture in 256-pixel blocks has 16 x 16 = 256 streams.
    starts.push_back(file.size());
    for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        if (!bareJpegStream(file.data() + starts[k], starts[k + 1] - starts[k], row))
            return false;
    return true;
}

// opj_compress over a PPM of the picture, with the given options.
bool writeJpeg2000With(const fs::path& path, const char* options)
{
    const fs::path ppm = path.parent_path() / "picture.ppm";
    {
        // Closed at the end of the inner block, before opj_compress reads the file.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n" << gSide << " " << gSide << "\n255\n";
        std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide));
        for (int y = 0; y < gSide; ++y) {
            pictureRow(y, rgb.data());
            out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
        }
        if (!out.flush())
            return false;
    }
    // Irreversible wavelet, a compression ratio of 20 and six resolution levels for both variants;
    // options adds what differs between them, such as the tile size.
    const std::string line = "opj_compress -i '" + ppm.string() + "' -o '" + path.string() + "' -I -r 20 -n 6 " +
                             options + " >/dev/null 2>&1";
    const bool ok = std::system(line.c_str()) == 0;
    fs::remove(ppm);
    return ok;
}

bool writeJpeg2000(const fs::path& path) { return writeJpeg2000With(path, ""); }

// At a side of 4096 this makes 32 x 32 = 1024 tiles, so the cost per tile shows next to the
// untiled entry.
bool writeJpeg2000Tiles(const fs::path& path) { return writeJpeg2000With(path, "-t 128,128"); }

// An empty message callback for OpenJPEG. bareJpeg2000 learns of failures from the return values
// instead.
void quiet(const char*, void*) {}

// Decodes the whole picture into an image that OpenJPEG allocates, not row by row, so the row
// buffer goes unused and the allocation is part of the time.
bool bareJpeg2000(const fs::path& path, std::vector<std::uint8_t>&)
{
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
    // Stays null when the header cannot be read; opj_image_destroy accepts that, so the cleanup
    // below needs no test for it.
    opj_image_t* image = nullptr;
    bool ok = stream != nullptr && codec != nullptr;
    if (ok) {
        opj_set_error_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_info_handler(codec, quiet, nullptr);
        opj_dparameters_t p;
        opj_set_default_decoder_parameters(&p);
        // The chain stops at the first failure and keeps the order the library asks for: set up,
        // threads, header, decode, end. Zero threads keeps the decode on the calling thread.
        ok = opj_setup_decoder(codec, &p) && opj_codec_set_threads(codec, 0) &&
             opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
             opj_end_decompress(codec, stream);
    }
    opj_image_destroy(image);
    if (codec != nullptr)
        opj_destroy_codec(codec);
    if (stream != nullptr)
        opj_stream_destroy(stream);
    return ok;
}

// Chunky 8-bit RGB, strips of 16 rows or 256 x 256 tiles, with the given compression.
bool writeTiff(const fs::path& path, std::uint16_t compression, bool tiled)
{
    // A side such as 16 or 1000 therefore fails for the tiled entries, which main reports before
    // it moves on to the next format.
    if (tiled && gSide % 256 != 0)
        return false; // whole tiles only
    // The handler is a setting of the whole process, so libtiff's warnings stay off for whatever
    // runs after this as well.
    TIFFSetWarningHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, gSide);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, gSide);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The layout and compression tags have to be set before the first strip or tile is written;
    // libtiff does not let them change afterwards.
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    constexpr int kStripRows = 16, kTile = 256;
    const std::size_t rowBytes = 3 * static_cast<std::size_t>(gSide);
    // One full-width band of the picture: 16 rows for a strip, or 256 rows from which a line of
    // tiles is cut, 3 MiB at a side of 4096.
    std::vector<std::uint8_t> rows(rowBytes * (tiled ? kTile : kStripRows));
    bool ok = true;
    if (tiled) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, kTile);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, kTile);
        std::vector<std::uint8_t> tile(3 * static_cast<std::size_t>(kTile) * kTile);
        for (int y0 = 0; ok && y0 < gSide; y0 += kTile) {
            for (int r = 0; r < kTile; ++r)
                pictureRow(y0 + r, rows.data() + r * rowBytes);
            for (int x0 = 0; ok && x0 < gSide; x0 += kTile) {
                // Copies 768 bytes for each tile row. For the tile at x0 = 256 they start 768
                // bytes into the band's row.
                for (int r = 0; r < kTile; ++r)
                    std::memcpy(tile.data() + 3 * static_cast<std::size_t>(kTile) * r,
                                rows.data() + r * rowBytes + 3 * static_cast<std::size_t>(x0), 3 * kTile);
                ok = TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, 0), tile.data(),
                                          static_cast<tmsize_t>(tile.size())) >= 0;
            }
        }
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kStripRows);
        for (int y0 = 0; ok && y0 < gSide; y0 += kStripRows) {
            for (int r = 0; r < kStripRows; ++r)
                pictureRow(y0 + r, rows.data() + r * rowBytes);
            // Strips are numbered from the top, so rows 32 to 47 are strip 2. The side is a
            // multiple of 16, which makes the last strip a full one.
            ok = TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(y0 / kStripRows), rows.data(),
                                       static_cast<tmsize_t>(rows.size())) >= 0;
        }
    }
    // Closing also writes the directory with the tags set above, without which the file cannot be
    // read.
    TIFFClose(tif);
    return ok;
}

// The four wrappers below fix compression and layout, because Format::write takes nothing but a
// path.
bool writeTiffLzw(const fs::path& path) { return writeTiff(path, COMPRESSION_LZW, false); }

bool writeTiffDeflate(const fs::path& path) { return writeTiff(path, COMPRESSION_ADOBE_DEFLATE, false); }

bool writeTiffLzwTiles(const fs::path& path) { return writeTiff(path, COMPRESSION_LZW, true); }

bool writeTiffDeflateTiles(const fs::path& path) { return writeTiff(path, COMPRESSION_ADOBE_DEFLATE, true); }

// Every strip or tile decoded into one buffer of a strip's or a tile's size.
bool bareTiff(const fs::path& path, std::vector<std::uint8_t>&)
{
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return false;
    const bool tiled = TIFFIsTiled(tif) != 0;
    const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
    const std::uint32_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // Kept between calls, so after the first decode of a given size the resize does nothing and no
    // allocation is timed. main's row buffer would be too small: a 256 x 256 tile takes 196608
    // bytes, a row 16384.
    static std::vector<std::uint8_t> chunk;
    chunk.resize(static_cast<std::size_t>(std::max<tmsize_t>(size, 0)));
    bool ok = size > 0;
    // The size passed is the buffer's capacity. A last strip with fewer rows returns a smaller
    // positive count, which passes; zero or -1 ends the loop.
    for (std::uint32_t i = 0; ok && i < count; ++i)
        ok = (tiled ? TIFFReadEncodedTile(tif, i, chunk.data(), size)
                    : TIFFReadEncodedStrip(tif, i, chunk.data(), size)) > 0;
    TIFFClose(tif);
    return ok;
}

// The picture in a fixed 256-colour palette (3 bits of red, 3 of green, 2 of blue), no
// dithering; giflib compresses the rows.
bool writeGif(const fs::path& path)
{
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
    if (gif == nullptr)
        return false;
    GifColorType colours[256];
    // Spreads each group of bits over 0..255, so the highest level reaches 255: index 204 has red
    // 6, green 3 and blue 0 and becomes the colour 218, 109, 0.
    for (int i = 0; i < 256; ++i) {
        colours[i].Red = static_cast<GifByteType>((i >> 5) * 255 / 7);
        colours[i].Green = static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7);
        colours[i].Blue = static_cast<GifByteType>((i & 3) * 255 / 3);
    }
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // giflib writes in sequence: screen descriptor with the global palette, image descriptor, then
    // the rows. The null in the image descriptor means no local palette, so the global one
    // applies.
    bool ok = map != nullptr && EGifPutScreenDesc(gif, gSide, gSide, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, gSide, gSide, false, nullptr) == GIF_OK;
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide));
    std::vector<GifPixelType> line(gSide);
    for (int y = 0; ok && y < gSide; ++y) {
        pictureRow(y, rgb.data());
        // The palette index is made of the top bits of the three channels. For 200, 100, 50 it is
        // 192 | 3 << 2 | 0 = 204; the shifts bind tighter than the bars.
        for (int x = 0; x < gSide; ++x)
            line[x] = static_cast<GifPixelType>((rgb[3 * x] & 0xE0) | (rgb[3 * x + 1] >> 5) << 2 | rgb[3 * x + 2] >> 6);
        ok = EGifPutLine(gif, line.data(), gSide) == GIF_OK;
    }
    GifFreeMapObject(map);
    // The close stands first in the expression, so the file is closed even when an earlier step
    // has failed.
    return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

bool bareGif(const fs::path& path, std::vector<std::uint8_t>& row)
{
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr)
        return false;
    bool ok = true, image = false;
    GifRecordType record = TERMINATE_RECORD_TYPE;
    // A GIF is a sequence of records, read until the terminator or the first failure. The result
    // also needs at least one decoded image, so a file of extensions alone fails.
    do {
        ok = DGifGetRecordType(gif, &record) == GIF_OK;
        if (ok && record == IMAGE_DESC_RECORD_TYPE) {
            // The width is checked against the buffer, one byte a pixel, before DGifGetLine fills
            // it. Interlaced images are refused.
            ok = DGifGetImageDesc(gif) == GIF_OK && gif->Image.Width > 0 &&
                 static_cast<std::size_t>(gif->Image.Width) <= row.size() && !gif->Image.Interlace;
            for (int y = 0; ok && y < gif->Image.Height; ++y)
                ok = DGifGetLine(gif, row.data(), gif->Image.Width) == GIF_OK;
            image = ok;
        } else if (ok && record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            ok = DGifGetExtension(gif, &code, &block) == GIF_OK;
            // An extension is a chain of sub-blocks that ends with a null block. It has to be read
            // to its end, or the next record type would be taken from the middle of its data.
            while (ok && block != nullptr)
                ok = DGifGetExtensionNext(gif, &block) == GIF_OK;
        }
    } while (ok && record != TERMINATE_RECORD_TYPE);
    DGifCloseFile(gif, &error);
    return ok && image;
}

// PCX headers have this fixed size, and the run-length data starts right after it.
constexpr std::size_t kPcxHeader = 128;

// One plane line in PCX run-length form: a run of 2 to 63 bytes, or a single byte of 0xC0 or
// more, as a count byte (0xC0 | n) and the value; other single bytes as they are.
void pcxPack(const std::uint8_t* line, int n, std::vector<std::uint8_t>& out)
{
    // Worked example: 7 7 7 C5 9 becomes C3 07 C1 C5 09.
    for (int i = 0; i < n;) {
        int run = 1;
        while (i + run < n && run < 63 && line[i + run] == line[i])
            ++run;
        // A lone byte of 0xC0 or more needs a count of one in front, since a reader would take it
        // for a count itself. The length has six bits, hence the limit of 63.
        if (run > 1 || line[i] >= 0xC0)
            out.push_back(static_cast<std::uint8_t>(0xC0 | run));
        out.push_back(line[i]);
        i += run;
    }
}

// 24-bit PCX (version 5): each row its red, green and blue plane lines, run-length encoded.
bool writePcx(const fs::path& path)
{
    // Manufacturer byte, version, run-length encoding and 8 bits a sample. The left and top edges
    // in bytes 4 to 7 stay zero.
    std::uint8_t header[kPcxHeader] = {10, 5, 1, 8};
    // PCX stores the last column and row, not the size: 4095 for a side of 4096. barePcx adds the
    // one back.
    put16(header + 8, gSide - 1);
    put16(header + 10, gSide - 1);
    put16(header + 12, 72);
    put16(header + 14, 72);
    header[65] = 3;
    put16(header + 66, gSide); // bytes a plane line: even already
    put16(header + 68, 1);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(gSide)), plane(gSide), packed;
    for (int y = 0; y < gSide; ++y) {
        pictureRow(y, rgb.data());
        // The buffer is emptied but keeps its memory, so later rows rarely allocate.
        packed.clear();
        for (int c = 0; c < 3; ++c) {
            for (int x = 0; x < gSide; ++x)
                plane[x] = rgb[3 * static_cast<std::size_t>(x) + c];
            pcxPack(plane.data(), gSide, packed);
        }
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    }
    return static_cast<bool>(out.flush());
}

// No library reads PCX: the file read with stdio in 64 KiB pieces and every scanline (all its
// plane lines) run-length decoded into one buffer, as the smallest decoder would.
bool barePcx(const fs::path& path, std::vector<std::uint8_t>& row)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    std::uint8_t header[kPcxHeader];
    bool ok = std::fread(header, 1, sizeof header, f) == sizeof header && header[0] == 10 && header[2] == 1;
    const int width = ok ? (header[8] | header[9] << 8) - (header[4] | header[5] << 8) + 1 : 0;
    const int height = ok ? (header[10] | header[11] << 8) - (header[6] | header[7] << 8) + 1 : 0;
    // Bytes in a whole scanline, planes times bytes a plane line: 3 * 4096 = 12288, which fits
    // main's buffer of 16384.
    const std::size_t line = ok ? static_cast<std::size_t>(header[65]) * (header[66] | header[67] << 8) : 0;
    ok = ok && width > 0 && height > 0 && line > 0 && line <= row.size();
    std::vector<std::uint8_t> buffer(std::size_t(1) << 16);
    std::size_t at = 0, got = 0;
    // Gives the next byte of the file, or -1 at its end. at equals got at the start, so the first
    // call fills the buffer, and the same test refills it each time it has been used up.
    const auto next = [&]() -> int {
        if (at == got) {
            got = std::fread(buffer.data(), 1, buffer.size(), f);
            at = 0;
            if (got == 0)
                return -1;
        }
        return buffer[at++];
    };
    for (int y = 0; ok && y < height; ++y) {
        for (std::size_t x = 0; ok && x < line;) {
            int v = next();
            std::size_t n = 1;
            // Two high bits set mean a count in the low six and the value in the next byte: C3 07
            // stores three sevens. The -1 for the end of the file is not taken for a count and
            // fails the check that follows.
            if (v >= 0xC0) {
                n = static_cast<std::size_t>(v & 0x3F);
                v = next();
            }
            // Tested before the memset, so a run that would pass the end of the scanline stops the
            // decode instead of writing beyond the row.
            ok = v >= 0 && x + n <= line;
            if (ok)
                std::memset(row.data() + x, v, n);
            x += n;
        }
    }
    std::fclose(f);
    return ok;
}

// ---- the runs ----

struct Format {
    // What --formats is matched against and what the result line shows; it has to be unique, while
    // an extension may be shared.
    const char* name;
    const char* extension;
    // Writes the test picture to the given path and returns false on failure. Its time is not
    // measured.
    bool (*write)(const fs::path&);
    // Decodes the file once and returns false on failure. The vector is scratch space whose size
    // the function must respect and whose contents mean nothing afterwards; decoders with buffers
    // of their own ignore it.
    bool (*bare)(const fs::path&, std::vector<std::uint8_t>&);
};

// Formats run in this order, whatever the order in --formats. Entries with the same extension use
// the same file name, which works because main deletes each file before it writes the next.
const Format kFormats[] = {
    {"png", "png", writePng, barePng},
    {"jpeg", "jpg", writeJpeg, bareJpeg},
    {"bmp", "bmp", writeBmp, bareBmp},
    {"tga", "tga", writeTga, bareTga},
    {"psd", "psd", writePsdRaw, bareRead},
    {"psd-rle", "psd", writePsdRunLength, bareRead},
    {"exr", "exr", writeExr, bareExr},
    {"hdr", "hdr", writeHdr, bareHdr},
    {"gif", "gif", writeGif, bareGif},
    {"pcx", "pcx", writePcx, barePcx},
    {"nitf", "ntf", writeNitfJpeg, bareNitfJpeg},
    {"jpeg2000", "jp2", writeJpeg2000, bareJpeg2000},
    {"jpeg2000-tiles", "jp2", writeJpeg2000Tiles, bareJpeg2000},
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
    // work() stands first so that it runs even when ok is already false. ok can turn false here
    // but not back to true, so one flag collects the outcome of a series of calls.
    ok = work() && ok;
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Takes a copy, because sorting the caller's vector would break the order of the pairs. With an
// even count the two middle values are averaged: 1, 2, 4, 10 gives 3.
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
    // A position between the sorted values, interpolated linearly. With 15 values and q = 0.25 it
    // is 3.5, halfway between v[3] and v[4]. hi is held at the last index for q = 1 or a single
    // value.
    const double at = q * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(at));
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (at - static_cast<double>(lo)) * (v[hi] - v[lo]);
}

// Returns the exit status for a bad command line, so main can return the call directly.
int usage()
{
    std::fprintf(stderr, "usage: bench_paired_load [--runs N] [--formats NAME,...] [--side N (16..4096, a multiple of "
                         "16)] [--target N] [--only load|bare]; formats:");
    for (const Format& f : kFormats)
        std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 15;
    std::string wanted, only; // --only: time one side alone (for a profiler)
    // The default is the comma-separated list of every name, the same form the user gives, so the
    // selection below has one case to handle.
    for (const Format& f : kFormats)
        wanted += std::string(wanted.empty() ? "" : ",") + f.name;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option at the end without its value matches none of these branches and leads to
        // usage(). atoi gives 0 for text that is not a number, which the range check after the
        // loop rejects.
        if (a == "--runs" && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (a == "--formats" && i + 1 < argc) {
            wanted = argv[++i];
        } else if (a == "--side" && i + 1 < argc) {
            gSide = std::atoi(argv[++i]);
        } else if (a == "--target" && i + 1 < argc) {
            gTarget = std::atoi(argv[++i]);
        } else if (a == "--only" && i + 1 < argc &&
                   (std::string(argv[i + 1]) == "load" || std::string(argv[i + 1]) == "bare")) {
            only = argv[++i];
        } else {
            return usage();
        }
    }
    // Targa, BMP and GIF store the side in 16 bits; 4096 rows of 4096 keep every row unpadded.
    if (runs < 1 || gSide < 16 || gSide > 4096 || gSide % 16 != 0 || gTarget < 1)
        return usage();

    // mkdtemp replaces the X characters in place, so it needs a writable string, and folder is
    // taken from it after the call.
    std::string templ = (fs::temp_directory_path() / "ivra-paired-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = templ;
    int status = 0;
    {
        // Lives in an inner block so that it is destroyed before the folder it was given is
        // removed.
        IvraImageHandler handler(wide(folder), 0);
        // Four bytes a pixel, enough for the three-byte rows and for PCX scanlines. One buffer
        // serves all formats, so the timed decodes that use it do not allocate a row.
        std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(gSide));
        std::printf("%d paired runs, %d x %d to %d x %d, B8G8R8A8\n", runs, gSide, gSide, gTarget, gTarget);
        std::printf("%-7s %8s %10s %10s %8s   %s\n", "format", "file MB", "bare ms", "load ms", "ratio",
                    "ratio quartiles");
        for (const Format& format : kFormats) {
            // Both sides are wrapped in commas so that whole names are compared; otherwise asking
            // for tiff-lzw-tiles would select tiff-lzw as well.
            if (("," + wanted + ",").find("," + std::string(format.name) + ",") == std::string::npos)
                continue;
            const fs::path file = folder / (std::string("picture.") + format.extension);
            if (!format.write(file)) {
                std::fprintf(stderr, "%s: could not write %s\n", format.name, file.c_str());
                status = 1;
                continue;
            }
            const Pelk::Objects::KString path = wide(file);
            // With --only load this returns at once, and load does the same for bare. The skipped
            // side then shows a time near zero, and the ratio says nothing.
            const auto bare = [&] { return only == "load" || format.bare(file, row); };
            const auto load = [&] {
                if (only == "bare")
                    return true;
                ImageDescription d;
                Pelk::Objects::IMemoryWrapper<void>* block =
                    handler.LoadTexture(d, path, gTarget, gTarget, 1, FormatB8G8R8A8, 0);
                if (block == nullptr)
                    return false;
                // The returned block is released inside the timed call, so the load figure
                // includes freeing the texture and blocks do not pile up over the runs.
                block->Delete();
                return true;
            };
            bool ok = true;
            // These times are thrown away, but a failure here clears ok and the measured loop is
            // not entered.
            millisecondsOf(bare, ok); // warm the file cache and both code paths
            millisecondsOf(load, ok);
            std::vector<double> bareMs, loadMs, ratios;
            for (int r = 0; ok && r < runs; ++r) {
                double b, l;
                // Swapping the order means that neither side gains from running second, and a slow
                // drift of the machine affects both alike.
                if (r % 2 == 0) {
                    b = millisecondsOf(bare, ok);
                    l = millisecondsOf(load, ok);
                } else {
                    l = millisecondsOf(load, ok);
                    b = millisecondsOf(bare, ok);
                }
                bareMs.push_back(b);
                loadMs.push_back(l);
                // Taken within the pair, whose halves ran under much the same load. The median of
                // these can differ from the ratio of the two medians printed beside it.
                ratios.push_back(l / b);
            }
            if (!ok) {
                std::fprintf(stderr, "%s: a bare decode or a load failed\n", format.name);
                status = 1;
            } else {
                std::printf("%-7s %8.1f %10.3f %10.3f %8.3f   %.3f .. %.3f\n", format.name,
                            static_cast<double>(fs::file_size(file)) / 1e6, median(bareMs), median(loadMs),
                            median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
            }
            if (!only.empty()) {
                // ru_maxrss is the highest value since the process started, in KiB on Linux. It
                // includes the writers and the formats run earlier, so a figure for one format
                // needs a run with that format alone.
                rusage usage{};
                getrusage(RUSAGE_SELF, &usage);
                std::printf("        peak resident %.0f MB so far (%s alone)\n",
                            static_cast<double>(usage.ru_maxrss) / 1024.0, only.c_str());
            }
            // Shows each line as soon as its format is done, also when the output goes to a pipe
            // or a file.
            std::fflush(stdout);
            fs::remove(file);
        }
    }
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed leaves
    // the exit status as the runs set it.
    fs::remove_all(folder, ec);
    return status;
}
