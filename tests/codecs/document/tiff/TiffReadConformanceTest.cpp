// Files made by libtiff's tools, ImageMagick and GDAL, read through the codec and compared with
// libtiff's own RGBA decode.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TiffTestSupport.h"
#include "codecs/document/tiff/TiffReadFileFrame.h"

namespace {

using tifftest::ScratchFolder;

// The sources every variant starts from: odd sizes, so no strip or tile fits the image exactly.
const char* const kSources = "convert -size 67x45 -seed 7 plasma: -depth 8 -compress none rgb.tif && "
                             "convert rgb.tif -colorspace gray -depth 8 gray8.tif && "
                             "convert rgb.tif -colorspace gray -depth 4 gray4.tif && "
                             "convert rgb.tif -colorspace gray -depth 2 gray2.tif && "
                             "convert rgb.tif -threshold 50% -depth 1 -type bilevel bw.tif && "
                             "convert rgb.tif -colors 200 -type palette pal8.tif && "
                             "convert rgb.tif -colors 16 -type palette pal4.tif && "
                             "convert rgb.tif -colorspace cmyk cmyk.tif && "
                             "convert -size 130x70 -seed 3 plasma: -depth 8 -compress none big.tif && "
                             "convert big.tif -threshold 50% -depth 1 -type bilevel bigbw.tif";

// A test case made by running a shell command over shared source images; the resulting out.tif is
// decoded twice, by the codec and by libtiff, and the RGBA bytes must agree. The fixture makes the
// sources once for the suite, and each test then replaces out.tif. modelKind is what the frame
// must report: 1 for RGB and also CMYK, 2 for palette, 3 for gray, 4 for bilevel.
struct Variant {
    const char* name;
    const char* command; // writes out.tif
    int modelKind;
};

// Steps are joined with &&, so a failing tool fails the variant. The tiffset commands change only
// the photometric tag and leave the pixel bytes alone; the expected picture inverts with it, as it
// is decoded from the same file. A new row needs a name that is unique after dashes become
// underscores.
const Variant kVariants[] = {
    {"rgb-none", "cp rgb.tif out.tif", 1},
    {"rgb-lzw", "tiffcp -c lzw rgb.tif out.tif", 1},
    {"rgb-lzw-predictor", "tiffcp -c lzw:2 rgb.tif out.tif", 1},
    {"rgb-deflate", "tiffcp -c zip rgb.tif out.tif", 1},
    {"rgb-packbits", "tiffcp -c packbits rgb.tif out.tif", 1},
    {"rgb-strips-of-7", "tiffcp -r 7 -c lzw rgb.tif out.tif", 1},
    {"rgb-planar", "tiffcp -p separate rgb.tif out.tif", 1},
    {"rgb-planar-lzw", "tiffcp -p separate -c lzw:2 -r 5 rgb.tif out.tif", 1},
    {"rgb-tiles", "tiffcp -t -w 32 -l 32 rgb.tif out.tif", 1},
    {"rgb-tiles-deflate-planar", "tiffcp -t -w 16 -l 32 -p separate -c zip rgb.tif out.tif", 1},
    {"rgb-jpeg-rgb", "tiffcp -c jpeg -r 16 rgb.tif out.tif", 1},
    {"rgb-jpeg-ycbcr", "gdal_translate -q -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR rgb.tif out.tif", 1},
    {"rgb-jpeg-ycbcr-tiles",
     "gdal_translate -q -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=32 "
     "rgb.tif out.tif",
     1},
    {"rgb-gdal-band-tiles",
     "gdal_translate -q -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 -co INTERLEAVE=BAND "
     "-co COMPRESS=LZW rgb.tif out.tif",
     1},
    {"rgb-bigtiff", "tiffcp -8 -c lzw rgb.tif out.tif", 1},
    {"rgb-bigtiff-gdal",
     "gdal_translate -q -co BIGTIFF=YES -co TILED=YES -co BLOCKXSIZE=32 -co BLOCKYSIZE=32 "
     "rgb.tif out.tif",
     1},
    {"rgb-big-endian", "tiffcp -B -c lzw:2 rgb.tif out.tif", 1},
    {"cmyk", "cp cmyk.tif out.tif", 1},
    {"cmyk-lzw-tiles", "tiffcp -c lzw -t -w 16 -l 16 cmyk.tif out.tif", 1},
    {"gray8", "cp gray8.tif out.tif", 3},
    {"gray8-lzw-tiles", "tiffcp -c lzw:2 -t -w 16 -l 16 gray8.tif out.tif", 3},
    {"gray8-min-is-white", "cp gray8.tif out.tif && tiffset -s 262 0 out.tif", 3},
    {"gray8-jpeg", "tiffcp -c jpeg -r 8 gray8.tif out.tif", 3},
    {"gray4", "tiffcp -c packbits gray4.tif out.tif", 3},
    {"gray4-min-is-white", "cp gray4.tif out.tif && tiffset -s 262 0 out.tif", 3},
    {"gray2", "cp gray2.tif out.tif", 3},
    {"palette8", "tiffcp -c lzw pal8.tif out.tif", 2},
    {"palette8-tiles", "tiffcp -t -w 16 -l 16 pal8.tif out.tif", 2},
    {"palette4", "cp pal4.tif out.tif", 2},
    {"bilevel", "cp bw.tif out.tif", 4},
    {"bilevel-min-is-white", "cp bw.tif out.tif && tiffset -s 262 0 out.tif", 4},
    {"bilevel-tiles", "tiffcp -t -w 16 -l 16 bw.tif out.tif", 4},
    {"bilevel-packbits", "tiffcp -c packbits -r 3 bw.tif out.tif", 4},
    {"bilevel-g3", "tiffcp -c g3 bw.tif out.tif", 4},
    {"bilevel-g3-2d", "tiffcp -c g3:2d bw.tif out.tif", 4},
    {"bilevel-g4", "tiffcp -c g4 bw.tif out.tif", 4},
    {"bilevel-g4-lsb", "tiffcp -c g4 -f lsb2msb bw.tif out.tif", 4},
    {"bilevel-g3-lsb-strips", "tiffcp -c g3:2d -f lsb2msb -r 4 bw.tif out.tif", 4},
    {"bilevel-huffman", "tiffcp -c none bw.tif a.tif && gdal_translate -q -co COMPRESS=CCITTRLE a.tif out.tif", 4},
    {"bilevel-g4-wide", "tiffcp -c g4 bigbw.tif out.tif", 4},
    {"rgb-wide-tiles-jpeg", "tiffcp -c jpeg -t -w 64 -l 64 big.tif out.tif", 1},
};

// The folder and the flag are static because the sources are shared by all variants. The variants
// also share the name out.tif in it, so they depend on running one after another.
class TiffConformanceTest : public ::testing::TestWithParam<Variant> {
protected:
    static void SetUpTestSuite()
    {
        folder = new ScratchFolder();
        // The outcome is kept rather than checked here; each test asserts it, so a failed setup
        // shows up in every variant.
        sourcesMade = tifftest::run(*folder, kSources);
    }
    static void TearDownTestSuite()
    {
        delete folder;
        // Cleared so that no stale pointer is left once the suite is over; a repeated run sets it
        // anew.
        folder = nullptr;
    }
    static ScratchFolder* folder;
    static bool sourcesMade;
};

ScratchFolder* TiffConformanceTest::folder = nullptr;
bool TiffConformanceTest::sourcesMade = false;

TEST_P(TiffConformanceTest, RowsEqualLibtiffRgbaDecode)
{
    const Variant& v = GetParam();
    ASSERT_TRUE(sourcesMade);
    // The results of the previous variant are removed first. Otherwise a command that ends well
    // without writing out.tif would be judged by the old file. With -f the first run, which has
    // nothing to remove, succeeds too.
    ASSERT_TRUE(tifftest::run(*folder, std::string("rm -f out.tif a.tif && ") + v.command)) << v.command;
    const std::string path = *folder / "out.tif";

    TiffFormatCodec codec(2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(path), nullptr), 0);
    auto file = tifftest::openTiff(codec, path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 1);
    // The frame is declared after the file and is therefore destroyed before it.
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->modelKind(), v.modelKind);

    std::uint32_t w = 0, h = 0;
    const std::vector<unsigned char> expected = tifftest::libtiffRgba(path, 0, w, h);
    // An empty result means that libtiff gave no reference picture, and there would be nothing to
    // compare.
    ASSERT_FALSE(expected.empty());
    std::int32_t fh = 0, fw = 0;
    // The height is the first argument and the width the second, the reverse of libtiffRgba above.
    // The odd source sizes, 67 x 45 and 130 x 70, would expose a swap.
    frame->dimensions(fh, fw);
    ASSERT_EQ(std::uint32_t(fw), w);
    ASSERT_EQ(std::uint32_t(fh), h);
    const std::vector<unsigned char> got = tifftest::frameRgba(*frame);
    // The sizes must match before the loop, which uses one index for both arrays.
    ASSERT_EQ(got.size(), expected.size());
    // Differences are counted and reported once instead of one failure for each byte. first starts
    // at the size, above any valid index, so the minimum works from the first hit on.
    std::size_t wrong = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i]) {
            ++wrong;
            first = std::min(first, i);
        }
    // There are four bytes to a pixel: byte 270 is reported as pixel 67, channel 2.
    EXPECT_EQ(wrong, 0u) << "first difference at pixel " << first / 4 << " channel " << first % 4;
}

INSTANTIATE_TEST_SUITE_P(Variants, TiffConformanceTest, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& i) {
                             std::string n = i.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so rgb-lzw runs as rgb_lzw.
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

} // namespace
