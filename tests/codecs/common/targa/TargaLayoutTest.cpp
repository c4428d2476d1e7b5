/*
 * Checks reading, identifying and writing of Targa images. Reading goes through two steps:
 * readTargaLayout judges the header and fills a TargaLayout, then a TargaRowDecoder on the same
 * source delivers rows in stored order after restart. The helpers at the top turn those rows into
 * an upright RGBA picture or record how far decoding got, so that tests can compare bytes.
 * Refusals when opening come back as a status, while damage found during decoding arrives as a
 * FormatCodecException with code 8. The writing helpers are assembled into whole files, which are
 * read back here and, where installed, by ImageMagick and Pillow.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/targa/TargaLayout.h"
#include "codecs/common/targa/TargaRowDecoder.h"
#include "codecs/framework/support/Tools.h"
#include "core/base/Exceptions.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Decodes every row and turns the stored rows into the displayed picture, RGBA, top row first.
Bytes decodeToRgba(const Bytes& file, TargaLayout& layout)
{
    // A refused layout gives an empty result, while a decoder failure leaves as an exception.
    // Callers rely on the difference: an empty result means the file was not opened, a throw means
    // its rows were bad.
    Ivra::MemoryByteSource source(file);
    if (readTargaLayout(source, layout) != TargaLayout::kOk)
        return {};
    TargaRowDecoder decoder(layout, source);
    decoder.restart();
    const int w = layout.width(), h = layout.height();
    // Bit 1 of origin clear means the bottom row is stored first, and bit 0 set means each row
    // runs from right to left. For origin 3 the first stored pixel is therefore the top right one:
    // r = 0 gives y = 0, and x = 0 lands in column w - 1.
    const bool bottomUp = layout.origin < 2, rightToLeft = layout.origin & 1;
    Bytes row(std::size_t(layout.decodedRowBytes())), out(std::size_t(w) * h * 4);
    for (int r = 0; r < h; ++r) {
        decoder.decodeRow(row.data());
        const int y = bottomUp ? h - 1 - r : r;
        for (int x = 0; x < w; ++x) {
            unsigned char* d = &out[(std::size_t(y) * w + (rightToLeft ? w - 1 - x : x)) * 4];
            // The row format depends on the kind: true colour arrives as four RGBA bytes per
            // pixel, the other two as one byte. That byte is an index into three-byte palette
            // entries for a mapped image and the grey level otherwise, and both get an opaque
            // alpha.
            if (layout.kind == TargaLayout::kTrueColour) {
                std::memcpy(d, &row[std::size_t(x) * 4], 4);
            } else if (layout.kind == TargaLayout::kColourMapped) {
                std::memcpy(d, layout.palette + 3 * row[std::size_t(x)], 3);
                d[3] = 255;
            } else {
                d[0] = d[1] = d[2] = row[std::size_t(x)];
                d[3] = 255;
            }
        }
    }
    return out;
}

Bytes fixture(const std::string& name) { return bytefixtures::readFile(bytefixtures::dataPath("targa", name)); }

class TargaFixtureTest : public ::testing::TestWithParam<const char*> {};

// Files written by ImageMagick, Pillow and netpbm, and hand-built variants, against
// ImageMagick's decode (which Pillow agrees with where it reads the file).
TEST_P(TargaFixtureTest, DecodesLikeImageMagick)
{
    const Bytes file = fixture(GetParam());
    // The expected picture lies beside the image under the same name with .rgba appended, as bare
    // RGBA bytes with no size of its own.
    const Bytes reference = fixture(std::string(GetParam()) + ".rgba");
    // Without this check an empty image next to an empty reference could compare equal and pass.
    ASSERT_FALSE(file.empty());
    TargaLayout layout;
    EXPECT_EQ(decodeToRgba(file, layout), reference);
}

// The decoded rows in stored order until the decoder fails; refused when the layout is not read.
struct Rows {
    // At most one of the two flags is set: a refusal returns before a decoder exists, so it also
    // leaves rows empty.
    bool refused = false;
    bool failed = false;
    std::vector<Bytes> rows;
    TargaLayout layout;
};

Rows decodeRows(const Bytes& file)
{
    Rows out;
    Ivra::MemoryByteSource source(file);
    if (readTargaLayout(source, out.layout) != TargaLayout::kOk) {
        out.refused = true;
        return out;
    }
    TargaRowDecoder decoder(out.layout, source);
    decoder.restart();
    Bytes row(std::size_t(out.layout.decodedRowBytes()));
    try {
        for (int r = 0; r < out.layout.height(); ++r) {
            decoder.decodeRow(row.data());
            // The buffer is reused for the next row, so a copy is kept. A row whose decoding
            // throws is not added, which leaves only completed rows in the list.
            out.rows.push_back(row);
        }
    } catch (const Ivra::FormatCodecException& e) {
        // Only this exception type is caught, and its code is checked for every failure, so a cut
        // file that fails in another way also fails the test.
        EXPECT_EQ(e.getErrorCode(), 8);
        out.failed = true;
    }
    return out;
}

// A cut file is refused, or fails ("Corrupt image file") at the first row its data do not hold,
// after rows equal to the full file's; it never delivers an image that differs. A raw image cut
// inside its pixels is refused when it is opened.
TEST_P(TargaFixtureTest, EveryTruncationFailsAfterTheRowsItHolds)
{
    const Bytes file = fixture(GetParam());
    const Rows whole = decodeRows(file);
    ASSERT_FALSE(whole.refused || whole.failed);
    // This is the end of the pixels only for a raw image, where each row takes storedRowBytes in
    // the file. Run-length data have no such fixed end, which is why the check below leaves them
    // out.
    const std::int64_t pixelsEnd = whole.layout.dataOffset + whole.layout.storedRowBytes() * whole.layout.height();
    // The first 40 lengths are tried one by one because they cut through the 18-byte header and
    // what directly follows it. After that, steps of 7 keep the number of decodes down.
    for (std::size_t n = 0; n + 1 < file.size(); n += (n < 40 ? 1 : 7)) {
        SCOPED_TRACE(n);
        const Rows cut = decodeRows(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)));
        if (cut.refused)
            continue;
        // This has to hold before the loop below, which indexes whole.rows by the row numbers of
        // the cut file.
        ASSERT_LE(cut.rows.size(), whole.rows.size());
        for (std::size_t r = 0; r < cut.rows.size(); ++r)
            ASSERT_EQ(cut.rows[r], whole.rows[r]) << "row " << r;
        // A cut behind the pixels, for example inside a footer, may still decode without failure,
        // but then no row may be missing.
        if (!cut.failed) {
            EXPECT_EQ(cut.rows.size(), whole.rows.size());
        }
        if (!whole.layout.runLength && std::int64_t(n) < pixelsEnd)
            ADD_FAILURE() << "a raw image cut inside its pixels was opened";
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, TargaFixtureTest,
                         ::testing::Values("im-rgb24.tga", "im-rgb24-rle.tga", "im-rgba32.tga", "im-rgba32-rle.tga",
                                           "im-mapped.tga", "im-mapped-rle.tga", "im-gray.tga", "im-gray-rle.tga",
                                           "pil-rgb24-topleft.tga", "pil-rgba32-rle.tga", "pil-mapped-rle-topleft.tga",
                                           "pil-gray-rle.tga", "pnm-rgb24-rle.tga", "pnm-mapped.tga",
                                           "pnm-gray-rle.tga", "hand-rgb15.tga", "hand-rgb16.tga", "hand-mapped16.tga",
                                           "hand-mapped15.tga", "hand-mapped-first39.tga", "hand-rgb24-origin0.tga",
                                           "hand-rgb24-origin1.tga", "hand-rgb24-origin2.tga", "hand-rgb24-origin3.tga",
                                           "hand-rgb24-rle-crossing.tga", "hand-rgba32-extension.tga"),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so im-rgb24.tga becomes im_rgb24_tga. Two file names that
                             // differ only in punctuation would clash.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

TEST(TargaLayoutTest, AlphaOriginAndReportedBits)
{
    // One layout is filled again by each decode, so the expectations after a decode speak of that
    // file alone and cannot be moved past the next one.
    TargaLayout l;
    ASSERT_FALSE(decodeToRgba(fixture("im-rgba32.tga"), l).empty());
    EXPECT_TRUE(l.hasAlpha);
    EXPECT_EQ(l.reportedBits(), 32);
    EXPECT_EQ(l.orientationCode(), 2);
    ASSERT_FALSE(decodeToRgba(fixture("hand-rgba32-extension.tga"), l).empty());
    EXPECT_TRUE(l.hasExtension);
    EXPECT_EQ(l.attributesType, 4);
    ASSERT_FALSE(decodeToRgba(fixture("hand-rgb24-origin3.tga"), l).empty());
    EXPECT_EQ(l.orientationCode(), 1);
    EXPECT_EQ(l.reportedBits(), 24);
    ASSERT_FALSE(decodeToRgba(fixture("pil-mapped-rle-topleft.tga"), l).empty());
    EXPECT_EQ(l.reportedBits(), 8);
    EXPECT_EQ(l.orientationCode(), 0);
}

// Builds the 18 header bytes from plain numbers, each narrowed to the width of its field. The
// first colour-map index is not among the parameters; a test that needs one writes bytes 3 and 4
// itself.
Bytes header(int idLen, int mapType, int type, int mapLen, int mapBits, int w, int h, int depth, int desc)
{
    TargaHeader t;
    t.idLength = std::uint8_t(idLen);
    t.colourMapType = std::uint8_t(mapType);
    t.imageType = std::uint8_t(type);
    t.mapLength = std::uint16_t(mapLen);
    t.mapEntryBits = std::uint8_t(mapBits);
    t.width = std::uint16_t(w);
    t.height = std::uint16_t(h);
    t.pixelDepth = std::uint8_t(depth);
    t.descriptor = std::uint8_t(desc);
    Bytes b(18);
    t.store(b.data());
    return b;
}

// Appends the 26-byte footer to a copy of the file. ext is the file offset of the extension area,
// and the default 0 stands for a file that has none.
Bytes withFooter(Bytes b, std::uint32_t ext = 0)
{
    unsigned char f[26];
    TargaWriting::footer(ext, f);
    b.insert(b.end(), f, f + 26);
    return b;
}

int identify(const Bytes& file)
{
    // The identifier gets the start of the file and its last 26 bytes, where a footer would be. In
    // a file shorter than that, such as a bare 18-byte header, the tail is the whole file.
    const std::size_t n = std::min<std::size_t>(file.size(), 26);
    return identifyTarga(file.data(), file.size(), file.data() + file.size() - n, n);
}

TEST(TargaLayoutTest, IdentificationCases)
{
    // Answer 0 goes to headers of a supported form, 1 to files taken for a Targa of an unsupported
    // form, and 2 to files not taken for one. A footer can move a doubtful header from 2 to 1, as
    // with the mapped 16-bit pixels, but does not make it 0. Pixel data play no part: a bare
    // header is answered 0 here, though readTargaLayout calls such a file corrupt.
    struct Case {
        const char* what;
        Bytes file;
        int answer;
    } cases[] = {
        {"24-bit top-left", header(0, 0, 2, 0, 0, 4, 4, 24, 0x20), 0},
        // Interleaving alone does not make another file a Targa: only a plausible header is one.
        {"interleaved, colour-map type 2", header(0, 2, 2, 0, 0, 4, 4, 24, 0x40), 2},
        {"interleaved, plausible otherwise", header(0, 0, 2, 0, 0, 4, 4, 24, 0x40), 1},
        {"colour-mapped 16-bit pixels", header(0, 1, 1, 16, 24, 4, 4, 16, 0), 2},
        {"... with a footer", withFooter(header(0, 1, 1, 16, 24, 4, 4, 16, 0)), 1},
        {"colour-mapped 8-bit with a footer", withFooter(header(0, 1, 1, 16, 24, 4, 4, 8, 0)), 0},
        {"rle mapped, 300 entries", withFooter(header(0, 1, 9, 300, 24, 4, 4, 8, 0)), 1},
        {"rle mapped, 256 entries", withFooter(header(0, 1, 9, 256, 24, 4, 4, 8, 0)), 0},
        {"15-bit true colour", header(0, 0, 2, 0, 0, 4, 4, 15, 0), 0},
        {"15-bit colour map, no footer", header(0, 1, 1, 16, 15, 4, 4, 8, 0), 0},
        {"16-bit colour map, no footer", header(0, 1, 9, 16, 16, 4, 4, 8, 0), 0},
        {"12-bit colour map, no footer", header(0, 1, 1, 16, 12, 4, 4, 8, 0), 2},
        {"image type 0 with a footer", withFooter(header(0, 0, 0, 0, 0, 4, 4, 24, 0)), 1},
        {"grey 16-bit with a footer", withFooter(header(0, 0, 3, 0, 0, 4, 4, 16, 0)), 1},
        {"true colour 8-bit with a footer", withFooter(header(0, 0, 2, 0, 0, 4, 4, 8, 0)), 1},
        {"type 17 with a footer", withFooter(header(0, 1, 17, 16, 24, 4, 4, 8, 0)), 1},
        {"zero width", header(0, 0, 2, 0, 0, 0, 4, 24, 0), 2},
        {"short file", Bytes{0, 0, 2, 0, 0}, 2},
        {"a PNG signature", Bytes{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(identify(c.file), c.answer) << c.what;
}

TEST(TargaLayoutTest, HostileHeadersAreRejected)
{
    // These 48 bytes are exactly the pixels of a 4 by 4 image at 24 bits, so cases with larger
    // sizes run out of data.
    Bytes pixels(4 * 4 * 3, 7);
    auto file = [&](Bytes h, const Bytes& tail) {
        h.insert(h.end(), tail.begin(), tail.end());
        return h;
    };
    // The sizes are chosen so that one rule decides. The 4 by 5 image needs 60 bytes and has 48 of
    // pixels plus 26 of footer, so it would fit if the footer counted as pixel data. The 4000 by
    // 4000 image needs at least 125000 packets of at most 128 pixels, far more than 48 bytes can
    // hold. The 16-bit grey image needs only 32 bytes, so its refusal is not about length.
    struct Case {
        const char* what;
        Bytes file;
        TargaLayout::Status status;
    } cases[] = {
        {"ID field beyond the file", file(header(255, 0, 2, 0, 0, 4, 4, 24, 0), pixels), TargaLayout::kCorrupt},
        {"colour map beyond the file", file(header(0, 1, 1, 256, 32, 4, 4, 8, 0), Bytes(16)), TargaLayout::kCorrupt},
        {"raw rows beyond the file", file(header(0, 0, 2, 0, 0, 400, 400, 24, 0), pixels), TargaLayout::kCorrupt},
        {"rle data too short to hold the packets", file(header(0, 0, 10, 0, 0, 4000, 4000, 24, 0), pixels),
         TargaLayout::kCorrupt},
        {"grey 16-bit through the footer", withFooter(file(header(0, 0, 3, 0, 0, 4, 4, 16, 0), pixels)),
         TargaLayout::kUnsupported},
        {"rows running into the footer", withFooter(file(header(0, 0, 2, 0, 0, 4, 5, 24, 0), pixels)),
         TargaLayout::kCorrupt},
        {"header only", header(0, 0, 2, 0, 0, 4, 4, 24, 0), TargaLayout::kCorrupt},
        // found by fuzzing: the footer vouched for an image 0 pixels wide
        {"zero width through the footer", withFooter(file(header(0, 1, 9, 40, 24, 0, 7, 8, 0x20), Bytes(120))),
         TargaLayout::kUnsupported},
        {"zero height through the footer", withFooter(file(header(0, 0, 2, 0, 0, 4, 0, 24, 0), pixels)),
         TargaLayout::kUnsupported},
    };
    for (const Case& c : cases) {
        Ivra::MemoryByteSource source(c.file);
        TargaLayout layout;
        EXPECT_EQ(readTargaLayout(source, layout), c.status) << c.what;
    }
    // An extension offset past the end is ignored, not read.
    Bytes f = withFooter(file(header(0, 0, 2, 0, 0, 4, 4, 24, 0), pixels), 0x7FFFFFF0);
    Ivra::MemoryByteSource source(f);
    TargaLayout layout;
    EXPECT_EQ(readTargaLayout(source, layout), TargaLayout::kOk);
    EXPECT_FALSE(layout.hasExtension);
}

// The map of hand-mapped-first39.tga serves indices 39 to 78; ImageMagick flags an index on
// either side as an invalid colour-map index.
TEST(TargaRowDecoderTest, IndexOutsideTheColourMapIsCorrupt)
{
    TargaLayout l;
    ASSERT_FALSE(decodeToRgba(fixture("hand-mapped-first39.tga"), l).empty());
    EXPECT_EQ(l.mapFirst, 39);
    // The count starts at index 0: 39 places before the first entry and 40 entries for 39 to 78
    // make 79. decodeToRgba can therefore use a stored index directly, without subtracting
    // mapFirst.
    EXPECT_EQ(l.paletteCount, 79);
    for (const char* name : {"hand-mapped-first39-index38.tga", "hand-mapped-first39-index79.tga"}) {
        try {
            // The bad index has to surface while rows are decoded. A refusal by readTargaLayout
            // would return an empty picture without a throw and reach the failure below.
            decodeToRgba(fixture(name), l);
            ADD_FAILURE() << name << " decoded";
        } catch (const Ivra::FormatCodecException& e) {
            EXPECT_EQ(e.getErrorCode(), 8) << name;
        }
    }
    // A map no 8-bit index can reach.
    Bytes f = header(0, 1, 1, 4, 24, 2, 1, 8, 0x20);
    f[3] = 0;
    f[4] = 1; // first entry 256
    // Twelve bytes hold the four 24-bit map entries and two hold the pixels of the 2 by 1 image,
    // so the file is long enough and its length is no ground for the refusal.
    f.insert(f.end(), 12 + 2, 0);
    Ivra::MemoryByteSource source(f);
    EXPECT_EQ(readTargaLayout(source, l), TargaLayout::kCorrupt);
}

TEST(TargaRowDecoderTest, SixteenBitExpansion)
{
    Bytes f = header(0, 0, 2, 0, 0, 2, 1, 16, 0x20);
    // Pixels are stored low byte first, with five bits per channel. 0x7FFF has 31 in each channel,
    // which becomes 255; 0x0421 has 1 in each, which becomes 8. The top bit is clear in both, yet
    // the alpha expected is 255.
    for (unsigned char b : {0xFF, 0x7F, 0x21, 0x04})
        f.push_back(b);
    TargaLayout l;
    EXPECT_EQ(decodeToRgba(f, l), (Bytes{255, 255, 255, 255, 8, 8, 8, 255}));
}

TEST(TargaRowDecoderTest, RunCrossingRowsAndRunsPastTheData)
{
    // Width 3: a run of 5 fills row 0 and begins row 1; a raw packet of 1 completes row 1.
    Bytes f = header(0, 0, 11, 0, 0, 3, 2, 8, 0x20);
    // The top bit of a packet's first byte marks a run, and the lower seven bits hold the length
    // minus one: 0x84 is a run of 5 with the value 9, and 0x00 is a raw packet of 1.
    for (unsigned char b : {0x84, 9, 0x00, 4})
        f.push_back(b);
    TargaLayout l;
    EXPECT_EQ(decodeToRgba(f, l),
              (Bytes{9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 4, 4, 4, 255}));
    // The same data cut before the raw packet's value: a clean error, not stale pixels.
    f.pop_back();
    Ivra::MemoryByteSource source(f);
    // Opening still succeeds because the remaining packets are not walked at that point; the
    // missing byte shows only when the second row asks for it.
    ASSERT_EQ(readTargaLayout(source, l), TargaLayout::kOk);
    TargaRowDecoder decoder(l, source);
    decoder.restart();
    Bytes row(3);
    decoder.decodeRow(row.data());
    EXPECT_THROW(decoder.decodeRow(row.data()), Ivra::FormatCodecException);
    // A second pass gives the first row again.
    decoder.restart();
    // The failed pass stopped in the second row with a packet already begun, so restart has to
    // forget that packet as well as return to the start of the data.
    decoder.decodeRow(row.data());
    EXPECT_EQ(row, (Bytes{9, 9, 9}));
}

// The writing helpers assembled into a file as the writer lays it out.
Bytes writeFile(int kind, int w, int h, bool alpha, const Bytes& rows, const Bytes& rgb768 = {})
{
    const TargaHeader th = TargaWriting::header(kind, std::uint16_t(w), std::uint16_t(h), alpha);
    Bytes out(18);
    th.store(out.data());
    if (kind == 2) {
        Bytes map(alpha ? 1024 : 768);
        TargaWriting::colourMap(rgb768.data(), alpha, map.data());
        out.insert(out.end(), map.begin(), map.end());
    }
    const std::int64_t dataOffset = std::int64_t(out.size());
    const std::int64_t rowBytes = std::int64_t(w) * th.pixelDepth / 8;
    // The full pixel area must exist before the rows are encoded, since rowOffset places the first
    // delivered row at the end of it and not at the start.
    out.resize(std::size_t(dataOffset + rowBytes * h));
    const std::size_t inBytes = rows.size() / std::size_t(h);
    for (int i = 0; i < h; ++i)
        TargaWriting::encodeRow(th.pixelDepth, &rows[i * inBytes], w,
                                &out[std::size_t(TargaWriting::rowOffset(dataOffset, rowBytes, h, i))]);
    std::uint32_t ext = 0;
    if (alpha) {
        // The offset is taken before the area is appended, so it points at the area's first byte;
        // the footer needs it afterwards.
        ext = std::uint32_t(out.size());
        Bytes e(495);
        TargaWriting::extensionArea(e.data());
        out.insert(out.end(), e.begin(), e.end());
    }
    return withFooter(out, ext);
}

TEST(TargaWritingTest, FilesHaveTheDocumentedLayoutAndReadBack)
{
    const Bytes rgbx = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0, 13, 14, 15, 0, 16, 17, 18, 0};
    Bytes plain = writeFile(1, 3, 2, false, rgbx);
    // 18 header bytes, 2 rows of 3 pixels at 3 bytes each and 26 footer bytes make 62.
    ASSERT_EQ(plain.size(), 62u);
    EXPECT_EQ(plain[2], 2);
    EXPECT_EQ(plain[16], 24);
    EXPECT_EQ(plain[17], 0);
    // The second delivered row is stored first.
    EXPECT_EQ(Bytes(plain.begin() + 18, plain.begin() + 21), (Bytes{12, 11, 10}));
    TargaLayout l;
    // The fourth input byte is 0 in every pixel and is dropped by the 24-bit file, so reading back
    // gives 255 there.
    Bytes expect = rgbx;
    for (std::size_t i = 3; i < expect.size(); i += 4)
        expect[i] = 255;
    EXPECT_EQ(decodeToRgba(plain, l), expect);
    EXPECT_EQ(identify(plain), 0);

    Bytes rgba = rgbx;
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = std::uint8_t(40 * i);
    Bytes withAlpha = writeFile(1, 3, 2, true, rgba);
    // 18 header bytes, 24 of pixels, 495 of extension area and 26 of footer make 563. The area
    // thus starts at 42, which is also the low byte of the offset at the start of the footer, and
    // its last byte, 494 further on, holds the attributes type.
    ASSERT_EQ(withAlpha.size(), 563u);
    EXPECT_EQ(withAlpha[16], 32);
    EXPECT_EQ(withAlpha[17], 8);
    EXPECT_EQ(withAlpha[7], 0) << "no colour map: no entry size";
    EXPECT_EQ(withAlpha[42 + 494], 4);
    EXPECT_EQ(withAlpha[563 - 26], 42);
    EXPECT_EQ(decodeToRgba(withAlpha, l), rgba);
    EXPECT_TRUE(l.hasExtension);

    Bytes palette(768);
    // Steps of 7 wrap at 256 but keep neighbouring bytes different, so swapped channels or shifted
    // entries would show.
    for (int i = 0; i < 768; ++i)
        palette[std::size_t(i)] = std::uint8_t(i * 7);
    Bytes mapped = writeFile(2, 3, 2, false, Bytes{0, 1, 2, 255, 254, 253}, palette);
    EXPECT_EQ(mapped[1], 1);
    EXPECT_EQ(mapped[7], 24);
    EXPECT_EQ(mapped.size(), 786u + 6 + 26);
    // The source is gone at the end of this statement, so the palette compared next must be held
    // by the layout itself.
    ASSERT_EQ(readTargaLayout(*std::make_unique<Ivra::MemoryByteSource>(mapped), l), TargaLayout::kOk);
    EXPECT_EQ(Bytes(l.palette, l.palette + 768), palette);
}

TEST(TargaWritingTest, IndependentReadersAgree)
{
    // Without both tools the test is skipped, and the written files are then checked only by the
    // reader of this code base.
    if (!IvraTest::toolAvailable("/usr/bin/convert") ||
        std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick or Pillow is not installed";
    Bytes rgba(5 * 3 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = std::uint8_t(i * 13 + 5);
    Bytes gray(5 * 3);
    for (std::size_t i = 0; i < gray.size(); ++i)
        gray[i] = std::uint8_t(i * 17);
    struct Case {
        const char* name;
        Bytes file;
    } cases[] = {{"rgba", writeFile(1, 5, 3, true, rgba)}, {"gray", writeFile(3, 5, 3, false, gray)}};
    for (const Case& c : cases) {
        TargaLayout l;
        const Bytes ours = decodeToRgba(c.file, l);
        const std::string path = ::testing::TempDir() + "targa-written-" + c.name + ".tga";
        bytefixtures::writeFile(path, c.file);
        bool ok = false;
        // The tool applies the stored orientation and writes bare 8-bit RGBA from the top row
        // down, the same form decodeToRgba returns.
        const std::string im =
            IvraTest::runTool("/usr/bin/convert " + IvraTest::quoted(path) + " -auto-orient -depth 8 rgba:-", ok);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(Bytes(im.begin(), im.end()), ours) << c.name;
        // Converting to RGBA spreads a grey level over three channels with alpha 255, as
        // decodeToRgba does, so both cases compare byte for byte.
        const std::string pil =
            IvraTest::runTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                              "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" " +
                                  IvraTest::quoted(path),
                              ok);
        ASSERT_TRUE(ok) << c.name;
        EXPECT_EQ(Bytes(pil.begin(), pil.end()), ours) << c.name;
    }
}

} // namespace
