/*
 * Checks the colour average and the resize methods of the image handler on small buffers whose
 * results can be worked out by hand. Averages are compared with a double-precision reference that
 * decodes each byte to linear light, averages and encodes again. Resizes are checked for their
 * bytes, for the pitch handed back through the reference argument, and for null plus a report when
 * the request is refused. Blocks that a resize returns belong to the test, which deletes them.
 */
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "host/IvraImageHandler.h"

using namespace Pelk::Devices;
using Pelk::Objects::_int3;

namespace {

ImageDescription describe(int w, int h, _EFormat format, int pitch, _ETextureType type = TextureType2D)
{
    ImageDescription d;
    d.width = w;
    d.height = h;
    d.depth = 1;
    d.format = format;
    d.pitch = pitch;
    // The size includes row padding: two rows of pitch 3 make 6 bytes, though only 4 of them are
    // pixels at width 2.
    d.size = pitch * h;
    d.textureType = type;
    return d;
}

// sRGB decode, averaged, then raised to 0.4545, as a reference in double precision.
double reference(const std::vector<unsigned char>& values)
{
    double sum = 0;
    for (unsigned char b : values) {
        const double c = b / 255.0;
        // Each value is cut down to a whole step of 4095 before summing, and the expected results
        // depend on it: 128 decodes to 883.9 steps and counts as 883. Bytes up to 10 fall on the
        // straight part of the curve (10 / 255 = 0.0392).
        sum += std::floor(4095.0 * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4)));
    }
    return std::pow(sum / (values.size() * 4095.0), 0.4545);
}

} // namespace

TEST(GetAverageColorTest, WhiteAndMidGrayInLinearLight)
{
    IvraImageHandler handler(false);
    std::vector<unsigned char> white(4 * 4 * 4, 255);
    Pelk::vec4 c = handler.GetAverageColor(describe(4, 4, FormatR8G8B8A8, 16), white.data());
    EXPECT_FLOAT_EQ(c.x, 1.0f);
    EXPECT_FLOAT_EQ(c.y, 1.0f);
    EXPECT_FLOAT_EQ(c.z, 1.0f);
    // The fourth component stays 0 although the alpha bytes are 255.
    EXPECT_EQ(c.w, 0.0f);

    std::vector<unsigned char> mid(4 * 4 * 4, 128);
    c = handler.GetAverageColor(describe(4, 4, FormatR8G8B8A8, 16), mid.data());
    // 883 / 4095 raised to 0.4545 is 0.49793. Without the cut to whole steps it would be about
    // 0.49818, outside the tolerance.
    EXPECT_NEAR(c.x, 0.49793, 1e-5);

    // A cube texture and a 16-bit format aren't averaged; the answer is 0 even though the pixels
    // aren't black.
    EXPECT_EQ(handler.GetAverageColor(describe(4, 4, FormatR8G8B8A8, 16, TextureTypeCube), mid.data()).x, 0.0f);
    EXPECT_EQ(handler.GetAverageColor(describe(4, 4, FormatR16, 16), mid.data()).x, 0.0f);
}

TEST(GetAverageColorTest, ChannelsOfBgraAreExchangedAndLuminanceIsSpread)
{
    IvraImageHandler handler(false);
    // Two pixels in blue, green, red, alpha order: the reds are 200 and 250, the blues 0 and 50.
    // The result has red in x, so a missed exchange would swap the outer two expectations.
    std::vector<unsigned char> px = {0, 100, 200, 7, 50, 100, 250, 9};
    Pelk::vec4 c = handler.GetAverageColor(describe(2, 1, FormatB8G8R8A8, 8), px.data());
    EXPECT_NEAR(c.x, reference({200, 250}), 1e-5);
    EXPECT_NEAR(c.y, reference({100, 100}), 1e-5);
    EXPECT_NEAR(c.z, reference({0, 50}), 1e-5);
    // Rows 3 bytes apart with a pad byte that must not count.
    std::vector<unsigned char> gray = {10, 200, 99, 30, 40, 99};
    c = handler.GetAverageColor(describe(2, 2, FormatL8, 3), gray.data());
    EXPECT_NEAR(c.x, reference({10, 200, 30, 40}), 1e-5);
    EXPECT_EQ(c.x, c.z);
}

TEST(ResizeTest, CropPadKeepsTheCornerAndPadsWithZeros)
{
    IvraImageHandler handler(false);
    std::vector<unsigned char> small(4 * 4);
    // Values 1 to 16 leave out 0, so padding can't be mistaken for a copied pixel.
    for (std::size_t i = 0; i < small.size(); ++i)
        small[i] = static_cast<unsigned char>(i + 1);
    int pitch = 0;
    auto* grown = handler.Resize(ResizeCropPad, small.data(), 16, 4, _int3{4, 4, 1}, FormatL8, TextureType2D,
                                 _int3{8, 8, 1}, pitch, FilterPoint);
    ASSERT_NE(grown, nullptr);
    // The new rows are packed tightly: 8 pixels of one byte each.
    EXPECT_EQ(pitch, 8);
    auto* g = static_cast<unsigned char*>(grown->Data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(g[y * 8 + x], (x < 4 && y < 4) ? small[y * 4 + x] : 0) << x << "," << y;
    grown->Delete();

    auto* shrunk = handler.Resize(ResizeCropPad, small.data(), 16, 4, _int3{4, 4, 1}, FormatL8, TextureType2D,
                                  _int3{2, 2, 1}, pitch, FilterPoint);
    ASSERT_NE(shrunk, nullptr);
    auto* s = static_cast<unsigned char*>(shrunk->Data());
    // The top left 2 x 2 corner of rows 1 2 3 4 and 5 6 7 8; nothing is filtered or averaged.
    EXPECT_EQ((std::vector<unsigned char>(s, s + 4)), (std::vector<unsigned char>{1, 2, 5, 6}));
    shrunk->Delete();
}

TEST(ResizeTest, RefusalsReportTheirTexts)
{
    IvraImageHandler handler(false);
    // Must exist before the calls, so that it catches their reports.
    HostTest::ReportCapture reports;
    std::vector<unsigned char> px(64, 1);
    int pitch = 0;
    EXPECT_EQ(handler.Resize(ResizeResample, px.data(), 64, 16, _int3{4, 4, 1}, FormatR8G8B8A8, TextureTypeCube,
                             _int3{2, 2, 1}, pitch, FilterMitchell),
              nullptr);
    // The cast makes a method number that the handler doesn't accept. It is refused as an error,
    // the cube texture above only as a warning.
    EXPECT_EQ(handler.Resize(static_cast<_EResizeMethod>(3), px.data(), 64, 16, _int3{4, 4, 1}, FormatR8G8B8A8,
                             TextureType2D, _int3{2, 2, 1}, pitch, FilterMitchell),
              nullptr);
    // Stops the test before the lists are indexed if a report is missing.
    ASSERT_EQ(reports.reports().size(), 2u);
    EXPECT_EQ(reports.warnings()[0], u"Texture type not supported");
    EXPECT_EQ(reports.errors()[0], u"wrong resize method!");
}

TEST(ResizeTest, CopyKeepsBytesAndPitch)
{
    IvraImageHandler handler(false);
    std::vector<unsigned char> px = {1, 2, 3, 4, 5, 6};
    int pitch = 0;
    // The target size of 9 x 9 is deliberately different from the source: a copy must ignore it
    // and keep the 3-byte pitch.
    auto* copy = handler.Resize(ResizeCopy, px.data(), 6, 3, _int3{3, 2, 1}, FormatL8, TextureType2D, _int3{9, 9, 1},
                                pitch, FilterPoint);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(pitch, 3);
    EXPECT_EQ(std::memcmp(copy->Data(), px.data(), 6), 0);
    copy->Delete();
}
