// A texture load reads its input at most twice (the lookup's probe and the codec's reader), also
// after the file was described, and asks about each side-file name at most once; a side file
// found missing is never opened.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "codecs/framework/support/PathLog.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;

namespace {

namespace fs = std::filesystem;

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

struct FormatCase {
    const char* name;
    const char* extension;
    const char* magickOptions;
    // A file without a signature is also asked about by the late codecs, in each of their
    // lookup passes: they look for a product's header beside it more than once.
    bool askedLate = false;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class LoadOpensTest : public testing::TestWithParam<FormatCase> {
protected:
    void SetUp() override
    {
        if (std::system("convert -version >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "ImageMagick is needed to make the inputs";
        mDir = fs::temp_directory_path() / ("ivra-opens-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::create_directories(mDir);
        mInput = mDir / (std::string("in") + GetParam().extension);
        const std::string command = std::string("convert -size 40x24 gradient:red-blue ") + GetParam().magickOptions +
                                    " '" + mInput.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override
    {
        std::error_code e;
        fs::remove_all(mDir, e);
    }

    // Loads the input and checks what the file layer was asked.
    void loadAndCheck(IvraImageHandler& handler, const std::string& existingSideFile)
    {
        IvraTest::PathLog log;
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(mInput), 20, 12, 1, FormatB8G8R8A8, 0);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(d.width, 20);
        EXPECT_EQ(d.height, 12);
        block->Delete();
        EXPECT_LE(log.opens(mInput.string()), 2);
        for (const auto& entry : log.askedNames()) {
            const std::string& path = entry.first;
            if (path == mInput.string() || fs::path(path).parent_path() != mDir)
                continue;
            if (!GetParam().askedLate) {
                EXPECT_LE(log.looks(path), 1) << path << " looked for more than once";
            }
            EXPECT_LE(log.opens(path), 1) << path << " opened more than once";
            if (!fs::exists(path)) {
                EXPECT_EQ(log.opens(path), 0) << path << " was reported missing and still opened";
            }
        }
        if (!existingSideFile.empty()) {
            EXPECT_EQ(log.opens(existingSideFile), 1) << "the side file that exists is read once";
        }
    }

    fs::path mDir;
    fs::path mInput;
};

TEST_P(LoadOpensTest, TheInputIsOpenedAtMostTwiceAndNoSideFileNameTwice)
{
    IvraImageHandler handler(wide(mDir), 0);
    loadAndCheck(handler, "");
    // The next load of the same file reads it again (the load destroyed its descriptor), with
    // the same bounds.
    loadAndCheck(handler, "");
}

// What a host (and ivra load) does: describe the file, then load it. The description's read file
// serves the load.
TEST_P(LoadOpensTest, ADescriptionThenALoadOpenTheInputAtMostTwice)
{
    IvraImageHandler handler(wide(mDir), 0);
    IvraTest::PathLog log;
    ImageDesc* desc = handler.GetImageDesc(wide(mInput));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->width, 40);
    desc->Delete();
    ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(mInput), 20, 12, 1, FormatB8G8R8A8, 0);
    ASSERT_NE(block, nullptr);
    block->Delete();
    EXPECT_LE(log.opens(mInput.string()), 2);
}

TEST_P(LoadOpensTest, AnExistingWorldFileIsReadOnce)
{
    // The first world-file name tried: the extension's first and last letter and "w".
    const std::string ext = GetParam().extension;
    const fs::path world = mDir / (std::string("in.") + ext[1] + ext[3] + "w");
    std::ofstream(world) << "1\n0\n0\n-1\n100.5\n200.5\n";
    IvraImageHandler handler(wide(mDir), 0);
    loadAndCheck(handler, world.string());
}

INSTANTIATE_TEST_SUITE_P(Formats, LoadOpensTest,
                         testing::Values(FormatCase{"bmp", ".bmp", "-type TrueColor"}, FormatCase{"png", ".png", ""},
                                         FormatCase{"jpeg", ".jpg", ""},
                                         FormatCase{"dds", ".dds", "-define dds:compression=none"},
                                         FormatCase{"tga", ".tga", "", true}, FormatCase{"gif", ".gif", ""},
                                         FormatCase{"pcx", ".pcx", ""}, FormatCase{"tiff", ".tif", "-depth 8"},
                                         FormatCase{"hdr", ".hdr", ""}),
                         [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

} // namespace
