// Files made at test time by OpenJPEG's own tools decode as opj_decompress decodes them, at
// full size and at reduced resolutions; hostile headers are refused before decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/elevation/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/elevation/jpeg2000/Jpeg2000Properties.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "platform/ecwj2/NCSFile.h"
#include "tests/support/AllocationCapGuard.h"
#include "tests/codecs/support/CodecFiles.h"
#include "tests/codecs/support/GdalOracle.h"
#include "tests/codecs/elevation/jpeg2000/Jpeg2000TestFiles.h"

namespace {

using namespace j2ktest;

// Our 8-bit delivery of a tool's sample of that precision (opj_decompress offsets signed
// samples to unsigned already).
int to8(int s, int bits)
{
    // Precision above 8 bits keeps only the top eight bits: a 12-bit 1280 becomes 1280 >> 4 = 80,
    // and 4095 becomes 255. The result is cut, not rounded, so a decoder that rounds would differ
    // from it by one.
    if (bits > 8)
        return s >> (bits - 8);
    // Lower precision is stretched to 0..255, with half the divisor added so that the integer
    // division rounds to nearest: a 4-bit 7 gives (1785 + 7) / 15 = 119, and 15 gives exactly 255.
    if (bits < 8)
        return (s * 255 + ((1 << bits) - 1) / 2) / ((1 << bits) - 1);
    return s;
}

std::vector<int> pattern(int w, int h, int c, int bits, unsigned seed)
{
    // The sequence of mt19937 is fixed by the C++ standard, so a seed gives the same image on
    // every platform and a failure can be repeated.
    std::mt19937 g(seed);
    std::vector<int> v(std::size_t(w) * h * c);
    const int max = (1 << bits) - 1;
    // Samples are stored row by row with the channels of a pixel side by side, the order writePnm
    // expects. Each channel climbs at its own slope, so swapped channels show up: at x = 1, y = 2
    // the ramps are 13, 20 and 27 before the noise. The exclusive-or touches the low three bits
    // only, and the clamp keeps the result in range when the precision is below three bits.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k)
                v[(std::size_t(y) * w + x) * c + k] =
                    std::min(max, int((x * (k + 1) * 7 + y * 3) % (max + 1)) ^ int(g() & 7));
    return v;
}

// The rows lie end to end without padding: one byte a pixel for gray, four for RGB. bits is what
// the frame reports, so it is 24 for RGB although each pixel takes 32 bits in rows.
struct Decoded {
    int w = 0, h = 0;
    int bits = 0;
    std::vector<unsigned char> rows;
};

// Our reading of the whole frame, delivered at (w, h) when given.
Decoded readOurs(const std::string& path, int w = 0, int h = 0)
{
    // The codec, file, frame and iterator are declared in the order they depend on each other, so
    // they are destroyed in reverse and none outlives the object it came from.
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(path))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    // Without an iterator the result stays 0 x 0, which the size check in expectSame reports as a
    // failure.
    if (!it)
        return {};
    // Only w decides whether a size was asked for; with w at 0 the iterator keeps its full size
    // and h is ignored.
    if (w > 0) {
        auto* sub = dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get());
        sub->setSubSampling(Ivra::Size{w, h});
    }
    Decoded d;
    // The size is read after the subsampling is set, because the iterator then reports the
    // delivered size and not that of the file.
    d.bits = frame->bitsPerPixel();
    d.w = it->width();
    d.h = it->height();
    d.rows = codectest::readAllRows(*it);
    return d;
}

// Compares our rows with the tool's samples (RGB rows have four bytes a pixel, the fourth 255).
void expectSame(const Decoded& ours, const Pnm& tool, int bits)
{
    // These fatal checks leave only this helper, not the calling test. They come first because the
    // loops below index both buffers by the tool's size and would run past the end of a smaller
    // result.
    ASSERT_EQ(ours.w, tool.w);
    ASSERT_EQ(ours.h, tool.h);
    // Distance in bytes between two of our pixels; the tool's samples are packed with tool.c
    // values a pixel, so the two sides need separate index arithmetic.
    const int step = tool.c == 1 ? 1 : 4;
    ASSERT_EQ(ours.rows.size(), std::size_t(tool.w) * tool.h * step);
    // Differences are counted and reported once, so a broken decode gives one number instead of a
    // message for every sample.
    std::size_t bad = 0;
    for (int i = 0; i < tool.w * tool.h; ++i) {
        for (int k = 0; k < tool.c; ++k)
            bad += ours.rows[std::size_t(i) * step + k] != to8(tool.v[std::size_t(i) * tool.c + k], bits);
        if (step == 4)
            bad += ours.rows[std::size_t(i) * 4 + 3] != 255;
    }
    EXPECT_EQ(bad, 0u);
}

// One file to make and the levels to read it at. The options go to opj_compress, where -r is a
// compression ratio; in opj_decompress the same letter is the number of resolution levels to drop,
// which is what reductions holds. Each reduction must be below the number of resolutions in the
// file: with -n 4 the highest usable one is 3.
struct Case {
    const char* name;
    int w, h, c, bits;
    const char* options; // opj_compress options
    const char* ext;
    std::vector<int> reductions;
};

// Each Case becomes a test of its own, so one failing layout does not hide the others.
class Jpeg2000ToolFiles : public ::testing::TestWithParam<Case> {};

TEST_P(Jpeg2000ToolFiles, DecodeAsTheReferenceDecoderAtEachLevel)
{
    const Case& k = GetParam();
    Scratch s;
    // The OpenJPEG tools choose the format from the file extension, so it has to match the channel
    // count here, and k.ext later selects a bare code stream (j2k) or the boxed format (jp2).
    const std::string src = s / (k.c == 1 ? "in.pgm" : "in.ppm");
    writePnm(src, k.w, k.h, k.c, k.bits, pattern(k.w, k.h, k.c, k.bits, 7));
    const std::string j2k = s / (std::string("image.") + k.ext);
    // The run is fatal on failure, since without the file the comparisons below would have nothing
    // to read.
    ASSERT_TRUE(run("opj_compress -i " + src + " -o " + j2k + " " + k.options));
    for (int r : k.reductions) {
        SCOPED_TRACE("reduction " + std::to_string(r));
        const std::string out = s / (k.c == 1 ? "out.pgm" : "out.ppm");
        ASSERT_TRUE(run("opj_decompress -i " + j2k + " -o " + out + " -r " + std::to_string(r)));
        const Pnm tool = readPnm(out);
        // The reduced size is taken from the tool's output so that its rounding need not be
        // repeated here: 67 x 45 becomes 34 x 23 at reduction 1 and 17 x 12 at reduction 2.
        // Reduction 0 goes through the plain path, with no subsampling set.
        const Decoded ours = r == 0 ? readOurs(j2k) : readOurs(j2k, tool.w, tool.h);
        // The reported depth is that of our delivery, so 12-bit and 16-bit gray files answer 8 as
        // well.
        EXPECT_EQ(ours.bits, k.c == 1 ? 8 : 24);
        expectSame(ours, tool, k.bits);
    }
}

// Several sizes are no multiple of the tile size, which gives narrow tiles at the edges: 130 x 70
// in tiles of 32 has a last column of tiles 2 pixels wide and a last row 6 high. The lambda turns
// the name into the test's suffix, so names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Files, Jpeg2000ToolFiles,
                         ::testing::Values(Case{"GrayLossless", 67, 45, 1, 8, "-r 1", "j2k", {0, 1, 2}},
                                           Case{"RgbLossy", 80, 61, 3, 8, "-r 20", "jp2", {0, 1}},
                                           Case{"RgbTiledLevels", 300, 200, 3, 8, "-t 64,64 -n 4", "jp2", {0, 1, 2, 3}},
                                           Case{"Gray16", 50, 40, 1, 16, "-n 3", "jp2", {0, 2}},
                                           Case{"Gray12Tiled", 130, 70, 1, 12, "-t 32,32 -n 2", "j2k", {0, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Raw big-endian 12-bit signed samples; opj_decompress offsets them to unsigned in its PGM.
TEST(Jpeg2000Read, SignedSamplesAreOffsetAsTheReferenceDecoderDoes)
{
    Scratch s;
    const int w = 33, h = 21;
    std::vector<unsigned char> raw;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The values start at -2048, the lowest a signed 12-bit sample can hold. At (10, 10)
            // the value is 1280 - 2048 = -768; adding the offset of 2048 gives 1280 again, which
            // is 80 in our 8-bit rows.
            const int v = (x * 97 + y * 31) % 4096 - 2048;
            // High byte first, with the sign carried into its upper bits: -2048 is written as F8
            // 00.
            raw.push_back(std::uint8_t(v >> 8));
            raw.push_back(std::uint8_t(v));
        }
    const std::string in = s / "in.raw", j2k = s / "signed.j2k", out = s / "out.pgm";
    // The temporary stream is closed at the end of this statement, so all bytes are on disk before
    // the tool opens the file.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    // A raw file has no header, so -F supplies width, height, component count, precision and
    // signedness. They must match the loop above, or the tool would cut the samples at wrong
    // places.
    ASSERT_TRUE(run("opj_compress -i " + in + " -o " + j2k + " -F " + std::to_string(w) + "," + std::to_string(h) +
                    ",1,12,s -n 4"));
    ASSERT_TRUE(run("opj_decompress -i " + j2k + " -o " + out));
    expectSame(readOurs(j2k), readPnm(out), 12);
}

// A strip budget of a few rows: the view of a tiled file decodes many areas, and so does that of
// a one-tile file beyond the budget for samples held at once; within it, one decode of the whole
// one-tile view.
TEST(Jpeg2000Read, SmallStripBudgetDecodesByAreaWithTheSameResult)
{
    Scratch s;
    const std::string src = s / "in.ppm", out = s / "out.ppm";
    writePnm(src, 512, 384, 3, 8, pattern(512, 384, 3, 8, 3));
    // keptBudget is the value given to SetKeptDecoderBudget for the layout; it is what separates
    // the two one-tile cases, whose tool options are the same.
    struct Layout {
        const char* name;
        const char* options;
        std::int64_t keptBudget;
    };
    // The tiled layout splits 512 x 384 into 4 x 3 tiles. The first two budgets are 268,435,456,
    // far above the 589,824 samples of the image, while a budget of 0 can hold none of them and so
    // forces the one-tile file to be decoded by strips.
    const Layout cases[] = {{"tiled", "-t 128,128", std::int64_t(256) << 20},
                            {"one tile, decoded at once", "-I -r 8", std::int64_t(256) << 20},
                            {"one tile, decoded by strips", "-I -r 8", 0}};
    // Both budgets are static settings of CNCSFile, shared by every file in the process, so the
    // present values are kept to be put back.
    const std::int64_t strip = CNCSFile::StripBudget(), kept = CNCSFile::KeptDecoderBudget();
    for (const Layout& l : cases) {
        SCOPED_TRACE(l.name);
        const std::string jp2 = s / "big.jp2";
        ASSERT_TRUE(run("opj_compress -i " + src + " -o " + jp2 + " " + l.options));
        ASSERT_TRUE(run("opj_decompress -i " + jp2 + " -o " + out));
        // The product is 30,720, small beside the 512 * 384 * 3 = 589,824 samples of the image. It
        // must be set before readOurs opens the file and asks for its rows.
        CNCSFile::SetStripBudget(512 * 3 * 4 * 5);
        CNCSFile::SetKeptDecoderBudget(l.keptBudget);
        const Decoded ours = readOurs(jp2);
        // The old budgets return before the comparison, so that a mismatch is reported with the
        // shared settings already restored.
        CNCSFile::SetStripBudget(strip);
        CNCSFile::SetKeptDecoderBudget(kept);
        expectSame(ours, readPnm(out), 8);
    }
}

TEST(Jpeg2000Read, RegionIsTheCropOfTheFullImage)
{
    Scratch s;
    const std::string src = s / "in.pgm", j2k = s / "r.j2k";
    writePnm(src, 100, 80, 1, 8, pattern(100, 80, 1, 8, 1));
    ASSERT_TRUE(run("opj_compress -i " + src + " -o " + j2k));
    // The whole image is read first, through an iterator of its own, and serves as the reference
    // for the crop.
    const Decoded full = readOurs(j2k);
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(j2k))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    // Regions are an optional interface of the iterator, reached by a cast. The pointer refers to
    // the object that it owns and must not be deleted.
    auto* region = dynamic_cast<Ivra::SubRegionRowIteratorInterface*>(it.get());
    ASSERT_NE(region, nullptr);
    // The arguments are row, then column. Both are out of range here, one on each side, and the
    // calls below expect them to be pulled to the nearest valid index and not refused.
    region->setRegionStart(-5, 10000); // clamped to row 0, column 99
    std::int32_t r = 0, c = 0;
    region->regionStart(r, c);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 99);
    region->setRegionStart(10, 20);
    // With both ends included, rows 10 to 29 make 20 rows and columns 20 to 59 make 40 columns,
    // hence the 800 bytes expected.
    region->setRegionEnd(29, 59); // inclusive
    const auto crop = codectest::readAllRows(*it);
    ASSERT_EQ(crop.size(), std::size_t(20 * 40));
    // The first byte of the crop is row 10, column 20 of the full image, at index 10 * 100 + 20 =
    // 1020; gray rows have one byte a pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(crop[std::size_t(y) * 40 + x], full.rows[std::size_t(y + 10) * 100 + x + 20]);
    // A second pass restarts the region.
    EXPECT_EQ(codectest::readAllRows(*it), crop);
}

// A region delivered at half its size comes from the reduced level: it is the crop of
// opj_decompress's reduced decode, on a tiled file whose region starts inside a tile.
TEST(Jpeg2000Read, HalvedRegionIsTheCropOfTheReducedDecode)
{
    Scratch s;
    const std::string src = s / "in.pgm", j2k = s / "t.j2k", half = s / "half.pgm";
    writePnm(src, 120, 90, 1, 8, pattern(120, 90, 1, 8, 5));
    ASSERT_TRUE(run("opj_compress -i " + src + " -o " + j2k + " -t 32,32 -n 3"));
    ASSERT_TRUE(run("opj_decompress -i " + j2k + " -o " + half + " -r 1"));
    // The source has 8 bits, so these samples compare directly with our rows, without to8.
    // Reduction 1 makes the reference 60 x 45.
    const Pnm ref = readPnm(half);
    Jpeg2000FormatCodec codec;
    std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(j2k))};
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
    std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
    auto* sub = dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get());
    ASSERT_NE(sub, nullptr);
    // Row 18 and column 10 are both even, so they fall exactly on row 9 and column 5 of the halved
    // image; an odd start would have no matching sample there.
    sub->setRegionStart(18, 10);
    sub->setRegionEnd(77, 89); // 60 rows, 80 columns
    // Size takes width first, unlike the region calls. The region of 80 columns by 60 rows is
    // asked for at 40 x 30, exactly half both ways, which one resolution level down provides.
    sub->setSubSampling(Ivra::Size{40, 30});
    ASSERT_EQ(it->width(), 40);
    ASSERT_EQ(it->height(), 30);
    const auto rows = codectest::readAllRows(*it);
    ASSERT_EQ(rows.size(), std::size_t(40 * 30));
    int bad = 0;
    // Our first pixel should be the reference sample at 9 * 60 + 5 = 545, the region's start
    // divided by two.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            bad += rows[std::size_t(y) * 40 + std::size_t(x)] !=
                   ref.v[std::size_t(y + 9) * std::size_t(ref.w) + std::size_t(x + 5)];
    EXPECT_EQ(bad, 0);
}

// A J2K main header: SOC and SIZ with the given fields, then EOC.
std::vector<unsigned char> siz(std::uint32_t xsiz, std::uint32_t ysiz, std::uint32_t xt, std::uint32_t yt,
                               std::uint32_t comps, std::uint32_t declaredComps)
{
    // The first two bytes are the SOC marker and the next two the SIZ marker. Multi-byte fields of
    // a code stream are big-endian, which the two helpers below take care of.
    std::vector<unsigned char> b = {0xFF, 0x4F, 0xFF, 0x51};
    auto be16 = [&](std::uint32_t v) {
        b.push_back(std::uint8_t(v >> 8));
        b.push_back(std::uint8_t(v));
    };
    auto be32 = [&](std::uint32_t v) {
        be16(v >> 16);
        be16(v & 0xFFFF);
    };
    // The segment length follows the declared component count, not the number of entries written.
    // With 3 declared and 2 written it says 47 bytes while the entries are one short, so a reader
    // that relies on the length runs into the next marker.
    be16(38 + 3 * declaredComps);
    be16(0);
    be32(xsiz);
    be32(ysiz);
    // The image offset is zero, as is the tile offset further down, so xsiz and ysiz are the
    // image's width and height.
    be32(0);
    be32(0);
    be32(xt);
    be32(yt);
    be32(0);
    be32(0);
    be16(declaredComps);
    // One entry of three bytes a component: 7 stands for 8 unsigned bits (precision less one),
    // then a horizontal and a vertical sampling step of 1.
    for (std::uint32_t i = 0; i < comps; ++i) {
        b.push_back(7);
        b.push_back(1);
        b.push_back(1);
    }
    // A start-of-tile segment follows the main header: its marker, its length of 10, and eight
    // zero bytes for the tile index, tile-part length and part numbers. No coding parameters or
    // sample data are present, so the header fields are all there is to judge.
    be16(0xFF90);
    be16(10);
    for (int i = 0; i < 8; ++i)
        b.push_back(0);
    be16(0xFFD9);
    return b;
}

TEST(Jpeg2000Read, HostileHeadersAreRefusedBeforeDecoding)
{
    // error is the code that CNCSFile::Open must give, which tells a size beyond the limits from a
    // header that contradicts itself.
    struct Hostile {
        const char* name;
        std::vector<unsigned char> bytes;
        NCSError error;
    };
    // The first case would mean about 4.6e18 tiles, so nothing may be allocated by tile before the
    // check. The width of 4,294,967,295 is above the largest signed 32-bit value, 2,147,483,647.
    // The case with 20,000 components also writes no entries, yet must be reported as too large,
    // so the limit is tested before the missing entries.
    const Hostile cases[] = {
        {"one-pixel tiles over a huge image", siz(0x7FFFFFFF, 0x7FFFFFFF, 1, 1, 1, 1), NCS_FILE_TOO_LARGE},
        {"width beyond 31 bits", siz(0xFFFFFFFF, 10, 0xFFFFFFFF, 10, 1, 1), NCS_FILE_TOO_LARGE},
        {"component count beyond the limit", siz(10, 10, 10, 10, 0, 20000), NCS_FILE_TOO_LARGE},
        {"components cut short", siz(10, 10, 10, 10, 2, 3), NCS_FILE_INVALID},
        {"zero tile size", siz(10, 10, 0, 10, 1, 1), NCS_FILE_INVALID},
        {"no component", siz(10, 10, 10, 10, 0, 0), NCS_FILE_INVALID},
    };
    Jpeg2000FormatCodec codec;
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.name);
        codectest::TempFile f(h.bytes, ".j2k");
        CNCSFile file;
        // The file is opened directly first, because the exact error code is visible here and not
        // in the exception that the codec throws.
        EXPECT_EQ(file.Open(f.path.c_str(), false, false), h.error);
        EXPECT_FALSE(file.GetLastErrorText().empty());
        // The same answer, 2, is expected further down for an empty specifier and for foreign
        // data: a correct opening marker alone is not enough to be recognised.
        EXPECT_EQ(codec.identify(f.spec(), nullptr), 2);
        std::unique_ptr<Ivra::ReadImageFileInterface> rf{codec.openRead(f.spec())};
        // openRead has to succeed and openFrame has to throw. The unique_ptr frees the frame if
        // one is returned after all, so a failing test does not leak it.
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>{rf->openFrame(0)}, Ivra::FormatCodecException);
    }
}

// Code streams the reference decoder refuses (the check below proves it) fail with the
// decoder's message, not with stale or blank rows: at the open when the header shows it (a
// tile-part longer than the stream), else at the rows.
TEST(Jpeg2000Read, DecoderErrorsReachTheRowError)
{
    Scratch s;
    const std::string src = s / "in.pgm", j2k = s / "t.j2k";
    writePnm(src, 64, 64, 1, 8, pattern(64, 64, 1, 8, 2));
    ASSERT_TRUE(run("opj_compress -i " + src + " -o " + j2k));
    const auto good = codectest::readFile(j2k);
    // Finds the first FF 93, the start-of-data marker, and leaves sod at the byte after it, where
    // the packets begin. Damage placed from there on leaves the headers intact. A value of 0 means
    // that no marker was found.
    std::size_t sod = 0;
    for (std::size_t i = 0; i + 1 < good.size(); ++i)
        if (good[i] == 0xFF && good[i + 1] == 0x93) {
            sod = i + 2;
            break;
        }
    ASSERT_GT(sod, 0u);
    struct Damage {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    // Keeps the headers and half of what follows: of 1000 bytes after the marker, 500 remain. The
    // tile-part header still announces the old length, so this damage can be noticed from the
    // headers alone.
    std::vector<unsigned char> cut(good.begin(), good.begin() + std::ptrdiff_t(sod + (good.size() - sod) / 2));
    std::vector<unsigned char> header = good;
    // The stream keeps its length here, so the lengths in the headers still agree with it and the
    // error can appear only when packets are decoded. The second condition guards against a stream
    // with fewer than 38 bytes left.
    for (std::size_t i = sod; i < sod + 38 && i < header.size(); ++i)
        header[i] = 0xFF;
    const Damage cases[] = {{"cut inside the tile data", cut}, {"garbled packet header", header}};
    Jpeg2000FormatCodec codec;
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        codectest::TempFile bad(d.bytes, ".j2k");
        // The reference decoder must fail too, else the file would not be a fair case. The / binds
        // tighter than +, so the scratch path is joined before it is added to the command.
        ASSERT_FALSE(run("opj_decompress -i " + bad.path + " -o " + s / "ref.pgm"));
        std::unique_ptr<Ivra::ReadImageFileInterface> rf{codec.openRead(bad.spec())};
        // The try block spans everything from opening the frame to reading the rows, since either
        // step may throw depending on the damage; the flag then shows that one of them did.
        bool threw = false;
        try {
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{rf->openFrame(0)};
            std::unique_ptr<Ivra::RowIteratorInterface> it{frame->createRowIterator()};
            ASSERT_NE(it, nullptr);
            codectest::readAllRows(*it);
        } catch (const Ivra::FormatCodecException& e) {
            threw = true;
            // The text has to name the format, so that the user sees the decoder's message and not
            // a general one.
            EXPECT_NE(std::string(e.what()).find("JPEG 2000"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(threw);
    }
}

TEST(Jpeg2000Read, IdentificationAnswers)
{
    Jpeg2000FormatCodec codec;
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier(), nullptr), 2);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(""), nullptr), 2);
    // The extension claims JP2 but the bytes do not, so the answer must come from the content.
    codectest::TempFile other(std::vector<unsigned char>(64, 'x'), ".jp2");
    EXPECT_EQ(codec.identify(other.spec(), nullptr), 2);
    codectest::TempFile ecw({0x10, 0x01, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00}, ".ecw");
    EXPECT_EQ(codec.identify(ecw.spec(), nullptr), 2);
}

TEST(Jpeg2000Properties, CorrelationAndCompressionChoices)
{
    // The info holds an upper-left origin and a negative row step, while the correlation answers
    // with a lower-left origin and positive scales. The lower edge is 9000 - 100 * 30 = 6000.
    NCSFileViewFileInfoEx info;
    info.nSizeX = 200;
    info.nSizeY = 100;
    info.fCellIncrementX = 30;
    info.fCellIncrementY = -30;
    info.fOriginX = 1000;
    info.fOriginY = 9000;
    info.szDatum = "NAD83";
    info.szProjection = "RAW";
    Jpeg2000Correlation c(info);
    Ivra::Point3d o;
    c.getOrigin(o);
    EXPECT_DOUBLE_EQ(o.x, 1000);
    EXPECT_DOUBLE_EQ(o.y, 6000);
    EXPECT_DOUBLE_EQ(c.getScale().y, 30);
    // RAW means that no projection is given, so it is left out of the text; with a real projection
    // both names are joined by a slash.
    EXPECT_EQ(c.descriptionText(), "NAD83");
    info.szProjection = "UTM";
    EXPECT_EQ(Jpeg2000Correlation(info).descriptionText(), "NAD83 / UTM");
    // The lower-case spelling counts as RAW too, and without a datum there is no coordinate system
    // even though the projection is still UTM.
    info.szDatum = "raw";
    EXPECT_FALSE(Jpeg2000Correlation(info).hasCoordinateSystem());
    struct Units {
        CellSizeUnits in;
        int out;
    };
    // The codes expected are 4 for metres, 25 for degrees, 7 for feet and 0 when the unit is not
    // known. A new correlation is built for each, from the changed info.
    for (Units u : {Units{ECW_CELL_UNITS_METERS, 4}, Units{ECW_CELL_UNITS_DEGREES, 25}, Units{ECW_CELL_UNITS_FEET, 7},
                    Units{ECW_CELL_UNITS_INVALID, 0}}) {
        info.eCellSizeUnits = u.in;
        int units = -1;
        EXPECT_EQ(Jpeg2000Correlation(info).getUnits(units), u.out);
    }

    // A value outside the choices falls back to index 0, the lossless one, whereas selectByValue
    // reports an unknown value by returning false.
    EXPECT_EQ(Jpeg2000Compression(7).getSelectedIndex(), 0);
    Jpeg2000Compression three(3);
    EXPECT_EQ(three.getSelectedIndex(), 3);
    EXPECT_EQ(three.getDefaultIndex(), 0);
    EXPECT_EQ(three.selectedRatio(), 25);
    EXPECT_FALSE(three.selectByValue(9));
}

} // namespace

namespace {

// GDAL-made JP2 files with only a GML box or only a GeoJP2 box: our correlation is GDAL's
// geotransform (lower-left origin, positive scales), EPSG code, raster size (width, height) and
// area or point.
TEST(Jpeg2000Read, GeoreferencingBoxesAgreeWithGdal)
{
    // The corners are in the order that -a_ullr takes: upper-left x and y, then lower-right x and
    // y. units is the code expected from our correlation.
    struct Box {
        const char* name;
        const char* srs;
        double ulx, uly, lrx, lry;
        const char* options;
        int units;
    };
    // Every placement gives square cells on the 40 x 30 raster: 1200 / 40 = 30 and 900 / 30 = 30
    // metres, or 0.4 / 40 = 0.3 / 30 = 0.01 degrees. The pairs of cases differ only in the box
    // that carries the placement, so both must lead to the same answers.
    const Box cases[] = {
        {"gml utm", "EPSG:32633", 500000, 4100000, 501200, 4099100, "-co GMLJP2=YES -co GeoJP2=NO", 4},
        {"geojp2 utm", "EPSG:32633", 500000, 4100000, 501200, 4099100, "-co GMLJP2=NO -co GeoJP2=YES", 4},
        {"gml geographic", "EPSG:4326", 10.0, 46.0, 10.4, 45.7, "-co GMLJP2=YES -co GeoJP2=NO", 25},
        {"geojp2 geographic", "EPSG:4326", 10.0, 46.0, 10.4, 45.7, "-co GMLJP2=NO -co GeoJP2=YES", 25},
        {"gml version 2 utm", "EPSG:32633", 500000, 4100000, 501200, 4099100, "-co GMLJP2V2_DEF=YES -co GeoJP2=NO", 4},
        {"gml version 2 geographic", "EPSG:4326", 10.0, 46.0, 10.4, 45.7, "-co GMLJP2V2_DEF=YES -co GeoJP2=NO", 25},
        {"geojp2 pixel is point", "EPSG:32633", 500000, 4100000, 501200, 4099100,
         "-mo AREA_OR_POINT=Point -co GMLJP2=NO -co GeoJP2=YES", 4},
    };
    const int w = 40, h = 30;
    Scratch s;
    const std::string src = s / "in.pgm";
    writePnm(src, w, h, 1, 8, pattern(w, h, 1, 8, 4));
    for (const Box& b : cases) {
        SCOPED_TRACE(b.name);
        const std::string jp2 = s / "gdal.jp2";
        // All cases use the same name, so the previous output is removed before GDAL writes the
        // next.
        std::filesystem::remove(jp2);
        char ullr[160];
        // Ten significant digits print both 4100000 and 45.7 without loss or trailing noise, and
        // four such numbers fit well within the buffer.
        std::snprintf(ullr, sizeof ullr, "%.10g %.10g %.10g %.10g", b.ulx, b.uly, b.lrx, b.lry);
        ASSERT_TRUE(run(std::string("gdal_translate -q -of JP2OpenJPEG -a_srs ") + b.srs + " -a_ullr " + ullr + " " +
                        b.options + " " + src + " " + jp2));
        // The file holds the box asked for: the GeoJP2 UUID only when asked.
        const auto bytes = codectest::readFile(jp2);
        static const unsigned char uuid[16] = {0xB1, 0x4B, 0xF8, 0xBD, 0x08, 0x3D, 0x4B, 0x43,
                                               0xA5, 0xAE, 0x8C, 0xD7, 0xD5, 0xA6, 0xCE, 0x03};
        const bool hasGeoJp2 = std::search(bytes.begin(), bytes.end(), uuid, uuid + 16) != bytes.end();
        // Checked in both directions: were the box present in a GML case, our reader could take
        // the placement from it and the GML path would go untested.
        EXPECT_EQ(hasGeoJp2, std::string(b.options).find("GeoJP2=YES") != std::string::npos);
        const codectest::GdalRaster g = codectest::gdalRead(jp2);
        ASSERT_TRUE(g.valid);
        ASSERT_TRUE(g.hasGeoTransform);

        Jpeg2000FormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> file{codec.openRead(Ivra::FileSpecifier::fromPath(jp2))};
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame{file->openFrame(0)};
        std::unique_ptr<Ivra::FormatCodecPropertyInterface> p{frame->propertyByKind(Ivra::kPropertyKindCorrelation)};
        // The lookup returns the base type, owned by p; the cast gives access to the correlation's
        // own getters.
        auto* c = dynamic_cast<Jpeg2000Correlation*>(p.get());
        ASSERT_NE(c, nullptr);
        Ivra::Point3d o;
        c->getOrigin(o);
        // The tolerance grows with the coordinates, as a double's spacing does: about 0.0046 for
        // the UTM cases and 5.6e-8 for the geographic ones.
        const double tolerance = 1e-9 * std::max(1.0, std::fabs(g.geoTransform[0]) + std::fabs(g.geoTransform[3]));
        EXPECT_NEAR(o.x, g.geoTransform[0], tolerance);
        // GDAL gives the top edge and a negative row step, so the lower edge is 4100000 + 30 * -30
        // = 4099100 in the UTM cases.
        EXPECT_NEAR(o.y, g.geoTransform[3] + h * g.geoTransform[5], tolerance);
        EXPECT_NEAR(c->getScale().x, g.geoTransform[1], 1e-12);
        EXPECT_NEAR(c->getScale().y, -g.geoTransform[5], 1e-12);
        int code = 0, units = 0;
        EXPECT_EQ(c->getCoordinateSystemCode(code), g.epsg);
        EXPECT_EQ(c->getUnits(units), b.units);
        EXPECT_TRUE(c->hasCoordinateSystem());
        EXPECT_EQ(c->getRasterSize(), std::make_pair(g.width, g.height));
        int type = 0;
        // The codes are 2 for a point raster and 1 for an area raster.
        EXPECT_EQ(c->getRasterType(type), g.areaOrPoint == "Point" ? 2 : 1) << g.areaOrPoint;
    }
}

} // namespace
