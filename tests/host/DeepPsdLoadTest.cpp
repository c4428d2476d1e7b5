// 16-bit RGB, RGBA and gray PSD documents written by ImageMagick, loaded through the host in every
// host format a 16-bit PNG reaches and in their native 16-bit format. The 8-bit RGB texture is
// compared with ImageMagick's 16-bit decode truncated to 8 bits (v / 257, as its own 8-bit decode
// gives), the gray one with ImageMagick's 8-bit decode (8-bit gray levels, as a gray PNG gives),
// the 16-bit one with ImageMagick's 16-bit decode, the float ones with its 16-bit levels over
// 65535.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <gtest/gtest.h>

#include "HostTestSupport.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

// 209 pixels, which makes 1672 reference bytes at 16 bits per channel and 836 at 8 bits.
constexpr int kWidth = 19, kHeight = 11;

// A file that cannot be read comes back empty, which the size checks in SetUp then catch.
std::vector<unsigned char> readBytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// True only when the shell reports exit status 0; a command that is not found counts as a failure
// too.
bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Without alpha the tests expect full opacity whatever the reference holds. The gray flag selects
// the 8-bit reference in the 8-bit test and adds two formats to the list of those that must load.
struct DeepCase {
    const char* name;
    const char* magickOptions; // how ImageMagick turns the RGBA samples into the document
    const char* referenceFrame; // ImageMagick's image holding the document's pixels as stored
    bool gray;
    bool alpha;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// DeepCase. Failures then show the case's name instead of its raw bytes.
void PrintTo(const DeepCase& c, std::ostream* os) { *os << c.name; }

// SetUp writes a fresh document and both of its references before each test; load and reference16
// then work from those members.
class DeepPsdLoadTest : public ::testing::TestWithParam<DeepCase> {
protected:
    void SetUp() override
    {
        // Skipping here leaves SetUp at once, and GoogleTest does not run the test body
        // afterwards.
        if (!run("convert -version >/dev/null 2>&1"))
            GTEST_SKIP() << "ImageMagick is not installed";
        const DeepCase& c = GetParam();
        // Samples spread over the whole range, among them levels just below and above a half step.
        std::vector<unsigned char> raw;
        for (int i = 0; i < kWidth * kHeight; ++i)
            for (int ch = 0; ch < 4; ++ch) {
                // Pixel 1, channel 0 gives 7919 + 0 + 1 = 7920, or 0x1EF0, and is stored as the
                // bytes F0 1E. The values depend on nothing but the indices, so each run produces
                // the same document.
                const auto v = static_cast<std::uint16_t>((i * 7919 + ch * 12347 + (i * i) % 257) % 65536);
                // Low byte first, to agree with the "-endian LSB" given to the converter below.
                raw.push_back(static_cast<unsigned char>(v));
                raw.push_back(static_cast<unsigned char>(v >> 8));
            }
        const fs::path samples = mDir.path() / "samples.rgba16";
        std::ofstream(samples, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), raw.size());
        mFile = mDir.path() / (std::string(c.name) + ".psd");
        const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
        // The options follow the input so that they act on the image already read, and the ".psd"
        // ending selects the output format. A failed assertion in SetUp also keeps the test body
        // from running.
        ASSERT_TRUE(run("convert -size " + size + " -depth 16 -endian LSB rgba:'" + samples.string() + "' " +
                        c.magickOptions + " '" + mFile.string() + "'"));
        const std::string frame = "'" + mFile.string() + "[" + c.referenceFrame + "]'";
        // Both references are decoded from the finished document and not taken from the raw
        // samples, so changes made while writing it, such as the conversion to gray, are part of
        // the expectation. Output is RGBA even for gray, hence always four channels per pixel.
        ASSERT_TRUE(run("convert " + frame + " -depth 16 -endian LSB rgba:'" + (mDir.path() / "ref16").string() + "'"));
        ASSERT_TRUE(run("convert " + frame + " -depth 8 rgba:'" + (mDir.path() / "ref8").string() + "'"));
        mReference16 = readBytes(mDir.path() / "ref16");
        mReference8 = readBytes(mDir.path() / "ref8");
        // The indexing in reference16 and in the tests relies on these exact sizes.
        ASSERT_EQ(mReference16.size(), std::size_t(8) * kWidth * kHeight);
        ASSERT_EQ(mReference8.size(), std::size_t(4) * kWidth * kHeight);
    }

    // The texture's bytes in `format` at the document's size; empty when the load fails or reports.
    std::vector<unsigned char> load(_EFormat format, int& pitch)
    {
        auto wide = [](const fs::path& p) { return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str()); };
        IvraImageHandler handler(wide(mDir.path()), 0);
        HostTest::ReportCapture reports;
        ImageDescription d;
        // The requested 65535 is far above 19x11, and the checks below expect the document's own
        // size back.
        auto* block = handler.LoadTexture(d, wide(mFile), 65535, 65535, 1, format, 0);
        // The pitch is left untouched on this path, so callers must check for an empty result
        // before they index with it.
        if (block == nullptr)
            return {};
        // These checks record a failure without stopping, so the bytes are still copied and
        // returned.
        EXPECT_TRUE(reports.reports().empty());
        EXPECT_EQ(d.width, kWidth);
        EXPECT_EQ(d.height, kHeight);
        EXPECT_EQ(d.format, format);
        pitch = d.pitch;
        const auto* p = static_cast<const unsigned char*>(block->Data());
        // The copy has to be made before Delete, since p points into the block. It covers whole
        // rows of pitch bytes, including whatever follows the last pixel of a row.
        std::vector<unsigned char> out(p, p + std::size_t(d.pitch) * d.height);
        block->Delete();
        return out;
    }

    // Eight bytes per pixel and two per channel, low byte first: pixel 2, channel 1 is read from
    // bytes 18 and 19.
    std::uint32_t reference16(int pixel, int channel) const
    {
        const std::size_t at = 8 * std::size_t(pixel) + 2 * std::size_t(channel);
        return mReference16[at] | std::uint32_t(mReference16[at + 1]) << 8;
    }

    IvraTest::TempFolder mDir;
    fs::path mFile;
    std::vector<unsigned char> mReference16, mReference8;
};

} // namespace

TEST_P(DeepPsdLoadTest, LoadsInEveryFormatA16BitPngReaches)
{
    const DeepCase& c = GetParam();
    std::vector<_EFormat> formats = {FormatR8G8B8A8,     FormatB8G8R8A8,      FormatB8G8R8X8,     FormatR8G8B8X8,
                                     FormatL8,           FormatOneChannel8A,  FormatOneChannel8B, FormatB5G5R5A1,
                                     FormatR16G16B16A16, FormatR16G16B16A16F, FormatR32G32B32A32F};
    if (c.gray) {
        formats.push_back(FormatR16);
        formats.push_back(FormatR5G6B5);
    }
    for (const _EFormat format : formats) {
        int pitch = 0;
        // Not fatal, so one refused format does not hide the result of the others.
        EXPECT_FALSE(load(format, pitch).empty()) << "format " << int(format);
    }
}

TEST_P(DeepPsdLoadTest, EightBitRgbaIsTheReferenceTruncated)
{
    const DeepCase& c = GetParam();
    for (const _EFormat format : {FormatR8G8B8A8, FormatB8G8R8A8}) {
        int pitch = 0;
        const std::vector<unsigned char> texture = load(format, pitch);
        ASSERT_FALSE(texture.empty()) << "format " << int(format);
        const bool blueFirst = format == FormatB8G8R8A8;
        int wrong = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            // Rows are found through the pitch, which may exceed the width of the pixels: pixel 20
            // is row 1, column 1.
            const unsigned char* p = &texture[std::size_t(i / kWidth) * pitch + 4 * std::size_t(i % kWidth)];
            for (int ch = 0; ch < 4; ++ch) {
                std::uint32_t want = 0;
                if (ch == 3 && !c.alpha)
                    want = 255;
                else if (c.gray)
                    want = mReference8[4 * std::size_t(i) + ch];
                else
                    want = reference16(i, ch) / 257;
                // Maps a reference channel to its byte in the texture. With blue first, red moves
                // from 0 to 2, blue from 2 to 0, and green and alpha stay.
                const int at = ch == 3 ? 3 : blueFirst ? 2 - ch : ch;
                // Every mismatch is counted, but only the first five are printed.
                if (p[at] != want && ++wrong <= 5)
                    ADD_FAILURE() << "format " << int(format) << " pixel " << i << " channel " << ch << ": "
                                  << int(p[at]) << " for " << want;
            }
        }
        EXPECT_EQ(wrong, 0) << "format " << int(format);
    }
}

TEST_P(DeepPsdLoadTest, NativeSixteenBitLoadIsTheReference)
{
    const DeepCase& c = GetParam();
    int pitch = 0;
    const std::vector<unsigned char> texture = load(FormatR16G16B16A16, pitch);
    ASSERT_FALSE(texture.empty());
    int wrong = 0;
    for (int i = 0; i < kWidth * kHeight; ++i) {
        const unsigned char* p = &texture[std::size_t(i / kWidth) * pitch + 8 * std::size_t(i % kWidth)];
        for (int ch = 0; ch < 4; ++ch) {
            // Gray documents are held to the 16-bit reference here, unlike in the 8-bit test.
            const std::uint32_t want = ch == 3 && !c.alpha ? 65535 : reference16(i, ch);
            wrong += (p[2 * ch] | std::uint32_t(p[2 * ch + 1]) << 8) != want;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_P(DeepPsdLoadTest, FloatFormatsHoldTheSixteenBitLevels)
{
    const DeepCase& c = GetParam();
    for (const _EFormat format : {FormatR16G16B16A16F, FormatR32G32B32A32F}) {
        const bool half = format == FormatR16G16B16A16F;
        int pitch = 0;
        const std::vector<unsigned char> texture = load(format, pitch);
        ASSERT_FALSE(texture.empty()) << "format " << int(format);
        int wrong = 0;
        for (int i = 0; i < kWidth * kHeight; ++i) {
            const unsigned char* p =
                &texture[std::size_t(i / kWidth) * pitch + (half ? 8 : 16) * std::size_t(i % kWidth)];
            for (int ch = 0; ch < 4; ++ch) {
                const std::uint32_t level = ch == 3 && !c.alpha ? 65535 : reference16(i, ch);
                // The division is done in double and rounded once to float. The comparisons below
                // are exact, so another order of rounding could differ in the last bit.
                const float want = static_cast<float>(level / 65535.0);
                float got = 0;
                if (half) {
                    Imath::half h;
                    h.setBits(static_cast<std::uint16_t>(p[2 * ch] | p[2 * ch + 1] << 8));
                    got = h;
                    // The expectation goes through half as well, because most 16-bit levels have
                    // no exact half value: 32768 / 65535 is about 0.500008 and becomes 0.5.
                    wrong += got != static_cast<float>(Imath::half(want));
                } else {
                    // Copied bytewise, since the byte buffer must not be read through a float
                    // pointer.
                    std::memcpy(&got, p + 4 * ch, 4);
                    wrong += got != want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << "format " << int(format);
    }
}

// ImageMagick's first image of a document with alpha is its merged image blended for display;
// its layer holds the stored pixels.
INSTANTIATE_TEST_SUITE_P(Documents, DeepPsdLoadTest,
                         ::testing::Values(DeepCase{"rgb16", "-alpha off", "0", false, false},
                                           DeepCase{"rgba16", "", "1", false, true},
                                           DeepCase{"gray16", "-alpha off -colorspace gray", "0", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
