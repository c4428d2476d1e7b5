// The fax coder on a text-like A4 page at 600 dpi (4961 x 7016): Group 4 and two-dimensional T.4
// decoding beside libtiff's decode of the same strip, and Group 4 encoding. Reports pixels per
// second.

#include "BenchmarkMain.h"
#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/document/ccitt/CCITTEncoder.h"
#include "codecs/document/ccitt/CCITTPages.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace ccitttest;

// Built once and shared by all the benchmarks here, so the decoders and the encoder work on
// identical rows.
const Page& textPage()
{
    static const Page page = makePage(Pattern::Text, 4961, 7016, 17);
    return page;
}

// The caller owns the file named by tiff and removes it when its loop is done.
struct Coded {
    std::vector<unsigned char> code;
    std::string tiff; // the same strip in a file, for libtiff
};

// Encodes the page and stores the result twice, in memory and as a TIFF strip. The mode passed to
// the encoder must agree with the tags: 3 gives Group 4 compression with no T.4 options, 2 gives
// Group 3 with the two-dimensional flag.
Coded coded(std::uint32_t mode)
{
    const Page& page = textPage();
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(mode, 1, 0, page.width);
    Coded c;
    // Fax code can grow larger than the rows it encodes, so the buffer gets twice their size plus
    // 64 bytes: 1000 bytes of rows would get 2064. It is cut to the produced length afterwards.
    c.code.resize(page.rows.size() * 2 + 64);
    std::size_t produced = 0;
    encoder->encodeAll(page.rows.data(), page.rows.size(), c.code.data(), c.code.size(), produced);
    c.code.resize(produced);
    c.tiff = scratchFile("bench");
    TiffHandle t(TIFFOpen(c.tiff.c_str(), "w"));
    setBilevelTags(t.get(), page.width, page.height, mode == 3 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3,
                   FILLORDER_MSB2LSB, mode == 2 ? GROUP3OPT_2DENCODING : 0);
    // A raw write stores the bytes as they are, without libtiff encoding them again, so both
    // decoders are given the same code.
    TIFFWriteRawStrip(t.get(), 0, c.code.data(), tmsize_t(c.code.size()));
    return c;
}

void BM_OurDecode(benchmark::State& state)
{
    const std::uint32_t mode = std::uint32_t(state.range(0));
    const Page& page = textPage();
    const Coded c = coded(mode);
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    decoder->setup(mode, 1, 0, page.width);
    std::vector<unsigned char> rows(page.rows.size());
    // The decoder is set up once and decodes the full strip into the same buffer on every pass.
    for (auto _ : state) {
        decoder->decodeBlock(c.code.data(), c.code.size(), rows.data(), rows.size());
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(page.width) * page.height);
    // This benchmark reads only the code in memory, but coded() has written the file too.
    std::filesystem::remove(c.tiff);
}
BENCHMARK(BM_OurDecode)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_LibtiffDecode(benchmark::State& state)
{
    const std::uint32_t mode = std::uint32_t(state.range(0));
    const Page& page = textPage();
    const Coded c = coded(mode);
    std::vector<unsigned char> rows(page.rows.size());
    // Opened outside the loop, so reading the tags is not part of the measured time.
    TiffHandle t(TIFFOpen(c.tiff.c_str(), "r"));
    for (auto _ : state) {
        TIFFReadEncodedStrip(t.get(), 0, rows.data(), tmsize_t(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(page.width) * page.height);
    // The handle is still open here; on POSIX systems the name goes now and the data once the
    // handle closes.
    std::filesystem::remove(c.tiff);
}
BENCHMARK(BM_LibtiffDecode)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_OurGroupFourEncode(benchmark::State& state)
{
    const Page& page = textPage();
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    encoder->setup(3, 1, 0, page.width);
    std::vector<unsigned char> out(page.rows.size() * 2 + 64);
    for (auto _ : state) {
        // The output buffer is reused, and each pass encodes the page from its start.
        std::size_t produced = 0;
        encoder->encodeAll(page.rows.data(), page.rows.size(), out.data(), out.size(), produced);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(page.width) * page.height);
}
BENCHMARK(BM_OurGroupFourEncode)->Unit(benchmark::kMillisecond);

} // namespace

IVRA_BENCHMARK_MAIN()
