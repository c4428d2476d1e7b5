// A 10801 x 10801 float ArcInfo ASCII grid (a one-degree tile at a third of an arc-second)
// loaded as a 1024 x 1024 float texture: the grid's frame through the scale chain (Mitchell,
// the no-data value kept out of the weights), beside the bare parse of the file's numbers. Each
// case runs in a process of its own, so its peak resident memory is its own.
//
//   bench_grid_load [--keep DIR]
//
// The grid is written into a temporary folder and removed afterwards; with --keep it is written
// into DIR once and reused by later runs.
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/ChildProcess.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/FileSpecifier.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/ScaleFactory.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 10801;
constexpr int kTexture = 1024;
constexpr float kNoData = -9999.0f;

// Terrain-like values in metres, with a no-data hole.
float elevation(int row, int column)
{
    const double x = column / double(kSide), y = row / double(kSide);
    if ((x - 0.7) * (x - 0.7) + (y - 0.3) * (y - 0.3) < 0.001)
        return kNoData;
    return float(1200.0 + 800.0 * std::sin(9.0 * x) * std::cos(7.0 * y) + 37.0 * std::sin(311.0 * x * y));
}

bool writeGrid(const fs::path& path)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fprintf(f, "ncols %d\nnrows %d\nxllcorner -106.0\nyllcorner 39.0\ncellsize %.12f\nNODATA_value -9999\n", kSide,
                 kSide, 1.0 / (kSide - 1));
    std::vector<char> line(std::size_t(kSide) * 16);
    for (int r = 0; r < kSide; ++r) {
        char* p = line.data();
        for (int c = 0; c < kSide; ++c) {
            p = std::to_chars(p, line.data() + line.size(), elevation(r, c), std::chars_format::fixed, 2).ptr;
            *p++ = c + 1 < kSide ? ' ' : '\n';
        }
        if (std::fwrite(line.data(), 1, std::size_t(p - line.data()), f) != std::size_t(p - line.data())) {
            std::fclose(f);
            return false;
        }
    }
    return std::fclose(f) == 0;
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The child of the bare parse: every number of the file through std::from_chars.
int parseOnly(const char* file)
{
    const auto start = std::chrono::steady_clock::now();
    FILE* f = std::fopen(file, "rb");
    if (f == nullptr)
        return 1;
    std::vector<char> buffer(1 << 20);
    std::string carry;
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) {
        std::string text = carry + std::string(buffer.data(), n);
        std::size_t end = text.find_last_of(" \n");
        carry = end == std::string::npos ? text : text.substr(end + 1);
        const char* p = text.data();
        const char* last = text.data() + (end == std::string::npos ? 0 : end);
        while (p < last) {
            while (p < last && (*p == ' ' || *p == '\n'))
                ++p;
            float v = 0;
            const auto r = std::from_chars(p, last, v);
            if (r.ec == std::errc()) {
                sum += v;
                ++count;
                p = r.ptr;
            } else {
                while (p < last && *p != ' ' && *p != '\n')
                    ++p;
            }
        }
    }
    std::fclose(f);
    std::printf("%.0f\n", count > std::size_t(kSide) * kSide ? since(start) : -1.0);
    return sum == 0 ? 1 : 0;
}

// The child of the texture load: the frame's rows through the scale chain into one block.
int loadTexture(const char* file, const char* swap)
{
    Pelk::Devices::IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(swap).c_str()), 0);
    const auto start = std::chrono::steady_clock::now();
    Ivra::FileReadDescriptor descriptor(Ivra::FileSpecifier::fromPath(file));
    std::unique_ptr<Ivra::RowProviderInterface> rows(descriptor.createRowProvider());
    if (!rows)
        return 1;
    Ivra::RowProviderInterface* chain =
        Ivra::createScaleFilter(rows.get(), Ivra::Size(kTexture, kTexture), 6, true, false, false, &kNoData);
    if (chain == nullptr)
        return 1;
    rows.release();
    std::unique_ptr<Ivra::RowProviderInterface> scaled(chain);
    std::vector<float> texture(std::size_t(kTexture) * kTexture);
    Ivra::DataBuffer row(scaled->getRowBytes());
    for (int y = 0; scaled->getRowsRemaining() > 0; ++y) {
        scaled->getNextRow(row);
        std::memcpy(texture.data() + std::size_t(y) * kTexture, row.data(), sizeof(float) * kTexture);
    }
    const double ms = since(start);
    std::printf("%.0f\n", texture[std::size_t(kTexture) * kTexture / 2] > 0 ? ms : -1.0);
    return 0;
}

void measure(const char* name, const std::vector<std::string>& arguments)
{
    const bench::ChildResult r = bench::runChild(arguments);
    if (!r.ok)
        std::printf("%-34s failed\n", name);
    else
        std::printf("%-34s %9.0f ms  %8.1f MiB peak\n", name, r.ms, r.peakMiB);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--parse") == 0)
        return parseOnly(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--load") == 0)
        return loadTexture(argv[2], argv[3]);
    const bool keep = argc == 3 && std::strcmp(argv[1], "--keep") == 0;
    const fs::path dir =
        keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("ivra-grid-load-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path grid = dir / "tile-10801.asc";
    if (!fs::exists(grid) && !writeGrid(grid)) {
        std::printf("cannot write %s\n", grid.c_str());
        return 1;
    }
    std::printf("10801 x 10801 float ASCII grid (%.0f MiB) to a %d x %d float texture\n",
                double(fs::file_size(grid)) / (1 << 20), kTexture, kTexture);
    measure("bare parse of the numbers", {"bench_grid_load", "--parse", grid.string()});
    measure("texture through the scale chain", {"bench_grid_load", "--load", grid.string(), dir.string()});
    if (!keep)
        fs::remove_all(dir);
    return bench::exitStatus();
}
