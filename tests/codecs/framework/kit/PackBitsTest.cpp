#include <gtest/gtest.h>

#include <vector>

#include "codecs/framework/kit/PackBits.h"

namespace {

using Ivra::PackBits::Flag80;

struct PackBitsCase {
    const char* what;
    std::vector<unsigned char> input;
    int unit;
    Flag80 flag80;
    bool stopWhenFull;
    std::size_t outputSize;
    std::vector<unsigned char> expected;
    std::size_t consumed;
    bool truncated;
};

const PackBitsCase kCases[] = {
    {"repeat 0xFE gives three", {0xFE, 7}, 1, Flag80::kNoOp, false, 8, {7, 7, 7}, 2, false},
    {"literal 0x02 copies three", {0x02, 1, 2, 3}, 1, Flag80::kNoOp, false, 8, {1, 2, 3}, 4, false},
    {"0x80 passes in Apple's form", {0x80, 0x00, 9}, 1, Flag80::kNoOp, false, 8, {9}, 3, false},
    {"0x80 repeats 129 times in pictures", {0x80, 5}, 1, Flag80::kRepeat, false, 200,
     std::vector<unsigned char>(129, 5), 2, false},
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

} // namespace
