// A 16000 x 16000 baseline JPEG (a flat colour, a few hundred kilobytes) loads through the host as
// a 1024 x 1024 texture: baseline rows stream, so the image's size alone refuses nothing.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <gtest/gtest.h>

#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;

namespace {

namespace fs = std::filesystem;

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// Compresses a square of one colour while holding a single row, 48000 bytes for a side of 16000.
// False means that the file could not be opened or closed; an error inside libjpeg goes to its
// stock handler, which exits the process.
bool writeFlatJpeg(const fs::path& path, int side, const unsigned char rgb[3])
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr error;
    c.err = jpeg_std_error(&error);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, out);
    c.image_width = JDIMENSION(side);
    c.image_height = JDIMENSION(side);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so that has to be set first.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<unsigned char> row(std::size_t(side) * 3);
    for (int x = 0; x < side; ++x)
        for (int k = 0; k < 3; ++k)
            row[std::size_t(x) * 3 + k] = rgb[k];
    JSAMPROW r = row.data();
    while (c.next_scanline < c.image_height)
        jpeg_write_scanlines(&c, &r, 1);
    // Flushes the last compressed bytes to the stream, so it must come before fclose.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Buffered data may reach the disk only now, so a full disk can first show up here.
    return std::fclose(out) == 0;
}

TEST(JfifLargeImageTest, BaselineOf16000SquareLoadsAs1024Texture)
{
    const fs::path dir = fs::temp_directory_path() / ("ivra-large-jpeg-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "flat-16000.jpg";
    const unsigned char colour[3] = {90, 160, 200};
    ASSERT_TRUE(writeFlatJpeg(file, 16000, colour));
    {
        // The handler works in dir, so this scope ends it before the directory is removed.
        IvraImageHandler handler(wide(dir), 0);
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), 1024, 1024, 1, FormatB8G8R8A8, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(d.width, 1024);
        EXPECT_EQ(d.height, 1024);
        const auto* px = static_cast<const unsigned char*>(block->Data());
        int wrong = 0;
        // Samples a grid of 28 rows by 25 columns, 700 pixels. The steps 37 and 41 do not divide
        // 1024, so the samples fall at varying offsets within the 8 x 8 blocks.
        for (int y = 0; y < 1024; y += 37)
            for (int x = 0; x < 1024; x += 41) {
                const unsigned char* p = px + std::size_t(y) * std::size_t(d.pitch) + 4 * std::size_t(x);
                // The texture is blue first, so p[0] is held against colour[2]. The margin of 2
                // allows for JPEG rounding.
                wrong += std::abs(p[2] - colour[0]) > 2 || std::abs(p[1] - colour[1]) > 2 ||
                         std::abs(p[0] - colour[2]) > 2 || p[3] != 255;
            }
        EXPECT_EQ(wrong, 0);
        block->Delete();
    }
    // The overload with an error code does not throw, so a failed cleanup cannot fail the test.
    std::error_code e;
    fs::remove_all(dir, e);
}

} // namespace
