// Resizes a 4096 x 4096 8-bit RGBA source to 1024 x 1024 and 256 x 256 with each kernel,
// staged as the scale factory stages it. Reports source megapixels per second.

#include "filters/ResampleEngines.h"
#include "filters/ScalePlan.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace Ivra::resample;

constexpr int kSource = 4096;

const std::vector<std::uint8_t>& sourceImage()
{
    static const std::vector<std::uint8_t> image = [] {
        std::vector<std::uint8_t> v(static_cast<size_t>(kSource) * kSource * 4);
        std::uint32_t s = 12345;
        for (size_t y = 0; y < kSource; ++y) {
            for (size_t x = 0; x < kSource; ++x) {
                s = s * 1664525u + 1013904223u;
                std::uint8_t* p = &v[(y * kSource + x) * 4];
                p[0] = static_cast<std::uint8_t>(x ^ y);
                p[1] = static_cast<std::uint8_t>((x * y) >> 5);
                p[2] = static_cast<std::uint8_t>(s >> 24);
                p[3] = static_cast<std::uint8_t>(255 - (x >> 4));
            }
        }
        return v;
    }();
    return image;
}

class SourceFeed : public RowFeed {
public:
    void readRow(std::uint8_t* data) override
    {
        std::memcpy(data, sourceImage().data() + row_ * kSource * 4, kSource * 4);
        ++row_;
    }
    void skipRow(std::uint8_t*) override { ++row_; }

private:
    size_t row_ = 0;
};

class PointFeed : public RowFeed {
public:
    PointFeed(RowFeed& in, int sw, int sh, int tw, int th)
        : in_(in), p_(3, sw, sh, tw, th, static_cast<size_t>(sw) * 4, false, true)
    {
    }
    void readRow(std::uint8_t* data) override { p_.next(in_, row_++, data); }
    void skipRow(std::uint8_t* scratch) override { readRow(scratch); }

private:
    RowFeed& in_;
    PointSampler p_;
    int row_ = 0;
};

class XFeed : public RowFeed {
public:
    XFeed(RowFeed& in, int kernel, int sw, int tw)
        : in_(in), x_(Pixels::Rgba8, kernel, sw, tw, {}), row_(static_cast<size_t>(sw) * 4)
    {
    }
    void readRow(std::uint8_t* data) override
    {
        in_.readRow(row_.data());
        x_.run(row_.data(), data);
    }
    void skipRow(std::uint8_t*) override { in_.skipRow(row_.data()); }

private:
    RowFeed& in_;
    HorizontalKernelPass x_;
    std::vector<std::uint8_t> row_;
};

class YFeed : public RowFeed {
public:
    YFeed(RowFeed& in, int kernel, int sh, int th, int w)
        : in_(in), y_(Pixels::Rgba8, kernel, sh, th, w, static_cast<size_t>(w) * 4, {})
    {
        y_.prime(in_);
    }
    void readRow(std::uint8_t* data) override { y_.next(in_, row_++, data); }
    void skipRow(std::uint8_t* scratch) override { readRow(scratch); }

private:
    RowFeed& in_;
    VerticalKernelPass y_;
    int row_ = 0;
};

void resize(benchmark::State& state)
{
    const int kernel = static_cast<int>(state.range(0));
    const int target = static_cast<int>(state.range(1));
    sourceImage();
    const Ivra::ScaleModelInfo rgb{1, 3, 3, false};
    const auto plan = Ivra::planScale(kSource, kSource, target, target, kernel, true, false,
                                      rgb, false);
    std::vector<std::uint8_t> out(static_cast<size_t>(target) * 4);
    for (auto _ : state) {
        std::vector<std::unique_ptr<RowFeed>> chain;
        chain.push_back(std::make_unique<SourceFeed>());
        int w = kSource, h = kSource;
        for (const auto& st : plan.stages) {
            RowFeed& in = *chain.back();
            if (st.kind == Ivra::ScaleStage::Kind::Point) {
                chain.push_back(std::make_unique<PointFeed>(in, w, h, st.width, st.height));
            } else if (st.kind == Ivra::ScaleStage::Kind::XPass) {
                chain.push_back(std::make_unique<XFeed>(in, kernel, w, st.width));
            } else {
                chain.push_back(std::make_unique<YFeed>(in, kernel, h, st.height, w));
            }
            w = st.width;
            h = st.height;
        }
        for (int r = 0; r < target; ++r) {
            chain.back()->readRow(out.data());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MPix/s"] = benchmark::Counter(
        static_cast<double>(kSource) * kSource / 1e6 * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

const char* const kKernelNames[] = {"", "Triangle", "Cubic", "Bell", "BSpline", "Lanczos3",
                                    "Mitchell"};

void registerAll()
{
    for (int target : {1024, 256}) {
        for (int kernel = 1; kernel <= 6; ++kernel) {
            benchmark::RegisterBenchmark(
                (std::string("resize/") + kKernelNames[kernel] + "/" + std::to_string(target)).c_str(),
                resize)
                ->Args({kernel, target})
                ->Unit(benchmark::kMillisecond);
        }
    }
}

const int kRegistered = (registerAll(), 0);

} // namespace

BENCHMARK_MAIN();
