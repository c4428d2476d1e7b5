// 32-bit BMPs whose header declares an alpha mask, loaded through the host as B8G8R8A8 and
// compared with ImageMagick's decode; the description's transparency answers follow the pixels.
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"
#include "tests/support/VectorRows.h"
#include "tests/support/CaseName.h"

namespace {

namespace fs = std::filesystem;

struct AlphaCase {
    const char* file;
    // Alpha 0 in every pixel: loaded opaque, although ImageMagick shows it transparent.
    bool opaque;
};

class BmpAlphaLoadTest : public ::testing::TestWithParam<AlphaCase> {
protected:
    IvraTest::TempFolder mDir;
};

} // namespace

TEST_P(BmpAlphaLoadTest, AlphaReachesTheTexture)
{
    const AlphaCase& c = GetParam();
    const fs::path file = fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/bmp/fixtures" / c.file;
    const std::vector<unsigned char> reference = codectest::magickRgba(file.string());
    ASSERT_FALSE(reference.empty());

    const HostTest::TextureComparison t = HostTest::compareTextureLoad(file, reference, c.opaque, mDir.path());
    ASSERT_TRUE(t.loaded);
    ASSERT_TRUE(t.sizeMatches);
    EXPECT_EQ(t.wrongColour, 0);
    EXPECT_EQ(t.wrongAlpha, 0);
    EXPECT_EQ(bool(t.description.hasAlpha), !c.opaque);
    EXPECT_EQ(bool(t.description.fullyTransparent), t.fullyTransparent);
    EXPECT_EQ(bool(t.description.partlyTransparent), t.partlyTransparent);
    EXPECT_TRUE(t.noReports);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BmpAlphaLoadTest,
    ::testing::Values(AlphaCase{"magick-32bit-alpha-v5.bmp", false}, AlphaCase{"own-32bit-alpha-v4.bmp", false},
                      AlphaCase{"own-32bit-alpha-v4-topdown.bmp", false},
                      AlphaCase{"own-32bit-alpha-zero-v4.bmp", true}, AlphaCase{"pil-32bit.bmp", true}),
    [](const ::testing::TestParamInfo<AlphaCase>& info) { return codectest::caseName(info.param.file); });
