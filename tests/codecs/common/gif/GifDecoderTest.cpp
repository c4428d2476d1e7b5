/*
 * Checks the GIF reader at three levels: the block layout, the LZW decoder and the codec's row
 * iterator. Stored files are decoded and compared with reference pixels, then cut at many lengths
 * to see what still arrives. Other GIFs are built in memory: packCodes turns a list of LZW codes
 * into bytes, makeGif wraps them in a file, and indices reads the layout, restarts a decoder and
 * collects its rows from the top. packCodes and the decoder must widen the codes at the same
 * point, since one code of difference shifts all the bits after it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/gif/GifDecoder.h"
#include "codecs/common/gif/GifFormatCodec.h"
#include "codecs/framework/contracts/CodecWarnings.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "tests/support/MemoryStream.h"
#include "codecs/common/gif/GifLayout.h"
#include "core/base/Exceptions.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fixture(const std::string& name) { return bytefixtures::readFile(bytefixtures::dataPath("gif", name)); }

// The first image as red, green, blue, alpha (alpha 0 at the transparent index), top row first.
Bytes decodeFirstImage(const Bytes& file, GifLayout& layout)
{
    Ivra::MemoryByteSource source(file);
    // An unreadable layout gives an empty result, which the caller's size check reports.
    if (readGifLayout(source, layout) != GifLayout::kOk)
        return {};
    const GifImage& im = layout.images[0];
    GifDecoder decoder(im, source);
    decoder.restart();
    Bytes row(im.width), out;
    for (int y = 0; y < im.height; ++y) {
        decoder.readRow(y, row.data());
        for (unsigned char i : row) {
            out.insert(out.end(), im.palette + 3 * i, im.palette + 3 * i + 3);
            // An image without transparency has -1 here, which no unsigned char equals, so its
            // pixels all get alpha 255.
            out.push_back(i == im.transparentIndex ? 0 : 255);
        }
    }
    return out;
}

// The parameter is a file name in the gif data folder, and each name runs through both
// parameterised tests.
class GifFixtureTest : public ::testing::TestWithParam<const char*> {};

// Files from Pillow, ImageMagick and netpbm (each its own LZW encoder) against ImageMagick's
// decode of the first image, which Pillow's agrees with.
TEST_P(GifFixtureTest, FirstImageDecodesLikeImageMagick)
{
    const Bytes file = fixture(GetParam());
    // The reference lies beside the GIF under its full name plus .rgba, such as pil-1bit.gif.rgba,
    // with four bytes a pixel.
    Bytes reference = fixture(std::string(GetParam()) + ".rgba");
    GifLayout layout;
    Bytes ours = decodeFirstImage(file, layout);
    // A mismatch has to stop the test, because the loop below indexes both buffers by the length
    // of one.
    ASSERT_EQ(ours.size(), reference.size());
    // Transparent pixels are compared by their alpha alone.
    for (std::size_t i = 0; i < ours.size(); i += 4)
        if (reference[i + 3] == 0)
            std::memset(&ours[i], 0, 3), std::memset(&reference[i], 0, 3);
    EXPECT_EQ(ours, reference);
}

// The first image's rows through the codec over a memory stream, in the order the data hold
// them (pass order for an interlaced image), one after another, and the warnings of the pass.
struct Delivered {
    Bytes pixels;
    std::size_t warnings = 0;
};

Delivered deliver(const Bytes& file, bool interlaced)
{
    GifFormatCodec codec;
    codectest::MemoryStream stream(file);
    std::unique_ptr<Ivra::ReadImageFileInterface> read(codec.openRead(&stream));
    std::unique_ptr<Ivra::ReadImageFileFrameInterface> frame(read->openFrame(0));
    // Opened before the iterator is made, so that warnings from creating it count as well as those
    // from the rows.
    Ivra::CodecWarningScope warnings;
    std::unique_ptr<Ivra::RowIteratorInterface> rows(frame->createRowIterator());
    Ivra::DataBuffer buffer(rows->rowBytes());
    const int height = rows->height(), width = rows->width();
    std::vector<Bytes> display;
    rows->begin();
    for (int y = 0; y < height; ++y) {
        // After begin the iterator already stands on row 0, so nextRow belongs between rows and
        // not before the first.
        if (y > 0)
            rows->nextRow();
        rows->readRow(buffer);
        // Takes width bytes and not rowBytes, so padding at the end of a row would not reach the
        // comparison.
        display.emplace_back(buffer.data(), buffer.data() + width);
    }
    rows->end();
    Delivered d;
    // First row and row distance of the four interlace passes. Height 5 gives row 0, then 4, then
    // 2, then 1 and 3.
    static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    // The iterator delivers display order. Going back to data order gathers the pixels lost by a
    // cut into one run at the end, which the truncation test relies on.
    for (int pass = 0; pass < (interlaced ? 4 : 1); ++pass)
        for (int y = interlaced ? kStart[pass] : 0; y < height; y += interlaced ? kStep[pass] : 1)
            d.pixels.insert(d.pixels.end(), display[std::size_t(y)].begin(), display[std::size_t(y)].end());
    d.warnings = warnings.count();
    return d;
}

// A cut file is refused only when the cut comes before the image data; otherwise it delivers the
// full decode's pixels up to where its data end and index 255 after them, and reports a library
// warning exactly when a pixel is missing.
TEST_P(GifFixtureTest, TruncationDeliversTheDecodedPrefixAndWarns)
{
    const Bytes file = fixture(GetParam());
    GifLayout layout;
    Ivra::MemoryByteSource source(file);
    ASSERT_EQ(readGifLayout(source, layout, 1), GifLayout::kOk);
    const GifImage& image = layout.images[0];
    const Delivered whole = deliver(file, image.interlaced);
    // The uncut file must be free of warnings, so that a warning further down can be put down to
    // the cut.
    ASSERT_EQ(whole.warnings, 0u);
    int cutShort = 0;
    // Lengths run 0, 3, 6 up to 900, then 929, 958 and on. A 256-entry global table ends at byte
    // 781, so the dense part covers it. The condition leaves off at least the last two bytes.
    for (std::size_t n = 0; n + 1 < file.size(); n += (n < 900 ? 3 : 29)) {
        SCOPED_TRACE(n);
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(n));
        Delivered d;
        try {
            d = deliver(cut, image.interlaced);
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 8);
            // n counts the bytes kept, so a file cut at dataOffset or later has to be delivered
            // and not refused.
            EXPECT_LT(std::int64_t(n), image.dataOffset) << "refused although its image data had begun";
            continue;
        }
        ASSERT_EQ(d.pixels.size(), whole.pixels.size());
        // k becomes the length of the prefix that equals the full decode.
        std::size_t k = 0;
        while (k < d.pixels.size() && d.pixels[k] == whole.pixels[k])
            ++k;
        for (std::size_t i = k; i < d.pixels.size(); ++i)
            ASSERT_EQ(d.pixels[i], 0xFF) << "pixel " << i << " after the data ended at " << k;
        if (k < d.pixels.size()) {
            // One warning for the whole pass, however many rows are incomplete.
            EXPECT_EQ(d.warnings, 1u) << "pixels missing";
        }
        // (A warned cut may still match where the missing pixels' own index is 255.)
        cutShort += d.warnings > 0;
    }
    // Without this check a fixture whose cuts were all refused or all complete would pass without
    // testing a partial image.
    EXPECT_GT(cutShort, 0) << "no cut fell inside the image data";
}

INSTANTIATE_TEST_SUITE_P(Tools, GifFixtureTest,
                         ::testing::Values("pil-1bit.gif", "pil-2bit.gif", "pil-3bit.gif", "pil-4bit.gif",
                                           "pil-5bit.gif", "pil-6bit.gif", "pil-7bit.gif", "pil-8bit.gif",
                                           "pil-8bit-interlaced.gif", "pil-transparent.gif", "pil-animated.gif",
                                           "im-interlaced.gif", "im-transparent.gif", "im-animated.gif",
                                           "pnm-interlaced.gif", "pnm-transparent.gif", "hand-local-table.gif"),
                         [](const auto& info) {
                             // Test names may hold letters, digits and underscores, so
                             // pil-1bit.gif becomes pil_1bit_gif.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(GifLayoutTest, BlocksAndTables)
{
    // One layout serves all the reads, so the exact counts 2 and 3 below hold only if a read drops
    // the images of the one before.
    GifLayout l;
    const Bytes localFile = fixture("hand-local-table.gif");
    Ivra::MemoryByteSource local(localFile);
    ASSERT_EQ(readGifLayout(local, l), GifLayout::kOk);
    EXPECT_FALSE(l.globalTable);
    EXPECT_TRUE(l.images[0].localTable);
    EXPECT_GE(l.images[0].colourCount, 16);

    Bytes animated = fixture("im-animated.gif");
    Ivra::MemoryByteSource anim(animated);
    ASSERT_EQ(readGifLayout(anim, l, 10), GifLayout::kOk);
    ASSERT_EQ(l.images.size(), 2u);
    EXPECT_TRUE(l.images[1].localTable);
    const Bytes pilAnimated = fixture("pil-animated.gif");
    Ivra::MemoryByteSource pilAnim(pilAnimated);
    ASSERT_EQ(readGifLayout(pilAnim, l, 10), GifLayout::kOk);
    ASSERT_EQ(l.images.size(), 3u);
    EXPECT_EQ(l.images[2].delay, 5);

    const Bytes transparentFile = fixture("pil-transparent.gif"), opaqueFile = fixture("pil-4bit.gif");
    Ivra::MemoryByteSource transparent(transparentFile);
    ASSERT_EQ(readGifLayout(transparent, l), GifLayout::kOk);
    EXPECT_EQ(l.images[0].transparentIndex, 5);
    Ivra::MemoryByteSource opaque(opaqueFile);
    ASSERT_EQ(readGifLayout(opaque, l), GifLayout::kOk);
    // -1 means no transparent colour, since 0 is itself a valid index.
    EXPECT_EQ(l.images[0].transparentIndex, -1);
    EXPECT_TRUE(l.images[0].insideScreen);

    const Bytes sig87 = {'G', 'I', 'F', '8', '7', 'a'}, sig89 = {'G', 'I', 'F', '8', '9', 'a'};
    EXPECT_EQ(identifyGif(sig87.data(), 6), 0);
    EXPECT_EQ(identifyGif(sig89.data(), 6), 0);
    EXPECT_EQ(identifyGif(sig89.data(), 5), 2);
    Bytes other = sig89;
    // Makes the signature GIF88a, which is neither of the two versions.
    other[4] = '8';
    EXPECT_EQ(identifyGif(other.data(), 6), 2);
}

// Packs codes least significant bit first with the code size the decoder expects at each code.
Bytes packCodes(int minCode, const std::vector<int>& codes)
{
    // The end code is clear + 1 and the first free entry clear + 2. With minCode 2 these are 4, 5
    // and 6, and codes start at 3 bits.
    const int clear = 1 << minCode;
    int size = minCode + 1, next = clear + 2, limit = 2 * clear;
    // The first code after a clear has no earlier string to extend, so it adds no entry. This
    // starts true because a stream may begin without a clear.
    bool first = true;
    Bytes out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int c : codes) {
        // Fewer than 8 bits are pending here, so even a 12-bit code fits. Codes 4 and 1 at 3 bits
        // give 4 + (1 << 3) = 12.
        acc |= std::uint32_t(c) << bits;
        bits += size;
        while (bits >= 8) {
            out.push_back(std::uint8_t(acc));
            acc >>= 8;
            bits -= 8;
        }
        // The clear has already gone out at the old size; the reset counts from the next code.
        if (c == clear) {
            size = minCode + 1, next = clear + 2, limit = 2 * clear, first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            // With minCode 2 the third code after a clear brings next to 8, so the fourth is sent
            // with 4 bits. Once the limit is 4096 it stays there, which holds the size at 12.
            if (next == limit && limit < 4096)
                ++size, limit *= 2;
        }
    }
    // The unused high bits of the last byte stay zero, and a decoder can read them as codes 0.
    if (bits > 0)
        out.push_back(std::uint8_t(acc));
    return out;
}

// A GIF of one image with the given data, in sub-blocks of blockSize bytes.
Bytes makeGif(int w, int h, int minCode, const Bytes& data, bool interlaced = false, std::size_t blockSize = 255)
{
    // GIF stores 16-bit numbers low byte first: height 4101 becomes 5, 16.
    const auto lo = [](int v) { return std::uint8_t(v); };
    const auto hi = [](int v) { return std::uint8_t(v >> 8); };
    // Flags 0xF7 announce a global table of 256 entries. These 13 bytes and the table's 768 put
    // the image descriptor at offset 781.
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', lo(w), hi(w), lo(h), hi(h), 0xF7, 0, 0};
    for (int i = 0; i < 256; ++i)
        g.insert(g.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
    g.insert(g.end(), {0x2C, 0, 0, 0, 0, lo(w), hi(w), lo(h), hi(h), std::uint8_t(interlaced ? 0x40 : 0),
                       std::uint8_t(minCode)});
    // The length is written as one byte, so blockSize must lie between 1 and 255.
    for (std::size_t i = 0; i < data.size(); i += blockSize) {
        const std::size_t n = std::min(blockSize, data.size() - i);
        g.push_back(std::uint8_t(n));
        g.insert(g.end(), data.begin() + std::ptrdiff_t(i), data.begin() + std::ptrdiff_t(i + n));
    }
    // A sub-block of length 0 closes the image data, and 0x3B closes the file.
    g.insert(g.end(), {0, 0x3B});
    return g;
}

// Every row's indices, top row first; ok collects readRow's answers.
Bytes indices(const Bytes& gif, bool* ok = nullptr)
{
    Ivra::MemoryByteSource source(gif);
    GifLayout l;
    EXPECT_EQ(readGifLayout(source, l), GifLayout::kOk);
    // The EXPECT above does not stop the function, so an empty list has to be caught before
    // images[0].
    if (l.images.empty())
        return {};
    GifDecoder d(l.images[0], source);
    d.restart();
    Bytes out, row(l.images[0].width);
    bool all = true;
    for (int y = 0; y < l.images[0].height; ++y) {
        // readRow stands on the left so that it runs even after a row has answered false. The
        // other way round it would be skipped and the previous row's pixels copied again.
        all = d.readRow(y, row.data()) && all;
        out.insert(out.end(), row.begin(), row.end());
    }
    if (ok)
        *ok = all;
    return out;
}

TEST(GifDecoderTest, CodeStreams)
{
    // Minimum code size 2 throughout. In the growth case entry 8 is 2, 3, so code 8 yields those
    // two pixels. In the last case three codes use 9 bits of two bytes; the padding reads as a
    // 3-bit 0 and, entry 7 now being made, a 4-bit 0.
    struct Case {
        const char* what;
        int w, h;
        std::vector<int> codes;
        Bytes expect;
    } cases[] = {
        {"clear, 1, 1, 0, end", 3, 1, {4, 1, 1, 0, 5}, {1, 1, 0}},
        // 6 is the entry being made: the previous string and its first character.
        {"code equal to the next free entry", 3, 1, {4, 1, 6, 5}, {1, 1, 1}},
        {"double clear", 2, 1, {4, 4, 2, 3, 5}, {2, 3}},
        {"no clear at the start", 2, 1, {3, 2, 5}, {3, 2}},
        // Entries 6 and 7 are added, then the code size is 4 bits from the fourth code on.
        {"code size grows at twice the clear code", 6, 1, {4, 0, 1, 2, 3, 8, 5}, {0, 1, 2, 3, 2, 3}},
        // The last byte's padding bits read as two codes 0; then the data end.
        {"the end of the data leaves 0xFF", 4, 2, {4, 1, 2}, {1, 2, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    // Sub-blocks of one byte put a length between neighbouring data bytes, so a code that crosses
    // a byte also crosses a sub-block.
    for (const Case& c : cases)
        for (std::size_t block : {std::size_t(255), std::size_t(1)})
            EXPECT_EQ(indices(makeGif(c.w, c.h, 2, packCodes(2, c.codes), false, block)), c.expect)
                << c.what << " in blocks of " << block;
}

TEST(GifDecoderTest, TableSaturatesAtTwelveBits)
{
    // 4094 codes after the clear fill every entry up to 4095; the code size stays 12 and later
    // codes add nothing; a clear then starts again at 3 bits.
    std::vector<int> codes = {4};
    // The codes are plain characters, so the table shows itself through the code size alone. 4100
    // codes are more than the 4090 entries from 6 to 4095.
    for (int i = 0; i < 4100; ++i)
        codes.push_back(i % 4);
    // This clear is packed with 12 bits, the 3 and the end code after it with 3.
    codes.insert(codes.end(), {4, 3, 5});
    Bytes expect;
    for (int i = 0; i < 4100; ++i)
        expect.push_back(std::uint8_t(i % 4));
    expect.push_back(3);
    const Bytes got = indices(makeGif(1, 4101, 2, packCodes(2, codes)));
    EXPECT_EQ(got, expect);
}

TEST(GifDecoderTest, EndCodeMidRowAnswersFalseAndLeavesNoStalePixels)
{
    bool ok = true;
    // The two codes 2 behind the end code 5 must not appear: the rest of row 0 and the whole of
    // row 1 read 255.
    EXPECT_EQ(indices(makeGif(4, 2, 2, packCodes(2, {4, 1, 5, 2, 2})), &ok),
              (Bytes{1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_FALSE(ok);
}

TEST(GifDecoderTest, InterlacedRowsGoToTheirPasses)
{
    // One pixel a row; data row i holds the value i.
    struct Case {
        int h;
        Bytes expect; // display rows, top first
    } cases[] = {
        {1, {0}},
        {3, {0, 2, 1}},
        {5, {0, 3, 2, 4, 1}},
        {8, {0, 4, 2, 5, 1, 6, 3, 7}},
    };
    // For height 5, data rows 0 to 4 go to display rows 0, 4, 2, 1, 3, which from the top reads 0,
    // 3, 2, 4, 1. Height 3 has no row in the second pass.
    for (const Case& c : cases) {
        std::vector<int> codes = {16};
        for (int i = 0; i < c.h; ++i)
            codes.push_back(i);
        codes.push_back(17);
        EXPECT_EQ(indices(makeGif(1, c.h, 4, packCodes(4, codes), true)), c.expect) << c.h;
    }
}

TEST(GifDecoderTest, CorruptCodesThrow)
{
    struct Case {
        const char* what;
        std::vector<int> codes;
    } cases[] = {
        {"code beyond the next free entry", {4, 1, 7}},
        {"table code right after a clear", {4, 6}},
        {"table code as the first code", {6}},
    };
    // After the clear and code 1 the next free entry is 6, so 6 would be legal and 7 is not.
    // Without a previous string even 6 has nothing to build on.
    for (const Case& c : cases) {
        const Bytes gif = makeGif(4, 1, 2, packCodes(2, c.codes));
        EXPECT_THROW(indices(gif), Ivra::FormatCodecException) << c.what;
    }
}

TEST(GifLayoutTest, HostileStructureIsRejected)
{
    const Bytes good = makeGif(2, 1, 2, packCodes(2, {4, 1, 1, 5}));
    const std::size_t minCodeAt = 13 + 768 + 10;
    // Stops the test if makeGif changes and offset 791 no longer holds the minimum code size.
    ASSERT_EQ(good[minCodeAt], 2);
    auto with = [&](std::size_t at, unsigned char v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // The image still follows the early trailer, so a reader that went on past it would find one.
    Bytes trailerFirst(good.begin(), good.begin() + 13 + 768);
    trailerFirst.push_back(0x3B);
    trailerFirst.insert(trailerFirst.end(), good.begin() + 13 + 768, good.end());
    Bytes longExtension(good.begin(), good.begin() + 13 + 768);
    longExtension.insert(longExtension.end(), {0x21, 0xFE, 200, 'x'});
    struct Case {
        const char* what;
        Bytes file;
        GifLayout::Status status;
    } cases[] = {
        {"code size 12", with(minCodeAt, 12), GifLayout::kCorrupt},
        {"code size 0", with(minCodeAt, 0), GifLayout::kCorrupt},
        {"trailer before any image", trailerFirst, GifLayout::kCorrupt},
        {"extension sub-block past the end", longExtension, GifLayout::kCorrupt},
        {"global table past the end", Bytes(good.begin(), good.begin() + 100), GifLayout::kCorrupt},
        {"zero image width", with(13 + 768 + 5, 0), GifLayout::kCorrupt},
        {"not a GIF", with(0, 'g'), GifLayout::kNotGif},
    };
    // Minimum code size 12 would make the clear code 4096, which needs 13 bits where GIF allows
    // 12. The 100-byte file ends inside a table that reaches to byte 781.
    for (const Case& c : cases) {
        Ivra::MemoryByteSource s(c.file);
        GifLayout l;
        EXPECT_EQ(readGifLayout(s, l), c.status) << c.what;
    }
    // An image wider than the logical screen is read, and flagged.
    const Bytes wide = with(13 + 768 + 5, 9);
    Ivra::MemoryByteSource s(wide);
    GifLayout l;
    ASSERT_EQ(readGifLayout(s, l), GifLayout::kOk);
    EXPECT_FALSE(l.images[0].insideScreen);
}

} // namespace
