// The codec added by the registration check: found through the session's lookup, its rows as
// written, a cut file refused.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "codecs/common/ivx/IvxFormatCodec.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/support/Conformance.h"
#include "tests/codecs/support/SessionWithCodecs.h"

namespace {

using IvxSession = codectest::SessionWithCodecs;

// The sample count is separate from width and height, so a test can write fewer samples than the
// header announces.
std::string ivxFile(std::uint32_t width, std::uint32_t height, std::size_t samples)
{
    std::string f = "IVX1";
    // Low byte first: 5 is written as 05 00 00 00.
    for (std::uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i)
            f += char((v >> (8 * i)) & 0xFF);
    // 37 is odd, so the first 256 samples all differ and a shifted row shows. Sample 7 is 259 &
    // 0xFF = 3.
    for (std::size_t i = 0; i < samples; ++i)
        f += char((i * 37) & 0xFF);
    return f;
}

} // namespace

TEST_F(IvxSession, LookupFindsTheCodecAndReadsItsRows)
{
    mFolder.write("grey.ivx", ivxFile(5, 3, 15));
    const Ivra::FileSpecifier spec = mFolder.spec("grey.ivx");
    ASSERT_EQ(Ivra::FileReadDescriptor::identify(spec, nullptr), 0);
    Ivra::FileReadDescriptor in(spec);
    ASSERT_NE(dynamic_cast<IvxFormatCodec*>(in.formatCodec()), nullptr);
    ASSERT_TRUE(in.selectFrame(0));
    std::string error;
    const codectest::RgbaImage decoded = codectest::descriptorRgba(in, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(decoded.width, 5);
    ASSERT_EQ(decoded.height, 3);
    for (std::size_t i = 0; i < 15; ++i) {
        const auto grey = static_cast<unsigned char>((i * 37) & 0xFF);
        // Grey must arrive equally in the first and third channel, with an opaque fourth; 4 * i
        // steps from pixel to pixel.
        EXPECT_EQ(decoded.pixels[4 * i], grey) << i;
        EXPECT_EQ(decoded.pixels[4 * i + 2], grey) << i;
        EXPECT_EQ(decoded.pixels[4 * i + 3], 255) << i;
    }
}

TEST_F(IvxSession, ARasterLongerThanTheFileIsRefused)
{
    // 5 x 3 needs 15 samples, so 14 leave the file one byte short. The constructor and selectFrame
    // share the try block, so either may throw.
    mFolder.write("cut.ivx", ivxFile(5, 3, 14));
    try {
        Ivra::FileReadDescriptor in(mFolder.spec("cut.ivx"));
        in.selectFrame(0);
        ADD_FAILURE() << "a cut file opened";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), "Corrupt image file");
    }
}
