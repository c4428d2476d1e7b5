// The OpenEXR codec against the library's own RGBA reading, over files the library writes here:
// scan-line and tiled, mip and rip levels, half and float, luminance-chroma, both line orders,
// windows off the origin, every compression; channel frames; damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIDManifest.h>
#include <ImfIDManifestAttribute.h>
#include <ImfMultiPartOutputFile.h>
#include <ImfOutputFile.h>
#include <ImfOutputPart.h>
#include <ImfTiledOutputPart.h>
#include <ImfPartType.h>
#include <ImfPreviewImage.h>
#include <ImfStringAttribute.h>
#include <ImfRgbaFile.h>
#include <ImfTiledRgbaFile.h>

#include "codecs/common/exr/ExrFormatCodec.h"
#include "codecs/common/exr/ExrProperties.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/common/exr/ExrLibraryRead.h"

// The largest block the program asks for while watched: the library allocates attribute values
// (arrays and strings) at the size the file states.
namespace {
// Switched on only around the codec calls under test, so that building the files and reporting
// results do not count towards the largest block.
std::atomic<bool> gWatchArrays{false};
std::atomic<std::size_t> gLargestArray{0};

// Every replaced form of operator new ends here. While watching is on it keeps the largest size
// asked for, recorded before malloc runs, so a request that fails is counted as well.
void* watchedAllocation(std::size_t bytes)
{
    if (gWatchArrays.load()) {
        std::size_t seen = gLargestArray.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends either when this size is
        // stored or when another thread has stored one at least as large. With 100 recorded, a
        // request for 80 never enters the exchange.
        while (bytes > seen && !gLargestArray.compare_exchange_weak(seen, bytes)) {}
    }
    // malloc may answer a request for zero bytes with null, but operator new must return a real
    // pointer, hence the 1.
    if (void* p = std::malloc(bytes == 0 ? 1 : bytes))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Every unaligned form is replaced, so that what one form allocates another frees (the aligned
// forms keep the library's own pair).
void* operator new(std::size_t bytes) { return watchedAllocation(bytes); }
void* operator new[](std::size_t bytes) { return watchedAllocation(bytes); }
// Declared noexcept, so the bad_alloc has to be caught here; if it escaped, the program would
// terminate.
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return watchedAllocation(bytes);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return watchedAllocation(bytes);
    } catch (...) {
        return nullptr;
    }
}
// Memory comes from malloc in every form above, so every form of delete goes to free. The sized
// forms ignore the size, and null is accepted, as delete requires.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

// The process id keeps test programs running side by side apart, and the counter keeps files
// within one program apart, even with the same tag.
std::string tempPath(const std::string& tag)
{
    static int n = 0;
    return (fs::path(testing::TempDir()) /
            ("exr-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + tag + ".exr"))
        .string();
}

// Owns a path, not a file: nothing exists until a test writes there. The destructor removes
// whatever is at the path, so tables of test files hold pointers to these objects; a copy would
// delete the file when it went away.
struct TempFile {
    explicit TempFile(const std::string& tag = "") : path(tempPath(tag)) {}
    ~TempFile() { fs::remove(path); }
    Ivra::FileSpecifier spec() const { return Ivra::FileSpecifier::fromPath(path); }
    std::string path;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& b)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// A pattern with values above 1.0 and below 0 (HDR values must pass unclamped).
std::vector<Imf::Rgba> pattern(int w, int h, bool alpha)
{
    // Stored row by row without padding. Pixel (3, 2) gets red 3 * 0.37 - 2 = -0.89, green 0.22,
    // blue (3 ^ 2) * 1.5 = 1.5 and alpha 5 % 5 * 0.25 = 0; without alpha the last is 1.0.
    std::vector<Imf::Rgba> px(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[std::size_t(y) * w + x] = Imf::Rgba(half(x * 0.37f - 2.0f), half(y * 0.11f), half((x ^ y) * 1.5f),
                                                   alpha ? half((x + y) % 5 * 0.25f) : half(1.0f));
    return px;
}

// Describes one file for writeCase. The default size of 67 x 45 is no multiple of the 16-pixel
// tiles, so tiled files end in partial tiles: 3 columns and 13 rows are left over.
struct Case {
    std::string name;
    bool tiled = false;
    Imf::LevelMode levels = Imf::ONE_LEVEL;
    Imf::Compression compression = Imf::ZIP_COMPRESSION;
    Imf::LineOrder order = Imf::INCREASING_Y;
    bool floatPixels = false;
    bool lumaChroma = false;
    int x0 = 0, y0 = 0;
    int w = 67, h = 45;
};

// GoogleTest finds this overload by the argument's type and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Takes one of three ways: float planes through the general output file, half scan lines through
// the RGBA one, or tiles with their levels. The float branch comes first and returns, so tiled has
// no effect on a case with floatPixels.
void writeCase(const Case& c, const std::string& path)
{
    // Window corners are inclusive, hence the - 1: x0 = 10 with w = 100 runs from 10 to 109.
    const Imath::Box2i dw(Imath::V2i(c.x0, c.y0), Imath::V2i(c.x0 + c.w - 1, c.y0 + c.h - 1));
    // Differs from the data window on purpose of the check on dimensions: by default it is 71 x 48
    // against 67 x 45, so a reader that took its size from the display window would be caught.
    const Imath::Box2i display(Imath::V2i(0, 0), Imath::V2i(c.x0 + c.w + 3, c.y0 + c.h + 2));
    auto px = pattern(c.w, c.h, !c.lumaChroma);
    // The library addresses pixels by window coordinates, as base + y * w + x, so the pointer is
    // moved back by the window's origin. With x0 = 10, y0 = 20 and w = 100 it moves by 2010, and
    // pixel (10, 20) lands on px[0].
    Imf::Rgba* base = px.data() - (std::ptrdiff_t(c.y0) * c.w + c.x0);
    if (c.floatPixels) {
        Imf::Header header(display, dw);
        header.compression() = c.compression;
        header.lineOrder() = c.order;
        // Four floats a pixel, interleaved, which gives the 16-byte pixel stride used for the
        // slices below.
        std::vector<float> planes(px.size() * 4);
        for (std::size_t i = 0; i < px.size(); ++i) {
            // Near 1.0, half values lie 1/1024 apart, so a quarter of that step makes the
            // conversion to half round.
            planes[4 * i] = float(px[i].r) + 1.0f / 4096; // not a half value
            planes[4 * i + 1] = px[i].g;
            planes[4 * i + 2] = px[i].b;
            planes[4 * i + 3] = px[i].a;
        }
        Imf::FrameBuffer fb;
        const char* names[] = {"R", "G", "B", "A"};
        // Slice::Make takes the address of the window's first pixel and applies the origin itself,
        // so it gets planes.data() and not a shifted pointer like base.
        for (int k = 0; k < 4; ++k) {
            header.channels().insert(names[k], Imf::Channel(Imf::FLOAT));
            fb.insert(names[k], Imf::Slice::Make(Imf::FLOAT, planes.data() + k, dw, 16, std::size_t(16) * c.w));
        }
        Imf::OutputFile out(path.c_str(), header, 0);
        out.setFrameBuffer(fb);
        out.writePixels(c.h);
        return;
    }
    const Imf::RgbaChannels channels = c.lumaChroma ? Imf::WRITE_YC : Imf::WRITE_RGBA;
    if (!c.tiled) {
        Imf::RgbaOutputFile out(path.c_str(), display, dw, channels, 1, Imath::V2f(0, 0), 1, c.order, c.compression, 0);
        out.setFrameBuffer(base, 1, std::size_t(c.w));
        out.writePixels(c.h);
        return;
    }
    Imf::Header header(display, dw);
    header.compression() = c.compression;
    header.lineOrder() = c.order;
    // With rounding down, each level has half the size of the one before, without the fraction and
    // at least 1: 67, 33, 16, 8, 4, 2, 1.
    Imf::TiledRgbaOutputFile out(path.c_str(), header, channels, 16, 16, c.levels, Imf::ROUND_DOWN, 0);
    out.setFrameBuffer(base, 1, std::size_t(c.w));
    // Each level from its own down-sampled copy (point samples: only the placement matters here).
    for (int ly = 0; ly < out.numYLevels(); ++ly)
        for (int lx = 0; lx < out.numXLevels(); ++lx) {
            // Mip levels shrink both sides together, so only pairs with lx equal to ly exist; a
            // rip map stores every pair.
            if (c.levels == Imf::MIPMAP_LEVELS && lx != ly)
                continue;
            const int lw = out.levelWidth(lx), lh = out.levelHeight(ly);
            std::vector<Imf::Rgba> level(std::size_t(lw) * lh);
            // Takes every 2^lx-th column and 2^ly-th row: in level (2, 2), pixel (3, 1) is px at
            // (12, 4). Because level sizes are rounded down, the shifted coordinates stay inside
            // the full image.
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x)
                    level[std::size_t(y) * lw + x] = px[std::size_t(y << ly) * c.w + (x << lx)];
            // Every level's window starts at the same origin as the full image, so the shift is
            // worked out again with the level's own row length lw in place of c.w.
            out.setFrameBuffer(level.data() - (std::ptrdiff_t(c.y0) * lw + c.x0), 1, std::size_t(lw));
            out.writeTiles(0, out.numXTiles(lx) - 1, 0, out.numYTiles(ly) - 1, lx, ly);
        }
}

using exrtest::libraryRgba;

// The delivered rows; with pixelBytes, only the width() pixels of each row.
std::vector<unsigned char> rowsOf(Ivra::RowIteratorInterface& it, int pixelBytes = 0)
{
    // Follows the iterator's protocol: begin, then one readRow per row with nextRow only between
    // rows, then end. The buffer is sized once up front. As begin starts over, the function can be
    // called again on the same iterator.
    std::vector<unsigned char> all;
    Ivra::DataBuffer row(it.rowBytes());
    it.begin();
    for (int y = 0; y < it.height(); ++y) {
        if (y > 0)
            it.nextRow();
        it.readRow(row);
        // The cut matters for reduced reads, where the level test passes 8 so that anything a row
        // holds after its width() pixels is left out of the comparison.
        all.insert(all.end(), row.data(), row.data() + (pixelBytes ? pixelBytes * it.width() : it.rowBytes()));
    }
    it.end();
    return all;
}

class ExrRgbaTest : public testing::TestWithParam<Case> {};

TEST_P(ExrRgbaTest, MatchesTheLibrarysRgbaReading)
{
    const Case& c = GetParam();
    TempFile f;
    writeCase(c, f.path);
    EXRFormatCodec codec;
    ASSERT_EQ(codec.identify(f.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->frameCount(), 1);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    // The size has to be that of the data window; writeCase gives the display window other
    // measures.
    frame->dimensions(h, w);
    EXPECT_EQ(h, c.h);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(frame->modelKind(), 8);
    EXPECT_EQ(frame->bitsPerPixel(), c.lumaChroma ? 48 : 64); // the luminance-chroma files have no alpha
    EXPECT_EQ(frame->orientation(), 0); // decreasing files too: lines are placed by y
    // Feature 3 is expected just for files that store reduced levels.
    EXPECT_EQ(frame->supports(3), c.tiled && c.levels != Imf::ONE_LEVEL);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    ASSERT_TRUE(it);
    // Rows always carry four halves a pixel, also for the 48-bit files without alpha.
    EXPECT_EQ(it->rowBytes(), c.w * 8);
    const auto got = rowsOf(*it);
    const auto want = libraryRgba(f.path);
    // Each library pixel is four halves, 8 bytes, so both buffers can be compared byte by byte,
    // whatever loss the compression caused when the file was written.
    ASSERT_EQ(got.size(), want.size() * 8);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
    // A second pass decodes again.
    EXPECT_EQ(rowsOf(*it), got);
    if (!c.lumaChroma && !c.floatPixels) {
        // Values above 1.0 and below 0 came through: pixel (66, 0) red is 66 * 0.37 - 2.
        half red;
        // Reads the last pixel of the first row. For w = 67 it is 22.42; for the 100-wide cases
        // 34.63, where halves lie 1/32 apart. Rounding alone can cost 1/64 there and some of the
        // compressions are lossy, hence the tolerance.
        std::memcpy(&red, &got[std::size_t(c.w - 1) * 8], 2);
        EXPECT_NEAR(float(red), (c.w - 1) * 0.37f - 2.0f, 0.02f);
    }
}

// Each name becomes part of a test name, so it has to be unique and made of letters, digits and
// underscores. Cases built as copies keep what they do not override: the one with the negative
// window is still 100 x 50, as in off.
std::vector<Case> cases()
{
    std::vector<Case> v;
    const std::pair<Imf::Compression, const char*> compressions[] = {
        {Imf::NO_COMPRESSION, "none"},   {Imf::RLE_COMPRESSION, "rle"},   {Imf::ZIPS_COMPRESSION, "zips"},
        {Imf::ZIP_COMPRESSION, "zip"},   {Imf::PIZ_COMPRESSION, "piz"},   {Imf::PXR24_COMPRESSION, "pxr24"},
        {Imf::B44_COMPRESSION, "b44"},   {Imf::B44A_COMPRESSION, "b44a"}, {Imf::DWAA_COMPRESSION, "dwaa"},
        {Imf::DWAB_COMPRESSION, "dwab"},
    };
    // Every compression appears once with scan lines and once with tiles, since the two group
    // pixels into different blocks.
    for (const auto& [comp, name] : compressions) {
        Case c;
        c.name = name;
        c.compression = comp;
        v.push_back(c);
        Case t = c;
        t.tiled = true;
        t.name = std::string("tiled_") + name;
        v.push_back(t);
    }
    Case d;
    d.name = "decreasing";
    d.order = Imf::DECREASING_Y;
    v.push_back(d);
    Case td = d;
    td.name = "tiled_decreasing";
    td.tiled = true;
    v.push_back(td);
    Case off;
    off.name = "window_off_origin";
    off.x0 = 10;
    off.y0 = 20;
    off.w = 100;
    off.h = 50;
    v.push_back(off);
    Case neg = off;
    neg.name = "window_negative_tiled_mip";
    neg.x0 = -7;
    neg.y0 = -3;
    neg.tiled = true;
    neg.levels = Imf::MIPMAP_LEVELS;
    v.push_back(neg);
    Case rip;
    rip.name = "tiled_ripmap";
    rip.tiled = true;
    rip.levels = Imf::RIPMAP_LEVELS;
    v.push_back(rip);
    Case fl;
    fl.name = "float";
    fl.floatPixels = true;
    v.push_back(fl);
    Case fp = fl;
    fp.name = "float_piz_decreasing";
    fp.compression = Imf::PIZ_COMPRESSION;
    fp.order = Imf::DECREASING_Y;
    v.push_back(fp);
    Case yc;
    yc.name = "luminance_chroma";
    yc.lumaChroma = true;
    // The chroma channels are stored at half the width and height, so both sides of the window
    // have to be even, which the default 67 x 45 is not.
    yc.w = 66;
    yc.h = 44;
    v.push_back(yc);
    Case ycp = yc;
    ycp.name = "luminance_chroma_b44";
    ycp.compression = Imf::B44_COMPRESSION;
    v.push_back(ycp);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Files, ExrRgbaTest, testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// Files of named channels: a half "R", "G", "B" set plus extra float, half and uint channels.
void writeChannels(const std::string& path, const std::vector<std::pair<const char*, Imf::PixelType>>& channels,
                   int w = 9, int h = 7)
{
    // The window starts at (3, 4), so a reader that assumes the origin would take pixels from the
    // wrong place.
    const Imath::Box2i dw(Imath::V2i(3, 4), Imath::V2i(3 + w - 1, 4 + h - 1));
    Imf::Header header(dw, dw);
    std::vector<std::vector<unsigned char>> planes;
    Imf::FrameBuffer fb;
    for (std::size_t k = 0; k < channels.size(); ++k) {
        const auto [name, type] = channels[k];
        header.channels().insert(name, Imf::Channel(type));
        const std::size_t size = type == Imf::HALF ? 2 : 4;
        // Growing planes moves the inner vectors but leaves their buffers where they are, so the
        // addresses already given to fb stay valid until the file is written.
        planes.emplace_back(size * w * h);
        // The values depend on the channel's index k as well as on the pixel, so reading a wrong
        // channel shows up. The uint values start above the signed 32-bit range and are too large
        // for a float to hold each one exactly.
        for (int i = 0; i < w * h; ++i) {
            if (type == Imf::HALF) {
                half v(float(i) + 0.5f * float(k));
                std::memcpy(&planes.back()[size * i], &v, 2);
            } else if (type == Imf::FLOAT) {
                float v = 1000.25f + float(i) * float(k + 1);
                std::memcpy(&planes.back()[size * i], &v, 4);
            } else {
                std::uint32_t v = 4000000000u + std::uint32_t(i * (k + 1));
                std::memcpy(&planes.back()[size * i], &v, 4);
            }
        }
        fb.insert(name, Imf::Slice::Make(type, planes.back().data(), dw, size, size * w));
    }
    Imf::OutputFile out(path.c_str(), header, 0);
    out.setFrameBuffer(fb);
    out.writePixels(h);
}

// Opens every frame in order and asks the codec's own frame class for its channel. The colour
// channels together make one frame, listed here as RGBA.
std::vector<std::string> frameNames(Ivra::ReadImageFileInterface& file)
{
    std::vector<std::string> names;
    for (int i = 0; i < file.frameCount(); ++i) {
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file.openFrame(i));
        auto* exr = dynamic_cast<EXRReadFileFrame*>(frame.get());
        names.push_back(exr->isRgba() ? "RGBA" : exr->channel());
    }
    return names;
}

TEST(ExrChannelTest, FramesOfTheChannelSets)
{
    EXRFormatCodec codec;
    {
        TempFile f;
        // The order of this list fixes the index k in the values: Z is fourth, so its pixels are
        // 1000.25 + i * 4.
        writeChannels(f.path, {{"B", Imf::HALF}, {"G", Imf::HALF}, {"R", Imf::HALF}, {"Z", Imf::FLOAT}});
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_EQ(frameNames(*file), (std::vector<std::string>{"RGBA", "Z"}));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> z(file->openFrame(1));
        EXPECT_EQ(z->modelKind(), 12); // 32-bit float gray
        EXPECT_EQ(z->dataType(), 3);
        EXPECT_EQ(z->bitsPerPixel(), 32);
        EXPECT_EQ(z->colorSpaceCode(), 6);
        std::unique_ptr<Ivra::RowIteratorInterface> it(z->createRowIterator());
        const auto bytes = rowsOf(*it);
        ASSERT_EQ(bytes.size(), 9u * 7 * 4);
        float v[2];
        // Starts at pixel 10, the second pixel of the second row in a 9-wide image, and expects
        // 1000.25 + 40 = 1040.25.
        std::memcpy(v, &bytes[4 * 10], 8);
        EXPECT_EQ(v[0], 1000.25f + 10 * 4);
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(z->propertySet());
        int usage = -1, type = -1;
        std::string name;
        // Looks the properties up by type, so the test does not depend on their order. A property
        // that is missing leaves the start value, which then fails the checks below.
        for (int p = 0; p < props->getCount(); ++p) {
            if (auto* u = dynamic_cast<EXRFrameUsage*>(props->propertyAt(p)))
                usage = u->value();
            if (auto* t = dynamic_cast<EXRFrameType*>(props->propertyAt(p)))
                type = t->value();
            if (auto* n = dynamic_cast<EXRFrameName*>(props->propertyAt(p)))
                name = n->value();
        }
        EXPECT_EQ(usage, 2);
        EXPECT_EQ(type, 3);
        EXPECT_EQ(name, "Z");
        // RGB without alpha: alpha 1.0 everywhere.
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> rgba(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> rows(rgba->createRowIterator());
        const auto px = rowsOf(*rows);
        // A pixel is 8 bytes with alpha as its last half, at offset 6.
        for (std::size_t i = 0; i < px.size(); i += 8) {
            half a;
            std::memcpy(&a, &px[i + 6], 2);
            ASSERT_EQ(float(a), 1.0f);
        }
    }
    {
        TempFile f;
        // Luminance with its two chroma channels counts as one colour set, with no separate frames
        // for the parts.
        writeChannels(f.path, {{"Y", Imf::HALF}, {"RY", Imf::HALF}, {"BY", Imf::HALF}});
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_EQ(frameNames(*file), (std::vector<std::string>{"RGBA"}));
    }
    {
        TempFile f;
        writeChannels(f.path, {{"A", Imf::HALF},
                               {"B", Imf::HALF},
                               {"G", Imf::HALF},
                               {"R", Imf::HALF},
                               {"U", Imf::UINT},
                               {"V", Imf::HALF}});
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_EQ(frameNames(*file), (std::vector<std::string>{"RGBA", "U", "V"}));
        // Frames 0 to 2 exist; one past the last gives null and does not throw.
        EXPECT_EQ(file->openFrame(3), nullptr);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> u(file->openFrame(1));
        EXPECT_EQ(u->colorSpaceCode(), 3);
        std::unique_ptr<Ivra::RowIteratorInterface> it(u->createRowIterator());
        const auto bytes = rowsOf(*it);
        std::uint32_t v;
        // Pixel 62 is the last of the 9 x 7. U is the fifth channel, so 62 * 5 = 310 is added to
        // the base; a detour through float would lose that exact value.
        std::memcpy(&v, &bytes[4 * 62], 4);
        EXPECT_EQ(v, 4000000000u + 62 * 5);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> vf(file->openFrame(2));
        EXPECT_EQ(vf->bitsPerPixel(), 16);
    }
    {
        TempFile f;
        // Without a colour set there is no RGBA frame, and frame 0 is already a plain channel.
        writeChannels(f.path, {{"depth", Imf::FLOAT}, {"mask", Imf::HALF}});
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_EQ(frameNames(*file), (std::vector<std::string>{"depth", "mask"}));
    }
}

TEST(ExrLevelTest, ReducedReadsChooseLevels)
{
    EXRFormatCodec codec;
    // Always tiled, because only tiled files can hold levels; the rest of the Case keeps its
    // defaults.
    auto make = [](const std::string& path, int w, int h, Imf::LevelMode mode) {
        Case c;
        c.tiled = true;
        c.levels = mode;
        c.w = w;
        c.h = h;
        writeCase(c, path);
    };
    TempFile mip, rip, flat;
    make(mip.path, 1024, 1024, Imf::MIPMAP_LEVELS);
    make(rip.path, 1024, 512, Imf::RIPMAP_LEVELS);
    make(flat.path, 128, 128, Imf::ONE_LEVEL);
    // A request of 300 lies between levels 256 and 512: the lower is expected as delivered and the
    // upper as subSampling. In the rip map each side is chosen by itself, so 100 gives 64 and 128
    // while 256 is a level already. Asking for the full height expects the whole image, and the
    // file with one level expects its own size whatever is asked.
    struct Row {
        const TempFile* file;
        Ivra::Size requested, delivered, subSampling;
    } rows[] = {
        {&mip, {300, 300}, {256, 256}, {512, 512}},
        {&mip, {512, 512}, {512, 512}, {512, 512}},
        {&mip, {1, 1}, {1, 1}, {1, 1}},
        {&rip, {256, 512}, {1024, 512}, {1024, 512}},
        {&rip, {256, 100}, {256, 64}, {256, 128}},
        {&flat, {10, 10}, {128, 128}, {128, 128}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file->path + " " + std::to_string(r.requested.width));
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(r.file->spec()));
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::int32_t h = 0, w = 0;
        frame->dimensions(h, w);
        Ivra::Size d, s;
        ASSERT_TRUE(dynamic_cast<Ivra::SubSamplingInterface*>(frame.get())
                        ->chooseSubSampling(Ivra::Size(w, h), r.requested, d, s));
        EXPECT_EQ(d, r.delivered);
        EXPECT_EQ(s, r.subSampling);
    }
    // Reading the mip file at 256 x 256 delivers level 2 as stored.
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(mip.spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    auto* reduced = dynamic_cast<Ivra::SubSamplingRowIteratorInterface*>(it.get());
    ASSERT_TRUE(reduced);
    // Has to come before the rows are read, as it changes what height() and width() report and so
    // what rowsOf collects.
    reduced->setSubSampling(Ivra::Size(256, 256));
    EXPECT_EQ(it->height(), 256);
    const auto got = rowsOf(*it, 8);
    Imf::TiledRgbaInputFile in(mip.path.c_str(), 0);
    std::vector<Imf::Rgba> level(256 * 256);
    in.setFrameBuffer(level.data(), 1, 256);
    // The last argument is the level: 1024 halved twice is 256, the size set on the iterator
    // above.
    in.readTiles(0, in.numXTiles(2) - 1, 0, in.numYTiles(2) - 1, 2);
    ASSERT_EQ(got.size(), level.size() * 8);
    EXPECT_EQ(std::memcmp(got.data(), level.data(), got.size()), 0);
    // A size that is no level: level 0 sampled.
    reduced->setSubSampling(Ivra::Size(300, 300));
    // Checks only the amount, 300 x 300 pixels of 8 bytes, and that the iterator accepts a new
    // size after a finished read.
    EXPECT_EQ(rowsOf(*it, 8).size(), 300u * 300 * 8);
}

// Every way to read a damaged file ends in an answer or FormatCodecException, never another error.
void readAll(const std::string& path)
{
    EXRFormatCodec codec;
    const auto spec = Ivra::FileSpecifier::fromPath(path);
    try {
        // A refusal at identification is a valid end, so the rest runs only for damage that gets
        // past it.
        if (codec.identify(spec, nullptr) != 0)
            return;
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
        for (int i = 0; i < file->frameCount(); ++i) {
            // Caught frame by frame, so that one damaged frame does not keep the others from being
            // tried. An exception of another type passes both handlers and fails the test.
            try {
                std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(i));
                std::unique_ptr<Ivra::FormatCodecPropertySetIterator> props(frame->propertySet());
                std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
                // A null iterator counts as an answer as well.
                if (it)
                    rowsOf(*it);
            } catch (const Ivra::FormatCodecException& e) {
                EXPECT_STREQ(e.what(), "Corrupt image file");
            }
        }
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_STREQ(e.what(), "Corrupt image file");
    }
}

TEST(ExrDamageTest, TruncatedAndDamagedFilesFailCleanly)
{
    for (const bool tiled : {false, true}) {
        Case c;
        c.tiled = tiled;
        c.compression = Imf::PIZ_COMPRESSION;
        TempFile good;
        writeCase(c, good.path);
        const auto bytes = readBytes(good.path);
        TempFile bad;
        // The first cuts hit fixed places: 3 bytes end inside the four-byte magic, and 9 end one
        // byte into the first attribute after magic and version. The others depend on the file's
        // size, up to one that lacks only the last 20 bytes.
        for (std::size_t cut :
             {std::size_t(3), std::size_t(9), std::size_t(40), bytes.size() / 3, bytes.size() / 2, bytes.size() - 20}) {
            SCOPED_TRACE(cut);
            writeBytes(bad.path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
            readAll(bad.path);
        }
        // Chunk table entries pointing anywhere.
        const std::string endOfHeader(1, '\0');
        std::size_t table = 0;
        for (std::size_t i = 8; i + 1 < bytes.size(); ++i)
            if (bytes[i] == 0 && bytes[i + 1] == 0) { // the empty attribute name ends the header
                table = i + 1;
                break;
            }
        ASSERT_GT(table, 0u);
        for (const std::uint64_t value :
             {std::uint64_t(0), std::uint64_t(bytes.size() - 4), ~std::uint64_t(0), std::uint64_t(1) << 62}) {
            auto damaged = bytes;
            for (int k = 0; k < 8; ++k)
                damaged[table + 8 + k] = std::uint8_t(value >> (8 * k));
            writeBytes(bad.path, damaged);
            readAll(bad.path);
        }
        // Garbage over the pixel data.
        auto garbage = bytes;
        // The first half stays as written. In the second half one byte in seven changes, and it
        // surely does, as the mask is not zero.
        for (std::size_t i = bytes.size() / 2; i < bytes.size(); i += 7)
            garbage[i] ^= 0x5a;
        writeBytes(bad.path, garbage);
        readAll(bad.path);
    }
}

// A huge data window: identified as damaged, no allocation of its size.
TEST(ExrDamageTest, HugeDataWindowIsRefused)
{
    Case c;
    TempFile good, bad;
    writeCase(c, good.path);
    auto bytes = readBytes(good.path);
    const std::string key("dataWindow");
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    // name, "box2i", size, then xMin yMin xMax yMax.
    const std::size_t values = std::size_t(at - bytes.begin()) + key.size() + 1 + 6 + 4;
    // The width would be 2000000000 + 2000000000 + 1 = 4000000001, more than a signed 32-bit
    // integer holds, so a size computed in that type would overflow.
    const std::int32_t huge[4] = {-2000000000, -2000000000, 2000000000, 2000000000};
    std::memcpy(&bytes[values], huge, 16);
    writeBytes(bad.path, bytes);
    EXRFormatCodec codec;
    EXPECT_EQ(codec.identify(bad.spec(), nullptr), 3);
    // The unique_ptr frees the file should openRead return one after all.
    EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(bad.spec())), Ivra::FormatCodecException);
    // Here the sides do fit in 32 bits, 1073741825 x 4, but the file is far too small for that
    // many pixels.
    const std::int32_t wide[4] = {0, 0, 1 << 30, 3};
    std::memcpy(&bytes[values], wide, 16);
    writeBytes(bad.path, bytes);
    EXPECT_EQ(codec.identify(bad.spec(), nullptr), 3);
}

// Writes name and type, each ended by a zero, then the size and the words with the low byte first.
// The stated size is not checked against words, so a test can state one thing and store another.
std::vector<unsigned char> attribute(const std::string& name, const std::string& type, std::uint32_t size,
                                     const std::vector<std::uint32_t>& words)
{
    std::vector<unsigned char> a(name.begin(), name.end());
    a.push_back(0);
    a.insert(a.end(), type.begin(), type.end());
    a.push_back(0);
    for (std::uint32_t v : std::vector<std::uint32_t>{size}) {
        for (int k = 0; k < 4; ++k)
            a.push_back(std::uint8_t(v >> (8 * k)));
    }
    for (std::uint32_t v : words) {
        for (int k = 0; k < 4; ++k)
            a.push_back(std::uint8_t(v >> (8 * k)));
    }
    return a;
}

// Attributes stating more than the file holds are refused before the library allocates them;
// large and unknown attributes that fit are read past.
TEST(ExrDamageTest, AttributeValuesLargerThanTheFileAreRefusedBeforeTheirAllocation)
{
    Case c;
    TempFile good, bad;
    writeCase(c, good.path);
    const auto bytes = readBytes(good.path);
    // Where the channel list's value ends: names and 16 bytes each, up to the empty name.
    const std::string key("chlist");
    const auto chlist = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(chlist, bytes.end());
    // Position of the list's size field, just after the type name and its zero; the value itself
    // starts 4 bytes later.
    const std::size_t chlistSize = std::size_t(chlist - bytes.begin()) + key.size() + 1;
    std::size_t chlistEnd = chlistSize + 4;
    // Steps over one channel at a time: the name, its zero and 16 fixed bytes. For channels A, B,
    // G and R that is 4 * 18 = 72 bytes, after which the loop stops on the zero that stands for
    // the empty name.
    while (bytes[chlistEnd] != 0)
        chlistEnd += std::strlen(reinterpret_cast<const char*>(&bytes[chlistEnd])) + 1 + 16;
    ++chlistEnd;

    // About 1.6 GB, yet still positive as a signed 32-bit size, so a check for negative sizes
    // alone would let it through.
    const std::uint32_t huge = 0x60000000;
    const auto opaque = attribute("note", "blob", huge, {1});
    struct Hostile {
        const char* what;
        std::vector<unsigned char> inserted;
        bool afterChannels = false; // inside the channel list's stated size
    };
    // Each entry hides its large size in another place: in the attribute itself, in a member of a
    // list, or in a product. The preview's 0x8000 x 0x8000 pixels of 4 bytes make 2^32, which is 0
    // in 32-bit arithmetic.
    const Hostile cases[] = {
        {"unknown type", opaque},
        {"string", attribute("note", "string", huge, {1})},
        {"string list member", attribute("note", "stringvector", 8, {huge, 1})},
        {"preview pixels", attribute("note", "preview", 8, {0x8000, 0x8000})},
        {"after a fixed-size value stating another size",
         [&] {
             // States 0 bytes for an int but stores four. A walk that trusts the size goes on at
             // the 7 and falls out of step, while a reader that takes the int's own four bytes
             // meets the huge attribute next.
             auto a = attribute("n", "int", 0, {7});
             a.insert(a.end(), opaque.begin(), opaque.end());
             return a;
         }()},
        {"within the channel list's stated size", opaque, true},
    };
    EXRFormatCodec codec;
    for (const Hostile& h : cases) {
        SCOPED_TRACE(h.what);
        auto damaged = bytes;
        // The stated size grows to cover the inserted bytes. A walk by that size steps over them,
        // but a reader that ends the list at the empty name takes them for the next attribute.
        // chlistSize stays valid because the insertion comes after it.
        if (h.afterChannels) {
            damaged.insert(damaged.begin() + std::ptrdiff_t(chlistEnd), h.inserted.begin(), h.inserted.end());
            std::uint32_t stated = 0;
            std::memcpy(&stated, &damaged[chlistSize], 4);
            stated += std::uint32_t(h.inserted.size());
            std::memcpy(&damaged[chlistSize], &stated, 4);
        } else {
            // Byte 8 follows magic and version, which makes this the first attribute of the
            // header.
            damaged.insert(damaged.begin() + 8, h.inserted.begin(), h.inserted.end());
        }
        writeBytes(bad.path, damaged);
        // Set back to zero before watching starts, so that the result of the previous round does
        // not carry over.
        gLargestArray = 0;
        gWatchArrays = true;
        const std::int32_t answer = codec.identify(bad.spec(), nullptr);
        bool refused = false;
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(bad.spec()));
        } catch (const Ivra::FormatCodecException& e) {
            refused = std::strcmp(e.what(), "Corrupt image file") == 0;
        }
        gWatchArrays = false;
        EXPECT_EQ(answer, 3);
        EXPECT_TRUE(refused);
        // 16 MiB leaves room for the library's ordinary buffers and is still far below the 1.6 GB
        // stated.
        EXPECT_LT(gLargestArray.load(), std::size_t(1) << 24);
    }

    // A 200 x 150 preview (120,000 bytes) and an attribute of a type the library does not know.
    TempFile large;
    {
        const auto px = pattern(c.w, c.h, true);
        Imf::Header header(c.w, c.h);
        std::vector<Imf::PreviewRgba> preview(200 * 150, Imf::PreviewRgba(10, 20, 30, 255));
        header.setPreviewImage(Imf::PreviewImage(200, 150, preview.data()));
        header.insert("comments", Imf::StringAttribute("made for the attribute walk"));
        Imf::RgbaOutputFile out(large.path.c_str(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, std::size_t(c.w));
        out.writePixels(c.h);
    }
    auto withUnknown = readBytes(large.path);
    // Rename the comments' type to one the library keeps as opaque bytes ("string" is 6 letters).
    const std::string type("string");
    auto at = std::search(withUnknown.begin(), withUnknown.end(), type.begin(), type.end());
    ASSERT_NE(at, withUnknown.end());
    // The new name is as long as the old one, so no size or chunk offset in the file has to
    // change.
    std::copy_n("opaque", 6, at);
    writeBytes(large.path, withUnknown);
    EXPECT_EQ(codec.identify(large.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(large.spec()));
    ASSERT_TRUE(file);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    ASSERT_TRUE(frame);
    std::int32_t h = 0, w = 0;
    frame->dimensions(h, w);
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
}

// The answers used throughout these tests show here: 0 for a readable file, 1 for a kind of EXR
// that is not read, 2 for a file that is missing or has another magic, and 3 for a damaged one.
TEST(ExrIdentifyTest, MagicAndVariants)
{
    EXRFormatCodec codec;
    TempFile f;
    writeBytes(f.path, {0x76, 0x2F, 0x31, 0x02, 2, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 2);
    writeBytes(f.path, {0x76, 0x2F, 0x31, 0x01, 2, 0x08, 0, 0, 0, 0, 0, 0}); // deep data
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 1);
    // Magic and version are right, but the file ends after the name of its first attribute.
    writeBytes(f.path, {0x76, 0x2F, 0x31, 0x01, 2, 0, 0, 0, 'x', 0});
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 3);
    EXPECT_EQ(codec.identify(Ivra::FileSpecifier::fromPath(f.path + ".missing"), nullptr), 2);
    Ivra::StringBuffer ext;
    EXPECT_TRUE(codec.extension(0, ext));
}

} // namespace

namespace {

// A scan-line file made byte by byte from the format's layout: magic and version, the given
// attributes and the required ones, the end of the header, a chunk table of `chunks` entries and
// zero padding up to `total` bytes.
struct ByteFile {
    std::vector<unsigned char> b;
    void u8(unsigned v) { b.push_back(std::uint8_t(v)); }
    // Takes 64 bits so that signed and unsigned 32-bit values can both be passed; only the low 32
    // bits are written, low byte first.
    void i32(std::int64_t v)
    {
        for (int k = 0; k < 4; ++k)
            u8(unsigned(std::uint64_t(v) >> (8 * k)) & 0xff);
    }
    void text(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        u8(0);
    }
    // Writes just the start of an attribute. The caller adds the value, and nothing compares its
    // length with size.
    void attribute(const std::string& name, const std::string& type, std::int64_t size)
    {
        text(name);
        text(type);
        i32(size);
    }
};

std::vector<unsigned char> scanLineFile(std::int64_t width, std::int64_t height, int channels, int pixelType,
                                        int compression, std::size_t chunks, std::size_t total)
{
    ByteFile f;
    // 20000630 is 0x01312F76, so the bytes come out as 76 2F 31 01, the magic of the format.
    f.i32(20000630);
    f.i32(2);
    std::string names;
    // Each channel takes 18 bytes, a one-letter name with its zero and four 32-bit fields; the 1
    // is the empty name that ends the list.
    f.attribute("channels", "chlist", 1 + channels * 18);
    for (int c = 0; c < channels; ++c) {
        f.text(std::string(1, char('a' + c)));
        f.i32(pixelType);
        f.i32(0); // linear, reserved
        f.i32(1);
        f.i32(1);
    }
    f.u8(0);
    f.attribute("compression", "compression", 1);
    f.u8(unsigned(compression));
    for (const char* window : {"dataWindow", "displayWindow"}) {
        f.attribute(window, "box2i", 16);
        f.i32(0);
        f.i32(0);
        f.i32(width - 1);
        f.i32(height - 1);
    }
    f.attribute("lineOrder", "lineOrder", 1);
    f.u8(0);
    f.attribute("pixelAspectRatio", "float", 4);
    // The bits of the float 1.0.
    f.i32(0x3f800000);
    f.attribute("screenWindowCenter", "v2f", 8);
    f.i32(0);
    f.i32(0);
    f.attribute("screenWindowWidth", "float", 4);
    f.i32(0x3f800000);
    f.u8(0);
    // The first byte after the table. Every entry points there, which is enough for files whose
    // pixels are never meant to be read.
    const std::size_t table = f.b.size() + 8 * chunks;
    for (std::size_t i = 0; i < chunks; ++i) {
        f.i32(std::int64_t(table));
        f.i32(0);
    }
    // Only ever adds bytes: a total of 0, or one below the current length, leaves the file as it
    // is.
    f.b.resize(std::max(total, f.b.size()), 0);
    return f.b;
}

std::vector<unsigned char> base64(const std::string& text)
{
    std::vector<unsigned char> out;
    std::uint32_t bits = 0;
    int count = 0;
    // Each digit adds 6 bits, and a byte is taken from the top as soon as 8 are waiting: two
    // digits give 12 bits, one byte and 4 left over. Older bits stay in the high part of the word
    // and are cut off by the cast. Bits left over at the end are dropped.
    for (char c : text) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr)
            break;
        bits = bits << 6 | std::uint32_t(at - digits);
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(std::uint8_t(bits >> count));
        }
    }
    return out;
}

// A valid file with one more attribute inserted at the start of its header.
std::vector<unsigned char> withAttribute(const std::vector<unsigned char>& value, const std::string& type,
                                         std::int64_t size)
{
    auto file = scanLineFile(4, 2, 1, 1, 0, 2, 0);
    // size is written as given and value is appended as it is, so the two can disagree, which is
    // what the callers are after.
    ByteFile a;
    a.attribute("extra", type, size);
    a.b.insert(a.b.end(), value.begin(), value.end());
    file.insert(file.begin() + 8, a.b.begin(), a.b.end());
    return file;
}

// Small files stating what they cannot hold: refused at identification and open, without a
// large allocation on the way.
TEST(ExrDamageTest, SmallFilesStatingLargeBuffersAreRefusedAtTheHeader)
{
    // The sizes come from multiplying: a DWAB block of 256 lines with 400000 pixels in four half
    // channels is 819,200,000 bytes, from a file of 2000. The uncompressed image needs 4000 x 4000
    // x 3 x 2 = 96,000,000 bytes, and its file has 40,000.
    struct Row {
        const char* what;
        std::vector<unsigned char> bytes;
    } rows[] = {
        // The library reads an id manifest's eight-byte field before its data: a walk by the
        // stated size alone meets a 976,681,383-byte opaque value the library would allocate.
        {"id manifest walked by its stated size",
         base64("di8xAQIAAABhAGlkbWFuaWZlc3QABwAAAAAA+TY6fwAA+TZxAQAAp/k2Og==")},
        // 525,341 x 59, twelve float channels, PIZ: 32 lines of 25 MB a block, 779 bytes.
        {"PIZ block buffer", scanLineFile(525341, 59, 12, 2, 4, 2, 779)},
        // One row of 1,000,000 pixels, eight float channels, PIZ: the library's block is 32
        // rows (1 GB), 419 bytes.
        {"PIZ block of one row", scanLineFile(1000000, 1, 8, 2, 4, 1, 419)},
        {"DWAB block buffer", scanLineFile(400000, 256, 4, 1, 9, 1, 2000)},
        {"uncompressed image larger than the file", scanLineFile(4000, 4000, 3, 1, 0, 4000, 40000)},
        {"id manifest shorter than its fixed field", withAttribute({0, 0, 0, 0, 0, 0, 0}, "idmanifest", 7)},
        {"int stated shorter than four bytes", withAttribute({1, 0, 0, 0}, "int", 2)},
        {"preview stated shorter than its size fields",
         withAttribute({1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}, "preview", 4)},
    };
    EXRFormatCodec codec;
    TempFile f;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        writeBytes(f.path, r.bytes);
        // Cleared for each row, so that one large request is blamed on the file that caused it.
        gLargestArray = 0;
        gWatchArrays = true;
        const std::int32_t answer = codec.identify(f.spec(), nullptr);
        bool refused = false;
        try {
            std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(f.spec()));
        } catch (const Ivra::FormatCodecException& e) {
            refused = std::strcmp(e.what(), "Corrupt image file") == 0;
        }
        gWatchArrays = false;
        EXPECT_EQ(answer, 3);
        EXPECT_TRUE(refused);
        // A tighter limit than in the attribute test: 1 MiB for files that are all small.
        EXPECT_LT(gLargestArray.load(), std::size_t(1) << 20);
    }
    // The generator's layout is sound: the same file at a size it can hold opens.
    writeBytes(f.path, scanLineFile(64, 4, 3, 1, 0, 4, 0));
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 3); // its chunks hold no pixels yet
    // With no chunks and no total this is the bare header; the real chunk table and the chunks are
    // appended below.
    auto fine = scanLineFile(64, 4, 3, 1, 0, 0, 0);
    // The first byte after the four 8-byte table entries, where the first chunk will start.
    const std::size_t table = fine.size() + 4 * 8;
    for (int y = 0; y < 4; ++y) {
        // Chunks lie 392 bytes apart: 8 for the line number and the data size, then 64 pixels x 3
        // channels x 2 bytes = 384. The loop below must write them with exactly this layout.
        const std::uint64_t at = table + std::uint64_t(y) * (8 + 64 * 3 * 2);
        for (int k = 0; k < 8; ++k)
            fine.push_back(std::uint8_t(at >> (8 * k)));
    }
    for (int y = 0; y < 4; ++y) {
        ByteFile chunk;
        chunk.i32(y);
        chunk.i32(64 * 3 * 2);
        // The bytes 3c 3c read as a half give 1 + 60/1024, an ordinary finite value.
        chunk.b.resize(chunk.b.size() + 64 * 3 * 2, 0x3c);
        fine.insert(fine.end(), chunk.b.begin(), chunk.b.end());
    }
    writeBytes(f.path, fine);
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    EXPECT_EQ(file->frameCount(), 3); // channels a, b and c
}

} // namespace

namespace {

// Several parts read as the library's single-part reading reads them: the first part; a single
// part whose type says deep is read by its version field, as the library does.
TEST(ExrPartsTest, FirstPartOfSeveralAndFlatImagesTypedDeep)
{
    const int w = 12, h = 10;
    const auto px = pattern(w, h, true);
    TempFile multi, typed;
    {
        // The inner block is needed: the library completes the chunk table when the output file is
        // destroyed, so the file is ready to read only after the block ends.
        std::vector<Imf::Header> headers;
        for (int part = 0; part < 2; ++part) {
            Imf::Header header(w, h);
            // Parts of one file need names that differ, and each needs a type.
            header.setName(part == 0 ? "beauty" : "depth");
            header.setType(Imf::SCANLINEIMAGE);
            header.compression() = Imf::PIZ_COMPRESSION;
            if (part == 0)
                for (const char* name : {"R", "G", "B", "A"})
                    header.channels().insert(name, Imf::Channel(Imf::HALF));
            else
                header.channels().insert("Z", Imf::Channel(Imf::FLOAT));
            headers.push_back(header);
        }
        Imf::MultiPartOutputFile out(multi.path.c_str(), headers.data(), 2);
        Imf::OutputPart beauty(out, 0);
        Imf::FrameBuffer fb;
        const char* names[] = {"R", "G", "B", "A"};
        // An Rgba is four halves in the order r, g, b, a, so channel k starts 2 * k bytes in. The
        // window begins at the origin, so the pointer needs no shift. The const is cast away only
        // because Slice takes a plain char pointer; writing only reads the pixels.
        for (int k = 0; k < 4; ++k)
            fb.insert(names[k],
                      Imf::Slice(Imf::HALF, reinterpret_cast<char*>(const_cast<Imf::Rgba*>(px.data())) + 2 * k,
                                 sizeof(Imf::Rgba), sizeof(Imf::Rgba) * w));
        beauty.setFrameBuffer(fb);
        beauty.writePixels(h);
        std::vector<float> z(w * h, 3.5f);
        Imf::OutputPart depth(out, 1);
        Imf::FrameBuffer zb;
        zb.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(z.data()), 4, 4 * w));
        depth.setFrameBuffer(zb);
        depth.writePixels(h);
    }
    {
        // "typf" becomes "type" once written: a flat PIZ image whose type says deep.
        Imf::Header header(w, h);
        header.compression() = Imf::PIZ_COMPRESSION;
        header.insert("typf", Imf::StringAttribute(Imf::DEEPSCANLINE));
        Imf::RgbaOutputFile out(typed.path.c_str(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    auto bytes = readBytes(typed.path);
    const std::string key("typf");
    const auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    ASSERT_NE(at, bytes.end());
    // Changes one letter in place, so all offsets hold, and the version field still describes an
    // ordinary flat image.
    at[3] = 'e';
    writeBytes(typed.path, bytes);

    TempFile tiled;
    {
        // A mip-mapped tiled first part (its chunk count takes every level) and a scan-line one.
        Imf::Header first(w, h);
        first.setName("levels");
        first.setType(Imf::TILEDIMAGE);
        // A 12 x 10 image gives the levels 12 x 10, 6 x 5, 3 x 2 and 1 x 1. With 4 x 4 tiles they
        // take 9 + 4 + 1 + 1 = 15 chunks, so a count from the full size alone would stop at 9.
        first.setTileDescription(Imf::TileDescription(4, 4, Imf::MIPMAP_LEVELS));
        Imf::Header second(w, h);
        second.setName("plain");
        second.setType(Imf::SCANLINEIMAGE);
        for (Imf::Header* header : {&first, &second})
            for (const char* name : {"R", "G", "B", "A"})
                header->channels().insert(name, Imf::Channel(Imf::HALF));
        const Imf::Header headers[] = {first, second};
        Imf::MultiPartOutputFile out(tiled.path.c_str(), headers, 2);
        Imf::TiledOutputPart levels(out, 0);
        for (int level = 0; level < levels.numLevels(); ++level) {
            // Each level gets its own point-sampled copy, as in writeCase. The copy lives for one
            // round of the loop only, so its tiles are written before the next level replaces the
            // frame buffer.
            const int lw = levels.levelWidth(level), lh = levels.levelHeight(level);
            std::vector<Imf::Rgba> copy(std::size_t(lw) * lh);
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x)
                    copy[std::size_t(y) * lw + x] = px[std::size_t(y << level) * w + (x << level)];
            Imf::FrameBuffer fb;
            const char* names[] = {"R", "G", "B", "A"};
            for (int k = 0; k < 4; ++k)
                fb.insert(names[k], Imf::Slice(Imf::HALF, reinterpret_cast<char*>(copy.data()) + 2 * k,
                                               sizeof(Imf::Rgba), sizeof(Imf::Rgba) * lw));
            levels.setFrameBuffer(fb);
            levels.writeTiles(0, levels.numXTiles(level) - 1, 0, levels.numYTiles(level) - 1, level);
        }
        Imf::OutputPart plain(out, 1);
        Imf::FrameBuffer fb;
        const char* names[] = {"R", "G", "B", "A"};
        for (int k = 0; k < 4; ++k)
            fb.insert(names[k],
                      Imf::Slice(Imf::HALF, reinterpret_cast<char*>(const_cast<Imf::Rgba*>(px.data())) + 2 * k,
                                 sizeof(Imf::Rgba), sizeof(Imf::Rgba) * w));
        plain.setFrameBuffer(fb);
        plain.writePixels(h);
    }

    EXRFormatCodec codec;
    // The three files hold the same pixels in their first or only part, so one set of checks
    // serves them all.
    for (const TempFile* f : {&multi, &typed, &tiled}) {
        SCOPED_TRACE(f->path);
        ASSERT_EQ(codec.identify(f->spec(), nullptr), 0);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f->spec()));
        ASSERT_TRUE(file);
        EXPECT_EQ(file->frameCount(), 1); // the first part's RGBA
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
        const auto got = rowsOf(*it);
        const auto want = libraryRgba(f->path);
        ASSERT_EQ(got.size(), want.size() * 8);
        EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
        // The files use lossless compression, so the rows have to equal the source pixels too, and
        // not just the library's reading of them.
        EXPECT_EQ(std::memcmp(got.data(), px.data(), got.size()), 0);
    }
}

} // namespace

namespace {

// The library writes an id manifest's uncompressed size in eight bytes and reads it back so:
// its own files are walked as it reads them, and read.
TEST(ExrPartsTest, IdManifestOfTheLibraryIsWalkedAsItReadsIt)
{
    const int w = 6, h = 5;
    const auto px = pattern(w, h, true);
    TempFile f;
    {
        // The block closes the output file before it is identified and opened below.
        Imf::Header header(w, h);
        Imf::IDManifest manifest;
        // A reference into manifest, so the component and the two ids added through it are part of
        // what is compressed into the attribute.
        Imf::IDManifest::ChannelGroupManifest& group = manifest.add("A");
        group.setComponent("id");
        group.insert(1, "one");
        group.insert(2, "two");
        header.insert("idmanifest", Imf::IDManifestAttribute(Imf::CompressedIDManifest(manifest)));
        Imf::RgbaOutputFile out(f.path.c_str(), header, Imf::WRITE_RGBA);
        out.setFrameBuffer(px.data(), 1, w);
        out.writePixels(h);
    }
    EXRFormatCodec codec;
    // Guards the other side of the refusals above: a header walk strict enough for damaged
    // manifests must still accept one that the library wrote itself.
    ASSERT_EQ(codec.identify(f.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame->createRowIterator());
    const auto got = rowsOf(*it);
    const auto want = libraryRgba(f.path);
    ASSERT_EQ(got.size(), want.size() * 8);
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size()), 0);
}

} // namespace
