/*
 * Checks the PackBits decoder on both its output and its account of the input. A table covers
 * repeats, literals, the 0x80 header, two-byte units, full outputs and cut inputs. A sweep then
 * tries literals of 1 to 128 bytes against outputs of several sizes, with filler bytes behind the
 * output to reveal any write past its end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "codecs/framework/kit/PackBits.h"

namespace {

using Ivra::PackBits::Flag80;

struct PackBitsCase {
    const char* what;
    std::vector<unsigned char> input;
    // Bytes per unit. Header counts are in units, so a repeat of three with unit 2 writes six
    // bytes.
    int unit;
    // Chooses whether header 0x80 is skipped or repeats the next unit 257 - 128 = 129 times.
    Flag80 flag80;
    // When true, decoding ends once the output is full; when false, the remaining input is still
    // read and its bytes dropped.
    bool stopWhenFull;
    std::size_t outputSize;
    std::vector<unsigned char> expected;
    std::size_t consumed;
    bool truncated;
};

// A header above 0x80 repeats 257 - header times, so 0xFE gives 3 and 0xFD gives 4; one below 0x80
// copies header + 1 units. With {0xFD, 4, 0x00, 5}, a stream of size 4 stops after 2 input bytes,
// while a row of size 3 consumes all 4.
const PackBitsCase kCases[] = {
    {"repeat 0xFE gives three", {0xFE, 7}, 1, Flag80::kNoOp, false, 8, {7, 7, 7}, 2, false},
    {"literal 0x02 copies three", {0x02, 1, 2, 3}, 1, Flag80::kNoOp, false, 8, {1, 2, 3}, 4, false},
    {"0x80 passes in Apple's form", {0x80, 0x00, 9}, 1, Flag80::kNoOp, false, 8, {9}, 3, false},
    {"0x80 repeats 129 times in pictures",
     {0x80, 5},
     1,
     Flag80::kRepeat,
     false,
     200,
     std::vector<unsigned char>(129, 5),
     2,
     false},
    {"16-bit unit repeats the pair", {0xFE, 1, 2}, 2, Flag80::kRepeat, false, 8, {1, 2, 1, 2, 1, 2}, 3, false},
    {"16-bit literal copies pairs", {0x01, 1, 2, 3, 4}, 2, Flag80::kRepeat, false, 8, {1, 2, 3, 4}, 5, false},
    {"output full stops a stream", {0xFD, 4, 0x00, 5}, 1, Flag80::kNoOp, true, 4, {4, 4, 4, 4}, 2, false},
    {"a row drops what does not fit", {0xFD, 4, 0x00, 5}, 1, Flag80::kNoOp, false, 3, {4, 4, 4}, 4, false},
    {"literal cut by the input end", {0x05, 1, 2}, 1, Flag80::kNoOp, false, 8, {1, 2}, 3, true},
    {"repeat without its value", {0xFE}, 1, Flag80::kNoOp, false, 8, {}, 1, true},
    {"half a 16-bit unit", {0xFE, 1}, 2, Flag80::kRepeat, false, 8, {}, 2, true},
};

class PackBitsTest : public testing::TestWithParam<PackBitsCase> {};

TEST_P(PackBitsTest, DecodesWithinBothBuffers)
{
    const PackBitsCase& c = GetParam();
    // One guard byte past the output catches a write beyond it.
    std::vector<unsigned char> out(c.outputSize + 1, 0xAA);
    const auto r = Ivra::PackBits::decode(c.input.data(), c.input.size(), out.data(), c.outputSize, c.unit, c.flag80,
                                          c.stopWhenFull);
    EXPECT_EQ(r.produced, c.expected.size());
    EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.begin() + long(r.produced)), c.expected);
    EXPECT_EQ(r.consumed, c.consumed);
    EXPECT_EQ(r.truncated, c.truncated);
    EXPECT_EQ(out[c.outputSize], 0xAA);
}

INSTANTIATE_TEST_SUITE_P(Cases, PackBitsTest, testing::ValuesIn(kCases));

// A literal of each length, into outputs that hold all of it, all but one byte, half of it or
// none: exactly the bytes that fit are written, nothing after them.
TEST(PackBitsLiteralTest, EveryLengthWritesOnlyWhatFits)
{
    for (std::size_t length = 1; length <= 128; ++length) {
        std::vector<unsigned char> input{static_cast<unsigned char>(length - 1)};
        // The factor 7 is odd, so the bytes of one literal all differ, and for k up to 127 none
        // equals the 0xAA filler. A missing, shifted or extra byte therefore shows.
        for (std::size_t k = 0; k < length; ++k)
            input.push_back(static_cast<unsigned char>(k * 7 + 1));
        // Lengths start at 1, so length - 1 cannot wrap around.
        for (std::size_t room : {length + 3, length, length - 1, length / 2, std::size_t(0)}) {
            SCOPED_TRACE(testing::Message() << length << " into " << room);
            std::vector<unsigned char> out(room + 32, 0xAA);
            const auto r =
                Ivra::PackBits::decode(input.data(), input.size(), out.data(), room, 1, Flag80::kNoOp, false);
            const std::size_t kept = std::min(length, room);
            EXPECT_EQ(r.produced, kept);
            // The whole literal is consumed even with no room at all, because stopWhenFull is
            // false.
            EXPECT_EQ(r.consumed, input.size());
            for (std::size_t k = 0; k < out.size(); ++k)
                ASSERT_EQ(out[k], k < kept ? input[k + 1] : 0xAA) << "byte " << k;
        }
    }
}

} // namespace
