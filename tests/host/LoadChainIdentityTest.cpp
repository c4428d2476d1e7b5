// The textures of PNG and JPEG fixtures (every row layout the two codecs deliver, JPEG grey, RGB,
// CMYK and progressive), of 24-bit BMP files (bottom-up and top-down, odd widths), of 24-bit Targa
// files (raw and run-length, every origin), of PSD documents (8-bit RGB with and without alpha, raw
// and run-length, 16-bit RGB, gray) and of TIFF files (RGB, RGBA, grey and palette in strips and
// tiles, LZW and deflate, planar, bitonal), of JPEG 2000 files (RGB in one tile and in tiles, grey tiles,
// alpha, sub-sampled sYCC) and of NITF JPEG blocks (grey and colour, decoded whole
// and a line at a time, band-sequential, bands out of order, masked), loaded at their own size and
// reduced (point-sampled, and through either kernel pass or both), as every uncompressed host
// format the file converts to, red-first and blue-first: their bytes must be the ones the load
// chain gave before its rows went straight into the consumer's buffer, RGB rows lost libpng's
// filler and three-byte rows (TIFF's too) reached the horizontal pass, and NITF block lines went
// straight into the rows. data/make_load_chain_textures.sh made the table with those builds.
#include <cstdint>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace {

using namespace Pelk::Devices;

struct TextureCase {
    const char* file; // under tests/codecs/common
    int width, height;
    _EFormat format;
    int loadedWidth, loadedHeight, pitch;
    std::uint64_t hash; // FNV-1a 64 of the block's pitch x height bytes
};

const TextureCase kCases[] = {
#include "data/load_chain_textures.inc"
};

std::uint64_t fnv1a(const unsigned char* p, std::size_t n)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ULL;
    return h;
}

std::string caseName(const ::testing::TestParamInfo<TextureCase>& info)
{
    std::string n = std::string(info.param.file) + "_" + std::to_string(info.param.width) + "_" +
                    std::to_string(info.param.height) + "_" + std::to_string(int(info.param.format));
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

class LoadChainIdentityTest : public ::testing::TestWithParam<TextureCase> {
protected:
    IvraTest::TempFolder mDir;
};

} // namespace

TEST_P(LoadChainIdentityTest, TextureBytesAreTheEarlierChains)
{
    const TextureCase& c = GetParam();
    const auto file = std::filesystem::path(IVRA_SOURCE_DIR) / "tests/codecs/common" / c.file;
    auto wide = [](const std::filesystem::path& p) {
        return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
    };
    IvraImageHandler handler(wide(mDir.path()), 0);
    ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(file), c.width, c.height, 1, c.format, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(d.width, c.loadedWidth);
    EXPECT_EQ(d.height, c.loadedHeight);
    EXPECT_EQ(d.pitch, c.pitch);
    if (d.pitch == c.pitch && d.height == c.loadedHeight) {
        EXPECT_EQ(fnv1a(static_cast<const unsigned char*>(block->Data()), std::size_t(d.pitch) * d.height), c.hash);
    }
    block->Delete();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LoadChainIdentityTest, ::testing::ValuesIn(kCases), caseName);
