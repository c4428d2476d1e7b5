// LoadTexture of 32768 x 32768 files (24-bit BMP stored top-down and bottom-up, 8-bit RGB PNG),
// a 20000 x 20000 baseline and a 16000 x 16000 progressive JPEG to 1024 x 1024 and 256 x 256 in
// the 32-bit host format. Each load runs in a process of its own
// (this program started again), so the peak resident memory reported is that load's alone; the
// "baseline" row is a process that only makes the handler.
//
//   bench_big_load [--keep DIR]
//
// The files are written row by row into a temporary folder and removed afterwards; with --keep
// they are written into DIR once and reused by later runs.
#include <png.h>
#include <cstdio>
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

constexpr std::uint32_t kSide = 32768;

void pixelRow(std::vector<unsigned char>& row, std::uint32_t y)
{
    for (std::uint32_t x = 0; x < kSide; ++x) {
        row[3 * x] = static_cast<unsigned char>(x >> 7);
        row[3 * x + 1] = static_cast<unsigned char>(y >> 7);
        row[3 * x + 2] = static_cast<unsigned char>((x ^ y) >> 4);
    }
}

void put32(unsigned char* b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool writeBmp(const fs::path& p, bool topDown)
{
    const std::uint64_t stride = 3ull * kSide;
    unsigned char header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, static_cast<std::uint32_t>((54 + stride * kSide) & 0xFFFFFFFFu));
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, kSide);
    put32(header + 22, topDown ? static_cast<std::uint32_t>(-static_cast<std::int32_t>(kSide)) : kSide);
    header[26] = 1;
    header[28] = 24;
    put32(header + 34, static_cast<std::uint32_t>((stride * kSide) & 0xFFFFFFFFu));
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    std::vector<unsigned char> row(stride);
    for (std::uint32_t i = 0; i < kSide; ++i) {
        // Rows in display order: the first stored row is the bottom one when bottom-up.
        pixelRow(row, topDown ? i : kSide - 1 - i);
        for (std::uint32_t x = 0; x < kSide; ++x)
            std::swap(row[3 * x], row[3 * x + 2]);
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(out);
}

bool writePng(const fs::path& p)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    std::vector<unsigned char> row(3ull * kSide);
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_compression_level(png, 1);
        png_set_filter(png, 0, PNG_FILTER_SUB);
        png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < kSide; ++y) {
            pixelRow(row, y);
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0 && ok;
}

// A side x side RGB JPEG at quality 90, written row by row (a progressive file is buffered whole
// by libjpeg while it is written).
bool writeJpeg(const fs::path& p, std::uint32_t side, bool progressive)
{
    FILE* f = std::fopen(p.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = side;
    c.image_height = side;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(3ull * side);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            row[3 * x] = static_cast<unsigned char>(x >> 6);
            row[3 * x + 1] = static_cast<unsigned char>(y >> 6);
            row[3 * x + 2] = static_cast<unsigned char>((x ^ y) >> 3);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// The child: one load, its time in milliseconds on stdout (-1 when it failed).
int runCase(const char* file, int size, const char* swap)
{
    IvraImageHandler handler(wide(swap), 0);
    if (size == 0) {
        std::printf("0\n");
        return 0;
    }
    const auto start = std::chrono::steady_clock::now();
    ImageDescription d;
    Pelk::Objects::IMemoryWrapper<void>* block = handler.LoadTexture(d, wide(file), size, size, 1, FormatR8G8B8A8, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const bool ok = block != nullptr && d.width == size && d.height == size;
    if (block != nullptr)
        block->Delete();
    std::printf("%.0f\n", ok ? ms : -1.0);
    return ok ? 0 : 1;
}

// Runs one case in a fresh process and prints its row.
void measure(const std::string& name, const fs::path& file, int size, const fs::path& swap)
{
    const bench::ChildResult r =
        bench::runChild({"bench_big_load", "--case", file.string(), std::to_string(size), swap.string()});
    if (!r.ok)
        std::printf("%-22s %6d  failed\n", name.c_str(), size);
    else
        std::printf("%-22s %6d  %9.0f ms  %8.1f MiB peak\n", name.c_str(), size, r.ms, r.peakMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--case") == 0)
        return runCase(argv[2], std::atoi(argv[3]), argv[4]);
    fs::path dir;
    bool keep = false;
    if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
        dir = argv[2];
        keep = true;
    } else {
        dir = fs::temp_directory_path() / ("ivra-big-load-" + std::to_string(::getpid()));
    }
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* file;
        int kind; // 0 top-down BMP, 1 bottom-up BMP, 2 PNG, 3 baseline JPEG, 4 progressive JPEG
    };
    const Case cases[] = {{"bmp24 top-down", "top-down.bmp", 0},
                          {"bmp24 bottom-up", "bottom-up.bmp", 1},
                          {"png rgb8", "rgb.png", 2},
                          {"jpeg 20000 baseline", "baseline.jpg", 3},
                          {"jpeg 16000 progressive", "progressive.jpg", 4}};
    std::printf("%-22s %6s  %12s  %13s\n", "file (32768 x 32768)", "to", "time", "peak RSS");
    measure("baseline", dir, 0, dir);
    for (const Case& c : cases) {
        const fs::path file = dir / c.file;
        if (!fs::exists(file)) {
            const bool written = c.kind == 4   ? writeJpeg(file, 16000, true)
                                 : c.kind == 3 ? writeJpeg(file, 20000, false)
                                 : c.kind == 2 ? writePng(file)
                                               : writeBmp(file, c.kind == 0);
            if (!written) {
                std::printf("%-22s cannot write %s\n", c.name, file.c_str());
                ++bench::failedRuns();
                fs::remove(file);
                continue;
            }
        }
        for (int size : {1024, 256})
            measure(c.name, file, size, dir);
        // Without --keep each file goes once measured, so only one is on disk at a time.
        if (!keep)
            fs::remove(file);
    }
    if (!keep)
        fs::remove_all(dir);
    return bench::exitStatus();
}
