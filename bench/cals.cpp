// CALS reading and writing of a text-like A4 page at 600 dpi (4961 x 7016) in memory: Group 4
// rows through the codec's row iterator and its writer. Reports pixels per second and the size
// of the code stream.

#include "BenchmarkMain.h"
#include "codecs/document/cals/CalsTestSupport.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace calstest;

// Both benchmarks share this bitmap by reference. It is built on the first call, ahead of the
// timed loop, and then kept, because Google Benchmark may call a benchmark function several times
// while it settles the iteration count.
const Bitmap& page()
{
    static const Bitmap image = makeImage(4961, 7016, false);
    return image;
}

const Bytes& pageFile()
{
    static const Bytes file = writeBytes(page());
    return file;
}

void BM_CalsRead(benchmark::State& state)
{
    const Bytes& file = pageFile();
    CalsFormatCodec codec;
    // The file and frame stay open across passes, so only the row iterator and its decoding are
    // timed.
    codectest::MemoryStream in(file);
    std::unique_ptr<Ivra::ReadImageFileInterface> rf(codec.openRead(&in));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(rf->openFrame(0));
    for (auto _ : state) {
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        Ivra::DataBuffer row(rows->rowBytes());
        rows->begin();
        // begin() comes before row 0 is read, so nextRow() is skipped there: 7016 reads take 7015
        // steps.
        for (int y = 0; y < rows->height(); ++y) {
            if (y > 0)
                rows->nextRow();
            rows->readRow(row);
        }
        rows->end();
        benchmark::DoNotOptimize(row.data());
    }
    // The product is taken in 64 bits: one page is 34,806,376 pixels, so 62 passes already exceed
    // a 32-bit int.
    state.SetItemsProcessed(state.iterations() * std::int64_t(page().width) * page().height);
    state.counters["code_bytes"] = double(file.size());
}
BENCHMARK(BM_CalsRead)->Unit(benchmark::kMillisecond);

void BM_CalsWrite(benchmark::State& state)
{
    const Bitmap& image = page();
    const std::vector<Bytes> rows = toOurRows(image);
    CalsFormatCodec codec;
    for (auto _ : state) {
        // Each pass writes the whole page into a new, empty stream.
        codectest::MemoryStream out;
        std::unique_ptr<Ivra::WriteImageFileInterface> file(codec.createWriteFile(&out));
        std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(file->createFrame());
        // The height goes first, then the width.
        frame->setDimensions(image.height, image.width);
        codectest::VectorRows source(rows, image.width);
        file->writeFrame(frame.get(), &source);
        benchmark::DoNotOptimize(out.bytes().data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(image.width) * image.height);
}
BENCHMARK(BM_CalsWrite)->Unit(benchmark::kMillisecond);

} // namespace

IVRA_BENCHMARK_MAIN()
