// One image in both BMP row orders loads the same at every size: the bottom-up file's rows come
// in display order, the top-down file's bottom row first (orientation 2: the rows are copied to a
// temporary file and read back in bands); and the full-size load is the image itself.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/host/HostTestSupport.h"

namespace {

// The rows stay tightly packed here, without the padding a BMP file adds, so pixel (x, y) starts
// at byte (y * width + x) * 3. Both the file writer and the checks index it that way.
struct Rgb {
    int width;
    int height;
    std::vector<unsigned char> bytes; // red, green, blue; top row first
};

// A 24-bit BMP of the pixels, rows stored bottom up or (negative height) top down.
void writeBmp24(const std::filesystem::path& path, const Rgb& image, bool topDown)
{
    // BMP rows are padded to a multiple of four bytes: 301 pixels take 903 bytes and are stored in
    // 904, while 1100 pixels take 3300 and need no padding.
    const std::uint32_t stride = (std::uint32_t(image.width) * 3 + 3) & ~3u;
    const std::uint32_t pixels = stride * std::uint32_t(image.height);
    // The zero fill also supplies the header fields not set below, among them compression 0 (plain
    // pixels), and the padding at the end of each row.
    std::vector<unsigned char> out(54 + pixels, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Writing byte by byte, lowest first, gives the file's little-endian order on any host and
        // works at unaligned offsets such as 2.
        for (int i = 0; i < 4; ++i)
            out[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
    };
    out[0] = 'B';
    out[1] = 'M';
    put32(2, std::uint32_t(out.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, std::uint32_t(image.width));
    // A negative height marks top-down rows. The cast stores it in two's complement: -203 becomes
    // 0xFFFFFF35.
    put32(22, topDown ? std::uint32_t(-image.height) : std::uint32_t(image.height));
    // The plane count and the bit depth are 16-bit fields; their high bytes are already zero, so
    // setting the low byte is enough.
    out[26] = 1;
    out[28] = 24;
    put32(34, pixels);
    for (int y = 0; y < image.height; ++y) {
        // Bottom up, display row 0 of a 203-row image goes to stored row 202; top down it stays at
        // 0.
        const int stored = topDown ? y : image.height - 1 - y;
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = &image.bytes[(std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 3];
            unsigned char* q = &out[54 + std::size_t(stored) * stride + std::size_t(x) * 3];
            // A 24-bit BMP stores blue first, so red and blue change places.
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}

// The picture is the same on every run. The ramps differ between left and right and between top
// and bottom, so mirrored columns or flipped rows show up, and the noise exposes small shifts that
// a smooth ramp could hide.
Rgb pattern(int width, int height)
{
    Rgb image{width, height, std::vector<unsigned char>(std::size_t(width) * std::size_t(height) * 3)};
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Unsigned arithmetic wraps at 32 bits by definition. The top byte is used below
            // because the low bits of such a generator repeat after short periods.
            state = state * 1103515245u + 12345u;
            unsigned char* p = &image.bytes[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            // The division keeps the ramp below 255: at width 301 the last column gives 300 * 255
            // / 301 = 254.
            p[0] = static_cast<unsigned char>(x * 255 / width); // a ramp across
            p[1] = static_cast<unsigned char>(y * 255 / height); // a ramp down
            p[2] = static_cast<unsigned char>(state >> 24); // noise
        }
    return image;
}

// Returns the texture as B, G, R, A bytes with the row padding removed, or an empty vector when
// the load gives no block. The description is filled by the load, and its width, height and pitch,
// not the requested ones, decide what is copied out.
std::vector<unsigned char> load(const std::filesystem::path& file, int width, int height,
                                const std::filesystem::path& swap, Pelk::Devices::ImageDescription& d)
{
    Pelk::Devices::IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(swap.string()).c_str()), 0);
    auto* block = handler.LoadTexture(d, Pelk::Objects::KString(Pelk::Text::toUtf16(file.string()).c_str()), width,
                                      height, 1, Pelk::Devices::FormatB8G8R8A8, 0);
    std::vector<unsigned char> out;
    if (block == nullptr)
        return out;
    const auto* px = static_cast<const unsigned char*>(block->Data());
    for (int y = 0; y < d.height; ++y)
        out.insert(out.end(), px + std::size_t(y) * std::size_t(d.pitch),
                   px + std::size_t(y) * std::size_t(d.pitch) + std::size_t(d.width) * 4);
    // The pixels must be copied before this call, as px points into the block.
    block->Delete();
    return out;
}

struct Size {
    int width, height;
};

// 301 x 203 fits one band of rows; 1100 x 700 (4400 bytes a row) takes three.
TEST(OrientedLoadTest, ABottomUpFileLoadsAsItsTopDownTwinAtEverySize)
{
    struct Case {
        Size image;
        std::vector<Size> loads;
    };
    // Besides the full size, the loads cover uneven reductions in the two directions and the
    // extremes of a single row or a single column.
    for (const Case& c : {Case{{301, 203}, {{301, 203}, {97, 61}, {16, 16}, {300, 1}, {1, 200}}},
                          Case{{1100, 700}, {{1100, 700}, {256, 256}, {1024, 100}, {1, 699}}}}) {
        IvraTest::TempFolder folder;
        const Rgb image = pattern(c.image.width, c.image.height);
        const auto bottomUp = folder.path() / "bottom-up.bmp";
        const auto topDown = folder.path() / "top-down.bmp";
        writeBmp24(bottomUp, image, false);
        writeBmp24(topDown, image, true);
        for (const Size s : c.loads) {
            SCOPED_TRACE(std::to_string(c.image.width) + " x " + std::to_string(c.image.height) + " to " +
                         std::to_string(s.width) + " x " + std::to_string(s.height));
            Pelk::Devices::ImageDescription a, b;
            const std::vector<unsigned char> fromBottomUp = load(bottomUp, s.width, s.height, folder.path(), a);
            const std::vector<unsigned char> fromTopDown = load(topDown, s.width, s.height, folder.path(), b);
            // Two failed loads would both be empty and compare equal. With this vector known to
            // hold data, the size check below also proves that the other load worked.
            ASSERT_FALSE(fromTopDown.empty());
            // The shape needs its own check, as equal byte counts don't settle it: 97 x 61 and 61
            // x 97 both take 23668 bytes.
            EXPECT_EQ(a.width, b.width);
            EXPECT_EQ(a.height, b.height);
            ASSERT_EQ(fromBottomUp.size(), fromTopDown.size());
            // The differences are gathered first, so a failure gives one message with the largest
            // difference and the number of differing bytes, not one message per byte.
            int worst = 0, differing = 0;
            for (std::size_t i = 0; i < fromTopDown.size(); ++i) {
                const int d = std::abs(int(fromBottomUp[i]) - int(fromTopDown[i]));
                worst = std::max(worst, d);
                differing += d != 0;
            }
            EXPECT_EQ(worst, 0) << differing << " of " << fromTopDown.size();
        }
    }
}

// The twin comparison would pass if both row orders were wrong in the same way; here the pixels
// are held against the source picture. Width 37 gives rows with a padding byte (111 bytes stored
// in 112), width 1100 rows without.
TEST(OrientedLoadTest, AtFullSizeEitherRowOrderIsTheImage)
{
    for (const Size s : {Size{37, 23}, Size{1100, 700}})
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height) +
                         (topDown ? " top-down" : " bottom-up"));
            IvraTest::TempFolder folder;
            const Rgb image = pattern(s.width, s.height);
            const auto file = folder.path() / "image.bmp";
            writeBmp24(file, image, topDown);
            Pelk::Devices::ImageDescription d;
            const std::vector<unsigned char> px = load(file, s.width, s.height, folder.path(), d);
            const std::size_t count = std::size_t(s.width) * std::size_t(s.height);
            // Guards the loop below from reading past the end after a failed or wrongly sized
            // load.
            ASSERT_EQ(px.size(), count * 4);
            for (std::size_t i = 0; i < count; ++i) {
                // The texture has blue at offset 0 and red at 2, the picture red at 0 and blue at
                // 2. On failure i names the pixel: in the 37-wide image, 40 is row 1, column 3.
                ASSERT_EQ(px[4 * i + 2], image.bytes[3 * i]) << i;
                ASSERT_EQ(px[4 * i + 1], image.bytes[3 * i + 1]) << i;
                ASSERT_EQ(px[4 * i], image.bytes[3 * i + 2]) << i;
                // The file has no alpha channel, so the load must supply full opacity.
                ASSERT_EQ(px[4 * i + 3], 255) << i;
            }
        }
}

} // namespace
