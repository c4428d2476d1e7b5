// The Radiance codec against reference decodes made outside it (numpy over the generator's own
// files, ImageMagick over its own), the header rules and damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/hdr/HdrFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/support/AllocationCapGuard.h"
#include "tests/support/CaseName.h"

namespace {

namespace fs = std::filesystem;

std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/hdr/data/" + name;
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, which the callers' size checks or
    // decoding then report.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<float> readFloats(const std::string& path)
{
    // The .f32 files hold raw floats in the machine's own byte order. They are copied with memcpy,
    // which needs no alignment, and leftover bytes short of a whole float are dropped.
    const auto bytes = readBytes(path);
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// Puts bytes in a file of its own for as long as the object lives. Keep the object until the codec
// is done with the path, since the destructor removes the file.
class TempFile {
public:
    explicit TempFile(const std::vector<unsigned char>& bytes)
    {
        // The counter separates files within one process, and the process id separates tests
        // running side by side.
        static int n = 0;
        mPath =
            (fs::path(testing::TempDir()) / ("hdr-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".hdr"))
                .string();
        // The stream closes when the constructor returns, so the bytes are on file before a codec
        // opens it.
        std::ofstream out(mPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { fs::remove(mPath); }
    Ivra::FileSpecifier spec() const { return Ivra::FileSpecifier::fromPath(mPath); }

private:
    std::string mPath;
};

std::vector<unsigned char> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The frame's pixels in display order as float RGB, after the frame's orientation (0 to 3).
std::vector<float> displayFloats(Ivra::ReadImageFileFrameInterface& frame)
{
    std::int32_t h = 0, w = 0;
    frame.dimensions(h, w);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    // A row carries four floats a pixel, 16 bytes, of which the first three are the colour.
    EXPECT_EQ(it->rowBytes(), w * 16);
    std::vector<float> out(std::size_t(w) * h * 3);
    Ivra::DataBuffer row(it->rowBytes());
    const int o = frame.orientation();
    it->begin();
    for (int y = 0; y < h; ++y) {
        if (y > 0)
            it->nextRow();
        it->readRow(row);
        const float* p = reinterpret_cast<const float*>(row.data());
        // Orientations 2 and 3 turn the rows upside down, 1 and 3 mirror the columns. In a 37 by
        // 23 image of orientation 3, the first pixel read lands at column 36 of row 22.
        const int dy = (o == 2 || o == 3) ? h - 1 - y : y;
        for (int x = 0; x < w; ++x) {
            const int dx = (o == 1 || o == 3) ? w - 1 - x : x;
            EXPECT_EQ(p[4 * x + 3], 1.0f);
            std::memcpy(&out[(std::size_t(dy) * w + dx) * 3], p + 4 * x, 12);
        }
    }
    it->end();
    return out;
}

// A stored image with the size and orientation its header should give and the allowed difference
// from the reference.
struct RefCase {
    const char* file;
    int width, height, orientation;
    float tolerance; // absolute; 0 exact
};

class HdrReferenceTest : public testing::TestWithParam<RefCase> {};

TEST_P(HdrReferenceTest, DecodesAsTheIndependentReference)
{
    const RefCase& c = GetParam();
    HDRFormatCodec codec;
    const auto spec = Ivra::FileSpecifier::fromPath(dataPath(c.file));
    ASSERT_EQ(codec.identify(spec, nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 1);
    EXPECT_EQ(file->openFrame(1), nullptr);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(frame->orientation(), c.orientation);
    EXPECT_EQ(frame->modelKind(), 9);
    EXPECT_EQ(frame->dataType(), 5);
    // Three floats of 32 bits; the fourth float in a row is not counted.
    EXPECT_EQ(frame->bitsPerPixel(), 96);
    const auto got = displayFloats(*frame);
    std::string ref = c.file;
    // The reference has the same name with .f32 in place of the last four characters.
    ref.replace(ref.size() - 4, 4, ".f32");
    const auto want = readFloats(dataPath(ref));
    ASSERT_EQ(got.size(), want.size());
    int bad = 0;
    // Stops after five differing samples, so that a wholly wrong decode does not flood the log.
    for (std::size_t i = 0; i < got.size() && bad < 5; ++i) {
        // At tolerance 0 a sample may differ by a millionth of its reference value, so a reference
        // of 0 must be met exactly.
        const float tol = c.tolerance > 0 ? c.tolerance : std::abs(want[i]) * 1e-6f;
        if (std::abs(got[i] - want[i]) > tol) {
            ADD_FAILURE() << "sample " << i << ": " << got[i] << " vs " << want[i];
            ++bad;
        }
    }
}

// The names tell the scanline form and the size. The last file's tolerance of 0.0045 lies just
// above the 1/256, about 0.0039, described below.
INSTANTIATE_TEST_SUITE_P(
    Files, HdrReferenceTest,
    testing::Values(RefCase{"own-newrle-37x23.hdr", 37, 23, 0, 0}, RefCase{"own-bottomup-37x23.hdr", 37, 23, 2, 0},
                    RefCase{"own-mirror-37x23.hdr", 37, 23, 1, 0}, RefCase{"own-rotated-37x23.hdr", 37, 23, 3, 0},
                    RefCase{"own-flat-37x23.hdr", 37, 23, 0, 0}, RefCase{"own-flat-7x5.hdr", 7, 5, 0, 0},
                    RefCase{"own-oldrle-300x6.hdr", 300, 6, 0, 0},
                    // ImageMagick decodes without the half step (values within 0..1: up to 1/256 apart).
                    RefCase{"magick-rle-61x17.hdr", 61, 17, 0, 0.0045f}),
    [](const auto& info) {
        const std::string n = info.param.file;
        return codectest::caseName(n.substr(0, n.size() - 4));
    });

TEST(HdrPixelTest, RgbeToFloat)
{
    // A channel is (byte + 0.5) * 2^(exponent - 136). Exponent 136 gives 128 as 128.5, and
    // exponent 128 divides by 256. Exponent 0 means black whatever the other bytes are. Scaling by
    // a power of two loses nothing here, so the comparison is exact.
    struct {
        unsigned char p[4];
        float r, g, b;
    } cases[] = {
        {{128, 64, 32, 136}, 128.5f, 64.5f, 32.5f},
        {{1, 2, 3, 128}, 1.5f / 256, 2.5f / 256, 3.5f / 256},
        {{200, 200, 200, 0}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        float rgb[3];
        rgbeToFloat(c.p, rgb);
        EXPECT_EQ(rgb[0], c.r);
        EXPECT_EQ(rgb[1], c.g);
        EXPECT_EQ(rgb[2], c.b);
    }
}

// A one-row image of the given width from the scanline bytes.
std::vector<float> decodeRow(int width, const std::vector<unsigned char>& scanline)
{
    auto bytes = bytesOf("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 1 +X " + std::to_string(width) + "\n");
    bytes.insert(bytes.end(), scanline.begin(), scanline.end());
    // Must live until displayFloats returns, because its destructor deletes the file being read.
    TempFile f(bytes);
    HDRFormatCodec codec;
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    return displayFloats(*frame);
}

TEST(HdrScanlineTest, RunMarkersAndCountBytes)
{
    // Two markers in a row repeat the previous pixel 2 + 256 = 258 times.
    {
        // A pixel 1, 1, 1, n is a marker: the first repeats n times, one directly after it n * 256
        // times. One pixel, 258 repeats and a last pixel make the width of 260. The row does not
        // start with 2, 2, so it is read in the old form.
        std::vector<unsigned char> s = {128, 128, 128, 129, 1, 1, 1, 2, 1, 1, 1, 1, 64, 64, 64, 129};
        const auto px = decodeRow(260, s);
        EXPECT_EQ(px[3 * 258], 128.5f / 128);
        EXPECT_EQ(px[3 * 259], 64.5f / 128);
    }
    // A marker at the start repeats black.
    {
        // The marker stands for two pixels with nothing before them, so the first real pixel is
        // the third.
        std::vector<unsigned char> s = {1, 1, 1, 2, 128, 0, 0, 136};
        const auto px = decodeRow(3, s);
        EXPECT_EQ(px[0], 0.0f);
        EXPECT_EQ(px[3], 0.0f);
        EXPECT_EQ(px[6], 128.5f);
    }
    // Width 8, new form: count 128 is a literal of 128 bytes (cut at the row's end), 129 a run of 1.
    {
        // 2, 2 opens the new form and 0, 8 is the width, high byte first. The four channels follow
        // one after another.
        std::vector<unsigned char> s = {2, 2, 0, 8};
        // Red starts with a run: 129 - 128 = 1 pixel of value 10. The count 7 then announces seven
        // literal bytes, 20 to 26.
        s.push_back(129);
        s.push_back(10);
        s.push_back(7);
        for (int i = 0; i < 7; ++i)
            s.push_back(std::uint8_t(20 + i));
        // Green and blue are runs of 136 - 128 = 8 pixels of value 5.
        for (int c = 0; c < 2; ++c) {
            s.push_back(136);
            s.push_back(5);
        }
        // In the exponent channel the first 136 is the count, a run of 8, and the second the
        // exponent itself, which gives a scale of 1.
        s.push_back(136);
        s.push_back(136);
        const auto px = decodeRow(8, s);
        EXPECT_EQ(px[0], 10.5f);
        EXPECT_EQ(px[3], 20.5f);
        EXPECT_EQ(px[3 * 7], 26.5f);
        EXPECT_EQ(px[3 * 7 + 2], 5.5f);
    }
    // Width 7 is always the old form, even when it starts 2, 2.
    {
        // The new form starts at width 8, so 2, 2, 0, 136 is an ordinary pixel here, with red 2.5.
        std::vector<unsigned char> s;
        for (int i = 0; i < 7; ++i)
            s.insert(s.end(), {2, 2, 0, 136});
        const auto px = decodeRow(7, s);
        EXPECT_EQ(px[3 * 6], 2.5f);
    }
}

TEST(HdrIdentifyTest, Answers)
{
    // By these cases, 0 accepts the file, 1 is a Radiance file of a kind not read (XYZE data or
    // columns before rows), 2 is no Radiance file, and 3 is a damaged or impossible header.
    struct {
        const char* text;
        int answer;
    } cases[] = {
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n", 0},
        {"#?anything at all here\nX=1\n\n-Y 2 +X 3\n", 0},
        {"#!RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 3\n", 2},
        {"#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 2 +X 3\n", 1},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+X 3 -Y 2\n", 1},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 3\n", 3},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y -4 +X 3\n", 3},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999999999 +X 3\n", 3},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\nsomething else\n", 3},
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", 3}, // no empty line
        {"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100 +X 3\n", 3}, // fewer bytes than rows
    };
    HDRFormatCodec codec;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto bytes = bytesOf(c.text);
        // Adds 24 bytes, enough for 2 by 3 flat pixels of 4 bytes. The header with 100 rows
        // therefore has less than one byte a row.
        bytes.resize(bytes.size() + 2 * 3 * 4, 0x40);
        TempFile f(bytes);
        EXPECT_EQ(codec.identify(f.spec(), nullptr), c.answer);
    }
    // A header line of 602 characters counts as damage, although the rest of the header is in
    // order.
    std::string longLine = "#?RADIANCE\nX=" + std::string(600, 'a') + "\n\n-Y 1 +X 1\n....";
    TempFile f(bytesOf(longLine));
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 3);
    // A file that does not exist gets the same answer as one of another format.
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(dataPath("missing.hdr")), nullptr), 2);
}

TEST(HdrDamageTest, HugeOrTruncatedImagesFailCleanly)
{
    HDRFormatCodec codec;
    {
        // Within the file's bytes per row, but the decoded image is above the cap.
        codectest::AllocationCapGuard cap(1 << 20);
        // 64 bytes for 4 rows pass a check of bytes against rows, but 4 million pixels need 16 MB
        // even at 4 bytes each, against a cap of 1 MiB.
        auto bytes = bytesOf("#?RADIANCE\n\n\n-Y 4 +X 1000000\n");
        bytes.resize(bytes.size() + 64, 1);
        TempFile f(bytes);
        EXPECT_EQ(codec.identify(f.spec(), nullptr), 3);
        // openRead still succeeds on this file; the refusal comes when the frame is opened.
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileFrameInterface>(file->openFrame(0)),
                     Ivra::FormatCodecException);
    }
    {
        auto bytes = readBytes(dataPath("own-newrle-37x23.hdr"));
        // The loss is at the end of the pixel data and the header stays whole, so opening the
        // file, the frame and the iterator still works.
        bytes.resize(bytes.size() - 100);
        TempFile f(bytes);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        Ivra::DataBuffer row(it->rowBytes());
        // The missing bytes belong to the last rows, yet begin already throws, before a row is
        // asked for.
        EXPECT_THROW(it->begin(), Ivra::FormatCodecException);
        // After the failed begin, readRow must throw too and not return the buffer as if it held
        // pixels.
        EXPECT_THROW(it->readRow(row), Ivra::FormatCodecException);
    }
}

} // namespace
