// TIFF files loaded through the host as B8G8R8A8 and compared with ImageMagick's decode
// (orientation applied), and a tiled file larger than a small memory budget.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "codecs/framework/session/IVRASession.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/support/VectorRows.h"

namespace {

namespace fs = std::filesystem;

bool shell(const fs::path& folder, const std::string& command)
{
    return std::system(("cd '" + folder.string() + "' && (" + command + ") >/dev/null 2>&1").c_str()) == 0;
}

struct TiffCase {
    const char* name;
    const char* command; // writes out.tif from rgb.tif
};

class TiffLoadTest : public ::testing::TestWithParam<TiffCase> {
protected:
    IvraTest::TempFolder mDir;
};

} // namespace

TEST_P(TiffLoadTest, TextureEqualsImageMagickDecode)
{
    const TiffCase& c = GetParam();
    ASSERT_TRUE(
        shell(mDir.path(),
              std::string("convert -size 41x29 -seed 9 plasma: -depth 8 -compress none rgb.tif && ") + c.command));
    const fs::path file = mDir.path() / "out.tif";
    const fs::path ref = mDir.path() / "ref.tif";
    const std::vector<unsigned char> reference = codectest::magickRgba(fs::exists(ref) ? ref.string() : file.string());
    ASSERT_FALSE(reference.empty());
    const HostTest::TextureComparison t = HostTest::compareTextureLoad(file, reference, true, mDir.path());
    ASSERT_TRUE(t.loaded);
    ASSERT_TRUE(t.sizeMatches);
    EXPECT_EQ(t.wrongColour, 0);
    EXPECT_EQ(t.wrongAlpha, 0);
    EXPECT_TRUE(t.noReports);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TiffLoadTest,
    ::testing::Values(TiffCase{"rgb_lzw_predictor", "tiffcp -c lzw:2 rgb.tif out.tif"},
                      TiffCase{"gray_tiles", "convert rgb.tif -colorspace gray gray.tif && "
                                             "tiffcp -t -w 16 -l 16 -c zip gray.tif out.tif"},
                      // ImageMagick writes the colour map; libtiff's tool decodes it (ImageMagick's own
                      // decode rounds 16-bit entries where libtiff takes the high byte).
                      TiffCase{"palette", "convert rgb.tif -colors 40 -type palette p.tif && "
                                          "tiffcp -c lzw p.tif out.tif && tiff2rgba p.tif ref.tif"},
                      TiffCase{"bilevel_g4", "convert rgb.tif -threshold 50% -depth 1 -type bilevel bw.tif && "
                                             "tiffcp -c g4 bw.tif out.tif"},
                      TiffCase{"mirrored_2", "tiffcp rgb.tif out.tif && tiffset -s 274 2 out.tif"},
                      TiffCase{"rotated_3", "tiffcp -c packbits rgb.tif out.tif && tiffset -s 274 3 out.tif"},
                      TiffCase{"flipped_4_planar", "tiffcp -p separate rgb.tif out.tif && tiffset -s 274 4 out.tif"},
                      // Orientations 5 to 8 exchange the sides: the texture is the picture as shown.
                      TiffCase{"transposed_5", "tiffcp rgb.tif out.tif && tiffset -s 274 5 out.tif"},
                      TiffCase{"rotated_6_lzw", "tiffcp -c lzw rgb.tif out.tif && tiffset -s 274 6 out.tif"},
                      TiffCase{"transverse_7_tiles",
                               "tiffcp -t -w 16 -l 16 rgb.tif out.tif && tiffset -s 274 7 out.tif"},
                      TiffCase{"rotated_8", "tiffcp rgb.tif out.tif && tiffset -s 274 8 out.tif"}),
    [](const ::testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

namespace {

struct Texture {
    bool ok = false;
    int width = 0, height = 0;
    std::vector<unsigned char> pixels; // B8G8R8A8, rows without padding
};

Texture loadSized(Pelk::Devices::IvraImageHandler& handler, const fs::path& file, int width, int height)
{
    Texture t;
    Pelk::Devices::ImageDescription d;
    const Pelk::Objects::KString path(Pelk::Text::toUtf16(file.string()).c_str());
    auto* block = handler.LoadTexture(d, path, width, height, 1, Pelk::Devices::FormatB8G8R8A8, 0);
    if (!block)
        return t;
    const auto* px = static_cast<const unsigned char*>(block->Data());
    t.width = d.width;
    t.height = d.height;
    for (int y = 0; y < d.height; ++y)
        t.pixels.insert(t.pixels.end(), px + std::size_t(y) * d.pitch, px + std::size_t(y) * d.pitch + 4 * d.width);
    t.ok = true;
    block->Delete();
    return t;
}

} // namespace

// 2600 x 2600 RGB in 256-pixel LZW tiles (26 MB of 32-bit pixels) reduced to 20 x 20: a 4 MB
// budget gives the same texture as the automatic one.
TEST(TiffBigLoadTest, TiledFileLargerThanTheBudgetLoadsTheSameTexture)
{
    IvraTest::TempFolder dir;
    ASSERT_TRUE(shell(dir.path(), "convert -size 2600x2600 gradient:red-blue -depth 8 -compress none g.tif && "
                                  "tiffcp -c lzw -t -w 256 -l 256 g.tif big.tif && rm g.tif"));
    Pelk::Devices::IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(dir.path().string()).c_str()),
                                            0);
    HostTest::ReportCapture reports;
    const Texture automatic = loadSized(handler, dir.path() / "big.tif", 20, 20);
    ASSERT_TRUE(automatic.ok);
    Ivra::IVRASession::current()->setMemoryLimit(4096);
    const Texture small = loadSized(handler, dir.path() / "big.tif", 20, 20);
    Ivra::IVRASession::current()->setMemoryLimit(0);
    ASSERT_TRUE(small.ok);
    EXPECT_EQ(small.pixels, automatic.pixels);
    // The gradient runs from red at the top to blue at the bottom.
    ASSERT_GE(automatic.pixels.size(), 4u);
    EXPECT_GT(automatic.pixels[2], 200); // B8G8R8A8: red of the first pixel
    EXPECT_TRUE(reports.reports().empty());
}

// One set of stored pixels under each orientation tag, reduced: the texture is the upright
// file's texture at the stored size shown as the tag says, to the byte for the turned tags.
TEST(TiffOrientedReductionTest, EveryOrientationIsTheUprightReductionShownAsTagged)
{
    IvraTest::TempFolder dir;
    ASSERT_TRUE(shell(dir.path(), "convert -size 83x57 -seed 4 plasma: -depth 8 -compress none rgb.tif && "
                                  "tiffcp -c lzw rgb.tif up.tif"));
    Pelk::Devices::IvraImageHandler handler(Pelk::Objects::KString(Pelk::Text::toUtf16(dir.path().string()).c_str()),
                                            0);
    HostTest::ReportCapture reports;
    const int sw = 23, sh = 17; // the reduction in stored rows and columns
    const Texture up = loadSized(handler, dir.path() / "up.tif", sw, sh);
    ASSERT_TRUE(up.ok);
    ASSERT_EQ(up.width, sw);
    ASSERT_EQ(up.height, sh);
    for (int tag = 2; tag <= 8; ++tag) {
        SCOPED_TRACE(tag);
        const std::string name = "o" + std::to_string(tag) + ".tif";
        ASSERT_TRUE(shell(dir.path(),
                          "tiffcp -c lzw rgb.tif " + name + " && tiffset -s 274 " + std::to_string(tag) + " " + name));
        const bool turned = tag >= 5;
        const int dw = turned ? sh : sw, dh = turned ? sw : sh;
        const Texture t = loadSized(handler, dir.path() / name, dw, dh);
        ASSERT_TRUE(t.ok);
        ASSERT_EQ(t.width, dw);
        ASSERT_EQ(t.height, dh);
        int largest = 0;
        for (int r = 0; r < sh; ++r) {
            for (int c = 0; c < sw; ++c) {
                // Where stored row r, column c is shown (the tag's meaning: which side row 0 and
                // column 0 stand for).
                int x = c, y = r;
                switch (tag) {
                case 2: x = sw - 1 - c; break;
                case 3:
                    x = sw - 1 - c;
                    y = sh - 1 - r;
                    break;
                case 4: y = sh - 1 - r; break;
                case 5:
                    x = r;
                    y = c;
                    break;
                case 6:
                    x = dw - 1 - r;
                    y = c;
                    break;
                case 7:
                    x = dw - 1 - r;
                    y = dh - 1 - c;
                    break;
                case 8:
                    x = r;
                    y = dh - 1 - c;
                    break;
                }
                const unsigned char* a = &up.pixels[(std::size_t(r) * sw + c) * 4];
                const unsigned char* b = &t.pixels[(std::size_t(y) * dw + x) * 4];
                for (int k = 0; k < 4; ++k)
                    largest = std::max(largest, std::abs(int(a[k]) - int(b[k])));
            }
        }
        // Mirrored rows reach the scale chain in display order (its rounding then differs a little
        // from the upright reduction's, mirrored); turned frames are reduced as stored.
        EXPECT_LE(largest, turned ? 0 : 3);
    }
    EXPECT_TRUE(reports.reports().empty());
}
