// Loading a 4096 x 4096 image as a 1024 x 1024 texture through the read descriptor's row
// provider and the scale chain (Mitchell), beside the time the bare library takes to decode the
// same file, so the pipeline's own cost is visible.

#include <benchmark/benchmark.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkMain.h"
#include "codecs/common/png/PngFormatCodec.h"
#include "bench/DescriptorLoad.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/rows/RowProviderInterface.h"

namespace {

// Times two ways of decoding one generated PNG: a plain libpng row loop, and a descriptor load
// that also scales. Both benchmarks take the path from pngFile(), which encodes the rows of
// GradientRows on first use and leaves the file in the temporary directory for later runs. The
// path is ready before either timed loop starts, so encoding is not counted.
constexpr std::int32_t kSide = 4096;
constexpr double kScale = 0.25;

// A photo-like RGB image: smooth gradients with some texture, so zlib has real work.
class GradientRows : public Ivra::RowIteratorInterface {
public:
    std::int32_t rowBytes() override { return kSide * 4; }
    void readRow(Ivra::DataBuffer& out) override
    {
        unsigned char* p = out.data();
        for (std::int32_t x = 0; x < kSide; ++x) {
            // The largest sum, 4095 + 4095 = 8190, gives 255 after the division, so this ramp
            // never wraps.
            p[4 * x] = static_cast<unsigned char>((x + mRow) / 32);
            p[4 * x + 1] = static_cast<unsigned char>((x * 3 + mRow * 5) % 251);
            p[4 * x + 2] = static_cast<unsigned char>((x ^ mRow) & 0xFF);
            p[4 * x + 3] = 0xFF;
        }
    }
    // Returns true even after the last row, so a reader has to stop by height().
    bool nextRow() override
    {
        ++mRow;
        return true;
    }
    std::int32_t height() override { return kSide; }
    std::int32_t width() override { return kSide; }
    void begin() override { mRow = 0; }
    void end() override {}

private:
    std::int32_t mRow = 0;
};

const std::string& pngFile()
{
    // Built once per process. An existing file is used as it stands, so a change to the pattern or
    // to kSide needs a new file name to take effect.
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "bench_png_jpeg_load_4096.png").string();
        if (!std::filesystem::exists(p)) {
            PngFormatCodec codec;
            std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
            writer->setOutputFile(Ivra::FileSpecifier::fromPath(p));
            std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
            frame->setModelKind(1);
            frame->setDimensions(kSide, kSide);
            frame->setDataTypeBits(8);
            frame->setBitsPerPixel(24);
            GradientRows rows;
            writer->writeFrame(frame.get(), &rows);
        }
        return p;
    }();
    return path;
}

// Owned by the caller of bareDecode, so the pointers are still known after a libpng error jumps
// out, and one destroy call covers success and failure.
struct BareRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// libpng alone: the same file to 4-byte RGB rows, one row buffer. Plain locals only (libpng
// errors jump back here).
bool bareDecode(const char* path, BareRead* r, unsigned char* row, std::size_t rowBytes)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    r->info = png_create_info_struct(r->png);
    // f is set before setjmp and not changed afterwards, so its value is still defined when an
    // error jumps back here.
    if (setjmp(png_jmpbuf(r->png))) {
        std::fclose(f);
        return false;
    }
    png_init_io(r->png, f);
    png_read_info(r->png, r->info);
    png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    // Has to follow png_set_filler: only then does png_get_rowbytes count the filler, 4096 * 4 =
    // 16384 bytes instead of 12288.
    png_read_update_info(r->png, r->info);
    // A file with wider rows would overrun the caller's buffer; png_error jumps to the setjmp
    // branch, which closes the file and returns false.
    if (png_get_rowbytes(r->png, r->info) > rowBytes)
        png_error(r->png, "row");
    png_uint_32 height = png_get_image_height(r->png, r->info);
    for (png_uint_32 y = 0; y < height; ++y)
        png_read_row(r->png, row, nullptr);
    std::fclose(f);
    return true;
}

void BM_PngBareLibpngDecode4096(benchmark::State& state)
{
    const std::string& path = pngFile();
    std::vector<unsigned char> row(std::size_t(kSide) * 4);
    for (auto _ : state) {
        BareRead r;
        bool ok = bareDecode(path.c_str(), &r, row.data(), row.size());
        // Also runs when the file could not be opened; the pointers are then null and libpng does
        // nothing.
        png_destroy_read_struct(&r.png, &r.info, nullptr);
        if (!ok)
            state.SkipWithError("libpng failed");
        benchmark::DoNotOptimize(row.data());
    }
}

void BM_PngLoadAs1024Texture(benchmark::State& state)
{
    PngFormatCodec codec;
    runScaledDescriptorLoad(state, pngFile(), codec, kScale);
}

} // namespace

BENCHMARK(BM_PngBareLibpngDecode4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngLoadAs1024Texture)->Unit(benchmark::kMillisecond);
IVRA_BENCHMARK_MAIN()
