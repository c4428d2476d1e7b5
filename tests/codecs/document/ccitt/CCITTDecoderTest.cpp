// The fax decoder against libtiff's coder: pages coded by libtiff decode to the same pixels in
// every mode and fill order; malformed streams give the decoder's error or its silent repair.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/document/ccitt/CCITTTestSupport.h"
#include "tests/support/AllocationCapGuard.h"
#include "tests/support/MemoryStream.h"

using namespace ccitttest;

namespace {

const std::vector<std::uint32_t> kWidths{1, 2, 3, 4, 5, 6, 7, 8, 9, 1728, 2560, 4961, 5000};

struct LibtiffScheme {
    const char* name;
    int compression;
    std::uint32_t t4Options;
    std::uint32_t mode; // ours
    std::uint32_t option; // ours
    // What the decode must equal: libtiff's decode of its own file, which must also be the page
    // (2), or the page alone (0: libtiff's run-length decoder misplaces 16-bit aligned rows,
    // "Line length mismatch", while its coder aligns them from the strip's start, and loses
    // pixels of a last row whose codes end inside the last byte).
    int reference;
};

const LibtiffScheme kSchemes[] = {
    {"G3OneD", COMPRESSION_CCITTFAX3, 0, 1, 0, 2},
    {"G3OneDFillBits", COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 1, 0, 2},
    {"G3TwoD", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 2, 0, 2},
    {"G3TwoDFillBits", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 2, 0, 2},
    {"G4", COMPRESSION_CCITTFAX4, 0, 3, 0, 2},
    {"RLE", COMPRESSION_CCITTRLE, 0, 0, 0x10, 0},
    {"RLEW", COMPRESSION_CCITTRLEW, 0, 0, 0x100, 0},
};

struct DecodeCase {
    LibtiffScheme scheme;
    int fillOrder;
};

class CCITTDecoderLibtiffTest : public testing::TestWithParam<DecodeCase> {
protected:
    void SetUp() override { quietLibtiff(); }
};

TEST_P(CCITTDecoderLibtiffTest, LibtiffPagesDecodeBitExactWholeAndRowByRow)
{
    const DecodeCase& c = GetParam();
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    ASSERT_TRUE(decoder);
    for (std::uint32_t width : kWidths) {
        for (Pattern pattern : allPatterns()) {
            SCOPED_TRACE(std::string(patternName(pattern)) + " width " + std::to_string(width));
            const std::uint32_t height = width < 100 ? 40 : 10;
            const Page source = makePage(pattern, width, height, width);
            Page page; // what libtiff decodes from its own file
            const std::vector<unsigned char> code =
                libtiffEncode(source, c.scheme.compression, c.fillOrder, c.scheme.t4Options, &page);
            ASSERT_FALSE(code.empty()) << "libtiff wrote no strip";
            if (c.scheme.reference == 0 || page.rows.empty()) {
                // Also where libtiff cannot read its own file: the page itself.
                page = source;
            } else if (c.scheme.reference == 2) {
                ASSERT_TRUE(samePixels(source, page.rows.data(), height)) << "libtiff's own round trip";
            }
            ASSERT_TRUE(
                decoder->setup(c.scheme.mode, c.fillOrder == FILLORDER_MSB2LSB ? 1 : 0, c.scheme.option, width));

            // The whole strip at once, from an exactly sized block (an over-read shows under
            // the address sanitizer).
            std::vector<unsigned char> exact(code);
            std::vector<unsigned char> rows(page.rows.size(), 0);
            decoder->decodeBlock(exact.data(), exact.size(), rows.data(), rows.size());
            EXPECT_TRUE(samePixels(page, rows.data(), height));

            // One row per call through a stream.
            codectest::MemoryStream stream(code);
            decoder->begin(&stream);
            std::vector<unsigned char> rowByRow(page.rows.size(), 0);
            for (std::uint32_t y = 0; y < height; ++y)
                decoder->decodeRow(rowByRow.data() + y * page.rowBytes(), page.rowBytes());
            EXPECT_TRUE(samePixels(page, rowByRow.data(), height));
            EXPECT_EQ(decoder->rowsDecoded(), std::int32_t(height));
        }
    }
}

std::vector<DecodeCase> decodeCases()
{
    std::vector<DecodeCase> cases;
    for (const LibtiffScheme& s : kSchemes)
        for (int order : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB})
            cases.push_back({s, order});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Schemes, CCITTDecoderLibtiffTest, testing::ValuesIn(decodeCases()), [](const auto& info) {
    return std::string(info.param.scheme.name) + (info.param.fillOrder == FILLORDER_MSB2LSB ? "Msb" : "Lsb");
});

// Decodes a bit string (most significant bit first) in a mode; the rows start as 0xAA.
struct Decoded {
    bool whole;
    std::vector<unsigned char> rows;
};
Decoded decodeBits(std::uint32_t mode, std::uint32_t width, std::uint32_t rows, const std::string& bits)
{
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    EXPECT_TRUE(decoder->setup(mode, 1, 0, width));
    const std::vector<unsigned char> code = bitsToBytes(bits);
    Decoded d;
    d.rows.assign(std::size_t(rows) * ((width + 7) / 8), 0xAA);
    d.whole = decoder->decodeBlock(code.data(), code.size(), d.rows.data(), d.rows.size());
    return d;
}

std::string rowText(const std::vector<unsigned char>& rows, std::uint32_t width, std::uint32_t y)
{
    std::string s;
    for (std::uint32_t x = 0; x < width; ++x)
        s += ((rows[y * ((width + 7) / 8) + (x >> 3)] >> (7 - (x & 7))) & 1) ? 'X' : '.';
    return s;
}

const std::string kEol = "000000000001";

// Hand-made code streams whose rows are known, in the pixels as text ('X' black).
struct FixedCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t width;
    std::string bits;
    std::vector<std::string> rows;
    bool whole;
};

class CCITTDecoderFixedTest : public testing::TestWithParam<FixedCase> {};

TEST_P(CCITTDecoderFixedTest, DecodesToTheKnownRows)
{
    const FixedCase& c = GetParam();
    const Decoded d = decodeBits(c.mode, c.width, std::uint32_t(c.rows.size()), c.bits);
    EXPECT_EQ(d.whole, c.whole);
    for (std::uint32_t y = 0; y < c.rows.size(); ++y)
        EXPECT_EQ(rowText(d.rows, c.width, y), c.rows[y]) << "row " << y;
}

const FixedCase kFixed[] = {
    // A single V0 against the white reference is a white row.
    {"GroupFourWhiteRow", 3, 12, "1", {"............"}, true},
    // White 3, black 2, then an end-of-line code: the rest of the row is white.
    {"ShortRowEndsWhite", 1, 16, kEol + "1000 11" + kEol + "0111 0011", {"...XX...........", "..XXXXX........."}, true},
    // A white run of 20 in a row of 16 is dropped; the next row is unharmed.
    {"OverrunRunIsDropped",
     1,
     16,
     kEol + "0001000" + kEol + "1011 0000111",
     {"................", "....XXXXXXXXXXXX"},
     true},
    // Zero bits and whole zero bytes before an end-of-line code, and garbage before the first.
    {"FillBitsAndGarbageAreSkipped",
     1,
     8,
     "1101101" + std::string("0000000000000000000") + kEol + "0111 0011 000111" + "00000" + kEol + "1011 011",
     {"..XXXXX.", "....XXXX"},
     true},
    // Twelve zero bits inside a row end it as an end-of-line code.
    {"EndOfLineInsideARow", 1, 10, kEol + "0111 10" + kEol + "000111 010 1011 11", {"..XXX.....", ".X....XX.."}, true},
    // Two-dimensional T.4: a one-dimensional row (tag 1), then a V0 row against it (tag 0).
    {"TagsAlternate", 2, 8, kEol + "1" + "0111 0011 000111" + kEol + "0" + "1 1 1", {"..XXXXX.", "..XXXXX."}, true},
    // Group 4 rows after an end-of-block code keep what the buffer held; that row is white.
    {"EndOfBlockCodeFirst", 3, 8, kEol + kEol, {"........", "X.X.X.X."}, false},
    // A black run of 5000 from make-up 2560, make-up 2432 and terminating 8.
    {"LongBlackRun", 1, 5000, kEol + "00110101 000000011111 000000011101 000101", {std::string(5000, 'X')}, true},
    // Horizontal mode from a black start: white 0 then black 3, then V0 to the end.
    {"HorizontalFromABlackStart", 3, 6, "001 00110101 10 1", {"XXX..."}, true},
    // No data at all: one white row, the rest untouched.
    {"EmptyBlock", 1, 8, "", {"........", "X.X.X.X."}, false},
};

INSTANTIATE_TEST_SUITE_P(Streams, CCITTDecoderFixedTest, testing::ValuesIn(kFixed),
                         [](const auto& info) { return std::string(info.param.name); });

// Malformed codes: the error names the table and the pixel where the bad code began.
struct BadCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t width;
    std::string bits;
    const char* message;
};

class CCITTDecoderBadCodeTest : public testing::TestWithParam<BadCase> {};

TEST_P(CCITTDecoderBadCodeTest, RaisesTheBadCodeError)
{
    const BadCase& c = GetParam();
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    ASSERT_TRUE(decoder->setup(c.mode, 1, 0, c.width));
    const std::vector<unsigned char> code = bitsToBytes(c.bits);
    std::vector<unsigned char> rows(4 * ((c.width + 7) / 8));
    try {
        decoder->decodeBlock(code.data(), code.size(), rows.data(), rows.size());
        FAIL() << "no error";
    } catch (const Ivra::IVRAException& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    // The decoder is usable again after begin.
    const std::vector<unsigned char> white = bitsToBytes("1");
    std::vector<unsigned char> row((c.width + 7) / 8, 0xFF);
    decoder->setup(3, 1, 0, c.width);
    EXPECT_TRUE(decoder->decodeBlock(white.data(), white.size(), row.data(), row.size()));
    EXPECT_EQ(rowText(row, c.width, 0), std::string(c.width, '.'));
}

const BadCase kBad[] = {
    {"NoWhiteCode", 1, 16, kEol + "000000001000", "Bad code word in WhiteTable at scanline (x 0)"},
    {"NoBlackCode", 1, 16, kEol + "0111 000000001000", "Bad code word in BlackTable at scanline (x 2)"},
    {"NoWhiteCodeInHorizontalMode", 3, 16, "1 001 000000001000", "Bad code word in WhiteTable at scanline (x 0)"},
    {"NonZeroAfterTwoDimensionalEndOfLine", 3, 16, "0000000 0100", "Bad code word in EOL at scanline (x 0)"},
    // Horizontal white 14 and black 1 leave a0 at 15; VL3 from b1 = 16 would go back to 13.
    {"VerticalCodeBehindThePosition", 3, 16, "001 110100 010 0000010", "Bad code word in MainTable at scanline (x 15)"},
    // Horizontal white 0 and black 0, over and over, never advance: too many changes.
    {"ChangesBeyondTheWidth", 3, 4,
     "1" +
         [] {
             std::string s;
             for (int i = 0; i < 40; ++i)
                 s += "001 00110101 0000110111";
             return s;
         }(),
     "Bad code word in WhiteTable at scanline (x 0)"},
};

INSTANTIATE_TEST_SUITE_P(Streams, CCITTDecoderBadCodeTest, testing::ValuesIn(kBad),
                         [](const auto& info) { return std::string(info.param.name); });

// A cut stream decodes the rows before the cut exactly, completes the cut row, leaves the rest
// untouched and answers false.
TEST(CCITTDecoderTruncationTest, CutStreamsStopAtTheCut)
{
    quietLibtiff();
    const Page page = makePage(Pattern::Text, 1728, 24, 3);
    for (const LibtiffScheme& s : kSchemes) {
        SCOPED_TRACE(s.name);
        const std::vector<unsigned char> code = libtiffEncode(page, s.compression, FILLORDER_MSB2LSB, s.t4Options);
        ASSERT_GT(code.size(), 8u);
        std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
        ASSERT_TRUE(decoder->setup(s.mode, 1, s.option, page.width));
        for (std::size_t cut : {std::size_t(0), code.size() / 3, code.size() / 2, code.size() - 1}) {
            std::vector<unsigned char> part(code.begin(), code.begin() + std::ptrdiff_t(cut));
            std::vector<unsigned char> rows(page.rows.size(), 0x55);
            const bool whole = decoder->decodeBlock(part.data(), part.size(), rows.data(), rows.size());
            if (cut <= code.size() / 2) {
                EXPECT_FALSE(whole);
            }
            const std::int32_t written = decoder->rowsDecoded();
            ASSERT_GE(written, 1);
            ASSERT_LE(written, std::int32_t(page.height));
            // The cut row, and with one-dimensional codes the row after it (the zeros past the
            // end read as an end-of-line code), are completed in white.
            EXPECT_TRUE(samePixels(page, rows.data(), std::uint32_t(std::max(written - 2, 0))));
            for (std::size_t i = std::size_t(written) * page.rowBytes(); i < rows.size(); ++i)
                ASSERT_EQ(rows[i], 0x55) << "byte " << i << " past the last row was written";
        }
    }
}

// A one-dimensional stream without end-of-line codes read as T.4 with them finds no row.
TEST(CCITTDecoderTruncationTest, StreamWithoutEndOfLineCodesEndsInWhite)
{
    quietLibtiff();
    const Page page = makePage(Pattern::White, 1728, 6);
    const std::vector<unsigned char> code = libtiffEncode(page, COMPRESSION_CCITTRLE, FILLORDER_MSB2LSB);
    ASSERT_FALSE(code.empty());
    const Decoded d = decodeBits(1, 1728, 6, bytesToBits(code.data(), code.size()));
    EXPECT_FALSE(d.whole);
    EXPECT_EQ(rowText(d.rows, 1728, 0), std::string(1728, '.'));
    EXPECT_EQ(d.rows[216], 0xAA);
}

TEST(CCITTDecoderTest, PadBitsAfterTheLastPixelKeepTheBufferContent)
{
    const Decoded d = decodeBits(3, 12, 1, "010"); // VL1: black from pixel 11
    EXPECT_EQ(d.rows[0], 0x00);
    EXPECT_EQ(d.rows[1], 0x1A); // pixel 11 black, pad bits 1010 of 0xAA kept
}

TEST(CCITTDecoderTest, SetupRefusesWidthZeroAndStorageBeyondTheCap)
{
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    EXPECT_FALSE(decoder->setup(3, 1, 0, 0));
    unsigned char row[4] = {};
    EXPECT_THROW(decoder->decodeRow(row, 4), Ivra::IVRAException);
    {
        codectest::AllocationCapGuard cap(1 << 20);
        EXPECT_FALSE(decoder->setup(3, 1, 0, 1u << 20));
    }
    EXPECT_TRUE(decoder->setup(3, 1, 0, 1u << 20));
}

TEST(DecodeBlockStreamTest, ReadsOnlyWhileOpenAndWithinTheBlock)
{
    const unsigned char data[3] = {1, 2, 3};
    DecodeBlockStream s(data, 3);
    unsigned char out[4] = {};
    int got = -5;
    s.read(2, out, got);
    EXPECT_EQ(got, 0); // closed
    EXPECT_FALSE(s.open(2));
    EXPECT_TRUE(s.open(1));
    EXPECT_FALSE(s.open(1)); // already open
    s.read(-1, out, got);
    EXPECT_EQ(got, 0);
    s.read(2, nullptr, got);
    EXPECT_EQ(got, 0);
    s.read(2, out, got);
    EXPECT_EQ(got, 2);
    s.read(4, out + 2, got);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(out[2], 3);
    s.read(1, out, got);
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(s.rewind());
    s.read(1, out, got);
    EXPECT_EQ(out[0], 1);
    EXPECT_FALSE(s.write(1, data));
    s.close();
    EXPECT_FALSE(s.rewind());
}

} // namespace
