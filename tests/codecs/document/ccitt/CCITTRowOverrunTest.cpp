// Streams whose runs reach past the row's end, or that need more run entries than libtiff keeps
// for a row, decoded here and by libtiff (its messages recorded). libtiff refuses a row with
// more changes than its run array holds ("Buffer overflow"): roundup(width, 32) entries for
// one-dimensional rows, twice that for two-dimensional ones. A checkerboard row that starts black
// needs width + 1 entries, so libtiff cannot read its own coding of a checkerboard whose width is
// a multiple of 32; the stream is valid and the checkerboard is its right decode.

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "codecs/document/ccitt/CCITTDecoder.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/document/ccitt/CCITTTestSupport.h"

using namespace ccitttest;

namespace {

std::string gLibtiffMessages;

void recordMessage(const char* module, const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    gLibtiffMessages += std::string(module ? module : "") + ": " + text + "\n";
}

class LibtiffMessages {
public:
    LibtiffMessages()
    {
        gLibtiffMessages.clear();
        TIFFSetWarningHandler(recordMessage);
        TIFFSetErrorHandler(recordMessage);
    }
    ~LibtiffMessages() { quietLibtiff(); }
    bool contain(const char* text) const { return gLibtiffMessages.find(text) != std::string::npos; }
};

int compressionOf(std::uint32_t mode)
{
    return mode == 0 ? COMPRESSION_CCITTRLE : mode == 3 ? COMPRESSION_CCITTFAX4 : COMPRESSION_CCITTFAX3;
}

// Ours: the rows, or empty when the decoder threw.
std::vector<unsigned char> decodeOurs(std::uint32_t mode, std::uint32_t width, std::uint32_t height,
                                      const std::vector<unsigned char>& code, std::string* error = nullptr)
{
    std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    EXPECT_TRUE(decoder->setup(mode, 1, mode == 0 ? 0x10 : 0, width));
    std::vector<unsigned char> rows(std::size_t(height) * ((width + 7) / 8), 0);
    try {
        decoder->decodeBlock(code.data(), code.size(), rows.data(), rows.size());
    } catch (const Ivra::IVRAException& e) {
        if (error)
            *error = e.what();
        return {};
    }
    return rows;
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

struct OverrunCase {
    const char* name;
    std::uint32_t mode; // ours: 1 T.4 one-dimensional, 3 Group 4
    std::uint32_t width, height;
    std::string bits;
    const char* libtiffSays; // a message libtiff gives
    bool refused; // libtiff (and we) give no rows
};

class CCITTRowOverrunTest : public testing::TestWithParam<OverrunCase> {};

TEST_P(CCITTRowOverrunTest, DecodesOrRefusesAsLibtiff)
{
    const OverrunCase& c = GetParam();
    const std::vector<unsigned char> code = bitsToBytes(c.bits);
    std::vector<unsigned char> theirs;
    {
        LibtiffMessages messages;
        theirs = libtiffDecode(code, c.width, c.height, compressionOf(c.mode), FILLORDER_MSB2LSB);
        EXPECT_TRUE(messages.contain(c.libtiffSays)) << gLibtiffMessages;
    }
    std::string error;
    const std::vector<unsigned char> ours = decodeOurs(c.mode, c.width, c.height, code, &error);
    EXPECT_EQ(theirs.empty(), c.refused);
    if (c.refused) {
        EXPECT_TRUE(ours.empty());
        EXPECT_NE(error.find("Bad code word"), std::string::npos) << error;
    } else {
        EXPECT_TRUE(ours == theirs);
    }
}

const std::string kEol = "000000000001";

const OverrunCase kOverruns[] = {
    // Horizontal white 4 and black 64 + 0 in a row of 16: cut at the row's end (libtiff warns).
    {"BlackRunPastTheRowEnd", 3, 16, 3,
     "001 1011 0000001111 0000110111"
     "1"
     "1",
     "Line length mismatch", false},
    // White 64 + 17 from the row start.
    {"WhiteRunPastTheRowEnd", 3, 16, 3,
     "001 11011 101011 0000110111"
     "1"
     "1",
     "Line length mismatch", false},
    // VR3 against the white reference (b1 = 16): a1 = 19.
    {"VerticalChangePastTheRowEnd", 3, 16, 3,
     "0000011"
     "1"
     "1",
     "Line length mismatch", false},
    // The second row's black run passes the end; the rows before and after are unharmed.
    {"SecondRowPastTheEnd", 3, 16, 3,
     "001 1011 011"
     "1"
     "001 0111 0000001111 0000110111"
     "1",
     "Line length mismatch", false},
    // One-dimensional: white 64 + 4 in a row of 16, then a normal row.
    {"OneDimensionalRunPastTheEnd", 1, 16, 2, kEol + "11011 1011" + kEol + "1011 000011", "Line length mismatch",
     false},
    // Horizontal white 0 and black 0 over and over: the row never advances.
    {"RunsThatNeverAdvance", 3, 16, 2, "1" + repeat("001 00110101 0000110111", 40), "Buffer overflow", true},
};

INSTANTIATE_TEST_SUITE_P(Streams, CCITTRowOverrunTest, testing::ValuesIn(kOverruns),
                         [](const auto& info) { return std::string(info.param.name); });

// libtiff codes a checkerboard (every row changes at every pixel, rows alternate their first
// colour); in the one-dimensional codings its own decoder refuses the result ("Buffer
// overflow") when the width is a multiple of 32, in the two-dimensional ones it reads it. Ours
// gives the checkerboard back in every coding.
TEST(CCITTCheckerboardTest, LibtiffsOwnCodingDecodesToTheCheckerboard)
{
    struct Scheme {
        const char* name;
        int compression;
        std::uint32_t t4Options, mode, option;
        bool libtiffRefuses;
    };
    const Scheme schemes[] = {
        {"G3OneD", COMPRESSION_CCITTFAX3, 0, 1, 0, true},
        {"RLE", COMPRESSION_CCITTRLE, 0, 0, 0x10, true},
        {"G3TwoD", COMPRESSION_CCITTFAX3, GROUP3OPT_2DENCODING, 2, 0, false},
        {"G4", COMPRESSION_CCITTFAX4, 0, 3, 0, false},
    };
    for (const Scheme& s : schemes)
        for (std::uint32_t width : {32u, 64u, 1728u}) {
            SCOPED_TRACE(std::string(s.name) + " width " + std::to_string(width));
            const Page page = makePage(Pattern::Checker, width, 8);
            Page theirs;
            std::vector<unsigned char> code;
            {
                LibtiffMessages messages;
                code = libtiffEncode(page, s.compression, FILLORDER_MSB2LSB, s.t4Options, &theirs);
                EXPECT_EQ(messages.contain("Buffer overflow"), s.libtiffRefuses) << gLibtiffMessages;
            }
            ASSERT_FALSE(code.empty());
            EXPECT_EQ(theirs.rows.empty(), s.libtiffRefuses);
            std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
            ASSERT_TRUE(decoder->setup(s.mode, 1, s.option, width));
            std::vector<unsigned char> rows(page.rows.size(), 0);
            EXPECT_TRUE(decoder->decodeBlock(code.data(), code.size(), rows.data(), rows.size()));
            EXPECT_TRUE(samePixels(page, rows.data(), page.height));
        }
}

} // namespace
