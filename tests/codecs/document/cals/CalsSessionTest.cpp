// CALS through the host's road: the session's lookup finds the codec, a read descriptor
// delivers the rows as the host sees them, a write descriptor saves them again.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/descriptors/FileWriteDescriptor.h"
#include "codecs/framework/descriptors/ReorientFilter.h"
#include "codecs/framework/session/IVRASession.h"
#include "codecs/tables/BuiltInCodecTables.h"
#include "tests/codecs/support/SessionWithCodecs.h"
#include "tests/codecs/document/cals/CalsTestSupport.h"
#include "tests/codecs/support/Conformance.h"

using namespace calstest;

namespace {

using CalsSession = codectest::SessionWithCodecs;

} // namespace

// An ImageMagick file is found as CALS and reads, as the host shows it, like ImageMagick's RGBA
// decode; written again through a write descriptor it reads the same in ImageMagick.
TEST_F(CalsSession, LookupReadAndSaveAgain)
{
    const Bitmap image = makeImage(203, 57, false);
    ASSERT_TRUE(magickWrite(image, mFolder, "page.cal"));
    const Ivra::FileSpecifier spec = mFolder.spec("page.cal");
    ASSERT_EQ(Ivra::FileReadDescriptor::identify(spec, nullptr), 0);
    Ivra::FileReadDescriptor in(spec);
    ASSERT_NE(dynamic_cast<CalsFormatCodec*>(in.formatCodec()), nullptr);
    ASSERT_EQ(in.frameCount(), 1);
    ASSERT_TRUE(in.selectFrame(0));

    std::string error;
    const codectest::RgbaImage decoded = codectest::descriptorRgba(in, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(decoded.width, 203);
    ASSERT_EQ(decoded.height, 57);
    EXPECT_EQ(decoded.pixels, codectest::magickRgba(mFolder.file("page.cal")));

    const std::string saved = mFolder.file("again.cal");
    {
        Ivra::FileWriteDescriptor out(in.formatCodec());
        ASSERT_TRUE(out.setOutputFile(Ivra::FileSpecifier::fromPath(saved)));
        out.createImageFrame(*in.dataModel(), in.orientedDimensions());
        out.writeImage(new Ivra::ReorientFilter(in.createRowProvider(), in.orientation()));
    }
    EXPECT_TRUE(magickDecode(saved) == image);
}

// Turned rasters: the angles (90, 270) store columns bottom up, left to right, so the host
// shows the stored 30 x 8 raster as 8 x 30, with stored row r as column r read upwards.
TEST_F(CalsSession, OrientationTurnsTheRaster)
{
    const Bitmap stored = makeImage(30, 8, true);
    Bytes file = writeBytes(stored);
    const std::string r = padded("rorient: 090,270");
    std::copy(r.begin(), r.end(), file.begin() + 7 * 128);
    mFolder.write("turned.cal", std::string(file.begin(), file.end()));
    Ivra::FileReadDescriptor in(mFolder.spec("turned.cal"));
    ASSERT_TRUE(in.selectFrame(0));
    std::string error;
    const codectest::RgbaImage shown = codectest::descriptorRgba(in, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(shown.width, 8);
    ASSERT_EQ(shown.height, 30);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 8; ++x) {
            // Displayed (x, y) is stored row x, pixel 29 - y.
            const bool black = stored.black(29 - y, x);
            ASSERT_EQ(shown.pixels[std::size_t(4 * (y * 8 + x))], black ? 0 : 255) << x << "," << y;
        }
}
