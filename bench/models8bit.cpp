// Row routines of the 8-bit and 5-bit colour converters over a 4096-pixel row: RGB to gray (the
// double-precision gray rule), gray to RGBA widened in place, bitonal to RGBA, gray to bitonal,
// and 5:6:5 to RGBA. Reports pixels per second.

#include "BenchmarkMain.h"
#include "core/models/RgbModel5bPixels.h"
#include "core/models/RgbModelRows.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4096;

// Takes the top byte of each generator step, as the low bits of such a generator repeat with short
// periods. The seed restarts on each call, so equal sizes give equal bytes.
std::vector<std::uint8_t> noise(std::size_t bytes)
{
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t s = 12345u;
    for (auto& b : v) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return v;
}

void BM_RgbToGray(benchmark::State& state)
{
    const auto in = noise(4 * kWidth);
    std::vector<std::uint8_t> out(kWidth);
    for (auto _ : state) {
        Ivra::rows::rgb8ToGray(in.data(), out.data(), kWidth, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
// Registers two runs; the 1 or 2 arrives through state.range(0) as the last argument of
// rgb8ToGray.
BENCHMARK(BM_RgbToGray)->Arg(1)->Arg(2);

void BM_GrayToRgbaInPlace(benchmark::State& state)
{
    const auto gray = noise(kWidth);
    std::uint32_t table[256];
    // The 256 output words are worked out before the timed loop, so only the lookups are measured.
    for (std::uint32_t i = 0; i < 256; ++i)
        table[i] = Ivra::grayWord(i, 255);
    std::vector<std::uint8_t> row(4 * kWidth);
    for (auto _ : state) {
        // Widening in place overwrites the gray bytes, so they are put back at the front of the
        // row before each pass. This copy of 4096 bytes is part of the measured time.
        std::copy(gray.begin(), gray.end(), row.begin());
        Ivra::rows::lookup8To32InPlace(row.data(), kWidth, table);
        benchmark::DoNotOptimize(row.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_GrayToRgbaInPlace);

void BM_BitonalToRgba(benchmark::State& state)
{
    // Eight pixels share a byte, so 4096 pixels need 512 bytes.
    const auto bits = noise(kWidth / 8);
    std::vector<std::uint8_t> out(4 * kWidth);
    for (auto _ : state) {
        // The two words are the output pixels for the two bit values; both have 0xFF in the top
        // byte.
        Ivra::rows::unpackBits<std::uint32_t>(bits.data(), out.data(), kWidth, 0xFF000000u, 0xFFFFFFFFu);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_BitonalToRgba);

void BM_GrayToBitonal(benchmark::State& state)
{
    const auto gray = noise(kWidth);
    std::vector<std::uint8_t> out(kWidth / 8);
    for (auto _ : state) {
        // The reverse direction: 4096 gray bytes shrink to 512 bytes of bits.
        Ivra::rows::packBits(gray.data(), out.data(), kWidth);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_GrayToBitonal);

void BM_Rgb565ToRgba(benchmark::State& state)
{
    // A 5:6:5 pixel takes two bytes and grows to four in the output.
    const auto in = noise(2 * kWidth);
    std::vector<std::uint8_t> out(4 * kWidth);
    for (auto _ : state) {
        Ivra::rows::rgb5bToRgba8(in.data(), out.data(), kWidth, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_Rgb565ToRgba);

} // namespace

IVRA_BENCHMARK_MAIN()
