// Frames, identification answers, samples that libtiff's RGBA decode cannot show (16-bit, float,
// unassociated alpha: compared with Pillow), orientation, streams, direct tiles and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "TiffTestSupport.h"
#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/document/tiff/TiffReadFileFrame.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/rows/PackedRgbRows.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/support/MemoryStream.h"

namespace {

using tifftest::ScratchFolder;

// Shared ground for the tests. The scratch folder and its two base images are made once for the
// suite, while gtest builds a new fixture object, and so a new codec, for each test. A test makes
// its file with make(), opens it through the codec, and compares the result with libtiff, Pillow
// or GDAL reading the same file.
class TiffFramesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // 37 x 23 is no multiple of 16 either way, so 16 x 16 tiles give 3 columns and 2 rows,
        // with only 5 columns and 7 rows of the image in the last ones. The tests below count on
        // these numbers. The fixed seed keeps the plasma picture the same from run to run.
        folder = new ScratchFolder();
        // The result is kept instead of asserted here, and make() checks it, so a failed setup
        // shows up in each test that builds a file.
        made = tifftest::run(*folder, "convert -size 37x23 -seed 5 plasma: -depth 8 -compress none rgb.tif && "
                                      "convert rgb.tif -colorspace gray -depth 8 gray8.tif");
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    // The name defaults to out.tif, so a second call replaces the file of the first and both
    // return the same path. Finish comparing by path before making the next file, or pass another
    // name. The checks are EXPECT because gtest's ASSERT macros only work in functions that return
    // void.
    std::string make(const std::string& command, const std::string& name = "out.tif")
    {
        EXPECT_TRUE(made);
        // The old file goes first, so a command that fails cannot leave the previous case's file
        // to be tested in its place.
        EXPECT_TRUE(tifftest::run(*folder, "rm -f " + name + " && " + command)) << command;
        return *folder / name;
    }
    // Pillow's samples of a page as raw bytes (numpy's native order).
    std::vector<unsigned char> pillow(const std::string& path, const std::string& expression, int page = 0)
    {
        const std::string out = *folder / "pillow.raw";
        // The expression is Python that sees the page as im and must yield a numpy array. The
        // script stands in shell double quotes, so the expression may hold single quotes but no
        // double ones.
        const std::string script = "import sys, numpy; from PIL import Image; im = Image.open(sys.argv[1]); "
                                   "im.seek(" +
                                   std::to_string(page) + "); a = " + expression +
                                   "; open(sys.argv[2], 'wb').write(a.tobytes())";
        EXPECT_TRUE(tifftest::run(*folder, "/usr/bin/python3 -c \"" + script + "\" '" + path + "' '" + out + "'"));
        return codectest::readFile(out);
    }
    std::vector<unsigned char> rows(Ivra::ReadImageFileFrameInterface& frame)
    {
        // The frame hands over a raw pointer that the caller owns. A null iterator gives an empty
        // vector here, so callers that need real pixels must check the size or compare with
        // something known not to be empty.
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
        if (!it)
            return {};
        return codectest::readAllRows(*it);
    }
    // The rows without the padding to 8 bytes, bytesPerPixel bytes a pixel.
    std::vector<unsigned char> packedRows(Ivra::ReadImageFileFrameInterface& frame, std::size_t bytesPerPixel)
    {
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
        if (!it)
            return {};
        const std::vector<unsigned char> all = codectest::readAllRows(*it);
        std::vector<unsigned char> out;
        // The used part of a row against its stride: 37 gray pixels use 37 bytes of a 40-byte row,
        // and 37 16-bit pixels 74 of 80. The copy takes the first part and steps by the second.
        const std::size_t used = std::size_t(it->width()) * bytesPerPixel;
        // The bound asks only for the used bytes, so no copy runs past the end of the buffer.
        for (std::size_t at = 0; at + used <= all.size(); at += std::size_t(it->rowBytes()))
            out.insert(out.end(), all.begin() + std::ptrdiff_t(at), all.begin() + std::ptrdiff_t(at + used));
        return out;
    }
    // Static because the suite's setup and teardown are static and the files outlive each single
    // test object.
    static ScratchFolder* folder;
    static bool made;
    // Built with level 2; the identification test makes its own codecs to try lower levels.
    TiffFormatCodec codec{2};
};

ScratchFolder* TiffFramesTest::folder = nullptr;
bool TiffFramesTest::made = false;

TEST_F(TiffFramesTest, IdentificationAnswersByDirectoryShape)
{
    // The expected answer depends on the level as well as the file: the same LZW file is answered
    // 1 at level 0 and 0 at level 1.
    struct Case {
        const char* name;
        const char* command;
        int level;
        int answer;
    };
    // In these cases 0 goes to files the codec takes, 1 to TIFF files whose directories it cannot
    // read at that level, and 2 to what it does not claim: the PNG under a .tif name, and the
    // 16-bit planar file whose description holds a band list. The same description on an 8-bit
    // planar file still gives 0. The tiffset commands change tags and leave the pixel data alone,
    // so the old-style JPEG case turns on the directory only.
    const Case cases[] = {
        {"readable", "cp rgb.tif out.tif", 2, 0},
        {"16-bit RGB only", "convert rgb.tif -depth 16 out.tif", 2, 1},
        {"LZW at level 0", "tiffcp -c lzw rgb.tif out.tif", 0, 1},
        {"LZW at level 1", "tiffcp -c lzw rgb.tif out.tif", 1, 0},
        {"reduced-resolution only", "cp gray8.tif out.tif && tiffset -s 254 1 out.tif", 2, 0},
        {"band list, 16-bit planar",
         "gdal_translate -q -ot UInt16 -co INTERLEAVE=BAND -co PHOTOMETRIC=MINISBLACK rgb.tif out.tif && "
         "tiffset -s 270 \"$(printf '{\\n  bandList = \\n}')\" out.tif",
         2, 2},
        {"band list, 8-bit planar",
         "tiffcp -p separate rgb.tif out.tif && tiffset -s 270 \"$(printf '{\\n  bandList = \\n}')\" out.tif", 2, 0},
        {"old-style JPEG", "cp rgb.tif out.tif && tiffset -s 259 6 out.tif", 2, 1},
        {"not a TIFF", "convert rgb.tif out.png && mv out.png out.tif", 2, 2},
    };
    for (const Case& c : cases) {
        const std::string path = make(c.command);
        // A codec of its own for each case, since the level is set at construction.
        TiffFormatCodec levelled(c.level);
        EXPECT_EQ(levelled.identify(Ivra::FileSpecifier::fromPath(path), nullptr), c.answer) << c.name;
    }
    // An empty specifier is answered like a file of another format, without an exception.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
}

TEST_F(TiffFramesTest, PagesAndBandsBecomeFrames)
{
    // Three pages, the middle one 16-bit RGB (not readable): two frames, in file order.
    const std::string path = make("convert rgb.tif -depth 16 mid.tif && tiffcp gray8.tif mid.tif rgb.tif out.tif");
    // The 16-bit page is left out of the frame numbering, so frame 1 is the third directory of the
    // file. That is why libtiff is asked for directory 2 below.
    auto file = tifftest::openTiff(codec, path);
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 2);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> first(file->openFrame(0)), second(file->openFrame(1));
    ASSERT_TRUE(first && second);
    // The model kinds met in these tests: 3 for 8-bit gray, 1 for RGB and RGBA, 2 for a colour
    // palette and 0 for 16-bit, 32-bit integer and float samples.
    EXPECT_EQ(first->modelKind(), 3);
    EXPECT_EQ(second->modelKind(), 1);
    std::uint32_t w = 0, h = 0;
    EXPECT_EQ(tifftest::frameRgba(*second), tifftest::libtiffRgba(path, 2, w, h));
    // An index equal to the frame count gives null, not an exception.
    EXPECT_EQ(file->openFrame(2), nullptr);

    // A three-band gray directory: one frame a band, each the band's samples.
    const std::string bands = make("gdal_translate -q -co PHOTOMETRIC=MINISBLACK -co COMPRESS=DEFLATE rgb.tif out.tif");
    auto banded = tifftest::openTiff(codec, bands);
    ASSERT_EQ(banded->frameCount(), 3);
    std::uint32_t sw = 0, sh = 0;
    // The banded file was made from rgb.tif, so the bands can be checked against libtiff's decode
    // of the original.
    const std::vector<unsigned char> source = tifftest::libtiffRgba(*folder / "rgb.tif", 0, sw, sh);
    for (int b = 0; b < 3; ++b) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(banded->openFrame(b));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->modelKind(), 3);
        std::vector<unsigned char> expected;
        // Takes one channel out of RGBA: band 1 starts at byte 1 and goes on with 5, 9 and so on.
        // The alpha bytes at 3, 7 and 11 are never taken.
        for (std::size_t i = std::size_t(b); i < source.size(); i += 4)
            expected.push_back(source[i]);
        EXPECT_EQ(packedRows(*frame, 1), expected) << "band " << b;
    }
}

TEST_F(TiffFramesTest, SamplesBeyondEightBitsAsStored)
{
    // The four numbers are what the frame must report; the last field is the Pillow expression
    // that gives the expected bytes.
    struct Case {
        const char* name;
        const char* command;
        int modelKind, dataType, bits, colorSpace;
        const char* pillow;
    };
    // The colour space follows the sample type: 3 for unsigned, 4 for signed, 6 for float. For the
    // min-is-white file the expected samples are 65535 minus the stored ones, so a stored 0 must
    // read as 65535. The alpha case uses a ramp from left to right, so colours multiplied by alpha
    // would differ from the stored ones in most columns.
    const Case cases[] = {
        {"16-bit gray", "gdal_translate -q -ot UInt16 -scale 0 255 0 65535 -b 1 rgb.tif out.tif", 0, 2, 16, 3,
         "numpy.asarray(im).astype('<u2')"},
        {"16-bit gray, min is white, LZW",
         "gdal_translate -q -ot UInt16 -scale 0 255 0 65535 -b 2 -co COMPRESS=LZW "
         "rgb.tif out.tif && tiffset -s 262 0 out.tif",
         0, 2, 16, 3, "(65535 - numpy.asarray(im).astype('<u4')).astype('<u2')"},
        {"signed 16-bit", "gdal_translate -q -ot Int16 -scale 0 255 -3000 3000 -b 1 rgb.tif out.tif", 0, 2, 16, 4,
         "numpy.asarray(im).astype('<i2')"},
        {"float",
         "gdal_translate -q -ot Float32 -scale 0 255 -1 1 -b 3 -co COMPRESS=DEFLATE -co PREDICTOR=3 "
         "rgb.tif out.tif",
         0, 3, 32, 6, "numpy.asarray(im).astype('<f4')"},
        {"signed 32-bit tiles",
         "gdal_translate -q -ot Int32 -scale 0 255 -70000 70000 -b 1 -co TILED=YES "
         "-co BLOCKXSIZE=16 -co BLOCKYSIZE=16 rgb.tif out.tif",
         0, 3, 32, 4, "numpy.asarray(im).astype('<i4')"},
        {"RGBA, unassociated alpha", "convert rgb.tif -alpha set -channel A -fx 'i/w' -compress lzw out.tif", 1, 3, 32,
         3, "numpy.asarray(im.convert('RGBA'))"},
    };
    for (const Case& c : cases) {
        const std::string path = make(c.command);
        auto file = tifftest::openTiff(codec, path);
        ASSERT_TRUE(file && file->frameCount() == 1) << c.name;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame) << c.name;
        EXPECT_EQ(frame->modelKind(), c.modelKind) << c.name;
        EXPECT_EQ(frame->dataType(), c.dataType) << c.name;
        EXPECT_EQ(frame->bitsPerPixel(), c.bits) << c.name;
        EXPECT_EQ(frame->colorSpaceCode(), c.colorSpace) << c.name;
        // Whole bytes per pixel: 16 bits give 2, and 32 bits give 4, both for one 32-bit sample
        // and for RGBA.
        const std::vector<unsigned char> ours = packedRows(*frame, std::size_t(c.bits) / 8);
        const std::vector<unsigned char> theirs = pillow(path, c.pillow);
        // Without this, a failed Pillow run and a failed read would both be empty and would
        // compare as equal.
        ASSERT_FALSE(theirs.empty()) << c.name;
        // Compared as a bool so that a failure prints two sizes and not thousands of bytes.
        EXPECT_TRUE(ours == theirs) << c.name << ": " << ours.size() << " bytes against " << theirs.size();
    }
}

TEST_F(TiffFramesTest, SignificantBitsOfSixteenBitSamples)
{
    // Written with libtiff itself: 16-bit samples below 4096 and MaxSampleValue 4095.
    const std::string path = *folder / "max.tif";
    TIFF* out = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(out);
    // TIFFSetField takes variable arguments, so the compiler does not convert them to the tag's
    // type. Width and length are 32-bit unsigned values, hence the u suffix.
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, 5u);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, 2u);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_MAXSAMPLEVALUE, 4095);
    std::uint16_t row[5] = {0, 1000, 2000, 3000, 4095};
    TIFFWriteScanline(out, row, 0, 0);
    TIFFWriteScanline(out, row, 1, 0);
    // Closing writes the directory, so it has to come before the codec opens the path.
    TIFFClose(out);
    auto file = tifftest::openTiff(codec, path);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    // 4095 is 2^12 - 1, so 12 bits are significant although BitsPerSample says 16. The data type
    // stays 2, the same as for full 16-bit samples: the tag changes the reported depth, not the
    // storage.
    EXPECT_EQ(frame->bitsPerPixel(), 12);
    EXPECT_EQ(frame->dataType(), 2);
}

TEST_F(TiffFramesTest, OrientationTagBecomesFrameOrientation)
{
    // Tag value to frame code; the rows stay in stored order.
    const int codes[9] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    for (int tag = 1; tag <= 8; ++tag) {
        // Only the tag changes from round to round, so the stored pixels are the same in all eight
        // files.
        const std::string path = make("cp rgb.tif out.tif && tiffset -s 274 " + std::to_string(tag) + " out.tif");
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->orientation(), codes[tag]) << "tag " << tag;
        std::uint32_t w, h;
        EXPECT_EQ(tifftest::frameRgba(*frame), tifftest::libtiffRgba(path, 0, w, h)) << "tag " << tag;
    }
    // A georeference with a negative Y pixel scale wins over the tag.
    const std::string geo =
        make("gdal_translate -q -a_srs EPSG:4326 -a_ullr 10 40 20 50 rgb.tif out.tif && tiffset -s 274 6 out.tif");
    // The upper left corner has Y 40 and the lower right one 50, so Y grows down the rows. The
    // expected 2 is the code that tag 4 gives; tag 6 alone would have given 5.
    auto file = tifftest::openTiff(codec, geo);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_EQ(frame->orientation(), 2);

    // Georeferences that GDAL writes as a transformation matrix: north up and turned a little
    // (rows run down the model: 0), south up (2), east-west mirrored (1) and turned half a circle
    // (0: the correlation's rotation turns it); all win over the tag too.
    struct Matrix {
        // GDAL's order: origin X, X step per column, X step per row, origin Y, Y step per column,
        // Y step per row. It is pasted into the Python call as text.
        const char* geoTransform;
        int orientation;
    };
    // Tag 6 alone would give 5, and none of these cases expects 5, so each one shows that the
    // matrix was used. The last matrix mirrors both axes and still expects 0, unlike tag 3, which
    // describes the same half turn and gives 3.
    for (const Matrix m :
         {Matrix{"(500000, 29, 5, 4100000, 5, -29)", 0}, Matrix{"(500000, 30, 0, 4000000, 0, 30)", 2},
          Matrix{"(500000, -30, 0, 4000000, 0, -30)", 1}, Matrix{"(500000, -30, 0, 4000000, 0, 30)", 0}}) {
        // Setting d to None closes the dataset and writes it out; tiffset must not touch the file
        // before that.
        const std::string path = make(std::string("/usr/bin/python3 -c \"from osgeo import gdal; "
                                                  "d = gdal.Translate('out.tif', 'rgb.tif'); d.SetGeoTransform(") +
                                      m.geoTransform + "); d = None\" && tiffset -s 274 6 out.tif");
        auto mfile = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> mframe(mfile->openFrame(0));
        ASSERT_TRUE(mframe) << m.geoTransform;
        EXPECT_EQ(mframe->orientation(), m.orientation) << m.geoTransform;
    }
}

TEST_F(TiffFramesTest, PaletteEntriesAndGrayPalettes)
{
    // Gray palette (entries i x 257) is a gray frame; an 8-bit-valued colour map gives low bytes.
    const std::string gray =
        make("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('gray8.tif').convert('P'); "
             "im.putpalette([v for i in range(256) for v in (i, i, i)]); im.save('out.tif')\"");
    // TIFF colour map entries have 16 bits, so an 8-bit level i is stored as i x 257, and 255
    // becomes 65535.
    auto file = tifftest::openTiff(codec, gray);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->modelKind(), 3);
    // A palette reported as gray must not also offer its entries.
    EXPECT_EQ(frame->paletteSize(), 0);

    // Five colours are no gray ramp, so this file keeps its palette and has model kind 2.
    const std::string colour = make("convert rgb.tif -colors 5 -type palette out.tif");
    auto cfile = tifftest::openTiff(codec, colour);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> cframe(cfile->openFrame(0));
    ASSERT_TRUE(cframe);
    EXPECT_EQ(cframe->modelKind(), 2);
    EXPECT_GT(cframe->paletteSize(), 2);
}

TEST_F(TiffFramesTest, StreamReadsLikeTheFile)
{
    // Two unlike pages: plain gray, then RGB from a tiled LZW file with the horizontal predictor.
    // The stream has to be positioned for both directories and for data in different places.
    const std::string path = make("tiffcp -c lzw:2 -t -w 16 -l 16 rgb.tif a.tif && tiffcp gray8.tif a.tif out.tif");
    auto fromFile = tifftest::openTiff(codec, path);
    // Declared before the reader that uses it, so it is destroyed after that reader.
    codectest::MemoryStream stream(codectest::readFile(path));
    std::unique_ptr<Ivra::ReadImageFileInterface> fromStream(codec.openRead(&stream));
    ASSERT_TRUE(fromFile && fromStream);
    ASSERT_EQ(fromStream->frameCount(), 2);
    for (int f = 0; f < 2; ++f) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> a(fromFile->openFrame(f)), b(fromStream->openFrame(f));
        ASSERT_TRUE(a && b);
        // Whole rows with their padding are compared, so the padding bytes must agree between the
        // two ways of reading too.
        EXPECT_EQ(rows(*a), rows(*b)) << "frame " << f;
        // Capability 1 is what the direct tile test asks for before it reads tiles. A frame read
        // from a stream does not offer it.
        EXPECT_FALSE(b->supports(1));
    }
}

TEST_F(TiffFramesTest, DirectTilesEqualTheRows)
{
    // Square tiles across an edge that cuts the last tile row and column; JPEG YCbCr and planar too.
    const char* commands[] = {
        "tiffcp -t -w 16 -l 16 -c lzw rgb.tif out.tif",
        "gdal_translate -q -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 "
        "rgb.tif out.tif",
        "tiffcp -t -w 16 -l 16 -p separate rgb.tif out.tif",
        "convert rgb.tif -threshold 50% -depth 1 -type bilevel a.tif && tiffcp -c g4 -t -w 16 -l 16 a.tif out.tif",
        "tiffcp -t -w 16 -l 16 gray8.tif out.tif && tiffset -s 262 0 out.tif",
    };
    for (const char* command : commands) {
        const std::string path = make(command);
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame) << command;
        ASSERT_TRUE(frame->supports(1)) << command;
        // The tile interface belongs to the same object as the frame, so the pointer is not freed
        // and is valid only while the frame lives.
        auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
        ASSERT_TRUE(tiles);
        ASSERT_EQ(tiles->tileSize(0), 16);
        std::int32_t h = 0, w = 0;
        // Height comes first, then width.
        frame->dimensions(h, w);
        const std::vector<unsigned char> all = rows(*frame);
        // The image rows and the tile rows have different strides: both come from the same
        // function, but for 37 and for 16 pixels.
        const std::size_t rowBytes = std::size_t(Ivra::DataModel::rowBytes(w, std::uint32_t(frame->dataType())));
        const std::size_t tileRowBytes = std::size_t(Ivra::DataModel::rowBytes(16, std::uint32_t(frame->dataType())));
        // Data type 0 has one bit a pixel, 1 has eight, and the RGB cases have 32.
        const std::size_t pixelBits = frame->dataType() == 0 ? 1 : frame->dataType() == 1 ? 8 : 32;
        std::vector<unsigned char> tile(tileRowBytes * 16);
        for (int tr = 0; tr * 16 < h; ++tr)
            for (int tc = 0; tc * 16 < w; ++tc) {
                ASSERT_TRUE(tiles->readTile(tr, tc, tile.data())) << command;
                for (int r = 0; r < 16; ++r) {
                    const int y = tr * 16 + r;
                    // The last tile column starts at 32, so 37 - 32 = 5 columns are left. Pixels
                    // to the right of them lie outside the image and are not compared.
                    const int columns = std::min(16, w - tc * 16);
                    // Rounded up to whole bytes: 5 columns are 1 byte for bilevel, 5 for gray and
                    // 20 for 32-bit pixels.
                    const std::size_t bytes = (std::size_t(columns) * pixelBits + 7) / 8;
                    // Tile rows below the image must come back as zeros over the full stride. For
                    // 23 rows these are rows 7 to 15 of the second tile row.
                    if (y >= h) {
                        for (std::size_t i = 0; i < tileRowBytes; ++i)
                            ASSERT_EQ(tile[r * tileRowBytes + i], 0) << command;
                        continue;
                    }
                    // A tile starts at a multiple of 16 pixels, so even at one bit a pixel its
                    // offset is a whole byte: tile column 1 starts at byte 2.
                    ASSERT_EQ(std::memcmp(tile.data() + r * tileRowBytes,
                                          all.data() + y * rowBytes + tc * 16 * pixelBits / 8, bytes),
                              0)
                        << command << " tile " << tr << "," << tc << " row " << r;
                }
            }
        // A tile position outside the image is answered with false, not with an exception.
        EXPECT_FALSE(tiles->readTile(100, 0, tile.data()));
    }
}

// A little-endian TIFF of one 8 x 4 gray strip, to be damaged by hand: header, IFD at 8,
// strip data after the IFD.
std::vector<unsigned char> handMadeGray(std::uint32_t stripOffset = 0, std::uint32_t byteCount = 32,
                                        std::uint32_t nextIfd = 0, std::uint16_t bits = 8, std::uint16_t samples = 1)
{
    // Byte order mark, the number 42 and the offset 8 of the first directory, all little-endian.
    std::vector<unsigned char> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](std::uint32_t v) {
        b.push_back(std::uint8_t(v));
        b.push_back(std::uint8_t(v >> 8));
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Must equal the number of entry() calls below, since the data offset is computed from it. The
    // tags must also stay in ascending order, as TIFF demands.
    const std::uint16_t entries = 9;
    // Header 8, entry count 2, nine entries of 12 and the next-directory offset 4: the strip
    // starts at 122 and the whole file has 154 bytes.
    const std::uint32_t dataAt = 8 + 2 + entries * 12 + 4;
    auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        u16(tag);
        u16(type);
        // A count of one, so the value fits in the entry itself and no offset is needed.
        u32(1);
        // A SHORT takes the first two bytes of the four-byte value field, and the other two are
        // filled with zeros.
        if (type == 3) {
            u16(value);
            u16(0);
        } else {
            u32(value);
        }
    };
    u16(entries);
    entry(256, 3, 8);
    entry(257, 3, 4);
    entry(258, 3, bits);
    entry(259, 3, 1);
    entry(262, 3, 1);
    // 0 stands for the true offset, so a caller names an offset only to make it wrong.
    entry(273, 4, stripOffset ? stripOffset : dataAt);
    entry(277, 3, samples);
    entry(278, 3, 4);
    entry(279, 4, byteCount);
    // 0 ends the chain of directories; 8 would lead back to this same one.
    u32(nextIfd);
    // The samples are 0, 8, 16 up to 248. There are always 32 bytes, whatever bits, samples and
    // byteCount claim.
    for (int i = 0; i < 32; ++i)
        b.push_back(std::uint8_t(i * 8));
    return b;
}

// Entry `index` of the array tag `tag` (LONG or SHORT) of the first directory of a classic
// little-endian TIFF; the byte position of that value, or 0.
std::size_t arrayEntryAt(const std::vector<unsigned char>& b, std::uint16_t tag, std::uint32_t index, bool& isLong)
{
    auto u16 = [&](std::size_t at) { return std::uint32_t(b[at] | b[at + 1] << 8); };
    auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (b.size() < 8 || b[0] != 'I')
        return 0;
    const std::size_t ifd = u32(4);
    // The size test comes first, so neither the entry count nor an entry is read unless it lies
    // inside the buffer.
    for (std::uint32_t e = 0; ifd + 2 + 12 * (e + 1) <= b.size() && e < u16(ifd); ++e) {
        const std::size_t at = ifd + 2 + 12 * e;
        if (u16(at) != tag)
            continue;
        // Set only when the tag is found; the callers start it as false.
        isLong = u16(at + 2) == TIFF_LONG;
        const std::uint32_t size = isLong ? 4 : 2, count = u32(at + 4);
        if (index >= count)
            return 0;
        // Up to four bytes of values sit in the entry itself; more than that are elsewhere and the
        // field holds their offset. Six LONG tile offsets take 24 bytes, so entry 3 is found 12
        // bytes after that offset.
        const std::size_t values = count * size <= 4 ? at + 8 : u32(at + 8);
        return values + index * size;
    }
    // 0 can mean "not found" because the file header is there, never a value.
    return 0;
}

// A missing tag or index reads as 0, the same as a stored 0.
std::uint32_t arrayEntry(const std::vector<unsigned char>& b, std::uint16_t tag, std::uint32_t index)
{
    bool isLong = false;
    const std::size_t at = arrayEntryAt(b, tag, index, isLong);
    std::uint32_t v = 0;
    for (std::size_t i = 0; at != 0 && i < (isLong ? 4u : 2u); ++i)
        v |= std::uint32_t(b[at + i]) << (8 * i);
    return v;
}

// Overwrites the value where it stands, so the file keeps its size and its other offsets stay
// right. A SHORT entry takes only the low 16 bits of the value.
void setArrayEntry(std::vector<unsigned char>& b, std::uint16_t tag, std::uint32_t index, std::uint32_t value)
{
    bool isLong = false;
    const std::size_t at = arrayEntryAt(b, tag, index, isLong);
    // Position 0 would overwrite the header. The assertion leaves only this helper, not the test
    // that called it.
    ASSERT_NE(at, 0u);
    for (std::size_t i = 0; i < (isLong ? 4u : 2u); ++i)
        b[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Looks for a part of the text, so a test need not repeat the whole message.
bool warned(const Ivra::CodecWarningScope& scope, const std::string& part)
{
    for (const std::string& w : scope.warnings())
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

TEST_F(TiffFramesTest, ByteOrderTextNamesTheFilesOrder)
{
    const bool littleMachine = std::endian::native == std::endian::little;
    // tiffcp writes big-endian with -B and little-endian with -L, so on either kind of machine one
    // of the two files is swapped.
    for (const char* order : {"-B", "-L"}) {
        const std::string path = make(std::string("tiffcp ") + order + " rgb.tif out.tif");
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame) << order;
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(frame->propertySet());
        ASSERT_TRUE(set);
        const TiffText* text = nullptr;
        // Stops at the first text property of the byte order kind. The set stays alive until the
        // value has been read from it.
        for (int i = 0; i < set->getCount() && !text; ++i)
            if (const auto* t = dynamic_cast<const TiffText*>(set->propertyAt(i));
                t && t->textKind() == kTiffIndexByteOrder)
                text = t;
        ASSERT_NE(text, nullptr) << order;
        Ivra::StringBuffer value;
        text->getValue(value);
        // On a little-endian machine -B gives true == true, swapped, and -L gives false == true,
        // not swapped. On a big-endian one both results turn round.
        const bool swapped = (std::string(order) == "-B") == littleMachine;
        EXPECT_EQ(value.toUtf8(), swapped ? "Byte order differs from this machine" : "Byte order of this machine")
            << order;
    }
}

// Chunky 8-bit RGB rows (strips and tiles) are also offered as decoded, three bytes a pixel:
// libtiff's pixels without alpha, for the whole frame and a region. Other layouts do not offer
// them.
TEST_F(TiffFramesTest, ChunkyRgbRowsAreOfferedPacked)
{
    struct Case {
        const char* command;
        bool packs;
    };
    const Case cases[] = {
        {"tiffcp -c lzw -r 5 rgb.tif out.tif", true},
        {"tiffcp -c zip -t -w 16 -l 16 rgb.tif out.tif", true},
        {"tiffcp -p separate rgb.tif out.tif", false},
        {"tiffcp -c lzw gray8.tif out.tif", false},
    };
    for (const Case& c : cases) {
        const std::string path = make(c.command);
        std::uint32_t w = 0, h = 0;
        const std::vector<unsigned char> rgba = tifftest::libtiffRgba(path, 0, w, h);
        // 3404 bytes. The pixel comparison below indexes this buffer directly, so its size must be
        // certain first.
        ASSERT_EQ(rgba.size(), 37u * 23u * 4u) << c.command;
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame) << c.command;
        // Each pass takes a new iterator, so the region pass does not depend on where the first
        // one stopped.
        for (const bool region : {false, true}) {
            std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
            ASSERT_TRUE(it) << c.command;
            // The cast succeeds for all four layouts; whether packed rows are offered is told by
            // the result of packedRgbOrder().
            auto* packed = dynamic_cast<Ivra::PackedRgbRowSource*>(it.get());
            ASSERT_TRUE(packed) << c.command;
            // Starts as the wrong order, so a call that returned true without setting it would
            // fail the check below.
            Ivra::PackedRgbOrder order = Ivra::PackedRgbOrder::kBlueFirst;
            ASSERT_EQ(packed->packedRgbOrder(order), c.packs) << c.command;
            if (!c.packs)
                break;
            EXPECT_EQ(order, Ivra::PackedRgbOrder::kRedFirst);
            // The region crosses the tiles' column edge.
            const std::int32_t x0 = region ? 11 : 0, y0 = region ? 3 : 0, x1 = region ? 29 : 36, y1 = region ? 19 : 22;
            // The limits are inclusive and given as row, then column: columns 11 to 29 and rows 3
            // to 19 make 19 x 17 pixels. They are set before begin().
            if (region) {
                auto* sub = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
                ASSERT_TRUE(sub);
                sub->setRegionStart(y0, x0);
                sub->setRegionEnd(y1, x1);
            }
            it->begin();
            Ivra::DataBuffer row(it->rowBytes());
            for (std::int32_t y = y0; y <= y1; ++y) {
                // Reads the current row without moving on; nextRow() does that.
                packed->readPackedRow(row);
                for (std::int32_t x = x0; x <= x1; ++x)
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(row.data()[3 * (x - x0) + k],
                                  rgba[(std::size_t(y) * 37 + std::size_t(x)) * 4 + std::size_t(k)])
                            << c.command << " " << x << "," << y;
                it->nextRow();
            }
            it->end();
        }
    }
}

// A fax strip cut short (near half its bytes, where the data ends rather than a code breaks):
// the rows before the end as in the whole file, the row the end cuts completed in white and
// white rows after (white of the fax code: 0 bits, whatever the photometric interpretation),
// with a warning. libtiff reads the Group 4 files so too (it leaves the rows after as its buffer
// held them); it refuses the cut one-dimensional ones.
TEST_F(TiffFramesTest, FaxStripEndingEarlyIsWhiteAfterItsEnd)
{
    // Group 4, and Group 3 in its one- and two-dimensional forms.
    for (const char* compression : {"g4", "g3", "g3:2d"}) {
        // 1000 rows a strip puts all 23 rows into one strip, so entry 0 of the byte counts (tag
        // 279) covers the whole image.
        const std::string source =
            make("convert rgb.tif -threshold 50% -depth 1 -type bilevel -compress none bw.tif && "
                 "tiffcp -r 1000 -c " +
                 std::string(compression) + " bw.tif out.tif");
        const std::vector<unsigned char> whole = codectest::readFile(source);
        std::uint32_t w = 0, h = 0;
        const std::vector<unsigned char> full = tifftest::libtiffRgba(source, 0, w, h);
        ASSERT_EQ(full.size(), 37u * 23u * 4u);
        const std::string path = *folder / "short-fax.tif";
        std::vector<unsigned char> ours;
        // Starts at half the strip and adds one byte at a time, for at most 16 tries, until a cut
        // falls where the rows can still be read.
        for (std::uint32_t cut = arrayEntry(whole, 279, 0) / 2, tries = 0; ours.empty() && tries < 16; ++cut, ++tries) {
            std::vector<unsigned char> bytes = whole;
            // Only the count is made smaller; the rest of the data stays in the file, so the
            // reader must keep to the count.
            setArrayEntry(bytes, 279, 0, cut);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            // Opened anew for each try, so a warning from a refused cut cannot count for the one
            // that is read.
            Ivra::CodecWarningScope warnings;
            auto file = tifftest::openTiff(codec, path);
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
            ASSERT_TRUE(frame) << compression;
            try {
                ours = tifftest::frameRgba(*frame);
            } catch (const Ivra::IVRAException&) {
                continue; // a code the cut broke: refused, as libtiff refuses it
            }
            EXPECT_TRUE(warned(warnings, "Premature end of fax data")) << compression;
        }
        // Fails too when all 16 cuts were refused, since ours is then still empty.
        ASSERT_EQ(ours.size(), full.size()) << compression;
        const std::size_t rowBytes = 37 * 4;
        std::size_t end = 0; // the first row that differs from the whole file's
        while (end < 23 && std::equal(ours.begin() + std::ptrdiff_t(end * rowBytes),
                                      ours.begin() + std::ptrdiff_t((end + 1) * rowBytes),
                                      full.begin() + std::ptrdiff_t(end * rowBytes)))
            ++end;
        // Some row must differ, or the cut had no effect, and the first row must not, or nothing
        // before the cut was compared.
        ASSERT_LT(end, 23u) << compression;
        ASSERT_GT(end, 0u) << compression;
        // The cut row ends in the code's white (the last pixel of a row the cut ended), and so
        // does every pixel after it.
        const unsigned char* white = ours.data() + (end + 1) * rowBytes - 4;
        // Example: with end = 10 the reference pixel is at 11 * 148 - 4 = 1624, the last one of
        // the cut row, and the comparison starts at 1628.
        for (std::size_t at = (end + 1) * rowBytes; at < ours.size(); at += 4)
            ASSERT_TRUE(std::equal(white, white + 4, ours.data() + at)) << compression << " at " << at;
        // The path still holds the cut that was read last, so libtiff gets the same bytes.
        const std::vector<unsigned char> cutByLibtiff = tifftest::libtiffRgba(path, 0, w, h);
        if (std::string(compression) == "g4") {
            ASSERT_EQ(cutByLibtiff.size(), full.size());
            // Goes up to and including the cut row. The rows after it are left out because libtiff
            // does not define them.
            EXPECT_TRUE(
                std::equal(ours.begin(), ours.begin() + std::ptrdiff_t((end + 1) * rowBytes), cutByLibtiff.begin()));
        }
    }
}

// Tiles of the last tile row whose PackBits data holds only the rows inside the image (libtiff
// refuses them) read as GDAL reads them, with a warning; a tile cut elsewhere is still refused,
// as GDAL refuses it.
TEST_F(TiffFramesTest, EdgeTilesHoldingOnlyTheImagesRows)
{
    const std::string source = make("tiffcp -c packbits -t -w 16 -l 16 gray8.tif out.tif");
    std::vector<unsigned char> bytes = codectest::readFile(source);
    // 37 x 23 in 16 x 16 tiles: the second tile row holds 7 rows of the image. PackBits codes
    // each row of a tile on its own, so those rows are a prefix of the tile's data.
    for (std::uint32_t t = 3; t < 6; ++t) {
        // Tag 324 holds the tile offsets and 325 their byte counts. With three tiles across, tiles
        // 3 to 5 form the second tile row.
        const std::size_t start = arrayEntry(bytes, 324, t);
        std::size_t at = start;
        for (int row = 0; row < 7; ++row) {
            // Walks over the codes without decoding them, until one tile row of 16 bytes is
            // complete. A flag below 128 announces flag + 1 literal bytes: 4 is followed by 5. One
            // above 128 repeats the next byte 257 - flag times: 241 gives 16, a full row from two
            // bytes. 128 produces nothing and is passed over.
            for (int produced = 0; produced < 16;) {
                const unsigned flag = bytes.at(at++);
                if (flag < 128) {
                    produced += int(flag) + 1;
                    at += flag + 1;
                } else if (flag > 128) {
                    produced += 257 - int(flag);
                    ++at;
                }
            }
        }
        // The seven rows must be shorter than the full tile, or the new count would cut nothing
        // off.
        ASSERT_LT(at - start, arrayEntry(bytes, 325, t));
        setArrayEntry(bytes, 325, t, std::uint32_t(at - start));
    }
    const std::string path = *folder / "edge-tiles.tif";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const codectest::GdalRaster gdal = codectest::gdalRead(path);
    ASSERT_TRUE(gdal.valid);
    ASSERT_EQ(gdal.samples.size(), 37u * 23u);
    {
        // The block closes the file before the same path is written again below.
        Ivra::CodecWarningScope warnings;
        auto file = tifftest::openTiff(codec, path);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame);
        const std::vector<unsigned char> ours = packedRows(*frame, 1);
        ASSERT_EQ(ours.size(), gdal.samples.size());
        for (std::size_t i = 0; i < ours.size(); ++i)
            ASSERT_EQ(double(ours[i]), gdal.samples[i]) << i;
        EXPECT_TRUE(warned(warnings, "holds only its 7 rows"));
        // The direct tile read agrees.
        auto* tiles = dynamic_cast<Ivra::DirectTileReadInterface*>(frame.get());
        ASSERT_TRUE(tiles);
        std::vector<unsigned char> tile(16 * 16);
        // Tile row 1, column 2 is the corner tile: its part of the image is rows 16 to 22 and
        // columns 32 to 36, hence the 7 x 5 loop and the offsets 16 and 32.
        ASSERT_TRUE(tiles->readTile(1, 2, tile.data()));
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < 5; ++c)
                EXPECT_EQ(tile[std::size_t(r) * 16 + std::size_t(c)],
                          ours[std::size_t(16 + r) * 37 + 32 + std::size_t(c)]);
    }
    // A tile of the first row cut the same way is refused.
    setArrayEntry(bytes, 325, 0, arrayEntry(bytes, 325, 0) / 2);
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // GDAL may fail outright or give fewer samples; only a complete read would contradict the
    // refusal expected here.
    EXPECT_FALSE(codectest::gdalRead(path).valid && codectest::gdalRead(path).samples.size() == 37u * 23u);
    auto file = tifftest::openTiff(codec, path);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    // The directory is still sound, so the frame opens, and the error comes when the pixels are
    // read.
    EXPECT_THROW(rows(*frame), Ivra::IVRAException);
}

TEST_F(TiffFramesTest, HostileDirectoriesAreRefusedCleanly)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // Each case damages one thing in a file of 154 bytes: a strip offset of 4000, a next directory
    // that is the first one again, 24 bits a sample, 7 samples a pixel, or an end cut off.
    const Case cases[] = {
        {"strip past the end", handMadeGray(4000)},
        {"directory loop", handMadeGray(0, 32, 8)},
        {"bits no model holds", handMadeGray(0, 32, 0, 24)},
        {"samples no model holds", handMadeGray(0, 32, 0, 8, 7)},
        {"truncated strip",
         [] {
             auto b = handMadeGray();
             // Takes 20 of the 32 sample bytes away, so 12 are left: one and a half rows of 8.
             b.resize(b.size() - 20);
             return b;
         }()},
    };
    // The good file reads; so does one whose single uncompressed strip claims more bytes than
    // the file holds (libtiff takes the bytes present, all the strip needs).
    for (const auto& bytes : {handMadeGray(), handMadeGray(0, 100000)}) {
        codectest::TempFile good(bytes, ".tif");
        auto file = tifftest::openTiff(codec, good.path);
        ASSERT_EQ(file->frameCount(), 1);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        ASSERT_TRUE(frame);
        const auto all = rows(*frame);
        // Rows of 8 one-byte pixels need no padding, so four rows are exactly 32 bytes. The last
        // sample is 31 * 8 = 248.
        ASSERT_EQ(all.size(), 32u);
        EXPECT_EQ(all[31], 248);
    }
    for (const Case& c : cases) {
        codectest::TempFile temp(c.bytes, ".tif");
        const std::int32_t answer = codec.identify(temp.spec(), nullptr);
        EXPECT_NE(answer, 3) << c.name;
        auto file = tifftest::openTiff(codec, temp.path);
        // Opening succeeds even for a damaged file. The refusal may come later: no frames, a null
        // frame, a null iterator or an exception while rows are read.
        ASSERT_TRUE(file) << c.name;
        bool refused = file->frameCount() == 0;
        for (std::int32_t f = 0; f < file->frameCount(); ++f) {
            try {
                std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(f));
                if (!frame)
                    refused = true;
                else if (!std::unique_ptr<Ivra::RowIteratorInterface>(frame->createRowIterator()))
                    refused = true;
                else
                    rows(*frame);
            } catch (const Ivra::IVRAException& e) {
                // Only the library's own exception counts as a refusal, and only with this
                // message. Any other type is not caught here and fails the test.
                refused = true;
                EXPECT_STREQ(e.what(), "Corrupt image file") << c.name;
            }
        }
        // The next-directory offset 8 leads back to the first directory. It must be counted once,
        // neither repeated nor followed for ever.
        if (std::string(c.name) == "directory loop")
            EXPECT_EQ(file->frameCount(), 1) << c.name; // the first directory is fine
        else
            EXPECT_TRUE(refused) << c.name;
    }
}

} // namespace
