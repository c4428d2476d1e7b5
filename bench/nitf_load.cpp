// Reading every row of large compressed NITF images made by GDAL: a 4096 x 4096 RGB image of
// 256 x 256 JPEG blocks (the composite frame's 32-bit rows) and a 2048 x 2048 gray JPEG 2000
// image, beside GDAL's own read of the same file (in a child process, printed once).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchmarkMain.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/geoimagery/nitf/NITFFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "tests/support/VectorRows.h"

namespace {

// Returns the path of a fixture in the temporary folder, running a Python script to make it if it
// is absent. The file is left there for later runs, so a change to a generator script has no
// effect until the old file is deleted or the name changes. The command's result is not looked at
// here; if no file was made, readAll reports that it did not open.
std::string benchFile(const char* name, const char* make)
{
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    if (!std::filesystem::exists(path)) {
        // Both generators share this opening, which also makes GDAL raise its errors as Python
        // exceptions. The output path reaches the script as sys.argv[1].
        const std::string py = std::string("import numpy as np\nfrom osgeo import gdal\ngdal.UseExceptions()\n") + make;
        const std::string script = path + ".py";
        if (FILE* f = std::fopen(script.c_str(), "w")) {
            std::fputs(py.c_str(), f);
            std::fclose(f);
        }
        codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + path + "'");
        std::filesystem::remove(script);
    }
    return path;
}

// The sine and cosine add up to between -2 and 2, so samples stay within 8 to 248 and fit a byte
// without wrapping. The bands differ slightly in wavelength, so the picture is not plain gray.
const char* kMakeJpeg =
    "import sys\ns = 4096\ny, x = np.mgrid[0:s, 0:s]\n"
    "ds = gdal.GetDriverByName('MEM').Create('', s, s, 3, gdal.GDT_Byte)\n"
    "for b, ci in enumerate((gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand)):\n"
    "    ds.GetRasterBand(b + 1).WriteArray(((np.sin(x / (40.0 + b)) + np.cos(y / 25.0)) * 60 + "
    "128).astype(np.uint8))\n"
    "    ds.GetRasterBand(b + 1).SetColorInterpretation(ci)\n"
    "gdal.GetDriverByName('NITF').CreateCopy(sys.argv[1], ds, options=['IC=C3', 'QUALITY=85', 'BLOCKSIZE=256'])\n";

// One band with the same range of 8 to 248. Blocks of 512 cut the 2048-pixel side into four,
// giving 16 blocks.
const char* kMakeJ2K =
    "import sys\ns = 2048\ny, x = np.mgrid[0:s, 0:s]\n"
    "ds = gdal.GetDriverByName('MEM').Create('', s, s, 1, gdal.GDT_Byte)\n"
    "ds.GetRasterBand(1).WriteArray(((np.sin(x / 40.0) + np.cos(y / 25.0)) * 60 + 128).astype(np.uint8))\n"
    "gdal.GetDriverByName('NITF').CreateCopy(sys.argv[1], ds, options=['IC=C8', 'JPEG2000_DRIVER=JP2OpenJPEG', "
    "'BLOCKSIZE=512'])\n";

// The file is opened again in each iteration, so the time covers opening, creating the frame and
// decoding, not the rows alone.
void readAll(benchmark::State& state, const std::string& path)
{
    NITFFormatCodec codec;
    std::int64_t pixels = 0;
    for (auto _ : state) {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(Ivra::FileSpecifier::fromPath(path)));
        if (!file || file->frameCount() < 1) {
            state.SkipWithError("the file did not open");
            return;
        }
        // The iterator is declared after the frame and the frame after the file, so they are
        // destroyed in the reverse order, each before the object it came from.
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
        Ivra::DataBuffer buffer(rows->rowBytes());
        rows->begin();
        for (std::int32_t y = 0; y < rows->height(); ++y) {
            // The iterator stands on the first row after begin, so it is advanced only between
            // rows: 4096 rows take 4095 calls.
            if (y > 0)
                rows->nextRow();
            rows->readRow(buffer);
        }
        rows->end();
        // Widened before multiplying, so that the product is formed in 64 bits.
        pixels += std::int64_t(rows->height()) * rows->width();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

// GDAL's read of the whole file, timed in its own process.
void gdalTime(const std::string& path)
{
    // The clock starts after the import, so the interpreter's start and the loading of GDAL are
    // not counted.
    const std::string py = "import time, sys\nfrom osgeo import gdal\nt = time.perf_counter()\n"
                           "gdal.Open(sys.argv[1]).ReadRaster()\nprint('GDAL reads %s in %.1f ms' % "
                           "(sys.argv[1], (time.perf_counter() - t) * 1000))\n";
    const std::string script = path + ".time.py";
    if (FILE* f = std::fopen(script.c_str(), "w")) {
        std::fputs(py.c_str(), f);
        std::fclose(f);
    }
    const auto out = codectest::commandOutput("/usr/bin/python3 '" + script + "' '" + path + "'");
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::filesystem::remove(script);
}

void BM_NitfJpegRgb4096(benchmark::State& state)
{
    static const std::string path = benchFile("bench_nitf_jpeg_4096.ntf", kMakeJpeg);
    // The comma expression runs gdalTime for its effect and stores true. Being a static, it runs
    // once even if the benchmark function is entered several times, and it must follow the path it
    // uses.
    static const bool timed = (gdalTime(path), true);
    (void)timed;
    readAll(state, path);
}

void BM_NitfJ2KGray2048(benchmark::State& state)
{
    static const std::string path = benchFile("bench_nitf_j2k_2048.ntf", kMakeJ2K);
    static const bool timed = (gdalTime(path), true);
    (void)timed;
    readAll(state, path);
}

} // namespace

// The iteration count is fixed at three, as each pass decodes a whole large image.
BENCHMARK(BM_NitfJpegRgb4096)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NitfJ2KGray2048)->Unit(benchmark::kMillisecond)->Iterations(3);
IVRA_BENCHMARK_MAIN()
