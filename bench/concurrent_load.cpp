// 16 threads, one handler each, loading a 4096 x 4096 BMP reduced to 32 x 32 (the tiled path) at a
// 16 MiB budget and at the automatic one; loads per second over all threads. Every load is
// compared with the same load done alone; a failure or a difference ends the run with an error.
#include <atomic>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchmarkMain.h"
#include "concurrency/LoadSupport.h"
#include "codecs/framework/session/IVRASession.h"

namespace {

using namespace loadtest;

fs::path folder()
{
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("ivra-bench-concurrent-" + std::to_string(::getpid()));
        fs::create_directories(d);
        writeBmp24(d / "big.bmp", 4096, 4096);
        return d;
    }();
    return dir;
}

void run(benchmark::State& state, std::int32_t kilobytes)
{
    const int threads = static_cast<int>(state.range(0));
    const int loadsPerThread = static_cast<int>(state.range(1));
    IvraImageHandler owner(wide(folder()), 0);
    const LoadCase c{folder() / "big.bmp", 32, 32, FormatR8G8B8A8};
    const LoadResult alone = load(owner, c);
    if (!alone.ok) {
        state.SkipWithError("the load alone failed");
        return;
    }
    Ivra::IVRASession::current()->setMemoryLimit(kilobytes);
    std::atomic<int> failures{0}, differences{0};
    for (auto _ : state) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&] {
                IvraImageHandler handler(wide(folder()), 0);
                for (int i = 0; i < loadsPerThread; ++i) {
                    const LoadResult r = load(handler, c);
                    if (!r.ok)
                        ++failures;
                    else if (!(r == alone))
                        ++differences;
                }
            });
        for (auto& t : pool)
            t.join();
    }
    Ivra::IVRASession::current()->setMemoryLimit(0);
    state.counters["loads/s"] = benchmark::Counter(static_cast<double>(threads) * loadsPerThread,
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["failures"] = failures.load();
    state.counters["differences"] = differences.load();
    if (failures.load() != 0 || differences.load() != 0)
        state.SkipWithError("a load failed or differed from the load alone");
}

void Budget16MiB(benchmark::State& state) { run(state, 16 * 1024); }
void AutomaticBudget(benchmark::State& state) { run(state, 0); }

} // namespace

// Arguments: threads, loads per thread. Run with --benchmark_filter=/16/1000 for the soak of
// 16 x 1000 loads (not in the default set: minutes).
BENCHMARK(Budget16MiB)->Args({16, 20})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(AutomaticBudget)->Args({16, 20})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Budget16MiB)->Args({16, 1000})->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
IVRA_BENCHMARK_MAIN()
