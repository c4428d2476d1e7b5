// The fax encoder: its code streams decode to the same pixels through our decoder and through
// libtiff's, in every mode and bit order; fixed code words; overflow of the caller's buffer.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "codecs/document/ccitt/CCITTEncoder.h"
#include "tests/codecs/document/ccitt/CCITTTestSupport.h"

using namespace ccitttest;

namespace {

const std::vector<std::uint32_t> kWidths{1, 2, 3, 4, 5, 6, 7, 8, 9, 1728, 2560, 4961, 5000};

struct EncodeScheme {
    const char* name;
    std::uint32_t mode; // encoder
    std::uint32_t option; // encoder
    std::uint32_t decoderMode; // ours
    std::uint32_t decoderOption; // ours
    int compression; // libtiff
    std::uint32_t t4Options; // libtiff
    // Rows libtiff's decoder reads right: 2 all, 1 all but the last (its run-length decoder
    // loses pixels of a last row whose codes end inside the last byte), 0 none (it misplaces
    // 16-bit aligned rows).
    int libtiffReads;
};

const EncodeScheme kSchemes[] = {
    {"OneD", 1, 0, 1, 0, COMPRESSION_CCITTFAX3, 0, 2},
    {"OneDAlignedEol", 1, 0x1, 1, 0, COMPRESSION_CCITTFAX3, GROUP3OPT_FILLBITS, 2},
    {"TwoD", 2, 0, 2, 0, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 2},
    {"TwoDAlignedEol", 2, 0x1, 2, 0, COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING | GROUP3OPT_FILLBITS, 2},
    {"G4", 3, 0, 3, 0, COMPRESSION_CCITTFAX4, 0, 2},
    {"RunLengthBytes", 0, 0x1000 | 0x10, 0, 0x10, COMPRESSION_CCITTRLE, 0, 1},
    {"RunLengthWords", 0, 0x1000 | 0x100, 0, 0x100, COMPRESSION_CCITTRLEW, 0, 0},
};

struct EncodeCase {
    EncodeScheme scheme;
    std::uint32_t bitOrder;
};

std::vector<unsigned char> encodeAll(const Page& page, std::uint32_t mode, std::uint32_t bitOrder, std::uint32_t option)
{
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    EXPECT_TRUE(encoder->setup(mode, bitOrder, option, page.width));
    std::vector<unsigned char> out(std::size_t(page.height) * (2 * page.width + 16) + 64);
    std::size_t produced = 0;
    EXPECT_TRUE(encoder->encodeAll(page.rows.data(), page.rows.size(), out.data(), out.size(), produced));
    out.resize(produced);
    return out;
}

class CCITTEncoderRoundTripTest : public testing::TestWithParam<EncodeCase> {
protected:
    void SetUp() override { quietLibtiff(); }
};

TEST_P(CCITTEncoderRoundTripTest, OurDecoderAndLibtiffGiveBackThePage)
{
    const EncodeCase& c = GetParam();
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    for (std::uint32_t width : kWidths) {
        for (Pattern pattern : allPatterns()) {
            SCOPED_TRACE(std::string(patternName(pattern)) + " width " + std::to_string(width));
            const std::uint32_t height = width < 100 ? 40 : 10;
            const Page page = makePage(pattern, width, height, width + 11);
            const std::vector<unsigned char> code = encodeAll(page, c.scheme.mode, c.bitOrder, c.scheme.option);

            ASSERT_TRUE(decoder->setup(c.scheme.decoderMode, c.bitOrder, c.scheme.decoderOption, width));
            std::vector<unsigned char> rows(page.rows.size(), 0);
            decoder->decodeBlock(code.data(), code.size(), rows.data(), rows.size());
            EXPECT_TRUE(samePixels(page, rows.data(), height)) << "our decoder";

            if (c.scheme.libtiffReads > 0) {
                const std::vector<unsigned char> theirs =
                    libtiffDecode(code, width, height, c.scheme.compression,
                                  c.bitOrder == 1 ? FILLORDER_MSB2LSB : FILLORDER_LSB2MSB, c.scheme.t4Options);
                // libtiff's one-dimensional decoder fails on its own coding of rows that change
                // at nearly every pixel; where it answers, it must agree.
                if (!theirs.empty())
                    EXPECT_TRUE(samePixels(page, theirs.data(), c.scheme.libtiffReads == 2 ? height : height - 1))
                        << "libtiff";
                else
                    EXPECT_NE(c.scheme.compression, COMPRESSION_CCITTFAX4) << "libtiff refused our Group 4 code";
            }
        }
    }
}

std::vector<EncodeCase> encodeCases()
{
    std::vector<EncodeCase> cases;
    for (const EncodeScheme& s : kSchemes)
        for (std::uint32_t order : {1u, 0u})
            cases.push_back({s, order});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Schemes, CCITTEncoderRoundTripTest, testing::ValuesIn(encodeCases()), [](const auto& info) {
    return std::string(info.param.scheme.name) + (info.param.bitOrder == 1 ? "Msb" : "Lsb");
});

// Row by row into a small buffer drained after every row gives the same stream as one call.
TEST(CCITTEncoderTest, RowByRowWithRestartsEqualsOneCall)
{
    const Page page = makePage(Pattern::Text, 1728, 30, 5);
    for (std::uint32_t mode : {1u, 2u, 3u}) {
        for (std::uint32_t order : {0u, 1u}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " order " + std::to_string(order));
            const std::vector<unsigned char> whole = encodeAll(page, mode, order, 0);
            std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
            ASSERT_TRUE(encoder->setup(mode, order, 0, page.width));
            std::vector<unsigned char> buffer(2 * page.width);
            encoder->begin(buffer.data(), buffer.size());
            std::vector<unsigned char> joined;
            std::size_t produced = 0;
            for (std::uint32_t y = 0; y < page.height; ++y) {
                ASSERT_TRUE(encoder->encodeRow(page.row(y), page.rowBytes(), produced));
                ASSERT_EQ(produced, encoder->bytesStored());
                joined.insert(joined.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(produced));
                encoder->restart();
            }
            const std::int64_t last = encoder->finish(produced);
            ASSERT_GE(last, 0);
            joined.insert(joined.end(), buffer.begin(), buffer.begin() + last);
            EXPECT_EQ(joined, whole);
        }
    }
}

// Code words written out as in the recommendation's tables.
struct VectorCase {
    const char* name;
    std::uint32_t mode;
    std::uint32_t option;
    std::uint32_t width;
    std::vector<std::string> rows; // 'X' black
    std::string bits; // the whole stream, padded to bytes
};

class CCITTEncoderVectorTest : public testing::TestWithParam<VectorCase> {};

TEST_P(CCITTEncoderVectorTest, WritesTheExpectedCodeWords)
{
    const VectorCase& c = GetParam();
    Page page(c.width, std::uint32_t(c.rows.size()));
    for (std::uint32_t y = 0; y < page.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x)
            page.set(x, y, c.rows[y][x] == 'X');
    const std::vector<unsigned char> code = encodeAll(page, c.mode, 1, c.option);
    EXPECT_EQ(bytesToBits(code.data(), code.size()),
              bytesToBits(bitsToBytes(c.bits).data(), bitsToBytes(c.bits).size()));
}

const std::string kEol = "000000000001";

const VectorCase kVectors[] = {
    // One V0 for the white row, then the end-of-block code and zero padding.
    {"GroupFourWhiteRow", 3, 0, 8, {"........"}, "1" + kEol + kEol},
    // A row that starts black begins with the white run 0.
    {"BlackStartHasWhiteZero", 1, 0, 4, {"XX.."}, kEol + "00110101 11 0111"},
    {"LongBlackRun", 1, 0, 5000, {std::string(5000, 'X')}, kEol + "00110101 000000011111 000000011101 000101"},
    // 2-D T.4 with aligned end-of-line codes: each ends a byte; the tag bit starts the next.
    {"AlignedTwoDimensional",
     2,
     0x1,
     4,
     {"XX..", "XX.."},
     "0000" + kEol + "1" + "00110101 11 0111" + "00000" + kEol + "0" + "1 1 1"},
    // Three free bits after the rows: the end-of-block code follows, the last byte padded.
    {"GroupFourEndOfBlockPadding",
     3,
     0,
     8,
     {"........", "........", "........", "........", "........"},
     "11111" + kEol + kEol},
};

INSTANTIATE_TEST_SUITE_P(Vectors, CCITTEncoderVectorTest, testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CCITTEncoderTest, LeastSignificantFirstIsTheByteReversalIncludingFinish)
{
    const Page page = makePage(Pattern::Noise, 37, 9, 2);
    for (std::uint32_t mode : {1u, 2u, 3u}) {
        const std::vector<unsigned char> msb = encodeAll(page, mode, 1, 0);
        const std::vector<unsigned char> lsb = encodeAll(page, mode, 0, 0);
        ASSERT_EQ(msb.size(), lsb.size());
        for (std::size_t i = 0; i < msb.size(); ++i)
            ASSERT_EQ(lsb[i], reverseBits(msb[i])) << "mode " << mode << " byte " << i;
    }
}

// Every end-of-line code of an aligned stream ends on a byte boundary.
TEST(CCITTEncoderTest, AlignedEndOfLineCodesEndOnByteBoundaries)
{
    const Page page = makePage(Pattern::Text, 301, 25, 9);
    for (std::uint32_t mode : {1u, 2u}) {
        const std::vector<unsigned char> code = encodeAll(page, mode, 1, 0x1);
        const std::string bits = bytesToBits(code.data(), code.size());
        int eols = 0;
        for (std::size_t i = 11; i < bits.size(); ++i)
            if (bits[i] == '1' && bits.compare(i - 11, 11, std::string(11, '0')) == 0) {
                EXPECT_EQ(i % 8, 7u) << "mode " << mode << " end-of-line code ends at bit " << i;
                ++eols;
            }
        EXPECT_EQ(eols, 25) << "mode " << mode;
    }
}

TEST(CCITTEncoderTest, TooSmallBufferFailsUntilBeginAndWritesNothingPastIt)
{
    const Page page = makePage(Pattern::Noise, 200, 8, 4);
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    ASSERT_TRUE(encoder->setup(3, 1, 0, page.width));
    std::vector<unsigned char> buffer(64, 0xEE);
    const std::size_t capacity = 40;
    encoder->begin(buffer.data(), capacity);
    std::size_t produced = 0;
    EXPECT_FALSE(encoder->encodeRow(page.rows.data(), page.rows.size(), produced));
    EXPECT_EQ(produced, 0u);
    EXPECT_FALSE(encoder->encodeRow(page.row(0), page.rowBytes(), produced));
    encoder->restart();
    EXPECT_FALSE(encoder->encodeRow(page.row(0), page.rowBytes(), produced)); // restart keeps the failure
    EXPECT_EQ(encoder->finish(produced), -1);
    for (std::size_t i = capacity; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    EXPECT_FALSE(encoder->encodeAll(page.rows.data(), page.rows.size(), buffer.data(), capacity, produced));
    // A new begin with room clears the failure.
    std::vector<unsigned char> big(page.rows.size() * 3);
    encoder->begin(big.data(), big.size());
    EXPECT_TRUE(encoder->encodeRow(page.rows.data(), page.rows.size(), produced));
    EXPECT_GE(encoder->finish(produced), 0);
}

TEST(CCITTEncoderTest, SetupRefusesWidthZero)
{
    std::unique_ptr<CCITTEncoder> encoder(newCCITTEncoder());
    EXPECT_FALSE(encoder->setup(3, 1, 0, 0));
    unsigned char out[8];
    std::size_t produced = 1;
    EXPECT_FALSE(encoder->encodeAll(out, 0, out, sizeof out, produced));
    EXPECT_EQ(produced, 0u);
}

} // namespace
