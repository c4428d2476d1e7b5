// Resizes a 4096 x 4096 8-bit RGBA source to 1024 x 1024 and to 256 x 256 with each kernel
// through the scale factory (staging on, as the host calls it). Reports source megapixels per
// second.

#include "BenchmarkMain.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/RgbModel.h"
#include "core/rows/RowProviderInterface.h"
#include "filters/ScaleFactory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times the scale filter alone, with no codec or file involved. A static initialiser registers one
// benchmark for each pair of kernel and target size, and each of them runs resize(). That function
// pulls rows through a filter chain whose source, ImageSource, copies them from one shared image
// built on first use.
constexpr int kSource = 4096;

const std::vector<std::uint8_t>& sourceImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> v(static_cast<size_t>(kSource) * kSource * 4);
        // The fixed seed gives the same noise in the third channel on every run, so timings stay
        // comparable.
        std::uint32_t s = 12345;
        for (size_t y = 0; y < kSource; ++y) {
            for (size_t x = 0; x < kSource; ++x) {
                s = s * 1664525u + 1013904223u;
                std::uint8_t* p = &v[(y * kSource + x) * 4];
                p[0] = static_cast<std::uint8_t>(x ^ y);
                p[1] = static_cast<std::uint8_t>((x * y) >> 5);
                p[2] = static_cast<std::uint8_t>(s >> 24);
                // Alpha falls from 255 at x = 0 to 0 at x = 4095, where x >> 4 is 255.
                p[3] = static_cast<std::uint8_t>(255 - (x >> 4));
            }
        }
        return v;
    }();
    return image;
}

// Rows of the in-memory source image.
class ImageSource final : public Ivra::RowProviderInterface {
public:
    void getNextRow(Ivra::DataBuffer& row) override
    {
        std::memcpy(row.data(), sourceImage().data() + mRow * kSource * 4, kSource * 4);
        ++mRow;
    }
    std::int32_t getRowsRemaining() override { return kSource - static_cast<std::int32_t>(mRow); }
    Ivra::Size getSize() override { return {kSource, kSource}; }
    // Points into this object, so the model is valid only as long as the source lives.
    Ivra::DataModel* getDataModel() override { return &mModel; }
    std::int64_t getRowBytes() override { return static_cast<std::int64_t>(kSource) * 4; }

private:
    Ivra::RgbModel mModel;
    size_t mRow = 0;
};

void resize(benchmark::State& state)
{
    const int kernel = static_cast<int>(state.range(0));
    const int target = static_cast<int>(state.range(1));
    // Builds the 64 MiB image before the timed loop.
    sourceImage();
    for (auto _ : state) {
        // An ImageSource cannot rewind, so each iteration needs a new one; building the chain is
        // therefore part of the time.
        std::unique_ptr<Ivra::RowProviderInterface> chain(
            Ivra::createScaleFilter(new ImageSource, {target, target}, kernel, true, false, false, nullptr));
        Ivra::DataBuffer row(chain->getRowBytes());
        while (chain->getRowsRemaining() > 0) {
            chain->getNextRow(row);
        }
        benchmark::DoNotOptimize(row.data());
    }
    // Counts source pixels, whatever the target: 10 iterations in 2 s give 16.78 * 10 / 2 = 83.9.
    state.counters["MPix/s"] =
        benchmark::Counter(static_cast<double>(kSource) * kSource / 1e6 * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// Indexed by kernel number. The loop below starts at 1, so slot 0 only keeps the numbers aligned.
const char* const kKernelNames[] = {"", "Triangle", "Cubic", "Bell", "BSpline", "Lanczos3", "Mitchell"};

// Initialised before main runs, so the benchmarks are registered in time. The library appends the
// arguments to the name, as in resize/Triangle/1024/1/1024.
const int kRegistered = [] {
    for (int target : {1024, 256}) {
        for (int kernel = 1; kernel <= 6; ++kernel) {
            benchmark::RegisterBenchmark(
                ("resize/" + std::string(kKernelNames[kernel]) + "/" + std::to_string(target)).c_str(), resize)
                ->Args({kernel, target})
                ->Unit(benchmark::kMillisecond);
        }
    }
    return 0;
}();

} // namespace

IVRA_BENCHMARK_MAIN()
