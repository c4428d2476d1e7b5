// LoadTexture of a 4096 x 4096 24-bit BMP to 1024 x 1024 and 256 x 256 in the 32-bit host format,
// and of a 4096 x 4096 DXT5 DDS at its own size (passed through). Reports time per load and the
// process's peak resident memory after the runs (ru_maxrss, so a later case shows the largest
// peak so far; the DDS fixture itself holds 16 MiB while it is written).
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

constexpr int kSide = 4096;

fs::path folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("ivra-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

void put32(std::vector<unsigned char>& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

fs::path bmpFile()
{
    static const fs::path path = [] {
        fs::path p = folder() / "big.bmp";
        const std::size_t stride = 3 * kSide;
        // Written row by row, so the fixture does not raise the peak memory of the loads.
        std::vector<unsigned char> header(54);
        header[0] = 'B';
        header[1] = 'M';
        put32(header, 2, static_cast<std::uint32_t>(54 + stride * kSide));
        put32(header, 10, 54);
        put32(header, 14, 40);
        put32(header, 18, kSide);
        put32(header, 22, kSide);
        header[26] = 1;
        header[28] = 24;
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header.data()), header.size());
        std::vector<unsigned char> row(stride);
        for (std::size_t y = 0; y < kSide; ++y) {
            for (std::size_t x = 0; x < kSide; ++x) {
                row[3 * x] = static_cast<unsigned char>(x);
                row[3 * x + 1] = static_cast<unsigned char>(y);
                row[3 * x + 2] = static_cast<unsigned char>(x ^ y);
            }
            out.write(reinterpret_cast<const char*>(row.data()), row.size());
        }
        return p;
    }();
    return path;
}

fs::path ddsFile()
{
    static const fs::path path = [] {
        fs::path p = folder() / "big.dds";
        const std::size_t blocks = static_cast<std::size_t>(kSide / 4) * (kSide / 4);
        std::vector<unsigned char> file(128 + 16 * blocks, 0);
        file[0] = 'D';
        file[1] = 'D';
        file[2] = 'S';
        file[3] = ' ';
        put32(file, 4, 124);
        put32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000); // caps, height, width, pixel format, linear size
        put32(file, 12, kSide);
        put32(file, 16, kSide);
        put32(file, 20, static_cast<std::uint32_t>(16 * blocks));
        put32(file, 76, 32);
        put32(file, 80, 0x4); // FourCC
        file[84] = 'D';
        file[85] = 'X';
        file[86] = 'T';
        file[87] = '5';
        put32(file, 108, 0x1000);
        for (std::size_t i = 0; i < blocks; ++i)
            for (int k = 0; k < 16; ++k)
                file[128 + 16 * i + k] = static_cast<unsigned char>(i * 31 + k * 7);
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        return p;
    }();
    return path;
}

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

void reportPeak(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void load(benchmark::State& state, const fs::path& file, int size, _EFormat format)
{
    IvraImageHandler handler(wide(folder()), 0);
    const Pelk::Objects::KString path = wide(file);
    for (auto _ : state) {
        ImageDescription d;
        Pelk::Objects::IMemoryWrapper<void>* block = handler.LoadTexture(d, path, size, size, 1, format, 0);
        if (block == nullptr) {
            state.SkipWithError("LoadTexture failed");
            break;
        }
        benchmark::DoNotOptimize(block->Data());
        block->Delete();
    }
    reportPeak(state);
}

void BmpTo1024(benchmark::State& state) { load(state, bmpFile(), 1024, FormatR8G8B8A8); }

void BmpTo256(benchmark::State& state) { load(state, bmpFile(), 256, FormatR8G8B8A8); }

void Dxt5Native(benchmark::State& state) { load(state, ddsFile(), kSide, FormatDXT5); }

} // namespace

BENCHMARK(BmpTo1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BmpTo256)->Unit(benchmark::kMillisecond);
BENCHMARK(Dxt5Native)->Unit(benchmark::kMillisecond);
IVRA_BENCHMARK_MAIN()
