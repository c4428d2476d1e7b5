// A 4096 x 4096 lossy RGB JPEG 2000 (1024 x 1024 tiles, six resolution levels, ratio 20):
// LoadTexture to 1024 x 1024 through the host, beside OpenJPEG decoding the same file in this
// process in full and reduced by two levels (1024 x 1024), and the wavelet-file layer's own view
// at 1024 x 1024 (what the codec delivers when asked for the reduced size). The host's load
// path reads full-resolution rows and scales them, so its time is near the full decode's.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openjpeg.h>

#include "BenchmarkMain.h"
#include "host/IvraImageHandler.h"
#include "platform/ecwj2/NCSFile.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

constexpr int kSide = 4096;
constexpr int kTexture = 1024;

// The fixture's folder, removed at exit.
fs::path folder()
{
    struct Folder {
        fs::path dir = fs::temp_directory_path() / ("ivra-bench-j2k-" + std::to_string(::getpid()));
        Folder() { fs::create_directories(dir); }
        ~Folder()
        {
            std::error_code e;
            fs::remove_all(dir, e);
        }
    };
    static const Folder f;
    return f.dir;
}

// Made once with opj_compress from a PPM of smooth gradients and texture.
fs::path jp2File()
{
    static const fs::path path = [] {
        const fs::path ppm = folder() / "big.ppm", jp2 = folder() / "big.jp2";
        {
            std::ofstream out(ppm, std::ios::binary);
            out << "P6\n" << kSide << " " << kSide << "\n255\n";
            std::vector<unsigned char> row(3 * std::size_t(kSide));
            for (int y = 0; y < kSide; ++y) {
                for (int x = 0; x < kSide; ++x) {
                    row[3 * std::size_t(x)] = static_cast<unsigned char>(x / 16);
                    row[3 * std::size_t(x) + 1] = static_cast<unsigned char>(y / 16);
                    row[3 * std::size_t(x) + 2] = static_cast<unsigned char>(((x ^ y) & 63) + (x + y) / 64);
                }
                out.write(reinterpret_cast<const char*>(row.data()), std::streamsize(row.size()));
            }
        }
        const std::string command =
            "opj_compress -i " + ppm.string() + " -o " + jp2.string() + " -I -r 20 -t 1024,1024 -n 6 >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "opj_compress failed\n");
        fs::remove(ppm);
        return jp2;
    }();
    return path;
}

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

void reportPeak(benchmark::State& state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void TextureLoad1024(benchmark::State& state)
{
    IvraImageHandler handler(wide(folder()), 0);
    const Pelk::Objects::KString path = wide(jp2File());
    for (auto _ : state) {
        ImageDescription d;
        Pelk::Objects::IMemoryWrapper<void>* block =
            handler.LoadTexture(d, path, kTexture, kTexture, 1, FormatR8G8B8A8, 0);
        if (block == nullptr) {
            state.SkipWithError("LoadTexture failed");
            break;
        }
        benchmark::DoNotOptimize(block->Data());
        block->Delete();
    }
    reportPeak(state);
}

void quiet(const char*, void*) {}

// OpenJPEG alone: the whole image decoded at the given reduction.
void openJpegDecode(benchmark::State& state, unsigned reduce)
{
    const std::string path = jp2File().string();
    for (auto _ : state) {
        opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_TRUE);
        opj_codec_t* codec = opj_create_decompress(OPJ_CODEC_JP2);
        opj_set_error_handler(codec, quiet, nullptr);
        opj_set_warning_handler(codec, quiet, nullptr);
        opj_set_info_handler(codec, quiet, nullptr);
        opj_dparameters_t p;
        opj_set_default_decoder_parameters(&p);
        opj_image_t* image = nullptr;
        const bool ok = stream && codec && opj_setup_decoder(codec, &p) && opj_read_header(stream, codec, &image) &&
                        opj_set_decoded_resolution_factor(codec, reduce) && opj_decode(codec, stream, image) &&
                        opj_end_decompress(codec, stream);
        if (ok)
            benchmark::DoNotOptimize(image->comps[0].data);
        opj_image_destroy(image);
        opj_destroy_codec(codec);
        opj_stream_destroy(stream);
        if (!ok) {
            state.SkipWithError("OpenJPEG decode failed");
            break;
        }
    }
    reportPeak(state);
}

void OpenJpegFull(benchmark::State& state) { openJpegDecode(state, 0); }
void OpenJpegReduced2(benchmark::State& state) { openJpegDecode(state, 2); }

// The layer's view of the whole image at 1024 x 1024, read line by line as RGBA.
void LayerView1024(benchmark::State& state)
{
    const std::string path = jp2File().string();
    std::vector<std::uint8_t> line(4 * std::size_t(kTexture));
    for (auto _ : state) {
        CNCSFile file;
        const std::uint32_t bands[3] = {0, 1, 2};
        if (file.Open(path.c_str(), false, false) != NCS_SUCCESS ||
            file.SetView(3, bands, kTexture, kTexture, 0, 0, kSide - 1, kSide - 1) != NCS_SUCCESS) {
            state.SkipWithError("view failed");
            break;
        }
        for (int y = 0; y < kTexture; ++y)
            if (file.ReadLineRGBA(line.data()) != NCS_SUCCESS) {
                state.SkipWithError("line read failed");
                break;
            }
        benchmark::DoNotOptimize(line.data());
    }
    reportPeak(state);
}

} // namespace

BENCHMARK(TextureLoad1024)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OpenJpegFull)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(OpenJpegReduced2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(LayerView1024)->Unit(benchmark::kMillisecond)->Iterations(3);
IVRA_BENCHMARK_MAIN()
