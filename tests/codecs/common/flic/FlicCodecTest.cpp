// The FLIC codec against Pillow's decode of every frame, and over damaged chunk tables.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/flic/FlicFormatCodec.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"

namespace {

namespace fs = std::filesystem;

std::string dataPath(const std::string& name)
{
    return std::string(IVRA_SOURCE_DIR) + "/tests/codecs/common/flic/data/" + name;
}

std::vector<unsigned char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct TempFile {
    explicit TempFile(const std::vector<unsigned char>& bytes)
    {
        static int n = 0;
        path =
            (fs::path(testing::TempDir()) / ("flic-" + std::to_string(::getpid()) + "-" + std::to_string(++n) + ".flc"))
                .string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~TempFile() { fs::remove(path); }
    Ivra::FileSpecifier spec() const { return Ivra::FileSpecifier::fromPath(path); }
    std::string path;
};

std::vector<unsigned char> pixelsOf(Ivra::ReadImageFileFrameInterface& frame)
{
    std::int32_t h = 0, w = 0;
    frame.dimensions(h, w);
    std::unique_ptr<Ivra::RowIteratorInterface> it(frame.createRowIterator());
    std::vector<unsigned char> all;
    Ivra::DataBuffer row(it->rowBytes());
    it->begin();
    for (int y = 0; y < it->height(); ++y) {
        if (y > 0)
            it->nextRow();
        it->readRow(row);
        all.insert(all.end(), row.data(), row.data() + w);
    }
    it->end();
    return all;
}

class FlicPillowTest : public testing::TestWithParam<const char*> {};

TEST_P(FlicPillowTest, EveryFrameMatchesPillow)
{
    const std::string name = GetParam();
    FlicFormatCodec codec;
    const auto spec = Ivra::FileSpecifier::fromPath(dataPath(name));
    ASSERT_EQ(codec.identify(spec, nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(spec));
    const auto ref = readBytes(dataPath(name.substr(0, name.size() - 4) + ".ref"));
    const std::size_t frameBytes = 40 * 30;
    const int frames = file->frameCount();
    ASSERT_GE(frames, 3);
    ASSERT_EQ(ref.size(), frames * frameBytes + 768);
    EXPECT_EQ(file->openFrame(frames), nullptr);
    std::size_t at = 0;
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE(i);
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(i));
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->frameIndex(), i);
        EXPECT_EQ(frame->modelKind(), 2);
        EXPECT_EQ(frame->bitsPerPixel(), 8);
        EXPECT_EQ(frame->paletteSize(), 256);
        const auto px = pixelsOf(*frame);
        EXPECT_TRUE(std::equal(px.begin(), px.end(), ref.begin() + std::ptrdiff_t(at)));
        at += frameBytes;
        if (i == 0) {
            unsigned char palette[768];
            frame->copyPalette(256, palette);
            EXPECT_EQ(std::memcmp(palette, &ref[at], 768), 0);
            at += 768;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, FlicPillowTest, testing::Values("own-brun-lc.fli", "own-ss2.flc"),
                         [](const auto& info) {
                             return std::string(info.param).substr(4, 6) == "brun-l" ? "fli" : "flc";
                         });

// A 4 x 3 animation of one frame holding the given sub-chunks.
std::vector<unsigned char> animation(const std::vector<std::vector<unsigned char>>& subs, std::uint16_t magic = 0xAF12,
                                     std::uint16_t frames = 1, bool prefix = false)
{
    std::vector<unsigned char> f(128, 0);
    f[4] = std::uint8_t(magic);
    f[5] = std::uint8_t(magic >> 8);
    f[6] = std::uint8_t(frames);
    f[7] = std::uint8_t(frames >> 8);
    f[8] = 4;
    f[10] = 3;
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            f[at + k] = std::uint8_t(v >> (8 * k));
    };
    if (prefix) {
        f.insert(f.end(), {16, 0, 0, 0, 0x00, 0xF1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    const std::size_t start = f.size();
    f.resize(start + 16, 0);
    f[start + 4] = 0xFA;
    f[start + 5] = 0xF1;
    f[start + 6] = std::uint8_t(subs.size());
    for (const auto& s : subs)
        f.insert(f.end(), s.begin(), s.end());
    put32(start, std::uint32_t(f.size() - start));
    return f;
}

std::vector<unsigned char> sub(std::uint16_t type, std::vector<unsigned char> body)
{
    std::vector<unsigned char> c = {
        std::uint8_t(body.size() + 6), std::uint8_t((body.size() + 6) >> 8), 0, 0, std::uint8_t(type),
        std::uint8_t(type >> 8)};
    c.insert(c.end(), body.begin(), body.end());
    return c;
}

struct Decoded {
    std::vector<unsigned char> pixels;
    unsigned char palette[768];
};

Decoded decode(const std::vector<unsigned char>& bytes)
{
    TempFile f(bytes);
    FlicFormatCodec codec;
    EXPECT_EQ(codec.identify(f.spec(), nullptr), 0);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    Decoded d;
    d.pixels = pixelsOf(*frame);
    frame->copyPalette(256, d.palette);
    return d;
}

TEST(FlicChunkTest, ChunkRulesOfTheFormat)
{
    // 64-level colours times four; a packet with skip 16 and count 2 sets entries 16 and 17.
    {
        const auto d = decode(animation({sub(11, {1, 0, 16, 2, 63, 1, 2, 3, 4, 5})}, 0xAF11));
        EXPECT_EQ(d.palette[48], 252);
        EXPECT_EQ(d.palette[49], 4);
        EXPECT_EQ(d.palette[53], 20);
        EXPECT_EQ(d.palette[45], 0);
    }
    // Black then copy shows the copied bytes; a prefix chunk before the first frame is passed.
    {
        std::vector<unsigned char> copy(12);
        for (int i = 0; i < 12; ++i)
            copy[i] = std::uint8_t(i + 1);
        const auto d = decode(animation({sub(13, {}), sub(16, copy)}, 0xAF12, 1, true));
        EXPECT_EQ(d.pixels, copy);
    }
    // A frame without sub-chunks: zeros and a black palette. The header says 120 frames but the
    // file holds one: one frame is offered, and reading it warns that the others are missing.
    {
        TempFile f(animation({}, 0xAF12, 120));
        FlicFormatCodec codec;
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        EXPECT_EQ(file->frameCount(), 1);
        Ivra::CodecWarningScope warnings;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        EXPECT_EQ(pixelsOf(*frame), std::vector<unsigned char>(12, 0));
        ASSERT_EQ(warnings.warnings().size(), 1u);
        EXPECT_EQ(warnings.warnings()[0], "FLIC file holds 1 of the 120 frames its header declares");
        EXPECT_EQ(file->openFrame(1), nullptr);
    }
    // Word delta: 0x8005 sets the last pixel of the line; packets at columns 0 and 2.
    {
        const auto d = decode(animation({sub(7, {1, 0, 0x05, 0x80, 2, 0, 0, 1, 7, 8, 0, 0xFF, 9, 9})}));
        EXPECT_EQ(d.pixels[0], 7);
        EXPECT_EQ(d.pixels[1], 8);
        EXPECT_EQ(d.pixels[2], 9);
        EXPECT_EQ(d.pixels[3], 9); // the run's word wrote over the last-pixel word
    }
}

TEST(FlicDamageTest, HostileChunksStayInsideTheImage)
{
    const std::vector<std::vector<unsigned char>> bodies[] = {
        {sub(4, {1, 0, 250, 0})}, // 256 entries from index 250: cut, data ends
        {sub(12, {200, 0, 5, 0, 1, 250, 3, 1, 2, 3})}, // lines and columns past the image
        {sub(12, {0, 0, 1, 0, 1, 2, 0x81, 5})}, // a run past the row
        {sub(7, {3, 0, 0xF0, 0xFF, 1, 0, 3, 100, 1})}, // skips past the image, a word count past the data
        {sub(15, {0, 0, 0, 0, 0})}, // byte-run counts of 0
        {sub(15, {0, 0x80})}, // a literal longer than the data
        {{3, 0, 0, 0, 16, 0}}, // a sub-chunk of size 3
        {{0xFF, 0xFF, 0, 0, 16, 0, 1, 2}}, // a sub-chunk larger than its frame
        {sub(16, {1, 2})}, // a copy cut short
    };
    FlicFormatCodec codec;
    for (const auto& b : bodies) {
        auto bytes = animation(b);
        TempFile f(bytes);
        ASSERT_EQ(codec.identify(f.spec(), nullptr), 0);
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        Ivra::CodecWarningScope warnings;
        std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
        EXPECT_EQ(pixelsOf(*frame).size(), 12u);
        // Chunks whose data end before they are done warn; those that only address pixels
        // outside the image are clipped without a word.
        const bool cut = &b != &bodies[1] && &b != &bodies[2] && &b != &bodies[3];
        EXPECT_EQ(warnings.count(), cut ? 1u : 0u) << (&b - bodies);
    }
    // A frame chunk whose size is below its header: no frame, refused when the file is opened.
    auto bytes = animation({});
    bytes[128] = 2;
    TempFile f(bytes);
    EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(f.spec())), Ivra::FormatCodecException);
    // Headers: short, zero size, wrong magic.
    auto shortHeader = animation({});
    shortHeader.resize(60);
    TempFile s(shortHeader);
    EXPECT_EQ(codec.identify(s.spec(), nullptr), 3);
    auto zero = animation({});
    zero[8] = 0;
    TempFile z(zero);
    EXPECT_EQ(codec.identify(z.spec(), nullptr), 3);
    auto other = animation({});
    other[5] = 0xAE;
    TempFile o(other);
    EXPECT_EQ(codec.identify(o.spec(), nullptr), 2);
}

// A header alone never makes the canvas: the 128-byte file declaring 65535 x 16384 is refused
// when it is opened, while a frame whose black chunk fills a large image is read.
TEST(FlicDamageTest, HeaderWithoutFrameIsRefusedAtOnce)
{
    FlicFormatCodec codec;
    const auto hostile = Ivra::FileSpecifier::fromPath(dataPath("hostile-header-only-65535x16384.flc"));
    ASSERT_EQ(codec.identify(hostile, nullptr), 0);
    try {
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(hostile));
        ADD_FAILURE() << "opened";
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 8);
    }
    auto big = animation({sub(13, {})});
    big[8] = 0;
    big[9] = 8; // 2048
    big[10] = 0;
    big[11] = 4; // 1024
    TempFile f(big);
    std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
    ASSERT_EQ(file->frameCount(), 1);
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(0));
    EXPECT_EQ(pixelsOf(*frame), std::vector<unsigned char>(2048 * 1024, 0));
}

// Every cut of an animation: the frames whose chunks lie wholly before the cut are the full
// file's frames (Pillow's decode), a frame cut in its chunk is still offered, and any cut of a
// declared frame reports a library warning; a cut before the first frame chunk is refused.
TEST(FlicDamageTest, CutFilesDeliverTheFramesBeforeTheCutAndWarn)
{
    const std::string name = "own-ss2.flc";
    const auto full = readBytes(dataPath(name));
    const auto ref = readBytes(dataPath("own-ss2.ref"));
    const std::size_t frameBytes = 40 * 30;
    // Where each frame chunk starts and ends.
    std::vector<std::size_t> starts, ends;
    for (std::size_t at = 128; at + 6 <= full.size();) {
        const std::size_t size = full[at] | full[at + 1] << 8 | full[at + 2] << 16 | std::size_t(full[at + 3]) << 24;
        if ((full[at + 4] | full[at + 5] << 8) == 0xF1FA) {
            starts.push_back(at);
            ends.push_back(at + size);
        }
        at += size;
    }
    ASSERT_EQ(ends.size(), 3u);
    FlicFormatCodec codec;
    for (std::size_t n = 128; n < full.size(); n += 3) {
        SCOPED_TRACE(n);
        TempFile f(std::vector<unsigned char>(full.begin(), full.begin() + std::ptrdiff_t(n)));
        if (n < 128 + 6) {
            EXPECT_THROW(std::unique_ptr<Ivra::ReadImageFileInterface>(codec.openRead(f.spec())),
                         Ivra::FormatCodecException);
            continue;
        }
        std::unique_ptr<Ivra::ReadImageFileInterface> file(codec.openRead(f.spec()));
        int whole = 0, present = 0;
        while (whole < 3 && ends[std::size_t(whole)] <= n)
            ++whole;
        while (present < 3 && starts[std::size_t(present)] + 6 <= n)
            ++present;
        const int offered = file->frameCount();
        EXPECT_EQ(offered, present);
        for (int i = 0; i < offered; ++i) {
            Ivra::CodecWarningScope warnings;
            std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(file->openFrame(i));
            ASSERT_TRUE(frame);
            const auto px = pixelsOf(*frame);
            const std::size_t at = std::size_t(i) * frameBytes + (i > 0 ? 768 : 0);
            if (i < whole) {
                EXPECT_TRUE(std::equal(px.begin(), px.end(), ref.begin() + std::ptrdiff_t(at))) << "frame " << i;
            }
            // Warned: a frame drawn from a cut chunk, or a file short of the frames it declares.
            EXPECT_EQ(warnings.count(), std::size_t(i >= whole) + std::size_t(present < 3)) << "frame " << i;
        }
    }
}

} // namespace
