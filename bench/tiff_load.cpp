// Loading a 4096 x 4096 RGB TIFF (LZW, and LZW with the horizontal predictor) as a 1024 x 1024
// texture through the read descriptor's row provider and the scale chain (Mitchell), beside the
// time libtiff alone takes to decode the same file.

#include <benchmark/benchmark.h>

#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BenchmarkMain.h"
#include "bench/DescriptorLoad.h"
#include "codecs/document/tiff/TiffFormatCodec.h"

namespace {

constexpr std::uint32_t kSide = 4096;
constexpr double kScale = 0.25;

// A photo-like RGB image in 16-row LZW strips, written once with libtiff.
const std::string& tiffFile(bool predictor)
{
    static std::string paths[2];
    std::string& p = paths[predictor ? 1 : 0];
    if (!p.empty())
        return p;
    p = (std::filesystem::temp_directory_path() /
         (predictor ? "bench_tiff_load_4096_lzw2.tif" : "bench_tiff_load_4096_lzw.tif"))
            .string();
    if (std::filesystem::exists(p))
        return p;
    TIFF* out = TIFFOpen(p.c_str(), "w");
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, kSide);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, kSide);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, 16);
    if (predictor)
        TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    std::vector<unsigned char> row(kSide * 3);
    for (std::uint32_t y = 0; y < kSide; ++y) {
        for (std::uint32_t x = 0; x < kSide; ++x) {
            row[3 * x] = static_cast<unsigned char>((x + y) / 32);
            row[3 * x + 1] = static_cast<unsigned char>((x * 3 + y * 5) % 251);
            row[3 * x + 2] = static_cast<unsigned char>((x ^ y) & 0xFF);
        }
        TIFFWriteScanline(out, row.data(), y, 0);
    }
    TIFFClose(out);
    return p;
}

void BM_TiffLoad(benchmark::State& state)
{
    TiffFormatCodec codec(2);
    runScaledDescriptorLoad(state, tiffFile(state.range(0) != 0), codec, kScale);
}

// libtiff alone: every strip decoded.
void BM_LibtiffDecode(benchmark::State& state)
{
    const std::string& path = tiffFile(state.range(0) != 0);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        std::vector<unsigned char> strip(static_cast<std::size_t>(TIFFStripSize(tif)));
        for (std::uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            TIFFReadEncodedStrip(tif, s, strip.data(), tmsize_t(strip.size()));
        benchmark::DoNotOptimize(strip.data());
        TIFFClose(tif);
    }
}

} // namespace

BENCHMARK(BM_TiffLoad)->Arg(0)->Arg(1)->ArgName("predictor")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffDecode)->Arg(0)->Arg(1)->ArgName("predictor")->Unit(benchmark::kMillisecond);
IVRA_BENCHMARK_MAIN()
