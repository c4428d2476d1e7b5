// 32-bit BMPs whose header declares an alpha mask, loaded through the host as B8G8R8A8 and
// compared with ImageMagick's decode; the description's transparency answers follow the pixels.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;
using Pelk::Objects::KString;

namespace {

namespace fs = std::filesystem;

KString wide(const fs::path& p) { return KString(Pelk::Text::toUtf16(p.string()).c_str()); }

std::vector<unsigned char> magickRgba(const fs::path& file)
{
    std::vector<unsigned char> out;
    const std::string line = "/usr/bin/convert '" + file.string() + "' -depth 8 rgba:-";
    if (FILE* p = ::popen(line.c_str(), "r")) {
        unsigned char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
            out.insert(out.end(), buffer, buffer + n);
        ::pclose(p);
    }
    return out;
}

struct AlphaCase {
    const char* file;
    // Alpha 0 in every pixel: loaded opaque, although ImageMagick shows it transparent.
    bool opaque;
};

class BmpAlphaLoadTest : public ::testing::TestWithParam<AlphaCase> {
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("ivra-bmp-alpha-" + std::to_string(::getpid()));
        fs::create_directories(mDir);
    }
    void TearDown() override
    {
        std::error_code e;
        fs::remove_all(mDir, e);
    }
    fs::path mDir;
};

} // namespace

TEST_P(BmpAlphaLoadTest, AlphaReachesTheTexture)
{
    const AlphaCase& c = GetParam();
    const fs::path file = fs::path(IVRA_SOURCE_DIR) / "tests/codecs/common/bmp/fixtures" / c.file;
    const std::vector<unsigned char> reference = magickRgba(file);
    ASSERT_FALSE(reference.empty());

    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(file), 65535, 65535, 1, FormatB8G8R8A8, 0);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(std::size_t(4) * d.width * d.height, reference.size());
    const auto* px = static_cast<const unsigned char*>(block->Data());
    int wrongColour = 0, wrongAlpha = 0;
    bool fully = false, partly = false;
    for (std::size_t i = 0; i < reference.size() / 4; ++i) {
        const unsigned char* r = &reference[4 * i];
        const unsigned char* p = px + (i / d.width) * d.pitch + 4 * (i % d.width);
        wrongColour += p[2] != r[0] || p[1] != r[1] || p[0] != r[2];
        const unsigned char alpha = c.opaque ? 255 : r[3];
        wrongAlpha += p[3] != alpha;
        fully |= alpha == 0;
        partly |= alpha != 0 && alpha != 255;
    }
    block->Delete();
    EXPECT_EQ(wrongColour, 0);
    EXPECT_EQ(wrongAlpha, 0);
    EXPECT_EQ(bool(d.hasAlpha), !c.opaque);
    EXPECT_EQ(bool(d.fullyTransparent), fully);
    EXPECT_EQ(bool(d.partlyTransparent), partly);
    EXPECT_TRUE(reports.reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpAlphaLoadTest,
                         ::testing::Values(AlphaCase{"magick-32bit-alpha-v5.bmp", false},
                                           AlphaCase{"own-32bit-alpha-v4.bmp", false},
                                           AlphaCase{"own-32bit-alpha-v4-topdown.bmp", false},
                                           AlphaCase{"own-32bit-alpha-zero-v4.bmp", true},
                                           AlphaCase{"pil-32bit.bmp", true}),
                         [](const ::testing::TestParamInfo<AlphaCase>& info) {
                             std::string n = info.param.file;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });
