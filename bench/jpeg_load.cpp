// Loading a 4096 x 4096 JPEG as a 1024 x 1024 texture through the read descriptor's row provider
// and the scale chain (Mitchell), beside the time bare libjpeg takes to decode the same file with
// the codec's settings, so the pipeline's own cost is visible.

#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchmarkMain.h"
#include "codecs/common/jpeg/JfifFormatCodec.h"
#include "bench/DescriptorLoad.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/DataBuffer.h"
#include "core/rows/RowProviderInterface.h"

namespace {

constexpr std::int32_t kSide = 4096;
constexpr double kScale = 0.25;

// Smooth gradients with some texture, like a photograph.
class PhotoRows : public Ivra::RowIteratorInterface {
public:
    std::int32_t rowBytes() override { return 4 * kSide; }
    void readRow(Ivra::DataBuffer& out) override
    {
        unsigned char* p = out.data();
        for (std::int32_t x = 0; x < kSide; ++x) {
            p[4 * x] = static_cast<unsigned char>((x + mRow) / 32);
            p[4 * x + 1] = static_cast<unsigned char>((x / 8 + mRow / 16) % 200);
            p[4 * x + 2] = static_cast<unsigned char>(((x * mRow) >> 12) & 0xFF);
            p[4 * x + 3] = 255;
        }
    }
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

const std::string& jpegFile()
{
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "bench_jpeg_load_4096.jpg").string();
        if (!std::filesystem::exists(p)) {
            JfifFormatCodec codec;
            std::unique_ptr<Ivra::WriteImageFileInterface> writer(codec.createWriteFile());
            writer->setOutputFile(Ivra::FileSpecifier::fromPath(p));
            std::unique_ptr<Ivra::WriteImageFileFrameInterface> frame(writer->createFrame());
            frame->setModelKind(1);
            frame->setDimensions(kSide, kSide);
            JfifCompression quality;
            quality.setValue(90);
            frame->setProperty(&quality);
            PhotoRows rows;
            writer->writeFrame(frame.get(), &rows);
        }
        return p;
    }();
    return path;
}

struct BareError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

void bareExit(j_common_ptr c) { std::longjmp(reinterpret_cast<BareError*>(c->err)->jump, 1); }

// libjpeg alone: the same file to R, G, B, X rows with the accurate integer IDCT, one row buffer.
// Plain locals only (library errors jump back here).
bool bareDecode(FILE* f, jpeg_decompress_struct* c, BareError* e, unsigned char* row)
{
    c->err = jpeg_std_error(&e->pub);
    e->pub.error_exit = bareExit;
    if (setjmp(e->jump))
        return false;
    jpeg_create_decompress(c);
    jpeg_stdio_src(c, f);
    jpeg_read_header(c, TRUE);
    c->out_color_space = JCS_EXT_RGBX;
    c->dct_method = JDCT_ISLOW;
    jpeg_start_decompress(c);
    while (c->output_scanline < c->output_height)
        jpeg_read_scanlines(c, &row, 1);
    jpeg_finish_decompress(c);
    return true;
}

void BM_JpegBareLibjpegDecode4096(benchmark::State& state)
{
    const std::string& path = jpegFile();
    std::vector<unsigned char> row(std::size_t(kSide) * 4);
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "rb");
        jpeg_decompress_struct c;
        BareError e;
        const bool ok = f && bareDecode(f, &c, &e, row.data());
        if (f) {
            jpeg_destroy_decompress(&c);
            std::fclose(f);
        }
        if (!ok)
            state.SkipWithError("libjpeg failed");
        benchmark::DoNotOptimize(row.data());
    }
}

void BM_JpegLoadAs1024Texture(benchmark::State& state)
{
    JfifFormatCodec codec;
    runScaledDescriptorLoad(state, jpegFile(), codec, kScale);
}

} // namespace

BENCHMARK(BM_JpegBareLibjpegDecode4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoadAs1024Texture)->Unit(benchmark::kMillisecond);
IVRA_BENCHMARK_MAIN()
