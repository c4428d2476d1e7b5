// An OpenEXR file through the host's LoadTexture: values above 1.0 reach the half-float host
// format unclamped, red stays red, and the 8-bit format gets the HDR-to-display conversion.
#include <gtest/gtest.h>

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

TEST(ExrHostLoadTest, HalfFloatUnclampedAnd8BitThroughDisplayConversion)
{
    const fs::path dir = fs::path(testing::TempDir()) / ("exr-host-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "hdr.exr";
    const int w = 8, h = 4;
    std::vector<Imf::Rgba> px(w * h, Imf::Rgba(half(4.0f), half(0.25f), half(0.0f), half(1.0f)));
    {
        Imf::RgbaOutputFile out(file.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::DECREASING_Y,
                                Imf::PIZ_COMPRESSION, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    IvraImageHandler handler(wide(dir), 0);
    {
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, FormatR16G16B16A16F, 0);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const unsigned char*>(block->Data());
        half r, g, b;
        std::memcpy(&r, p, 2);
        std::memcpy(&g, p + 2, 2);
        std::memcpy(&b, p + 4, 2);
        EXPECT_EQ(float(r), 4.0f);
        EXPECT_EQ(float(g), 0.25f);
        EXPECT_EQ(float(b), 0.0f);
        block->Delete();
    }
    {
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, FormatR8G8B8A8, 0);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const unsigned char*>(block->Data());
        EXPECT_GT(p[0], p[1]); // red brighter than green after the tone mapping
        EXPECT_GT(p[1], p[2]);
        EXPECT_EQ(p[3], 255);
        block->Delete();
    }
    fs::remove_all(dir);
}

} // namespace
