// NITF 2.0 raster product frames (one VQ band, IMODE B, RGB/LUT) written byte by byte by
// data/make_nitf_rpf20.py: downgrade events in the file and image subheaders, symbol and label
// segments, RPFHDR in the user-defined header data and RPFIMG in the image's user-defined data.
// Each frame is read and compared with GDAL's reading and with numpy's decode of the codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "tests/codecs/geoimagery/nitf/NITFTestFiles.h"

namespace {

const nitftest::fs::path& rpfFolder()
{
    static const nitftest::fs::path dir = nitftest::generatedFolder("make_nitf_rpf20.py");
    return dir;
}

std::string rpfPath(const std::string& name) { return (rpfFolder() / name).string(); }

class NITFRpf20Test : public ::testing::TestWithParam<const char*> {};

TEST_P(NITFRpf20Test, ReadsAsGdalAndTheIndependentDecode)
{
    const std::string path = rpfPath(GetParam());
    NITFFormatCodec codec;
    const Ivra::FileSpecifier file = Ivra::FileSpecifier::fromPath(path);
    ASSERT_EQ(codec.identify(file, nullptr), Ivra::IdentifyAnswer::kReadable);
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(file));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->frameCount(), 1);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    ASSERT_EQ(h, 512);
    ASSERT_EQ(w, 512);
    const std::vector<unsigned char> rows = nitftest::frameRows(*frame);
    ASSERT_EQ(rows.size(), 512u * 512u);

    const std::vector<unsigned char> decoded = codectest::readFile(rpfPath("rpf20.raw"));
    ASSERT_EQ(decoded.size(), rows.size());
    EXPECT_TRUE(rows == decoded);

    const codectest::GdalRaster g = codectest::gdalRead(path);
    ASSERT_TRUE(g.valid);
    ASSERT_EQ(g.width, 512);
    ASSERT_EQ(g.height, 512);
    std::size_t differ = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            differ += rows[std::size_t(y) * 512 + std::size_t(x)] != g.at(0, y, x);
    EXPECT_EQ(differ, 0u);

    // The colour table of the subheader's three lookup tables.
    const std::vector<unsigned char> lut = codectest::readFile(rpfPath("rpf20.lut"));
    ASSERT_EQ(lut.size(), 3u * 216u);
    ASSERT_GE(frame->paletteSize(), 216);
    std::vector<unsigned char> palette(3 * std::size_t(frame->paletteSize()));
    frame->copyPalette(frame->paletteSize(), palette.data());
    EXPECT_TRUE(std::equal(lut.begin(), lut.end(), palette.begin()));
}

INSTANTIATE_TEST_SUITE_P(Files, NITFRpf20Test,
                         ::testing::Values("rpf20_frame.ntf",
                                           // A category outside the table, blank or the producer's own.
                                           "rpf20_icat_blank.ntf", "rpf20_icat_own.ntf",
                                           // Display level 0; a blank value type (8-bit codes).
                                           "rpf20_idlvl0.ntf", "rpf20_pvtype_blank.ntf"),
                         [](const auto& info) {
                             std::string out;
                             for (const char* p = info.param; *p && *p != '.'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     out += *p;
                             return out;
                         });

} // namespace
