// Targa, GIF, PCX and PNG fixtures made by independent tools or generators, loaded through the
// host at their own size as B8G8R8A8 and compared with ImageMagick's decode (alpha included;
// Pillow's for 16-bit PNG).
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty vector instead of an error, so the caller has to
// check for emptiness.
std::vector<unsigned char> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The codec string serves twice: as the folder that holds the fixture and as the first part of the
// test's name.
struct LoadCase {
    const char* codec;
    const char* file;
    // The reference's alpha is not the one to expect: ImageMagick shows a 16-bit Targa whose
    // attribute bits are all 0 fully transparent; it loads opaque here (as Pillow shows it).
    bool opaqueAlthoughReferenceIsNot = false;
};

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique. "targa" with "im-rgb24.tga" becomes "targa_im_rgb24_tga"; two files of one codec that
// differ only in punctuation would collide.
std::string caseName(const ::testing::TestParamInfo<LoadCase>& info)
{
    std::string n = std::string(info.param.codec) + "_" + info.param.file;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return n;
}

// GoogleTest builds a new fixture object for each case, so no two cases share the temporary
// folder.
class CommonCodecsLoadTest : public ::testing::TestWithParam<LoadCase> {
protected:
    IvraTest::TempFolder mDir;
};

} // namespace

TEST_P(CommonCodecsLoadTest, LoadsAsImageMagickDecodes)
{
    const LoadCase& c = GetParam();
    const fs::path file = fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common" / c.codec / "data" / c.file;
    // The expected pixels are stored beside the fixture under its full name plus ".rgba", as in
    // "gray8.png.rgba". Keeping the extension separates files that share a stem, and the test
    // needs no image tool when it runs.
    const std::vector<unsigned char> reference = readBytes(file.string() + ".rgba");
    // A missing reference stops the case here, before an empty buffer could be compared.
    ASSERT_FALSE(reference.empty());

    const HostTest::TextureComparison t =
        HostTest::compareTextureLoad(file, reference, c.opaqueAlthoughReferenceIsNot, mDir.path());
    // These two are fatal because the pixel counts below mean nothing without a loaded texture of
    // the right size.
    ASSERT_TRUE(t.loaded);
    ASSERT_TRUE(t.sizeMatches);
    EXPECT_EQ(t.wrongColour, 0);
    EXPECT_EQ(t.wrongAlpha, 0);
    // This holds in one direction only. An opaque image may still be described as having alpha,
    // but once a fully or partly transparent pixel was found, hasAlpha must be set.
    EXPECT_EQ(t.description.hasAlpha || !(t.fullyTransparent || t.partlyTransparent), true);
    EXPECT_TRUE(t.noReports);
}

// The third value defaults to false, so a new fixture is compared with its reference's alpha
// unless it says otherwise; hand-rgba16-alphazero.tga is the one that does. A new entry also needs
// its ".rgba" file next to it.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CommonCodecsLoadTest,
    ::testing::Values(
        LoadCase{"targa", "im-rgb24.tga"}, LoadCase{"targa", "im-rgb24-rle.tga"}, LoadCase{"targa", "im-rgba32.tga"},
        LoadCase{"targa", "im-rgba32-rle.tga"}, LoadCase{"targa", "im-mapped.tga"},
        LoadCase{"targa", "im-mapped-rle.tga"}, LoadCase{"targa", "im-gray.tga"}, LoadCase{"targa", "im-gray-rle.tga"},
        LoadCase{"targa", "pil-rgb24-topleft.tga"}, LoadCase{"targa", "pil-rgba32-rle.tga"},
        LoadCase{"targa", "pil-mapped-rle-topleft.tga"}, LoadCase{"targa", "pil-gray-rle.tga"},
        LoadCase{"targa", "pnm-rgb24-rle.tga"}, LoadCase{"targa", "pnm-mapped.tga"},
        LoadCase{"targa", "pnm-gray-rle.tga"}, LoadCase{"targa", "hand-rgb15.tga"}, LoadCase{"targa", "hand-rgb16.tga"},
        LoadCase{"targa", "hand-mapped16.tga"}, LoadCase{"targa", "hand-rgb24-origin0.tga"},
        LoadCase{"targa", "hand-rgb24-origin1.tga"}, LoadCase{"targa", "hand-rgb24-origin2.tga"},
        LoadCase{"targa", "hand-rgb24-origin3.tga"}, LoadCase{"targa", "hand-rgb24-rle-crossing.tga"},
        LoadCase{"targa", "hand-rgba32-extension.tga"}, LoadCase{"targa", "hand-rgba16-alphabit.tga"},
        LoadCase{"targa", "hand-rgba16-alphazero.tga", true}, LoadCase{"gif", "pil-1bit.gif"},
        LoadCase{"gif", "pil-2bit.gif"}, LoadCase{"gif", "pil-3bit.gif"}, LoadCase{"gif", "pil-4bit.gif"},
        LoadCase{"gif", "pil-5bit.gif"}, LoadCase{"gif", "pil-6bit.gif"}, LoadCase{"gif", "pil-7bit.gif"},
        LoadCase{"gif", "pil-8bit.gif"}, LoadCase{"gif", "pil-8bit-interlaced.gif"},
        LoadCase{"gif", "pil-transparent.gif"}, LoadCase{"gif", "pil-animated.gif"},
        LoadCase{"gif", "im-interlaced.gif"}, LoadCase{"gif", "im-transparent.gif"}, LoadCase{"gif", "im-animated.gif"},
        LoadCase{"gif", "pnm-interlaced.gif"}, LoadCase{"gif", "pnm-transparent.gif"},
        LoadCase{"gif", "hand-local-table.gif"}, LoadCase{"pcx", "im-8bit.pcx"}, LoadCase{"pcx", "im-rgb24.pcx"},
        LoadCase{"pcx", "pil-1bit.pcx"}, LoadCase{"pcx", "pil-8bit.pcx"}, LoadCase{"pcx", "pil-gray.pcx"},
        LoadCase{"pcx", "pil-rgb24.pcx"}, LoadCase{"pcx", "pnm-16colour-packed.pcx"},
        LoadCase{"pcx", "pnm-16colour-planes.pcx"}, LoadCase{"pcx", "pnm-1bit.pcx"},
        LoadCase{"pcx", "pnm-4colour-planes.pcx"}, LoadCase{"pcx", "pnm-8bit.pcx"}, LoadCase{"pcx", "pnm-rgb24.pcx"},
        LoadCase{"png", "gray1.png"}, LoadCase{"png", "gray2.png"}, LoadCase{"png", "gray4.png"},
        LoadCase{"png", "gray8.png"}, LoadCase{"png", "gray8-adam7.png"}, LoadCase{"png", "gray16.png"},
        LoadCase{"png", "grayalpha8.png"}, LoadCase{"png", "grayalpha16.png"}, LoadCase{"png", "palette4.png"},
        LoadCase{"png", "palette8-trns1.png"}, LoadCase{"png", "rgb8.png"}),
    caseName);
