// LoadTexture of a 4096 x 4096 half-float RGBA OpenEXR file (scan lines, ZIP) to 1024 x 1024, in
// the half-float host format and in the 8-bit one (through the HDR-to-display conversion), beside
// the OpenEXR library's own RGBA reading of the whole file. A tiled mip-mapped twin shows the
// reduced read from level 2.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include "BenchmarkMain.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

constexpr int kSide = 4096;

// The process id in the name keeps simultaneous runs apart. The image handler is given this folder
// too.
fs::path folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("ivra-bench-exr-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Red and blue reach well above 1.0, so the 8-bit load has values beyond the display range to
// convert. At x = 2176, y = 1024 the pixel is red 2.125, green 0.5, blue 2.0.
std::vector<Imf::Rgba> pixels(int rows)
{
    std::vector<Imf::Rgba> px(std::size_t(kSide) * rows);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < kSide; ++x)
            px[std::size_t(y) * kSide + x] =
                Imf::Rgba(half(x / 1024.0f), half(y / 2048.0f), half(((x ^ y) & 255) / 64.0f), half(1.0f));
    return px;
}

fs::path scanFile()
{
    static const fs::path path = [] {
        fs::path p = folder() / "big.exr";
        const auto px = pixels(kSide);
        Imf::RgbaOutputFile out(p.c_str(), kSide, kSide, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                                Imf::ZIP_COMPRESSION, 0);
        // Strides count pixels, not bytes: pixel (x, y) is read from px[y * kSide + x].
        out.setFrameBuffer(px.data(), 1, kSide);
        out.writePixels(kSide);
        return p;
    }();
    return path;
}

// Writes the same picture as 64 x 64 tiles with 13 levels, from 4096 down to 1. Levels are picked
// from the full image without averaging: pixel (3, 5) of level 2 is pixel (12, 20) of level 0.
fs::path mipFile()
{
    static const fs::path path = [] {
        fs::path p = folder() / "big-mip.exr";
        const auto px = pixels(kSide);
        Imf::Header header(kSide, kSide);
        header.compression() = Imf::ZIP_COMPRESSION;
        Imf::TiledRgbaOutputFile out(p.c_str(), header, Imf::WRITE_RGBA, 64, 64, Imf::MIPMAP_LEVELS, Imf::ROUND_DOWN,
                                     0);
        for (int l = 0; l < out.numLevels(); ++l) {
            const int side = out.levelWidth(l);
            std::vector<Imf::Rgba> level(std::size_t(side) * side);
            for (int y = 0; y < side; ++y)
                for (int x = 0; x < side; ++x)
                    level[std::size_t(y) * side + x] = px[(std::size_t(y) << l) * kSide + (std::size_t(x) << l)];
            // The stride changes with the level, so the frame buffer is set again before its tiles
            // are written.
            out.setFrameBuffer(level.data(), 1, std::size_t(side));
            // Tile ranges include both ends: level 2 is 1024 wide and has 16 tiles across, 0 to
            // 15.
            out.writeTiles(0, out.numXTiles(l) - 1, 0, out.numYTiles(l) - 1, l);
        }
        return p;
    }();
    return path;
}

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// On Linux ru_maxrss is in KiB and is the highest value since the process started, so it also
// covers writing the test files.
void reportPeak(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void load(benchmark::State& state, const fs::path& file, _EFormat format)
{
    IvraImageHandler handler(wide(folder()), 0);
    const Pelk::Objects::KString path = wide(file);
    for (auto _ : state) {
        ImageDescription d;
        Pelk::Objects::IMemoryWrapper<void>* block = handler.LoadTexture(d, path, 1024, 1024, 1, format, 0);
        if (block == nullptr) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("LoadTexture failed");
            break;
        }
        benchmark::DoNotOptimize(block->Data());
        // The block belongs to this loop and is released on each pass, so textures do not pile up
        // in the peak.
        block->Delete();
    }
    reportPeak(state);
}

// The file argument is evaluated before load() is entered, so creating the file is never timed.
void ExrHalfTo1024(benchmark::State& state) { load(state, scanFile(), FormatR16G16B16A16F); }
void ExrHalfTo1024As8Bit(benchmark::State& state) { load(state, scanFile(), FormatR8G8B8A8); }
void ExrMipTo1024(benchmark::State& state) { load(state, mipFile(), FormatR16G16B16A16F); }

void LibraryRgbaRead(benchmark::State& state)
{
    const fs::path file = scanFile();
    for (auto _ : state) {
        // Opening the file and allocating the 128 MiB of pixels are timed as well, as LoadTexture
        // is also given just a path. Zero threads keeps the decoding on the calling thread.
        Imf::RgbaInputFile in(file.c_str(), 0);
        std::vector<Imf::Rgba> px(std::size_t(kSide) * kSide);
        in.setFrameBuffer(px.data(), 1, kSide);
        in.readPixels(0, kSide - 1);
        benchmark::DoNotOptimize(px.data());
    }
    reportPeak(state);
}

} // namespace

// Benchmarks run in the order registered and the peak never falls, so each later figure includes
// the memory of those before it; changing the order changes what the figures mean.
BENCHMARK(LibraryRgbaRead)->Unit(benchmark::kMillisecond);
BENCHMARK(ExrHalfTo1024)->Unit(benchmark::kMillisecond);
BENCHMARK(ExrHalfTo1024As8Bit)->Unit(benchmark::kMillisecond);
BENCHMARK(ExrMipTo1024)->Unit(benchmark::kMillisecond);
IVRA_BENCHMARK_MAIN()
