#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/common/ByteFixtures.h"
#include "codecs/common/pcx/PcxLayout.h"
#include "codecs/common/pcx/PcxRowDecoder.h"
#include "codecs/framework/support/Tools.h"
#include "core/base/Exceptions.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes fixture(const std::string& name) { return bytefixtures::readFile(bytefixtures::dataPath("pcx", name)); }

// Every row as red, green, blue, 255; one-bit rows with a set bit white.
Bytes decodeToRgba(const Bytes& file, PcxLayout& l)
{
    Ivra::MemoryByteSource source(file);
    if (readPcxLayout(source, l) != PcxLayout::kOk)
        return {};
    PcxRowDecoder d(l, source);
    d.restart();
    Bytes row(std::size_t(l.decodedRowBytes())), out;
    for (int y = 0; y < l.height; ++y) {
        d.decodeRow(row.data());
        for (int x = 0; x < l.width; ++x) {
            unsigned char px[4] = {0, 0, 0, 255};
            if (l.rows == PcxLayout::kRgb)
                std::memcpy(px, &row[std::size_t(x) * 4], 4);
            else if (l.rows == PcxLayout::kOneBit)
                px[0] = px[1] = px[2] = ((row[std::size_t(x) / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
            else if (l.gray)
                px[0] = px[1] = px[2] = row[std::size_t(x)];
            else
                std::memcpy(px, l.palette + 3 * row[std::size_t(x)], 3);
            out.insert(out.end(), px, px + 4);
        }
    }
    return out;
}

class PcxFixtureTest : public ::testing::TestWithParam<const char*> {};

// Files from ImageMagick, Pillow and netpbm against ImageMagick's decode (netpbm's for one bit).
TEST_P(PcxFixtureTest, DecodesLikeAnIndependentReader)
{
    PcxLayout l;
    EXPECT_EQ(decodeToRgba(fixture(GetParam()), l), fixture(std::string(GetParam()) + ".rgba"));
}

// The decoded rows until the decoder fails; refused when the layout is not read.
struct Rows {
    bool refused = false;
    bool failed = false;
    std::vector<Bytes> rows;
};

Rows decodeRows(const Bytes& file)
{
    Rows out;
    Ivra::MemoryByteSource source(file);
    PcxLayout l;
    if (readPcxLayout(source, l) != PcxLayout::kOk) {
        out.refused = true;
        return out;
    }
    PcxRowDecoder d(l, source);
    d.restart();
    Bytes row(std::size_t(l.decodedRowBytes()));
    try {
        for (int y = 0; y < l.height; ++y) {
            d.decodeRow(row.data());
            out.rows.push_back(row);
        }
    } catch (const Ivra::FormatCodecException& e) {
        EXPECT_EQ(e.getErrorCode(), 8);
        out.failed = true;
    }
    return out;
}

// A cut file is refused, or fails ("Corrupt image file") at the first row its data do not hold,
// after rows equal to the full file's (as decoded: an 8-bit file cut in its trailing palette
// may show other colours, never other indices); it never delivers every row unless they are
// the full file's.
TEST_P(PcxFixtureTest, EveryTruncationFailsAfterTheRowsItHolds)
{
    const Bytes file = fixture(GetParam());
    const Rows whole = decodeRows(file);
    ASSERT_FALSE(whole.refused || whole.failed);
    int failedInRows = 0;
    for (std::size_t n = 0; n + 1 < file.size(); n += (n < 200 ? 1 : 11)) {
        SCOPED_TRACE(n);
        const Rows cut = decodeRows(Bytes(file.begin(), file.begin() + std::ptrdiff_t(n)));
        if (cut.refused)
            continue;
        ASSERT_LE(cut.rows.size(), whole.rows.size());
        for (std::size_t r = 0; r < cut.rows.size(); ++r)
            ASSERT_EQ(cut.rows[r], whole.rows[r]) << "row " << r;
        if (!cut.failed) {
            EXPECT_EQ(cut.rows.size(), whole.rows.size());
        }
        failedInRows += cut.failed;
    }
    EXPECT_GT(failedInRows, 0) << "no cut fell inside the rows";
}

INSTANTIATE_TEST_SUITE_P(Tools, PcxFixtureTest,
                         ::testing::Values("im-8bit.pcx", "im-rgb24.pcx", "pil-1bit.pcx", "pil-8bit.pcx",
                                           "pil-gray.pcx", "pil-rgb24.pcx", "pnm-16colour-packed.pcx",
                                           "pnm-16colour-planes.pcx", "pnm-1bit.pcx", "pnm-4colour-planes.pcx",
                                           "pnm-8bit.pcx", "pnm-rgb24.pcx"),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// A header of one row per the arguments, followed by data.
Bytes makePcx(int version, int bits, int planes, int width, int height, int bytesPerLine, const Bytes& data,
              int encoding = 1)
{
    Bytes h(128, 0);
    h[0] = 10;
    h[1] = std::uint8_t(version);
    h[2] = std::uint8_t(encoding);
    h[3] = std::uint8_t(bits);
    h[8] = std::uint8_t(width - 1);
    h[9] = std::uint8_t((width - 1) >> 8);
    h[10] = std::uint8_t(height - 1);
    h[11] = std::uint8_t((height - 1) >> 8);
    h[65] = std::uint8_t(planes);
    h[66] = std::uint8_t(bytesPerLine);
    h[67] = std::uint8_t(bytesPerLine >> 8);
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

Bytes rows(const Bytes& file)
{
    Ivra::MemoryByteSource s(file);
    PcxLayout l;
    EXPECT_EQ(readPcxLayout(s, l), PcxLayout::kOk);
    PcxRowDecoder d(l, s);
    d.restart();
    Bytes out, row(std::size_t(l.decodedRowBytes()));
    for (int y = 0; y < l.height; ++y) {
        d.decodeRow(row.data());
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

TEST(PcxRowDecoderTest, RunLengthLines)
{
    // 0xC5 0x20 is five bytes 0x20; 0xC1 0xC0 is the single byte 0xC0.
    EXPECT_EQ(rows(makePcx(3, 8, 1, 6, 1, 6, {0xC5, 0x20, 0xC1, 0xC0})), (Bytes{0x20, 0x20, 0x20, 0x20, 0x20, 0xC0}));
    // A run over the end of a line goes on in the next row of a one-plane image.
    EXPECT_EQ(rows(makePcx(3, 8, 1, 2, 2, 2, {0xC3, 7, 9})), (Bytes{7, 7, 7, 9}));
    // In a 24-bit row a run passes from the red line into the green one, but not into the next row.
    EXPECT_EQ(rows(makePcx(5, 8, 3, 2, 2, 2, {0xC3, 1, 2, 3, 0xC3, 4, 5, 6, 7, 8, 9, 10})),
              (Bytes{1, 1, 3, 255, 1, 2, 4, 255, 5, 7, 9, 255, 6, 8, 10, 255}));
    // Four bits in one plane: width 5 over 4 bytes a line.
    EXPECT_EQ(rows(makePcx(3, 4, 1, 5, 1, 4, {0x12, 0x34, 0x56, 0x78}, 0)), (Bytes{1, 2, 3, 4, 5}));
    // Four planes of one bit: bit p of plane p.
    EXPECT_EQ(rows(makePcx(3, 1, 4, 3, 1, 1, {0x80, 0x40, 0x20, 0xE0}, 0)), (Bytes{1 | 8, 2 | 8, 4 | 8}));
}

TEST(PcxLayoutTest, PalettesAndModels)
{
    // Version 5 with 8 bits takes the trailer; version 3 the header's 16 entries.
    Bytes trailer(769, 0);
    trailer[0] = 12;
    trailer[1 + 3 * 200] = 77;
    Bytes v5 = makePcx(5, 8, 1, 1, 1, 1, {200}, 0);
    v5.insert(v5.end(), trailer.begin(), trailer.end());
    Ivra::MemoryByteSource s5(v5);
    PcxLayout l;
    ASSERT_EQ(readPcxLayout(s5, l), PcxLayout::kOk);
    EXPECT_TRUE(l.trailerPalette);
    EXPECT_EQ(l.palette[3 * 200], 77);
    Bytes v3 = v5;
    v3[1] = 3;
    v3[16] = 55;
    Ivra::MemoryByteSource s3(v3);
    ASSERT_EQ(readPcxLayout(s3, l), PcxLayout::kOk);
    EXPECT_FALSE(l.trailerPalette);
    EXPECT_EQ(l.palette[0], 55);
    EXPECT_EQ(l.palette[3 * 200], 0);

    // Palette type 2: gray, each index through its palette entry's red component.
    Bytes gray = v5;
    gray[68] = 2;
    Ivra::MemoryByteSource sg(gray);
    ASSERT_EQ(readPcxLayout(sg, l), PcxLayout::kOk);
    EXPECT_EQ(l.modelKind, 3);
    EXPECT_EQ(rows(gray), (Bytes{77}));

    // One bit with two black entries: black and white, set bits white.
    Bytes mono = makePcx(2, 1, 1, 8, 1, 2, {0xA5, 0}, 0);
    Ivra::MemoryByteSource sm(mono);
    ASSERT_EQ(readPcxLayout(sm, l), PcxLayout::kOk);
    EXPECT_EQ(l.palette[3], 255);
    EXPECT_FALSE(l.invertOneBit);
    EXPECT_EQ(rows(mono), (Bytes{0xA5}));
    // A palette whose entry 1 is the darker: rows are inverted so that a set bit stays the lighter.
    mono[16] = mono[17] = mono[18] = 255;
    Ivra::MemoryByteSource si(mono);
    ASSERT_EQ(readPcxLayout(si, l), PcxLayout::kOk);
    EXPECT_TRUE(l.invertOneBit);
    EXPECT_EQ(rows(mono), (Bytes{0x5A}));
}

TEST(PcxLayoutTest, HostileHeadersAreRejected)
{
    const Bytes whole = makePcx(5, 8, 1, 4, 1, 4, Bytes(4));
    Bytes inverted = whole;
    inverted[4] = 5; // xMin above xMax
    struct Case {
        const char* what;
        Bytes file;
        PcxLayout::Status status;
    } cases[] = {
        {"bytes per line below the width", makePcx(5, 8, 1, 10, 1, 4, Bytes(10)), PcxLayout::kCorrupt},
        {"bytes per line 0", makePcx(5, 8, 1, 10, 1, 0, Bytes(10)), PcxLayout::kCorrupt},
        {"xMax below xMin", inverted, PcxLayout::kCorrupt},
        {"rows beyond the data", makePcx(5, 8, 1, 100, 100, 100, Bytes(50), 0), PcxLayout::kCorrupt},
        {"encoded rows beyond the data", makePcx(5, 8, 1, 4000, 4000, 4000, Bytes(50)), PcxLayout::kCorrupt},
        {"one plane of 2 bits", makePcx(5, 2, 1, 4, 1, 1, Bytes(10)), PcxLayout::kUnsupported},
        {"one plane of 24 bits", makePcx(5, 24, 1, 4, 1, 12, Bytes(10)), PcxLayout::kUnsupported},
        {"encoding 2", makePcx(5, 8, 1, 4, 1, 4, Bytes(10), 2), PcxLayout::kUnsupported},
        {"version 4", makePcx(4, 8, 1, 4, 1, 4, Bytes(10)), PcxLayout::kNotPcx},
        {"header cut", Bytes(whole.begin(), whole.begin() + 100), PcxLayout::kNotPcx},
        {"header without data", Bytes(whole.begin(), whole.begin() + 128), PcxLayout::kCorrupt},
    };
    for (const Case& c : cases) {
        Ivra::MemoryByteSource s(c.file);
        PcxLayout l;
        EXPECT_EQ(readPcxLayout(s, l), c.status) << c.what;
    }
    // A run-length stream that ends inside a row is an error, not stale pixels.
    const Bytes cut = makePcx(5, 8, 1, 4, 2, 4, {0xC4, 1, 0xC2});
    EXPECT_THROW(rows(cut), Ivra::FormatCodecException);
    // Identification answers 0 exactly for the layouts the row decoder reads, whatever the
    // product of planes and bits: 2 planes of 1 bit are read, 2 planes of 2 bits (4) and one
    // plane of 24 bits are not.
    EXPECT_EQ(identifyPcx(makePcx(5, 1, 2, 4, 1, 1, {}).data(), 128), 0);
    EXPECT_EQ(identifyPcx(makePcx(5, 1, 4, 4, 1, 1, {}).data(), 128), 0);
    EXPECT_EQ(identifyPcx(makePcx(5, 2, 2, 4, 1, 1, {}).data(), 128), 1);
    EXPECT_EQ(identifyPcx(makePcx(5, 24, 1, 4, 1, 1, {}).data(), 128), 1);
    Bytes encoding2 = makePcx(5, 8, 1, 4, 1, 4, Bytes(10));
    encoding2[2] = 2;
    EXPECT_EQ(identifyPcx(encoding2.data(), 128), 1);
}

// A file as the writer lays it out: header, encoded lines, trailer.
Bytes writePcx(int width, int bits, const std::vector<Bytes>& lines, const Bytes& palette)
{
    Bytes out(128);
    EXPECT_TRUE(PcxWriting::header(width, int(lines.size()), bits, 0, 0, nullptr, out.data()));
    for (const Bytes& line : lines)
        PcxWriting::encodeLine(line.data(), line.size(), out);
    Bytes t(769);
    PcxWriting::trailer(palette.data(), t.data());
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

TEST(PcxWritingTest, EncodedBytesAndHeader)
{
    Bytes ramp(768);
    for (int i = 0; i < 768; ++i)
        ramp[std::size_t(i)] = std::uint8_t(i / 3);
    const Bytes f = writePcx(2, 8, {{10, 10}, {200, 201}}, ramp);
    EXPECT_EQ(Bytes(f.begin() + 128, f.begin() + 135), (Bytes{0xC2, 0x0A, 0xC1, 0xC8, 0xC1, 0xC9, 0x0C}));
    EXPECT_EQ(f.size(), 128u + 6 + 769);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66], 2);
    PcxLayout l;
    Ivra::MemoryByteSource s(f);
    ASSERT_EQ(readPcxLayout(s, l), PcxLayout::kOk);
    EXPECT_EQ(rows(f), (Bytes{10, 10, 200, 201}));

    Bytes hundred(100, 5), encoded;
    PcxWriting::encodeLine(hundred.data(), hundred.size(), encoded);
    EXPECT_EQ(encoded, (Bytes{0xFF, 0x05, 0xE5, 0x05}));
    Bytes h(128);
    EXPECT_TRUE(PcxWriting::header(65535, 1, 8, 300, 300, nullptr, h.data()));
    EXPECT_EQ(h[12] | (h[13] << 8), 300);
    EXPECT_FALSE(PcxWriting::header(65536, 1, 8, 0, 0, nullptr, h.data()));
    EXPECT_EQ(PcxWriting::bytesPerLine(10, 1), 2);
}

TEST(PcxWritingTest, IndependentReadersAgree)
{
    if (!IvraTest::toolAvailable("/usr/bin/convert") ||
        std::system("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0)
        GTEST_SKIP() << "ImageMagick or Pillow is not installed";
    Bytes palette(768);
    for (int i = 0; i < 768; ++i)
        palette[std::size_t(i)] = std::uint8_t(i * 11);
    std::vector<Bytes> lines;
    for (int y = 0; y < 4; ++y) {
        Bytes line(7);
        for (int x = 0; x < 7; ++x)
            line[std::size_t(x)] = std::uint8_t(x < 3 ? 200 : x * 30 + y);
        lines.push_back(line);
    }
    const Bytes file = writePcx(7, 8, lines, palette);
    PcxLayout l;
    const Bytes ours = decodeToRgba(file, l);
    const std::string path = ::testing::TempDir() + "pcx-written-8bit.pcx";
    bytefixtures::writeFile(path, file);
    bool ok = false;
    const std::string im = IvraTest::runTool("/usr/bin/convert " + IvraTest::quoted(path) + " -depth 8 rgba:-", ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bytes(im.begin(), im.end()), ours);
    const std::string pil =
        IvraTest::runTool("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                          "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())\" " +
                              IvraTest::quoted(path),
                          ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(Bytes(pil.begin(), pil.end()), ours);
}

} // namespace
