/*
 * Runs the image handler against real files in a temporary directory, from loading and resizing to
 * saving, caching and failure. The fixture writes a gradient BMP byte by byte, so the expected
 * pixels do not depend on the code under test. Loads fill an ImageDescription and return a block
 * that the test must Delete. Reduced images are compared with a separate Mitchell resize written
 * here and, when it is installed, with ImageMagick. A ReportCapture collects the reports made
 * during a test, and failing loads are held to a fixed set of texts.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "core/images/Image.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

using namespace Pelk::Devices;
using Pelk::Objects::KString;

namespace {

namespace fs = std::filesystem;

KString wide(const fs::path& p) { return KString(Pelk::Text::toUtf16(p.string()).c_str()); }

// A 24-bit bottom-up BMP of smooth gradients (written byte by byte, not by our codec).
std::vector<unsigned char> gradientRgb(int w, int h)
{
    std::vector<unsigned char> rgb(static_cast<std::size_t>(3 * w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            unsigned char* p = &rgb[static_cast<std::size_t>(3 * (y * w + x))];
            // Red runs from 0 to 255 across and green from 0 to 255 down, so a flipped, shifted or
            // mirrored image shows at once. Width and height must be at least 2, because the
            // divisors are w - 1 and h - 1.
            p[0] = static_cast<unsigned char>(x * 255 / (w - 1));
            p[1] = static_cast<unsigned char>(y * 255 / (h - 1));
            // The sine keeps blue between 28 and 228, so it fits a byte without clamping. At (0,
            // 0) it is 128 while red is 0, which lets a test tell the channel orders apart there.
            p[2] = static_cast<unsigned char>(128 + 100 * std::sin((x + 2 * y) * 18.0 / w));
        }
    return rgb;
}

void writeBmp24(const fs::path& path, int w, int h, const std::vector<unsigned char>& rgb)
{
    // BMP rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes 16.
    // The padding stays zero from the vector's fill.
    const int stride = (3 * w + 3) / 4 * 4;
    std::vector<unsigned char> file(54 + static_cast<std::size_t>(stride * h), 0);
    // Stores the low byte first whatever the host's byte order, as the BMP header requires.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    // Pixels start at 54, after a 14-byte file header and the 40-byte info header whose size is
    // stored next.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(w));
    put32(22, static_cast<std::uint32_t>(h));
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<std::uint32_t>(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = &rgb[static_cast<std::size_t>(3 * (y * w + x))];
            // A positive height in the header means bottom-up rows, so image row 0 is written
            // last. Each pixel is stored blue, green, red.
            unsigned char* q = &file[54 + static_cast<std::size_t>((h - 1 - y) * stride + 3 * x)];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
        }
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

bool haveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// ImageMagick's decode of a file, as RGB bytes.
std::vector<unsigned char> magickDecode(const fs::path& in, const fs::path& scratch)
{
    // The paths stand in single quotes for the shell, so they may contain spaces but not a single
    // quote. A failed command yields an empty vector, which cannot equal the expected pixels.
    const std::string command = "convert '" + in.string() + "' -depth 8 rgb:'" + scratch.string() + "'";
    if (std::system(command.c_str()) != 0)
        return {};
    std::ifstream f(scratch, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The texts the host layer reports on the paths below.
const std::set<std::u16string> kKnownTexts = {
    u"fail to retrieve the file info",    u"Unsupported format!",     u"Unreadable file!",
    u"Unsupported format encoding!",      u"unknown error",           u"format is not supported",
    u"Unsupported format encoding",       u"Currently not supported", u"Raster format not supported",
    u"fail to construct the image object"};

class HandlerEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart and the test name keeps tests apart. A
        // parameterised test's name contains a slash, such as "Name/0", so create_directories is
        // needed to make more than one level.
        mDir = fs::temp_directory_path() / ("ivra-host-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(mDir);
        mBmp = mDir / "gradient.bmp";
        mRgb = gradientRgb(kW, kH);
        writeBmp24(mBmp, kW, kH, mRgb);
    }
    void TearDown() override
    {
        // Taking an error code keeps a failed removal from throwing, so cleanup cannot turn a
        // passed test into a failed one.
        std::error_code e;
        fs::remove_all(mDir, e);
    }

    static constexpr int kW = 96;
    static constexpr int kH = 64;
    fs::path mDir;
    fs::path mBmp;
    std::vector<unsigned char> mRgb;
};

} // namespace

TEST_F(HandlerEndToEndTest, NativeSizeLoadGivesTheFilePixelsAndDescription)
{
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    ImageDescription d;
    // The request equals the file's size, so no resampling takes place and the pixels can be
    // compared exactly.
    auto* block = handler.LoadTexture(d, wide(mBmp), kW, kH, 1, FormatR8G8B8A8, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    EXPECT_EQ(d.format, FormatR8G8B8A8);
    EXPECT_EQ(d.pitch, 4 * kW);
    EXPECT_EQ(d.size, 4 * kW * kH);
    EXPECT_EQ(d.textureType, TextureType2D);
    EXPECT_TRUE(d.valid);
    // The target format has an alpha channel, but the 24-bit file brings none: hasAlpha stays
    // false and each alpha byte is filled with 255.
    EXPECT_FALSE(d.hasAlpha);
    EXPECT_FALSE(d.fullyTransparent);
    const auto* px = static_cast<const unsigned char*>(block->Data());
    // Mismatches are counted so that a broken load gives one failure instead of thousands.
    // Indexing by 4 * i relies on the pitch of 4 * kW checked above, with no gap between rows.
    int wrong = 0;
    for (int i = 0; i < kW * kH; ++i)
        wrong += px[4 * i] != mRgb[3 * i] || px[4 * i + 1] != mRgb[3 * i + 1] || px[4 * i + 2] != mRgb[3 * i + 2] ||
                 px[4 * i + 3] != 255;
    EXPECT_EQ(wrong, 0);
    block->Delete();
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(HandlerEndToEndTest, RequestsAreClampedToTheFileAndToOne)
{
    IvraImageHandler handler(wide(mDir), 0);
    ImageDescription d;
    // Loads do not enlarge: 5000 x 7000 comes back as 96 x 64. The later request for 0 x -3 is
    // raised to 1 x 1, and that result is described as a 1D texture.
    auto* big = handler.LoadTexture(d, wide(mBmp), 5000, 7000, 1, FormatB8G8R8A8, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(d.width, kW);
    EXPECT_EQ(d.height, kH);
    // Blue first: the pixel at (0, 0) has red 0, so byte 2 is red and byte 0 blue.
    EXPECT_EQ(static_cast<const unsigned char*>(big->Data())[2], mRgb[0]);
    EXPECT_EQ(static_cast<const unsigned char*>(big->Data())[0], mRgb[2]);
    big->Delete();
    ImageDescription one;
    auto* tiny = handler.LoadTexture(one, wide(mBmp), 0, -3, 1, FormatL8, 0);
    ASSERT_NE(tiny, nullptr);
    EXPECT_EQ(one.width, 1);
    EXPECT_EQ(one.height, 1);
    EXPECT_EQ(one.textureType, TextureType1D);
    tiny->Delete();
}

struct ResizeCase {
    int width;
    int height;
};

class HandlerMitchellTest : public HandlerEndToEndTest, public ::testing::WithParamInterface<ResizeCase> {};

// An independent separable Mitchell (B = C = 1/3) reduction in double precision: support 2 x the
// scale, weights normalised, positions outside the image mirrored (-j, 2n - 1 - j), output pixel i
// centred on source position (i + 0.5) x scale - 0.5 (pixel centres, as ImageMagick).
int mirrored(int j, int n)
{
    if (j < 0)
        j = -j;
    // The two sides mirror differently. For n = 10, position -1 maps to 1 and skips the edge
    // pixel, while 10 maps to 9 and repeats it. The clamp below catches positions so far out that
    // one reflection is not enough.
    if (j >= n)
        j = 2 * n - 1 - j;
    return std::clamp(j, 0, n - 1);
}

std::vector<double> mitchellWeights(int n, int m, std::vector<int>& first)
{
    const double s = static_cast<double>(n) / m;
    // The kernel reaches 2 * s to each side, and two spare taps cover the rounding of the start
    // position. For 512 to 128, s is 4 and there are 18 taps; pixel 0 is centred on 1.5, so they
    // run from -7 to 10 around a support of -6.5 to 9.5.
    const int taps = static_cast<int>(std::ceil(4 * s)) + 2;
    std::vector<double> w(static_cast<std::size_t>(m) * taps, 0.0);
    first.assign(static_cast<std::size_t>(m), 0);
    auto k = [](double t) {
        t = std::abs(t);
        const double B = 1.0 / 3, C = 1.0 / 3;
        // The two cubic pieces meet at t = 1 with the value 1/18, and the peak at 0 is 8/9.
        // Between 1 and 2 the kernel dips below zero, so results can overshoot the range of the
        // source.
        if (t < 1)
            return ((12 - 9 * B - 6 * C) * t * t * t + (-18 + 12 * B + 6 * C) * t * t + (6 - 2 * B)) / 6;
        if (t < 2)
            return ((-B - 6 * C) * t * t * t + (6 * B + 30 * C) * t * t + (-12 * B - 48 * C) * t + (8 * B + 24 * C)) /
                   6;
        return 0.0;
    };
    for (int i = 0; i < m; ++i) {
        const double c = (i + 0.5) * s - 0.5;
        first[i] = static_cast<int>(std::floor(c - 2 * s));
        double sum = 0;
        for (int t = 0; t < taps; ++t) {
            const int j = first[i] + t;
            sum += w[static_cast<std::size_t>(i) * taps + t] = k((j - c) / s);
        }
        // Dividing by the sum makes the weights of one output pixel add up to 1, so a flat area
        // keeps its level.
        for (int t = 0; t < taps; ++t)
            w[static_cast<std::size_t>(i) * taps + t] /= sum;
    }
    return w;
}

std::vector<double> mitchellReference(const std::vector<unsigned char>& rgb, int w, int h, int tw, int th)
{
    std::vector<int> fx, fy;
    const std::vector<double> wx = mitchellWeights(w, tw, fx);
    const std::vector<double> wy = mitchellWeights(h, th, fy);
    // The tap counts are recovered from the table sizes, since mitchellWeights returns one flat
    // table with m rows of equal length.
    const std::size_t tx = wx.size() / tw, ty = wy.size() / th;
    // The horizontal pass comes first and keeps all h source rows, which the vertical pass then
    // combines. Values stay in double between the passes, so no rounding builds up.
    std::vector<double> rows(static_cast<std::size_t>(3) * tw * h, 0.0);
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < tw; ++i)
            for (std::size_t t = 0; t < tx; ++t) {
                const int j = mirrored(fx[i] + static_cast<int>(t), w);
                for (int c = 0; c < 3; ++c)
                    rows[3 * (static_cast<std::size_t>(y) * tw + i) + c] +=
                        wx[i * tx + t] * rgb[3 * (static_cast<std::size_t>(y) * w + j) + c];
            }
    std::vector<double> out(static_cast<std::size_t>(3) * tw * th, 0.0);
    for (int i = 0; i < th; ++i)
        for (std::size_t t = 0; t < ty; ++t) {
            const int j = mirrored(fy[i] + static_cast<int>(t), h);
            // Channels do not mix in the vertical pass, so a row is treated as 3 * tw independent
            // samples.
            for (int x = 0; x < 3 * tw; ++x)
                out[static_cast<std::size_t>(i) * 3 * tw + x] +=
                    wy[i * ty + t] * rows[static_cast<std::size_t>(j) * 3 * tw + x];
        }
    return out;
}

// Reductions to between a tenth and 0.38 of the source go through Mitchell kernel passes (milder
// ones are point-sampled by the staged chain). Stated tolerances: against the reference, mean
// absolute difference below 0.25 levels and no channel more than 3 levels apart (the library's
// fixed-point weights); against ImageMagick's `-filter Mitchell -resize`, mean below 0.75 levels
// and no channel more than 6 apart (measured 0.28 .. 0.51 and 3 .. 5; ImageMagick renormalises at
// the borders where the library mirrors).
TEST_P(HandlerMitchellTest, ReducedLoadStaysNearAnIndependentMitchellResize)
{
    const ResizeCase c = GetParam();
    const fs::path source = mDir / "large.bmp";
    const std::vector<unsigned char> rgb = gradientRgb(512, 384);
    writeBmp24(source, 512, 384, rgb);
    const std::vector<double> reference = mitchellReference(rgb, 512, 384, c.width, c.height);
    IvraImageHandler handler(wide(mDir), 0);
    ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(source), c.width, c.height, 1, FormatR8G8B8A8, 0);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(d.width, c.width);
    ASSERT_EQ(d.height, c.height);
    const auto* px = static_cast<const unsigned char*>(block->Data());
    // Captures px by reference: when px is pointed at a newly loaded block further down, the same
    // lambda compares that block. It steps rows by d.pitch, and want supplies the expected level
    // for a packed RGB index.
    auto compare = [&](auto&& want, const char* name, double meanLimit, double worstLimit) {
        double sum = 0;
        double worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    const std::size_t at = 3 * (static_cast<std::size_t>(y) * c.width + x) + k;
                    const double diff = std::abs(px[y * d.pitch + 4 * x + k] - want(at));
                    sum += diff;
                    worst = std::max(worst, diff);
                }
        const double mean = sum / (3.0 * c.width * c.height);
        // The measured differences are recorded even when the limits hold, so a slow drift towards
        // a limit can be seen in the test report.
        RecordProperty(std::string(name) + "MeanDifference", std::to_string(mean));
        RecordProperty(std::string(name) + "WorstDifference", std::to_string(worst));
        EXPECT_LT(mean, meanLimit) << name;
        EXPECT_LE(worst, worstLimit) << name;
    };
    // The reference is rounded and clamped like a stored byte, because the kernel's negative parts
    // can push it below 0 or above 255.
    compare([&](std::size_t at) { return std::clamp(std::round(reference[at]), 0.0, 255.0); }, "reference", 0.25, 3.0);
    // Released before the skip below, which returns from the test. px dangles from here until the
    // image is loaded again.
    block->Delete();
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick's convert is not installed";
    const fs::path scratch = mDir / "magick.rgb";
    // The exclamation mark makes ImageMagick use the exact size. Without it the aspect ratio would
    // be kept, and 180 x 60 from 512 x 384 would come out smaller.
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height) + "!";
    const std::string command = "convert '" + source.string() + "' -filter Mitchell -resize " + size +
                                " -depth 8 rgb:'" + scratch.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream f(scratch, std::ios::binary);
    const std::vector<unsigned char> magick((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Must be an ASSERT, because compare indexes this vector without a bounds check.
    ASSERT_EQ(magick.size(), static_cast<std::size_t>(3) * c.width * c.height);
    block = handler.LoadTexture(d, wide(source), c.width, c.height, 1, FormatR8G8B8A8, 0);
    ASSERT_NE(block, nullptr);
    px = static_cast<const unsigned char*>(block->Data());
    compare([&](std::size_t at) { return static_cast<double>(magick[at]); }, "imageMagick", 0.75, 6.0);
    block->Delete();
}

// 128 x 96 and 64 x 48 divide the 512 x 384 source evenly, and 150 x 110 gives fractional scales.
// 180 x 60 reduces to 0.35 across but 0.16 down, so swapped axes would show.
INSTANTIATE_TEST_SUITE_P(Sizes, HandlerMitchellTest,
                         ::testing::Values(ResizeCase{128, 96}, ResizeCase{150, 110}, ResizeCase{64, 48},
                                           ResizeCase{180, 60}));

TEST_F(HandlerEndToEndTest, SecondOwningHandlerAfterTheFirstReadsFiles)
{
    for (int round = 0; round < 2; ++round) {
        // Destroyed at the end of each round, so the second round proves that a session can be
        // started again after the first one was closed.
        IvraImageHandler handler(wide(mDir), 0);
        EXPECT_GT(handler.GetNumberOfFrames(wide(mBmp)), 0) << round;
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(mBmp), 10, 10, 1, FormatR8G8B8A8, 0);
        ASSERT_NE(block, nullptr) << round;
        block->Delete();
    }
}

TEST_F(HandlerEndToEndTest, CopiesNeverOwnAndLeaveTheOwnerWorking)
{
    IvraImageHandler owner(wide(mDir), 0);
    {
        IvraImageHandler copy(owner);
        EXPECT_FALSE(copy.ownsSession());
        EXPECT_EQ(copy.GetImageSize(wide(mBmp)).x, kW);
        IvraImageHandler other(false);
        other = owner;
        EXPECT_FALSE(other.ownsSession());
    }
    EXPECT_EQ(owner.GetImageSize(wide(mBmp)).y, kH);
}

TEST_F(HandlerEndToEndTest, DescriptionCacheFollowsThePathAndTheFile)
{
    IvraImageHandler handler(wide(mDir), 0);
    const fs::path other = mDir / "small.bmp";
    writeBmp24(other, 5, 3, gradientRgb(5, 3));
    // Fills the cache with the first file's description, so the answers for the other file below
    // would be wrong if the path were not compared.
    EXPECT_EQ(handler.GetImageSize(wide(mBmp)).x, kW);
    ImageDesc* desc = handler.GetImageDesc(wide(other));
    ASSERT_NE(desc, nullptr);
    desc->Delete();
    // The cached description is of the first file; the second must not be answered from it.
    EXPECT_EQ(handler.GetImageSize(wide(other)).x, 5);
    // A file rewritten in place is described anew.
    writeBmp24(other, 7, 2, gradientRgb(7, 2));
    // Both versions of the file are 102 bytes long, 54 for the header and 48 for padded rows (3 *
    // 16 and 2 * 24), so the size cannot reveal the change. Moving the write time by two seconds
    // makes it visible even on a file system with coarse timestamps.
    fs::last_write_time(other, fs::last_write_time(other) + std::chrono::seconds(2));
    EXPECT_EQ(handler.GetImageSize(wide(other)).x, 7);
    EXPECT_EQ(handler.GetTextureType(wide(other)), TextureType2D);
    HostTest::ReportCapture reports;
    fs::remove(other);
    // A file that cannot be described gives 0x7fffffff instead of a texture type. Removing the
    // file also shows that a cached description is not used once the file is gone.
    EXPECT_EQ(handler.GetTextureType(wide(other)), static_cast<_ETextureType>(0x7fffffff));
    EXPECT_EQ(reports.warnings(), std::vector<std::u16string>{u"fail to retrieve the file info"});
}

struct FailureCase {
    const char* name;
    std::vector<unsigned char> bytes; // empty: no file at all
    int frame;
    // Left empty where the exact sequence is not fixed. The test then still requires at least one
    // report and accepts only the known texts.
    std::vector<std::u16string> warnings;
};

class HandlerFailureTest : public HandlerEndToEndTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HandlerFailureTest, LoadReportsTheTextsAndAnswersNull)
{
    const FailureCase& c = GetParam();
    fs::path path = mDir / c.name;
    // This name selects the fixture's good BMP, and the bytes of that case go unused. The load
    // fails there because frame 5 is requested from a file with a single image.
    if (std::string(c.name) == "frame.bmp")
        path = mBmp;
    else if (!c.bytes.empty())
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    ImageDescription d;
    EXPECT_EQ(handler.LoadTexture(d, wide(path), 8, 8, 1, FormatR8G8B8A8, c.frame), nullptr);
    EXPECT_FALSE(d.valid);
    if (!c.warnings.empty()) {
        EXPECT_EQ(reports.warnings(), c.warnings);
    }
    EXPECT_FALSE(reports.reports().empty());
    for (const auto& r : reports.reports()) {
        EXPECT_TRUE(kKnownTexts.count(r.text)) << Pelk::Text::toUtf8(r.text);
        EXPECT_TRUE(r.detailNull);
    }
}

namespace {

std::vector<unsigned char> truncatedBmp()
{
    std::vector<unsigned char> rgb = gradientRgb(40, 40);
    // The cases are built before a fixture exists, so there is no mDir yet and the file goes
    // straight into the temp directory.
    const fs::path tmp = fs::temp_directory_path() / ("ivra-trunc-" + std::to_string(::getpid()) + ".bmp");
    writeBmp24(tmp, 40, 40, rgb);
    std::ifstream f(tmp, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fs::remove(tmp);
    // Half of 4854 bytes is 2427: the header survives and promises 40 rows of 120 bytes, but the
    // data ends within the twentieth.
    bytes.resize(bytes.size() / 2);
    return bytes;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Paths, HandlerFailureTest,
                         ::testing::Values(FailureCase{"missing.bmp",
                                                       {},
                                                       0,
                                                       {u"fail to retrieve the file info", u"format is not supported"}},
                                           FailureCase{"text.bmp",
                                                       {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
                                                       0,
                                                       {u"Unreadable file!", u"format is not supported"}},
                                           FailureCase{"frame.bmp", {1}, 5, {u"Unsupported format encoding"}},
                                           FailureCase{"truncated.bmp", truncatedBmp(), 0, {}}));

TEST_F(HandlerEndToEndTest, SaveAndLoadAgainGivesThePixels)
{
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    std::vector<unsigned char> bgra(4 * kW * kH);
    for (int i = 0; i < kW * kH; ++i) {
        bgra[4 * i] = mRgb[3 * i + 2];
        bgra[4 * i + 1] = mRgb[3 * i + 1];
        bgra[4 * i + 2] = mRgb[3 * i];
        bgra[4 * i + 3] = 255;
    }
    // Saving must leave the caller's pixels alone, unlike CreateImage, which reorders BGRA data in
    // place.
    const std::vector<unsigned char> before = bgra;
    ImageDescription d;
    d.width = kW;
    d.height = kH;
    d.depth = 1;
    d.format = FormatB8G8R8A8;
    d.pitch = 4 * kW;
    d.size = d.pitch * kH;
    d.textureType = TextureType2D;
    // The folder "sub" does not exist yet and the extension is in capitals; the save has to cope
    // with both.
    const fs::path out = mDir / "sub" / "saved.BMP";
    ASSERT_TRUE(handler.SaveTexture(wide(out), d, bgra.data()));
    EXPECT_EQ(bgra, before);
    ImageDescription back;
    auto* block = handler.LoadTexture(back, wide(out), kW, kH, 1, FormatR8G8B8A8, 0);
    ASSERT_NE(block, nullptr);
    const auto* px = static_cast<const unsigned char*>(block->Data());
    int wrong = 0;
    for (int i = 0; i < kW * kH; ++i)
        wrong += px[4 * i] != mRgb[3 * i] || px[4 * i + 1] != mRgb[3 * i + 1] || px[4 * i + 2] != mRgb[3 * i + 2];
    EXPECT_EQ(wrong, 0);
    block->Delete();
    EXPECT_TRUE(reports.reports().empty());

    // A decoder from outside checks the file too, since a writer and a reader with the same
    // mistake would still agree with each other.
    if (haveImageMagick()) {
        std::vector<unsigned char> decoded = magickDecode(out, mDir / "decoded.rgb");
        EXPECT_EQ(decoded, mRgb);
    }
}

TEST_F(HandlerEndToEndTest, SaveRefusals)
{
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    std::vector<unsigned char> px(4 * 4 * 4, 7);
    ImageDescription d;
    d.width = 4;
    d.height = 4;
    d.format = FormatR8G8B8A8;
    // Four RGBA pixels need 16 bytes a row, so a pitch of 12 is refused with a warning. The
    // refusals after the clear report nothing: an unsupported extension, a save without pixel
    // data, and DXT5 blocks to PNG.
    d.pitch = 12;
    d.size = 48;
    EXPECT_FALSE(handler.SaveTexture(wide(mDir / "short.bmp"), d, px.data()));
    EXPECT_EQ(reports.warnings(), std::vector<std::u16string>{u"wrong size of image data"});
    reports.clear();
    d.pitch = 16;
    d.size = 64;
    EXPECT_FALSE(handler.SaveTexture(wide(mDir / "out.gif"), d, px.data()));
    EXPECT_FALSE(handler.SaveTexture(wide(mDir / "out.bmp")));
    d.format = FormatDXT5;
    EXPECT_FALSE(handler.SaveTexture(wide(mDir / "out.png"), d, px.data()));
    EXPECT_TRUE(reports.reports().empty());
    EXPECT_FALSE(fs::exists(mDir / "out.gif"));
}

namespace {

class NoSwapFolder final : public IFileHandler {
public:
    // The one call that fails. The other answers are positive, so a missing swap folder is the
    // sole cause of what the test sees.
    bool GetSwapFolder(KString&) override { return false; }
    bool DirectoryExists(const KString&) override { return true; }
    bool CreateDirectory(const KString&) override { return true; }
    bool NotifyPath(const KString&) override { return true; }
};

} // namespace

TEST_F(HandlerEndToEndTest, WithoutASwapFolderTheHandlerOwnsNothing)
{
    NoSwapFolder files;
    // Installs a pointer to a local object. The previous handler is put back after the inner scope
    // has destroyed the image handler that used this one.
    IFileHandler* previous = Sys::SetFileHandler(&files);
    {
        HostTest::ReportCapture reports;
        IvraImageHandler handler(true);
        EXPECT_FALSE(handler.ownsSession());
        ASSERT_EQ(reports.reports().size(), 1u);
        EXPECT_EQ(reports.errors()[0], u"Cannot create swap file for IVRA");
        reports.clear();
        ImageDescription d;
        // Without a session, calls still return quietly: null for a load and 0 for the frame
        // count. With the usual file handler restored, the same constructor argument gives an
        // owning handler again.
        EXPECT_EQ(handler.LoadTexture(d, wide(mBmp), 8, 8, 1, FormatR8G8B8A8, 0), nullptr);
        EXPECT_EQ(handler.GetNumberOfFrames(wide(mBmp)), 0);
    }
    Sys::SetFileHandler(previous);
    IvraImageHandler handler(true);
    EXPECT_TRUE(handler.ownsSession());
    EXPECT_EQ(handler.GetImageSize(wide(mBmp)).x, kW);
}

TEST_F(HandlerEndToEndTest, ResampleOfAnOddPitchIsPackedAndNearImageMagick)
{
    IvraImageHandler handler(wide(mDir), 0);
    // 2 x 2 L8 with pitch 6 (pad bytes 99), resampled by point to 4 x 4.
    std::vector<unsigned char> px = {10, 200, 99, 99, 99, 99, 30, 40, 99, 99, 99, 99};
    int pitch = 0;
    auto* out = handler.Resize(ResizeResample, px.data(), 12, 6, Pelk::Objects::_int3{2, 2, 1}, FormatL8, TextureType2D,
                               Pelk::Objects::_int3{4, 4, 1}, pitch, FilterPoint);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(pitch, 4);
    const auto* o = static_cast<const unsigned char*>(out->Data());
    EXPECT_EQ((std::vector<unsigned char>(o, o + 16)),
              (std::vector<unsigned char>{10, 10, 200, 200, 10, 10, 200, 200, 30, 30, 40, 40, 30, 30, 40, 40}));
    out->Delete();
    // RGBA rows of 3 pixels are 12 bytes for the host and 16 for the library.
    std::vector<unsigned char> rgba(3 * 3 * 4, 50);
    auto* wide3 = handler.Resize(ResizeResample, rgba.data(), 36, 12, Pelk::Objects::_int3{3, 3, 1}, FormatR8G8B8A8,
                                 TextureType2D, Pelk::Objects::_int3{5, 3, 1}, pitch, FilterMitchell);
    ASSERT_NE(wide3, nullptr);
    EXPECT_EQ(pitch, 20);
    const auto* w = static_cast<const unsigned char*>(wide3->Data());
    // Normalised weights leave a flat image flat, up to rounding, so a row read at the wrong
    // offset can show as a value far from 50. The 60 bytes are three packed rows of 20.
    for (int i = 0; i < 60; ++i)
        EXPECT_NEAR(w[i], 50, 1) << i;
    wide3->Delete();
}

namespace {

// A DXT5 (or DXT1) DDS file of w x h with no mipmaps; blocks are a fixed byte pattern.
std::vector<unsigned char> writeDds(const fs::path& path, int w, int h, char kind)
{
    const std::size_t blockBytes = kind == '1' ? 8 : 16;
    // Blocks cover 4 x 4 pixels and partial ones count in full, so 6 x 6 takes 2 x 2 blocks. The
    // maximum keeps at least one block in each direction.
    const std::size_t blocks = static_cast<std::size_t>(std::max(1, (w + 3) / 4)) * std::max(1, (h + 3) / 4);
    std::vector<unsigned char> file(128 + blockBytes * blocks, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    std::memcpy(file.data(), "DDS ", 4);
    put32(4, 124);
    put32(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000);
    put32(12, static_cast<std::uint32_t>(h));
    put32(16, static_cast<std::uint32_t>(w));
    // Compressed data has no row pitch, so this field carries the total size of the blocks.
    put32(20, static_cast<std::uint32_t>(blockBytes * blocks));
    put32(76, 32);
    put32(80, 0x4);
    file[84] = 'D';
    file[85] = 'X';
    file[86] = 'T';
    file[87] = static_cast<unsigned char>(kind);
    put32(108, 0x1000);
    // With 16-byte blocks, each byte is 81 higher, modulo 256, than the same byte one block
    // earlier, so swapped or shifted blocks do not compare equal.
    for (std::size_t i = 128; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i * 37 + (i >> 4));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return std::vector<unsigned char>(file.begin() + 128, file.end());
}

} // namespace

TEST_F(HandlerEndToEndTest, MatchingDdsBlocksPassThroughByteIdentical)
{
    const fs::path dds = mDir / "blocks.dds";
    const std::vector<unsigned char> blocks = writeDds(dds, 64, 32, '5');
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    EXPECT_EQ(handler.GetActualFormat(wide(dds)), FormatDXT5);
    ImageDescription d;
    auto* block = handler.LoadTexture(d, wide(dds), 64, 32, 1, FormatDXT5, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.format, FormatDXT5);
    // Pitch and size are 0 for a compressed result, so a caller must work out the length from the
    // dimensions: here 16 x 8 blocks of 16 bytes, or 2048.
    EXPECT_EQ(d.pitch, 0);
    EXPECT_EQ(d.size, 0);
    EXPECT_TRUE(d.valid);
    EXPECT_EQ(std::memcmp(block->Data(), blocks.data(), blocks.size()), 0);
    block->Delete();

    // Another size is decoded, scaled and converted.
    ImageDescription half;
    auto* decoded = handler.LoadTexture(half, wide(dds), 32, 16, 1, FormatR8G8B8A8, 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(half.width, 32);
    EXPECT_EQ(half.pitch, 128);
    decoded->Delete();
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(HandlerEndToEndTest, CompressedSaveWritesWholeBlocks)
{
    IvraImageHandler handler(wide(mDir), 0);
    HostTest::ReportCapture reports;
    // 6 x 6 pixels in DXT1 are 2 x 2 blocks of 8 bytes. Pitch and size are left unset below, so
    // the save must derive these 32 bytes from format and dimensions.
    std::vector<unsigned char> blocks(32);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = static_cast<unsigned char>(3 * i + 1);
    ImageDescription d;
    d.width = 6;
    d.height = 6;
    d.format = FormatDXT1;
    d.textureType = TextureType2D;
    const fs::path out = mDir / "saved.DDS";
    ASSERT_TRUE(handler.SaveTexture(wide(out), d, blocks.data()));
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(fs::file_size(out), 128u + 32u);
    ImageDescription back;
    auto* block = handler.LoadTexture(back, wide(out), 6, 6, 1, FormatDXT1, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block->Data(), blocks.data(), 32), 0);
    block->Delete();
    EXPECT_TRUE(reports.reports().empty());
}

TEST_F(HandlerEndToEndTest, HostileDdsFilesAnswerNullWithKnownTexts)
{
    const fs::path dds = mDir / "hostile.dds";
    writeDds(dds, 64, 64, '5');
    std::vector<unsigned char> bytes;
    {
        std::ifstream f(dds, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    IvraImageHandler handler(wide(mDir), 0);
    // Truncated blocks, and a header claiming a huge size.
    std::vector<std::vector<unsigned char>> variants = {std::vector<unsigned char>(bytes.begin(), bytes.begin() + 600),
                                                        bytes};
    // Bytes 12 to 19 hold height and width. Both become 0x7f7f7f7f, which stays positive as a
    // signed 32-bit number, while the file still has just 4096 bytes of blocks. The other variant
    // keeps its honest header but has 472 of those bytes.
    for (int i = 0; i < 4; ++i)
        variants[1][12 + i] = variants[1][16 + i] = 0x7f;
    for (std::size_t v = 0; v < variants.size(); ++v) {
        const fs::path path = mDir / ("hostile" + std::to_string(v) + ".dds");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(variants[v].data()), variants[v].size());
        for (_EFormat format : {FormatDXT5, FormatR8G8B8A8}) {
            // A new capture for each load, so a report from an earlier attempt cannot satisfy the
            // check that this one reported something.
            HostTest::ReportCapture reports;
            ImageDescription d;
            Pelk::Objects::IMemoryWrapper<void>* block = handler.LoadTexture(d, wide(path), 64, 64, 1, format, 0);
            if (block != nullptr) {
                // Only a load that really holds the requested blocks may succeed.
                EXPECT_EQ(v, 0u);
                block->Delete();
                continue;
            }
            EXPECT_FALSE(reports.reports().empty()) << v;
            for (const auto& r : reports.reports())
                EXPECT_TRUE(kKnownTexts.count(r.text)) << Pelk::Text::toUtf8(r.text);
        }
    }
}

TEST_F(HandlerEndToEndTest, ImagesOverCallerPixelsAndPastes)
{
    IvraImageHandler handler(wide(mDir), 0);
    std::vector<unsigned char> px = {1, 2, 3, 4, 5, 6, 7, 8};
    Ivra::Image* image = handler.CreateImage(px.data(), 8, 8, 2, 1, FormatB8G8R8A8);
    ASSERT_NE(image, nullptr);
    // The caller's own buffer is reordered from BGRA to RGBA, so a caller who still needs the old
    // order must keep a copy.
    EXPECT_EQ(px, (std::vector<unsigned char>{3, 2, 1, 4, 7, 6, 5, 8}));
    Ivra::Image* blank = handler.CreateImage(4, 4, FormatR8G8B8A8);
    ASSERT_NE(blank, nullptr);
    handler.Paste(*image, *blank, 0, 0, 2, 1, 1, 1);
    handler.Paste(*image, *blank, 5, 5, 2, 2, 0, 0); // outside the source: nothing, no exception
    handler.DestroyImage(blank);
    handler.DestroyImage(image);
    // Null is accepted, so the result of a failed CreateImage can be passed on without a check.
    handler.DestroyImage(nullptr);
    HostTest::ReportCapture reports;
    // Block-compressed formats have no data model, so no image can be made and the mapping's own
    // text comes back as the warning.
    EXPECT_EQ(handler.CreateImage(2, 2, FormatDXT1), nullptr);
    EXPECT_EQ(reports.warnings(), std::vector<std::u16string>{u"Raster format not supported"});
}
