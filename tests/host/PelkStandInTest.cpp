/*
 * Pins down the behaviour of the Pelk platform layer that host code builds on: string comparison,
 * path splitting, file status, pixel packing, block ownership and the default warning output.
 * Float colours go through a table of formats and are compared byte for byte with the packed
 * pixel. The tests stand alone, but the block test reads a shared live count and therefore
 * compares it with its own starting value.
 */
#include <cmath>
#include <cstring>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include "platform/pelk/devices/PelkDevices.h"
#include "platform/pelk/objects/PelkObjects.h"

using namespace Pelk::Devices;
using Pelk::Objects::KString;

TEST(KStringTest, CaseBlindComparisonRightAndLower)
{
    KString path(u"/data/Image.BMP");
    EXPECT_EQ(path.Right(3).Lower().CompareNoCase(u"bmp"), 0);
    EXPECT_EQ(path.Right(3).CompareNoCase(u"BmP"), 0);
    // A shorter and a longer string must both differ, so a match on the common prefix alone isn't
    // enough.
    EXPECT_NE(path.Right(3).CompareNoCase(u"bm"), 0);
    EXPECT_NE(path.CompareNoCase(u"/data/image.bmpx"), 0);
    // Asking for more characters than there are gives the whole string.
    EXPECT_EQ(KString(u"ab").Right(5).CompareNoCase(u"AB"), 0);
    // Unlike CompareNoCase, the operator respects case.
    EXPECT_TRUE(KString(u"a") != KString(u"A"));
    EXPECT_FALSE(KString(u"a") != KString(u"a"));
}

TEST(WsplitpathTest, DirectoryAndExtensionForms)
{
    char16_t folder[260];
    ASSERT_EQ(Pelk::OS::wsplitpath(u"/tmp/x/file.name.dds", folder, 260), 0);
    EXPECT_EQ(std::u16string(folder), u"/tmp/x/");
    ASSERT_EQ(Pelk::OS::wsplitpath(u"file.dds", folder, 260), 0);
    EXPECT_EQ(std::u16string(folder), u"");
    char16_t tiny[4];
    // The folder "/tmp/x/" needs seven characters and a terminator, so four places are too few and
    // the call must fail.
    EXPECT_EQ(Pelk::OS::wsplitpath(u"/tmp/x/file.dds", tiny, 4), -1);

    char16_t ext[256];
    char16_t name[256];
    // Parts that aren't wanted are passed as null with size 0. The extension keeps its dot and its
    // case.
    ASSERT_EQ(Pelk::OS::wsplitpath(u"/a.b/file.Png", nullptr, 0, nullptr, 0, name, 256, ext, 256), 0);
    EXPECT_EQ(std::u16string(ext), u".Png");
    EXPECT_EQ(std::u16string(name), u"file");
    // The only dot is in the folder name and must not start an extension.
    ASSERT_EQ(Pelk::OS::wsplitpath(u"/a.b/noext", nullptr, 0, nullptr, 0, nullptr, 0, ext, 256), 0);
    EXPECT_EQ(std::u16string(ext), u"");
}

TEST(WstatTest, MissingFileFails)
{
    Pelk::OS::_stat64i32 status;
    EXPECT_EQ(Pelk::OS::wstat(u"/nonexistent/ivra/file", &status), -1);
    // A folder counts as existing too.
    EXPECT_EQ(Pelk::OS::wstat(u"/", &status), 0);
}

struct FloatCase {
    _EFormat format;
    // Both the expected BytesPerPixel answer and the number of bytes compared, so it must equal
    // the length of expected.
    int bytes;
    Pelk::vec4 colour;
    std::vector<unsigned char> expected;
};

class FloatToFormatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FloatToFormatTest, WritesOnePixel)
{
    const FloatCase& c = GetParam();
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(c.format), c.bytes);
    // Sixteen bytes hold even a pixel of four 32-bit floats.
    unsigned char pixel[16] = {};
    ASSERT_TRUE(AFormatConvertor::FloatToFormat(c.colour, c.format, pixel));
    EXPECT_EQ(std::vector<unsigned char>(pixel, pixel + c.bytes), c.expected);
}

// Eight-bit channels round to nearest (0.5 * 255 = 127.5 gives 128), clamp to 0..1 and turn NaN
// into 0; X8 is written as 255 whatever w holds. Packed formats are little-endian: in B5G5R5A1 red
// 31 << 10 plus the alpha bit is 0xfc00, stored as 00 fc.
INSTANTIATE_TEST_SUITE_P(
    Formats, FloatToFormatTest,
    ::testing::Values(FloatCase{FormatR8G8B8A8, 4, {1.0f, 0.5f, 0.0f, 1.0f}, {255, 128, 0, 255}},
                      FloatCase{FormatB8G8R8A8, 4, {1.0f, 0.5f, 0.0f, 0.0f}, {0, 128, 255, 0}},
                      FloatCase{FormatR8G8B8X8, 4, {2.0f, -1.0f, NAN, 0.0f}, {255, 0, 0, 255}},
                      FloatCase{FormatL8, 1, {0.2f, 0.0f, 0.0f, 0.0f}, {51}},
                      FloatCase{FormatR16, 2, {1.0f, 0.0f, 0.0f, 0.0f}, {255, 255}},
                      FloatCase{FormatB5G5R5A1, 2, {1.0f, 0.0f, 0.0f, 1.0f}, {0x00, 0xfc}},
                      FloatCase{FormatR5G6B5, 2, {0.0f, 1.0f, 0.0f, 0.0f}, {0xe0, 0x07}},
                      FloatCase{FormatR16F, 2, {1.0f, 0.0f, 0.0f, 0.0f}, {0x00, 0x3c}},
                      FloatCase{FormatR10G10B10A2, 4, {1.0f, 0.0f, 0.0f, 1.0f}, {0xff, 0x03, 0x00, 0xc0}}));

TEST(BytesPerPixelTest, CompressedAndUnknownFormatsHaveNone)
{
    // DXT1 stores blocks of 4 x 4 pixels, so no whole byte count per pixel exists.
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(FormatDXT1), 0);
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(FormatNone), 0);
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(FormatR32G32B32F), 12);
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(FormatR32G32B32A32F), 16);
    EXPECT_EQ(AFormatConvertor::BytesPerPixel(FormatR16G16B16A16F), 8);
}

TEST(HostAllocatorTest, WrapperFreesItsBlock)
{
    const std::int64_t before = Pelk::Objects::LiveBlockCount();
    auto* block = static_cast<unsigned char*>(::operator new(10, Pelk::Objects::ObjModel::mDefaultAllocator));
    EXPECT_EQ(Pelk::Objects::LiveBlockCount(), before + 1);
    // From here the wrapper owns the block; its Delete, not the test, must bring the count back.
    auto* wrapper = new Pelk::Objects::MemoryArrayWrapper<void, unsigned char>(block);
    EXPECT_EQ(wrapper->Data(), block);
    wrapper->Delete();
    EXPECT_EQ(Pelk::Objects::LiveBlockCount(), before);
}

// Without a hook, a report goes to standard error with its detail after the text.
TEST(ReportTest, DefaultPrinterShowsTheDetail)
{
    const struct {
        const char16_t* detail;
        const char* line;
    } cases[] = {{u"no page volume has room", "warning: unknown error: no page volume has room\n"},
                 {nullptr, "warning: unknown error\n"},
                 {u"", "warning: unknown error\n"}};
    // Reading the captured text ends the capture, so each case starts a new one. A null and an
    // empty detail must both leave out the colon.
    for (const auto& c : cases) {
        ::testing::internal::CaptureStderr();
        Pelk::Devices::Sys::Warning(u"unknown error", c.detail);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
}
