#pragma once
// The main of a Google Benchmark program that exits 1 when any benchmark reported an error
// (SkipWithError), so that a failed run is never taken for a measurement.

#include <benchmark/benchmark.h>

#include <vector>

namespace bench {

class FailureNotingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            mFailed |= run.error_occurred;
        ConsoleReporter::ReportRuns(runs);
    }
    bool failed() const { return mFailed; }

private:
    bool mFailed = false;
};

inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    FailureNotingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.failed() ? 1 : 0;
}

} // namespace bench

#define IVRA_BENCHMARK_MAIN()                                                                                          \
    int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); }
