// A 16384 x 16384 RGB TIFF in 256-pixel LZW tiles (1 GiB of 32-bit pixels) loaded three ways,
// each in a process of its own so that its peak resident memory is its own:
//   - the host's texture load to 1024 x 1024 (rows straight from the tiles), and of the same
//     pixels stored turned (orientation 6: columns become rows);
//   - a tiled image over the file at a 64 MiB memory budget (direct tile reads) read back whole
//     through the scale chain to 256 x 256, a strong reduction through the tiled image;
//   - libtiff decoding every tile, for comparison.
//
//   bench_tiff_big_load [--keep DIR]
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/ChildProcess.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/images/Image.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/ScaleFactory.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;

// Runs as both parent and child. Started plainly, main writes the two test files where they are
// missing, then has measure() start this program again once per case with a mode argument and
// prints the time and peak memory that come back. Started with a mode, it does that one load,
// prints the elapsed milliseconds on stdout and exits. The mode checks therefore come first in
// main, before any directory or file is created.
constexpr std::uint32_t kSide = 16384;
constexpr std::uint32_t kTile = 256;

// The stored pixels are the same for any orientation; only the tag differs. The side is a multiple
// of the tile size, 16384 / 256 = 64, so the file has 64 * 64 = 4096 full tiles and no partial
// ones at the edges.
bool writeTiff(const fs::path& path, std::uint16_t orientation)
{
    // The 8 in the mode makes libtiff write BigTIFF, with 64-bit offsets.
    TIFF* out = TIFFOpen(path.c_str(), "w8");
    if (out == nullptr)
        return false;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(out, TIFFTAG_ORIENTATION, orientation);
    TIFFSetField(out, TIFFTAG_TILEWIDTH, kTile);
    TIFFSetField(out, TIFFTAG_TILELENGTH, kTile);
    std::vector<unsigned char> tile(std::size_t(kTile) * kTile * 3);
    bool ok = true;
    // ok is tested in both loop conditions, so the first failed write ends the whole loop, and the
    // file is still closed below.
    for (std::uint32_t ty = 0; ty < kSide && ok; ty += kTile)
        for (std::uint32_t tx = 0; tx < kSide && ok; tx += kTile) {
            for (std::uint32_t y = 0; y < kTile; ++y)
                for (std::uint32_t x = 0; x < kTile; ++x) {
                    unsigned char* p = &tile[(std::size_t(y) * kTile + x) * 3];
                    // The sum reaches 32766, which gives 511 after the division, so the cast wraps
                    // once and the ramp runs through the byte range twice.
                    p[0] = static_cast<unsigned char>((tx + x + ty + y) / 64);
                    p[1] = static_cast<unsigned char>(((tx + x) * 3 + (ty + y) * 5) % 251);
                    p[2] = static_cast<unsigned char>(((tx + x) ^ (ty + y)) & 0xFF);
                }
            ok = TIFFWriteTile(out, tile.data(), tx, ty, 0, 0) > 0;
        }
    TIFFClose(out);
    return ok;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

Pelk::Objects::KString wide(const std::string& s) { return Pelk::Objects::KString(Pelk::Text::toUtf16(s).c_str()); }

int hostLoad(const char* file, const char* swap)
{
    // Created before the clock starts, so setting up the handler is not counted.
    Pelk::Devices::IvraImageHandler handler(wide(swap), 0);
    const auto start = std::chrono::steady_clock::now();
    Pelk::Devices::ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(file), 1024, 1024, 1, Pelk::Devices::FormatR8G8B8A8, 0);
    // Taken before Delete(), so releasing the block is not counted either.
    const double ms = since(start);
    const bool ok = block != nullptr && d.width == 1024;
    if (block != nullptr)
        block->Delete();
    // Prints -1 when no block came back or its width is not 1024.
    std::printf("%.0f\n", ok ? ms : -1.0);
    return 0;
}

int tiledReduction(const char* file, const char* swap)
{
    Pelk::Devices::IvraImageHandler handler(wide(swap), 0);
    // The limit counts KiB: 64 * 1024 of them make the 64 MiB budget. It is set before the image
    // is opened.
    Ivra::getSession()->setMemoryLimit(64 * 1024);
    const auto start = std::chrono::steady_clock::now();
    Ivra::FileReadDescriptor descriptor(Ivra::FileSpecifier::fromPath(file));
    Ivra::Image image(descriptor, 5);
    Ivra::RowProviderInterface* rows = image->read(image->size(), Ivra::Offset(0, 0));
    // Reduces 16384 to 256, a factor of 64 each way.
    Ivra::RowProviderInterface* chain =
        Ivra::createScaleFilter(rows, Ivra::Size(256, 256), 6, true, false, false, nullptr);
    if (chain == nullptr) {
        // Without a chain the rows still belong to this function. Once a chain exists it owns
        // them, and deleting them here as well would free them twice.
        delete rows;
        return 1;
    }
    // Declared after image and descriptor, so it is destroyed before them, while what its rows
    // read from still exists.
    std::unique_ptr<Ivra::RowProviderInterface> scaled(chain);
    Ivra::DataBuffer row(scaled->getRowBytes());
    while (scaled->getRowsRemaining() > 0)
        scaled->getNextRow(row);
    std::printf("%.0f\n", since(start));
    return 0;
}

int libtiffDecode(const char* file)
{
    const auto start = std::chrono::steady_clock::now();
    // The m turns off memory mapping. Mapped file pages would otherwise count towards the resident
    // memory of the process.
    TIFF* in = TIFFOpen(file, "rm");
    if (in == nullptr)
        return 1;
    // One buffer serves all tiles, so this case keeps no more than a single decoded tile of its
    // own.
    std::vector<unsigned char> tile(static_cast<std::size_t>(TIFFTileSize(in)));
    for (ttile_t t = 0; t < TIFFNumberOfTiles(in); ++t)
        if (TIFFReadEncodedTile(in, t, tile.data(), tmsize_t(tile.size())) < 0)
            return 1;
    TIFFClose(in);
    std::printf("%.0f\n", since(start));
    return 0;
}

void measure(const char* name, const std::vector<std::string>& arguments)
{
    const bench::ChildResult r = bench::runChild(arguments);
    if (!r.ok)
        std::printf("%-46s failed\n", name);
    else
        std::printf("%-46s %8.0f ms  %8.1f MiB peak\n", name, r.ms, r.peakMiB);
    // Shows each result as soon as its child has ended, even when stdout is a pipe and fully
    // buffered.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // argc includes the program name, which is why the argument lists given to measure() start
    // with one.
    if (argc == 4 && std::strcmp(argv[1], "--host") == 0)
        return hostLoad(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "--tiled") == 0)
        return tiledReduction(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "--libtiff") == 0)
        return libtiffDecode(argv[2]);
    const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
    // The process id keeps runs at the same time out of each other's directories.
    const fs::path dir =
        keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("ivra-tiff-big-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "tiled-16384.tif";
    const fs::path turned = dir / "tiled-16384-turned.tif";
    for (const auto& [path, orientation] :
         {std::pair{file, ORIENTATION_TOPLEFT}, std::pair{turned, ORIENTATION_RIGHTTOP}})
        if (!fs::exists(path) && !writeTiff(path, orientation)) {
            std::printf("cannot write %s\n", path.c_str());
            return 1;
        }
    std::printf("16384 x 16384 RGB, 256-pixel LZW tiles (%.0f MiB on disk)\n", double(fs::file_size(file)) / (1 << 20));
    measure("host texture load to 1024 x 1024", {"bench_tiff_big_load", "--host", file.string(), dir.string()});
    measure("the same, stored turned (orientation 6)",
            {"bench_tiff_big_load", "--host", turned.string(), dir.string()});
    measure("tiled image at a 64 MiB budget, to 256 x 256",
            {"bench_tiff_big_load", "--tiled", file.string(), dir.string()});
    measure("libtiff: every tile decoded", {"bench_tiff_big_load", "--libtiff", file.string()});
    // A directory named by the user is left alone; only the temporary one is deleted, and only
    // after the last child has finished.
    if (!keep)
        fs::remove_all(dir);
    return bench::exitStatus();
}
