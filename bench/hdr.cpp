// Row routines of the high-dynamic-range models: half RGBA rows through the tone-curve table to
// display bytes, float RGBA rows narrowed to halves, and half rows widened to floats. Reports
// pixels per second over a 4096-pixel row.

#include "BenchmarkMain.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbModel16fPixels.h"
#include "core/models/RgbModel32fPixels.h"
#include "core/rows/HdrToneCurve.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int kWidth = 4096;

// Each pixel is four 16-bit halves, hence 8 bytes per pixel. The seed is fixed, so each call
// returns the same row and runs can be compared.
std::vector<std::uint8_t> halfRow()
{
    std::vector<std::uint8_t> row(8 * kWidth);
    std::uint32_t s = 987654321u;
    for (int i = 0; i < 4 * kWidth; ++i) {
        s = s * 1664525u + 1013904223u;
        // The shift keeps the upper 24 bits, which a float holds exactly, and dividing by 2^22
        // spreads them over 0 up to just under 4 before narrowing. For example, 6291456 / 4194304
        // gives 1.5, so the row has values both below and above 1.
        Ivra::storeU16(row.data() + 2 * i, Ivra::halfBitsOf(static_cast<float>(s >> 8) / 4194304.0f));
    }
    return row;
}

void BM_HalfRowToDisplay(benchmark::State& state)
{
    const auto in = halfRow();
    std::vector<std::uint8_t> out(4 * kWidth);
    const float* table = Ivra::hdrDefaultToneTable();
    int row = 0;
    for (auto _ : state) {
        // The row number moves on with each iteration, while the pixels and the table stay the
        // same.
        Ivra::rows::halfRgbaToDisplay(in.data(), out.data(), kWidth, table, row++, false, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_HalfRowToDisplay);

void BM_FloatRowToHalf(benchmark::State& state)
{
    std::vector<std::uint8_t> in(16 * kWidth);
    // Values run from 0 to 976 / 97, about 10.06. As 977 is one more than a multiple of 4, each
    // repeat of the ramp starts on the next channel.
    for (int i = 0; i < 4 * kWidth; ++i)
        Ivra::storeF32(in.data() + 4 * i, static_cast<float>(i % 977) / 97.0f);
    std::vector<std::uint8_t> out(8 * kWidth);
    for (auto _ : state) {
        Ivra::rows::rgb32fToHalfBlueFirst(in.data(), out.data(), kWidth, 1, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_FloatRowToHalf);

void BM_HalfRowToFloat(benchmark::State& state)
{
    const auto in = halfRow();
    std::vector<std::uint8_t> out(16 * kWidth);
    for (auto _ : state) {
        Ivra::rows::rgb16fToFloatBlueFirst(in.data(), out.data(), kWidth, 1, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth);
}
BENCHMARK(BM_HalfRowToFloat);

} // namespace

IVRA_BENCHMARK_MAIN()
