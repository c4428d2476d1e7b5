// An OpenEXR file through the host's LoadTexture: every float and half host format holds the
// values of the library's own RGBA reading, red where the file has red; values above 1.0 reach
// the float formats unclamped, and the 8-bit format gets the HDR-to-display conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ImfRgbaFile.h>

#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

Pelk::Objects::KString wide(const fs::path& p) { return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str()); }

struct Folder {
    Folder() : path(fs::path(testing::TempDir()) / ("exr-host-" + std::to_string(::getpid()))) { fs::create_directories(path); }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Distinct red, green and blue everywhere, values above 1.0 and below 0, partial alpha.
std::vector<Imf::Rgba> pattern(int w, int h)
{
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = Imf::Rgba(half(0.5f + x * 0.75f), half(y * 0.125f), half(-0.25f * (x ^ y)),
                                                   half(0.25f * ((x + y) % 5)));
    return px;
}

std::vector<Imf::Rgba> libraryRgba(const fs::path& file)
{
    Imf::RgbaInputFile in(file.c_str(), 0);
    const Imath::Box2i dw = in.dataWindow();
    const int w = dw.max.x - dw.min.x + 1, h = dw.max.y - dw.min.y + 1;
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    in.setFrameBuffer(px.data() - (std::ptrdiff_t(dw.min.y) * w + dw.min.x), 1, std::size_t(w));
    in.readPixels(dw.min.y, dw.max.y);
    return px;
}

float halfAt(const unsigned char* p)
{
    half v;
    std::memcpy(&v, p, 2);
    return float(v);
}

float floatAt(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(ExrHostLoadTest, FloatAndHalfFormatsHoldTheLibrarysValuesInOrder)
{
    Folder dir;
    const int w = 10, h = 6;
    struct File {
        const char* name;
        Imf::RgbaChannels channels;
        Imf::LineOrder order;
    } files[] = {{"rgba.exr", Imf::WRITE_RGBA, Imf::INCREASING_Y},
                 {"rgb-decreasing.exr", Imf::WRITE_RGB, Imf::DECREASING_Y},
                 {"luminance-chroma.exr", Imf::WRITE_YCA, Imf::INCREASING_Y}};
    IvraImageHandler handler(wide(dir.path), 0);
    for (const File& f : files) {
        const fs::path file = dir.path / f.name;
        {
            const auto px = pattern(w, h);
            Imf::RgbaOutputFile out(file.c_str(), w, h, f.channels, 1, Imath::V2f(0, 0), 1, f.order,
                                    Imf::ZIP_COMPRESSION, 0);
            out.setFrameBuffer(px.data(), 1, w);
            out.writePixels(h);
        }
        const auto want = libraryRgba(file);
        struct Format {
            _EFormat format;
            int samples; // 4 RGBA or 1 gray
            int bytes;   // of a sample: 2 half, 4 float
        } formats[] = {{FormatR16G16B16A16F, 4, 2}, {FormatR32G32B32A32F, 4, 4}, {FormatR16F, 1, 2}, {FormatR32F, 1, 4}};
        for (const Format& fmt : formats) {
            SCOPED_TRACE(std::string(f.name) + " as format " + std::to_string(int(fmt.format)));
            ImageDescription d;
            auto* block = handler.LoadTexture(d, wide(file), w, h, 1, fmt.format, 0);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(d.format, fmt.format);
            ASSERT_GE(d.pitch, w * fmt.samples * fmt.bytes);
            const auto* base = static_cast<const unsigned char*>(block->Data());
            int bad = 0;
            for (int y = 0; y < h && bad < 4; ++y)
                for (int x = 0; x < w && bad < 4; ++x) {
                    const Imf::Rgba& p = want[std::size_t(y) * w + x];
                    const unsigned char* q = base + std::size_t(y) * d.pitch + std::size_t(x) * fmt.samples * fmt.bytes;
                    const auto at = [&](int k) { return fmt.bytes == 2 ? halfAt(q + 2 * k) : floatAt(q + 4 * k); };
                    if (fmt.samples == 4) {
                        const float expect[4] = {float(p.r), float(p.g), float(p.b), float(p.a)};
                        for (int k = 0; k < 4; ++k)
                            if (at(k) != expect[k]) {
                                ADD_FAILURE() << "pixel " << x << "," << y << " sample " << k << ": " << at(k)
                                              << " where the library reads " << expect[k];
                                ++bad;
                            }
                    } else {
                        // Luminance by the weights of ITU-R BT.601.
                        const double luma = 0.299 * float(p.r) + 0.587 * float(p.g) + 0.114 * float(p.b);
                        if (std::abs(at(0) - luma) > 2e-3 * std::max(1.0, std::abs(luma))) {
                            ADD_FAILURE() << "pixel " << x << "," << y << ": " << at(0) << " where luminance is " << luma;
                            ++bad;
                        }
                    }
                }
            block->Delete();
        }
    }
}

TEST(ExrHostLoadTest, EightBitThroughDisplayConversion)
{
    Folder dir;
    const fs::path file = dir.path / "hdr.exr";
    const int w = 8, h = 4;
    std::vector<Imf::Rgba> px(w * h, Imf::Rgba(half(4.0f), half(0.25f), half(0.0f), half(1.0f)));
    {
        Imf::RgbaOutputFile out(file.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::DECREASING_Y,
                                Imf::PIZ_COMPRESSION, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    IvraImageHandler handler(wide(dir.path), 0);
    for (const _EFormat format : {FormatR8G8B8A8, FormatB8G8R8A8}) {
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, format, 0);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const unsigned char*>(block->Data());
        const int red = format == FormatR8G8B8A8 ? 0 : 2;
        EXPECT_GT(p[red], p[1]); // red brighter than green after the tone mapping
        EXPECT_GT(p[1], p[2 - red]);
        EXPECT_EQ(p[3], 255);
        block->Delete();
    }
}

} // namespace
