// Radiance files through the host's LoadTexture: every float and half host format holds the
// reference decode of the fixtures (made by make_hdr_fixtures.py with numpy), red where the
// file has red.
#include <gtest/gtest.h>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// The fixtures are read from the source tree, so the test does not depend on the directory it is
// run from.
std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/hdr/data/" + name;
}

// Reads the file as raw floats in the machine's own byte order. A tail shorter than four bytes is
// dropped by the division, and a file that cannot be opened gives an empty vector, which the
// caller's size check catches.
std::vector<float> readFloats(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> f(bytes.size() / 4);
    std::memcpy(f.data(), bytes.data(), f.size() * 4);
    return f;
}

// Widens a sample to float. The bytes are copied rather than read through a cast pointer, so p
// needs no alignment.
float sampleAt(const unsigned char* p, int bytes)
{
    if (bytes == 4) {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    Imath::half v;
    std::memcpy(&v, p, 2);
    return float(v);
}

TEST(HdrHostLoadTest, FloatAndHalfFormatsHoldTheReferenceDecodeInOrder)
{
    // The process id keeps simultaneous runs apart, which matters because the directory is deleted
    // at the end.
    const fs::path swap = fs::path(testing::TempDir()) / ("hdr-host-" + std::to_string(::getpid()));
    fs::create_directories(swap);
    IvraImageHandler handler(wide(swap), 0);
    struct File {
        const char* name;
        int w, h;
    } files[] = {{"own-flat-37x23.hdr", 37, 23}, {"own-newrle-37x23.hdr", 37, 23}, {"own-oldrle-300x6.hdr", 300, 6}};
    struct Format {
        _EFormat format;
        int samples; // 4 RGBA or 1 gray
        int bytes; // of a sample: 2 half, 4 float
    } formats[] = {{FormatR16G16B16A16F, 4, 2}, {FormatR32G32B32A32F, 4, 4}, {FormatR16F, 1, 2}, {FormatR32F, 1, 4}};
    for (const File& f : files) {
        std::string ref = f.name;
        // Swaps the last four characters, so own-flat-37x23.hdr is compared with
        // own-flat-37x23.f32.
        ref.replace(ref.size() - 4, 4, ".f32");
        const auto want = readFloats(dataPath(ref)); // red, green, blue a pixel, top row first
        // Guards the indexing below: a 37 x 23 file needs 37 * 23 * 3 = 2553 floats.
        ASSERT_EQ(want.size(), std::size_t(f.w) * f.h * 3);
        for (const Format& fmt : formats) {
            SCOPED_TRACE(std::string(f.name) + " as format " + std::to_string(int(fmt.format)));
            ImageDescription d;
            auto* block = handler.LoadTexture(d, wide(dataPath(f.name)), f.w, f.h, 1, fmt.format, 0);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(d.format, fmt.format);
            // Rows may be padded, so the pitch is only bounded from below: 37 pixels of four
            // halves need at least 296 bytes.
            ASSERT_GE(d.pitch, f.w * fmt.samples * fmt.bytes);
            const auto* base = static_cast<const unsigned char*>(block->Data());
            // A half holds 11 significant bits; luminance is a weighted sum of three roundings.
            const float tolerance = fmt.samples == 1 ? 2e-3f : fmt.bytes == 2 ? 5e-4f : 1e-6f;
            // Stops after the pixel that brings the count to four, so that a wrong decode does not
            // flood the log.
            int bad = 0;
            for (int y = 0; y < f.h && bad < 4; ++y)
                for (int x = 0; x < f.w && bad < 4; ++x) {
                    const float* p = &want[(std::size_t(y) * f.w + x) * 3];
                    // The texture steps by pitch while the reference is tightly packed, hence the
                    // two different offsets.
                    const unsigned char* q = base + std::size_t(y) * d.pitch + std::size_t(x) * fmt.samples * fmt.bytes;
                    // The reference has no alpha, so an RGBA texture must be opaque.
                    float expect[4] = {p[0], p[1], p[2], 1.0f};
                    if (fmt.samples == 1)
                        expect[0] = float(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
                    for (int k = 0; k < fmt.samples; ++k) {
                        const float got = sampleAt(q + k * fmt.bytes, fmt.bytes);
                        // The tolerance is absolute up to 1 and relative above it: for a half,
                        // 0.25 may be off by 0.0005 and 8.0 by 0.004.
                        if (std::abs(got - expect[k]) > tolerance * std::max(1.0f, std::abs(expect[k]))) {
                            ADD_FAILURE() << "pixel " << x << "," << y << " sample " << k << ": " << got
                                          << " where the reference is " << expect[k];
                            ++bad;
                        }
                    }
                }
            block->Delete();
        }
    }
    fs::remove_all(swap);
}

} // namespace
