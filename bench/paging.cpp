// Paging throughput over the POSIX run-time: strips of tiles written and read through the
// temporary paging manager, and the cost of a job's acquire/release cycle.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchmarkMain.h"
#include "core/contracts/FileSpecifier.h"
#include "core/paging/Job.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "platform/posix/PosixRunTime.h"

namespace {

using namespace Ivra;

// Sets up what the benchmarks share: a manager on the POSIX run-time, a volume in the temporary
// folder, and one page set. Each page and unit pair gets a reference up front, so handles within
// the given counts can be used at once.
struct Paging {
    explicit Paging(std::int32_t pages, std::int32_t units, std::int32_t tileBytes)
        : runTime(createPosixRunTime()), manager(runTime.get())
    {
        const FileSpecifier folder = FileSpecifier::fromPath(std::filesystem::temp_directory_path().string());
        std::int32_t index = -1;
        manager.addPageVolume(&folder, 0, &index);
        manager.setMemoryLimit(64 * 1024);
        set = manager.createPageSet(pages, units, tileBytes);
        for (std::int32_t p = 0; p < pages; ++p)
            for (std::int32_t u = 0; u < units; ++u)
                manager.addRef(set, p, u);
    }
    // Must stay declared before the manager, which is constructed with this pointer; members are
    // destroyed in reverse, so the run-time also outlives it.
    std::unique_ptr<RunTimeInterface> runTime;
    TemporaryPagingAndJobManager manager;
    PageSetHandle set = 0;
};

// Strips of 16 tiles of 256 x 256 RGBA (256 KB each).
void BM_StripWriteRead(benchmark::State& state)
{
    // A tile is 262144 bytes, so a strip of 16 comes to 4 MiB and the 16 pages to 64 MiB.
    constexpr std::int32_t kPages = 16, kUnits = 16, kTile = 256 * 256 * 4;
    Paging paging(kPages, kUnits, kTile);
    std::vector<unsigned char> strip(static_cast<std::size_t>(kUnits) * kTile, 0x42);
    std::vector<PageHandle> list(kUnits);
    for (auto _ : state) {
        for (std::int32_t p = 0; p < kPages; ++p) {
            for (std::int32_t u = 0; u < kUnits; ++u)
                list[u] = makePageHandle(p, u);
            // The strip just written is read back into the same buffer before the next page is
            // handled.
            paging.manager.writeTiles(paging.set, list.data(), kUnits, strip.data());
            paging.manager.readTiles(paging.set, kUnits, list.data(), strip.data());
        }
        benchmark::DoNotOptimize(strip.data());
    }
    // The factor 2 counts the write and the read, which makes 128 MiB per iteration.
    state.SetBytesProcessed(state.iterations() * 2 * kPages * static_cast<std::int64_t>(strip.size()));
}
BENCHMARK(BM_StripWriteRead)->Unit(benchmark::kMillisecond);

// Single tiles in random order, as a tile cache pages them.
void BM_RandomTileWriteRead(benchmark::State& state)
{
    constexpr std::int32_t kPages = 64, kUnits = 64, kTile = 64 * 64 * 4;
    Paging paging(kPages, kUnits, kTile);
    std::vector<unsigned char> tile(kTile, 0x17);
    std::uint32_t seed = 12345;
    for (auto _ : state) {
        seed = seed * 1664525u + 1013904223u;
        // Page and unit come from separate bits of the seed: the low six choose the page and bits
        // 8 to 13 the unit. The low six bits step through all 64 values before repeating, so each
        // run of 64 iterations touches each page once.
        const PageHandle h =
            makePageHandle(static_cast<std::int32_t>(seed % kPages), static_cast<std::int32_t>((seed >> 8) % kUnits));
        paging.manager.writeTile(paging.set, h, tile.data());
        paging.manager.readTile(paging.set, h, tile.data());
    }
    state.SetBytesProcessed(state.iterations() * 2 * kTile);
}
BENCHMARK(BM_RandomTileWriteRead);

// A job with constant answers and no rows of its own, so the benchmark measures the manager's
// buffer handling and no pixel work.
class BenchJob : public Job {
public:
    std::int32_t bytesPerRow() override { return 256 * 1024; }
    void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) override { shape = {64, 16}; }
    bool isReverse() override { return false; }
    void range(std::int32_t& position, std::int32_t& total) override { position = 0, total = 64; }
};

void BM_JobAcquireRelease(benchmark::State& state)
{
    Paging paging(1, 1, 16384);
    BenchJob job;
    // The job is given its manager and then registered with it before the first acquire.
    job.setManager(&paging.manager);
    paging.manager.addJob(&job);
    for (auto _ : state) {
        benchmark::DoNotOptimize(job.acquireBuffer().data);
        // Released in the same iteration, so this loop never holds more than one buffer at a time.
        job.releaseBuffer();
    }
}
BENCHMARK(BM_JobAcquireRelease);

} // namespace

IVRA_BENCHMARK_MAIN()
