// An OpenEXR file through the host's LoadTexture: every float and half host format holds the
// values of the library's own RGBA reading, red where the file has red; values above 1.0 reach
// the float formats unclamped, and the 8-bit format gets the HDR-to-display conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfOutputFile.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include "host/IvraFileFacts.h"
#include "host/IvraImageHandler.h"
#include "platform/pelk/objects/PelkText.h"
#include "tests/codecs/common/exr/ExrLibraryRead.h"

namespace {

namespace fs = std::filesystem;
using namespace Pelk::Devices;

// Each test writes small OpenEXR files with the library into a folder of its own, gives their
// paths to an IvraImageHandler, and checks the block or the facts that come back. What is expected
// comes from the library's reading of the same file, from stored hashes, or from values worked out
// in the test. The writer sits in an inner scope, since its destructor finishes and closes the
// file before anything reads it. A loaded block is addressed through the pitch in the
// ImageDescription and released with Delete before the next load.
Pelk::Objects::KString wide(const fs::path& p)
{
    return Pelk::Objects::KString(Pelk::Text::toUtf16(p.string()).c_str());
}

// The process id keeps test programs running side by side apart. Tests within one process get the
// same path, which works because they run one after another and the destructor empties it. Each
// test declares its Folder first, so it is destroyed last, after the handler that was given the
// path.
struct Folder {
    Folder() : path(fs::path(testing::TempDir()) / ("exr-host-" + std::to_string(::getpid())))
    {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Distinct red, green and blue everywhere, values above 1.0 and below 0, partial alpha.
std::vector<Imf::Rgba> pattern(int w, int h)
{
    // The steps are multiples of 1/8 or 1/4, which half stores exactly at these sizes, so writing
    // loses nothing before the codec is involved. Pixel (3, 1) is red 2.75, green 0.125, blue
    // -0.25 * (3 ^ 1) = -0.5 and alpha 0.25 * 4 = 1.0.
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = Imf::Rgba(half(0.5f + x * 0.75f), half(y * 0.125f), half(-0.25f * (x ^ y)),
                                                   half(0.25f * ((x + y) % 5)));
    return px;
}

using exrtest::libraryRgba;

float halfAt(const unsigned char* p)
{
    // Copying the two bytes avoids reading a half through a byte pointer, so p needs no alignment.
    // Widening a half to float is exact, which lets callers compare with equality.
    half v;
    std::memcpy(&v, p, 2);
    return float(v);
}

float floatAt(const unsigned char* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// Runs each file through each format: four-sample formats must match the library exactly,
// one-sample formats must hold luminance within a tolerance.
TEST(ExrHostLoadTest, FloatAndHalfFormatsHoldTheLibrarysValuesInOrder)
{
    Folder dir;
    // Both sizes are even because the luminance-chroma file stores its chroma at half resolution
    // in each direction.
    const int w = 10, h = 6;
    struct File {
        const char* name;
        Imf::RgbaChannels channels;
        Imf::LineOrder order;
    } files[] = {{"rgba.exr", Imf::WRITE_RGBA, Imf::INCREASING_Y},
                 {"rgb-decreasing.exr", Imf::WRITE_RGB, Imf::DECREASING_Y},
                 {"luminance-chroma.exr", Imf::WRITE_YCA, Imf::INCREASING_Y}};
    IvraImageHandler handler(wide(dir.path), 0);
    for (const File& f : files) {
        const fs::path file = dir.path / f.name;
        {
            // px is declared before the writer, which keeps only a pointer to it, so the pixels
            // are still alive when the writer is destroyed.
            const auto px = pattern(w, h);
            Imf::RgbaOutputFile out(file.c_str(), w, h, f.channels, 1, Imath::V2f(0, 0), 1, f.order,
                                    Imf::ZIP_COMPRESSION, 0);
            out.setFrameBuffer(px.data(), 1, w);
            out.writePixels(h);
        }
        // Read back from the file instead of reusing the pattern: the RGB file drops alpha, which
        // then reads as 1, and the luminance-chroma file does not return the exact colours
        // written.
        const auto want = libraryRgba(file.string());
        struct Format {
            _EFormat format;
            int samples; // 4 RGBA or 1 gray
            int bytes; // of a sample: 2 half, 4 float
        } formats[] = {
            {FormatR16G16B16A16F, 4, 2}, {FormatR32G32B32A32F, 4, 4}, {FormatR16F, 1, 2}, {FormatR32F, 1, 4}};
        for (const Format& fmt : formats) {
            SCOPED_TRACE(std::string(f.name) + " as format " + std::to_string(int(fmt.format)));
            ImageDescription d;
            auto* block = handler.LoadTexture(d, wide(file), w, h, 1, fmt.format, 0);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(d.format, fmt.format);
            // A row may be padded, so only a lower bound is checked: ten RGBA float pixels need at
            // least 10 * 4 * 4 = 160 bytes. A smaller pitch would make the reads below overlap
            // rows, hence the assertion.
            ASSERT_GE(d.pitch, w * fmt.samples * fmt.bytes);
            const auto* base = static_cast<const unsigned char*>(block->Data());
            // Limits the output when a whole texture is wrong. The limit is tested between pixels,
            // so an RGBA pixel starting at three failures can still bring the count to seven.
            int bad = 0;
            for (int y = 0; y < h && bad < 4; ++y)
                for (int x = 0; x < w && bad < 4; ++x) {
                    const Imf::Rgba& p = want[std::size_t(y) * w + x];
                    // Rows advance by the pitch and pixels by their packed size: in half RGBA, x =
                    // 2 starts 2 * 4 * 2 = 16 bytes into the row.
                    const unsigned char* q = base + std::size_t(y) * d.pitch + std::size_t(x) * fmt.samples * fmt.bytes;
                    const auto at = [&](int k) { return fmt.bytes == 2 ? halfAt(q + 2 * k) : floatAt(q + 4 * k); };
                    if (fmt.samples == 4) {
                        const float expect[4] = {float(p.r), float(p.g), float(p.b), float(p.a)};
                        for (int k = 0; k < 4; ++k)
                            if (at(k) != expect[k]) {
                                ADD_FAILURE() << "pixel " << x << "," << y << " sample " << k << ": " << at(k)
                                              << " where the library reads " << expect[k];
                                ++bad;
                            }
                    } else {
                        // Luminance by the weights of ITU-R BT.601.
                        const double luma = 0.299 * float(p.r) + 0.587 * float(p.g) + 0.114 * float(p.b);
                        // The tolerance is 0.002 up to a magnitude of 1 and relative above it, so
                        // a luminance of 5 may be off by 0.01. That leaves room for the rounding
                        // of a half, whose step near 5 is about 0.004.
                        if (std::abs(at(0) - luma) > 2e-3 * std::max(1.0, std::abs(luma))) {
                            ADD_FAILURE()
                                << "pixel " << x << "," << y << ": " << at(0) << " where luminance is " << luma;
                            ++bad;
                        }
                    }
                }
            block->Delete();
        }
    }
}

// A 199 x 121 half RGBA ZIP file (ramps, values above 1.0 and below 0, a NaN, partial alpha),
// loaded at its size and reduced through both kernel passes and each alone, red-first and
// blue-first in 8 bits and as half and float: the bytes are the ones the build of commit a3421fb
// gave, before the frame was read into huge pages and the wide passes summed several pixels at
// once (ExrLoadTextures.inc; a mismatch prints the texture's hash).
TEST(ExrHostLoadTest, TexturesAreTheEarlierBuildsBytes)
{
    Folder dir;
    const int w = 199, h = 121;
    const fs::path file = dir.path / "load.exr";
    {
        // Red climbs from -0.25 at x = 0 to 2.75 at x = 198, green alternates in cells of 9 by 7
        // pixels, blue stays within 0 to 1.275, and alpha takes the eighths from 0 to 1. The
        // single NaN is in the alpha of pixel (17, 5).
        std::vector<Imf::Rgba> px(std::size_t(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[std::size_t(y) * w + x] =
                    Imf::Rgba(half(x * (3.0f / (w - 1)) - 0.25f), half((x / 9 + y / 7) % 2 ? 1.0f : 0.0f),
                              half(float((x * 13 + y * 29 + (x * y) / 5) & 255) / 200.0f),
                              half(x == 17 && y == 5 ? std::nanf("") : float((x + 2 * y) % 9) / 8.0f));
        Imf::RgbaOutputFile out(file.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                                Imf::ZIP_COMPRESSION, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    struct Case {
        int width, height;
        _EFormat format;
        std::uint64_t hash; // FNV-1a 64 of the block's pitch x height bytes
    };
    // The included text becomes the elements of this array, so each entry must initialise a Case
    // in member order: width, height, format, hash.
    const Case cases[] = {
#include "ExrLoadTextures.inc"
    };
    // FNV-1a mixes the byte in before multiplying; the other order is a different hash and would
    // match none of the stored values. The product wraps modulo 2^64 by the rules of unsigned
    // arithmetic.
    const auto fnv1a = [](const unsigned char* p, std::size_t n) {
        std::uint64_t v = 0xcbf29ce484222325ULL;
        for (std::size_t i = 0; i < n; ++i)
            v = (v ^ p[i]) * 0x100000001b3ULL;
        return v;
    };
    IvraImageHandler handler(wide(dir.path), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " format " +
                     std::to_string(int(c.format)));
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), c.width, c.height, 1, c.format, 0);
        ASSERT_NE(block, nullptr);
        // The whole pitch is hashed, so any padding at the end of a row has to be repeatable too,
        // not only the pixels.
        const std::uint64_t got =
            fnv1a(static_cast<const unsigned char*>(block->Data()), std::size_t(d.pitch) * d.height);
        // The text needs 2 + 16 + 3 characters and a terminator, 22 bytes in all. It is printed as
        // a C++ literal, the form a Case takes.
        char line[32];
        std::snprintf(line, sizeof line, "0x%016llxULL", static_cast<unsigned long long>(got));
        EXPECT_EQ(got, c.hash) << "the texture's hash is " << line;
        block->Delete();
    }
}

// Only the order of the channels is checked, not exact levels, so the test does not depend on the
// precise tone curve.
TEST(ExrHostLoadTest, EightBitThroughDisplayConversion)
{
    Folder dir;
    const fs::path file = dir.path / "hdr.exr";
    const int w = 8, h = 4;
    // All pixels are equal, so looking at the first one is enough. Red at 4.0 lies well above the
    // display range, while green at 0.25 lies inside it.
    std::vector<Imf::Rgba> px(w * h, Imf::Rgba(half(4.0f), half(0.25f), half(0.0f), half(1.0f)));
    {
        Imf::RgbaOutputFile out(file.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::DECREASING_Y,
                                Imf::PIZ_COMPRESSION, 0);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    IvraImageHandler handler(wide(dir.path), 0);
    for (const _EFormat format : {FormatR8G8B8A8, FormatB8G8R8A8}) {
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, format, 0);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const unsigned char*>(block->Data());
        // Red is byte 0 or byte 2 depending on the format, which makes 2 - red the blue byte;
        // green and alpha stay at 1 and 3 in both.
        const int red = format == FormatR8G8B8A8 ? 0 : 2;
        EXPECT_GT(p[red], p[1]); // red brighter than green after the tone mapping
        EXPECT_GT(p[1], p[2 - red]);
        EXPECT_EQ(p[3], 255);
        block->Delete();
    }
}

} // namespace

namespace {

// Collects reports as UTF-8 lines. The hook is static so that it can be passed as a plain function
// pointer, and it finds its object through the context argument. A null text becomes an empty
// string, and a detail is appended after a colon.
struct Reports {
    std::vector<std::string> lines;
    static void hook(int, const char16_t* text, const char16_t* detail, void* context)
    {
        std::string line = Pelk::Text::toUtf8(text ? text : u"");
        if (detail)
            line += ": " + Pelk::Text::toUtf8(detail);
        static_cast<Reports*>(context)->lines.push_back(line);
    }
};

// Channels other than RGBA are frames of their own: half and float channels load as the gray
// format of their sample and as 8-bit gray; a format that cannot hold one says which can.
TEST(ExrHostLoadTest, ChannelFramesLoadAsGrayFormats)
{
    Folder dir;
    const fs::path file = dir.path / "channels.exr";
    const int w = 6, h = 4;
    // R, G and B share one buffer, since their values are not checked here. Over the 24 pixels
    // mask runs from -0.25 to 1.1875 and depth from 0.001 to about 1.151, so both pass the upper
    // clamp of the 8-bit format and mask the lower one too.
    std::vector<half> rgb(w * h, half(0.5f)), mask(w * h);
    std::vector<float> depth(w * h);
    std::vector<std::uint32_t> ids(w * h, 7);
    for (int i = 0; i < w * h; ++i) {
        mask[i] = half(i * 0.0625f - 0.25f);
        depth[i] = 0.001f + i * 0.05f;
    }
    {
        Imf::Header header(w, h);
        Imf::FrameBuffer fb;
        for (const char* name : {"R", "G", "B"}) {
            header.channels().insert(name, Imf::Channel(Imf::HALF));
            // Slice strides are in bytes: 2 from one half to the next and 2 * w from row to row.
            // The data window starts at the origin, so the buffer's start serves as the base.
            fb.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(rgb.data()), 2, 2 * w));
        }
        header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
        fb.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(depth.data()), 4, 4 * w));
        header.channels().insert("id", Imf::Channel(Imf::UINT));
        fb.insert("id", Imf::Slice(Imf::UINT, reinterpret_cast<char*>(ids.data()), 4, 4 * w));
        header.channels().insert("mask", Imf::Channel(Imf::HALF));
        fb.insert("mask", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(mask.data()), 2, 2 * w));
        Imf::OutputFile out(file.c_str(), header, 0);
        out.setFrameBuffer(fb);
        out.writePixels(h);
    }
    // The library's own reading of the two channels.
    std::vector<half> libMask(w * h);
    std::vector<float> libDepth(w * h);
    {
        Imf::InputFile in(file.c_str(), 0);
        Imf::FrameBuffer fb;
        fb.insert("mask", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(libMask.data()), 2, 2 * w));
        fb.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(libDepth.data()), 4, 4 * w));
        in.setFrameBuffer(fb);
        in.readPixels(0, h - 1);
    }
    IvraImageHandler handler(wide(dir.path), 0);
    // The header keeps channels sorted by name, whatever the order of insertion, and capitals sort
    // before small letters: B, G, R, Z, id, mask.
    const int kDepth = 1, kIds = 2, kMask = 3; // after RGBA, in the header's channel order
    // Expected gray is a plain clamp and scale, with no tone mapping. A mask value of 0.25 gives
    // 63.75, and the tolerance of 1 accepts 63 or 64, so either rounding passes.
    const auto level = [](float v) { return v <= 0 ? 0.0f : v >= 1 ? 255.0f : v * 255.0f; };
    struct Row {
        int frame;
        _EFormat format;
    } rows[] = {{kDepth, FormatR32F}, {kDepth, FormatL8}, {kMask, FormatR16F}, {kMask, FormatL8}};
    for (const Row& r : rows) {
        SCOPED_TRACE("frame " + std::to_string(r.frame) + " as format " + std::to_string(int(r.format)));
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, r.format, r.frame);
        ASSERT_NE(block, nullptr);
        const auto* p = static_cast<const unsigned char*>(block->Data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int i = y * w + x;
                const unsigned char* q = p + std::size_t(y) * d.pitch;
                const float want = r.frame == kDepth ? libDepth[i] : float(libMask[i]);
                if (r.format == FormatR32F)
                    EXPECT_EQ(floatAt(q + 4 * x), want);
                else if (r.format == FormatR16F)
                    EXPECT_EQ(halfAt(q + 2 * x), want);
                else
                    EXPECT_NEAR(q[x], level(want), 1.0f) << x << "," << y;
            }
        block->Delete();
    }
    // Formats that hold none of them: refused, naming what they load as.
    struct Refusal {
        int frame;
        _EFormat format;
        const char* names;
    } refusals[] = {
        {kMask, FormatR8G8B8A8, "R16F"}, {kDepth, FormatR16G16B16A16, "R32F"}, {kIds, FormatR32F, "no host format"}};
    for (const Refusal& r : refusals) {
        SCOPED_TRACE("frame " + std::to_string(r.frame) + " as format " + std::to_string(int(r.format)));
        Reports reports;
        // The hook stays installed only around the load. It is put back before the checks, while
        // reports is still alive, so no later report can reach a destroyed object.
        const auto previous = Sys::SetReportHook(&Reports::hook, &reports);
        ImageDescription d;
        auto* block = handler.LoadTexture(d, wide(file), w, h, 1, r.format, r.frame);
        Sys::SetReportHook(previous, nullptr);
        EXPECT_EQ(block, nullptr);
        // One line containing the expected text is enough; other reports may come before or after
        // it.
        bool named = false;
        for (const std::string& line : reports.lines)
            named |= line.find(r.names) != std::string::npos;
        EXPECT_TRUE(named) << (reports.lines.empty() ? "no report" : reports.lines.back());
    }
}

} // namespace

namespace {

// What a host's file dialog shows: RGB and luminance files without alpha have three channels
// and no transparency; every property has a name of its own and its value.
TEST(ExrHostLoadTest, FileFactsTellChannelsAndNamedProperties)
{
    Folder dir;
    IvraImageHandler handler(wide(dir.path), 0);
    struct Row {
        const char* name;
        Imf::RgbaChannels channels;
        int count;
        const char* transparency;
    } rows[] = {{"rgba.exr", Imf::WRITE_RGBA, 4, "alpha channel"},
                {"rgb.exr", Imf::WRITE_RGB, 3, "none"},
                {"y.exr", Imf::WRITE_Y, 3, "none"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const fs::path file = dir.path / r.name;
        {
            const auto px = pattern(4, 2);
            // The size constructor makes both windows run from (0, 0) to (3, 1), inclusive
            // corners, which is the text expected of the display window below.
            Imf::Header header(4, 2);
            // Stores the chromaticities explicitly, so that the file has the attribute whose
            // property is looked up later.
            Imf::addChromaticities(header, Imf::Chromaticities());
            Imf::RgbaOutputFile out(file.c_str(), header, r.channels);
            out.setFrameBuffer(px.data(), 1, 4);
            out.writePixels(2);
        }
        IvraFileFacts facts;
        std::string error;
        ASSERT_TRUE(describeFile(handler, file.string(), facts, error)) << error;
        ASSERT_EQ(facts.frames.size(), 1u);
        const IvraFrameFacts& f = facts.frames[0];
        EXPECT_EQ(f.channels, r.count);
        EXPECT_EQ(f.transparency, r.transparency);
        // Names are counted before being added, so a repeated name fails at its second appearance.
        std::vector<std::string> names;
        for (const auto& [name, value] : f.properties) {
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(value.find("value type"), std::string::npos) << name;
            EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
            names.push_back(name);
        }
        // A missing property comes back as a readable marker, so a failed comparison shows that it
        // was absent rather than empty.
        const auto value = [&](const std::string& name) {
            for (const auto& [n, v] : f.properties)
                if (n == name)
                    return v;
            return std::string("(absent)");
        };
        EXPECT_EQ(value("Display window"), "(0, 0) - (3, 1)");
        EXPECT_EQ(value("Frame usage"), "1");
        EXPECT_EQ(value("Frame type"), "0");
        // Rec. ITU-R BT.709 primaries, the library's default.
        EXPECT_EQ(value("Chromaticities").rfind("red (0.64", 0), 0u) << value("Chromaticities");
    }
}

} // namespace
