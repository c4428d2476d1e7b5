/*
 * Checks the overflow-aware size arithmetic and the adjustable limit on block sizes. The
 * arithmetic answers -1 both for overflow and for a negative operand. The limit is shared state,
 * so the test that lowers it also puts it back.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/base/AllocationCap.h"

namespace {

struct ProductCase {
    std::int64_t a, b, expected;
};

class AllocationCapProductTest : public ::testing::TestWithParam<ProductCase> {};

TEST_P(AllocationCapProductTest, AnswersTheProductOrMinusOne)
{
    const ProductCase& c = GetParam();
    EXPECT_EQ(Ivra::checkedProduct(c.a, c.b), c.expected);
}

// 2^32 * 2^31 is 2^63, one more than INT64_MAX, while 65536 * 65536 only passes if the product is
// formed in 64 bits.
INSTANTIATE_TEST_SUITE_P(Cases, AllocationCapProductTest,
                         ::testing::Values(ProductCase{0, INT64_MAX, 0}, ProductCase{65536, 65536, 4294967296},
                                           ProductCase{INT64_MAX, 1, INT64_MAX}, ProductCase{INT64_MAX, 2, -1},
                                           ProductCase{std::int64_t(1) << 32, std::int64_t(1) << 31, -1},
                                           ProductCase{-1, 5, -1}, ProductCase{5, -1, -1}));

// Negative operands are refused even where the plain result would be valid: -1 * 5 + 10 is 5, yet
// -1 is expected.
TEST(AllocationCapTest, MulAddAnswersMinusOneWhenAnyStepOverflows)
{
    struct {
        std::int64_t a, b, c, expected;
    } cases[] = {
        {196672, 16775232, 148, std::int64_t(196672) * 16775232 + 148},
        {INT64_MAX, 1, 1, -1}, // the sum overflows
        {std::int64_t(1) << 40, 1 << 24, 0, -1}, // the product overflows
        {4, 5, -1, -1},
        {-1, 5, 10, -1},
        {0, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ivra::checkedMulAdd(c.a, c.b, c.c), c.expected) << c.a << " x " << c.b << " + " << c.c;
    EXPECT_EQ(Ivra::checkedSum(INT64_MAX - 1, 1), INT64_MAX);
    EXPECT_EQ(Ivra::checkedSum(INT64_MAX, 1), -1);
}

TEST(AllocationCapTest, DefaultIsOneGibibyteAndLoweringItRefusesLargerBlocks)
{
    const std::int64_t gib = std::int64_t(1) << 30;
    EXPECT_EQ(Ivra::allocationCap(), gib);
    EXPECT_TRUE(Ivra::withinAllocationCap(gib));
    EXPECT_FALSE(Ivra::withinAllocationCap(gib + 1));
    EXPECT_FALSE(Ivra::withinAllocationCap(-1));

    // The setter returns the previous cap, which lets each following call confirm what the one
    // before it left in place.
    EXPECT_EQ(Ivra::setAllocationCap(4096), gib);
    EXPECT_TRUE(Ivra::withinAllocationCap(4096));
    EXPECT_FALSE(Ivra::withinAllocationCap(4097));
    // Values below 1 leave the cap as it is.
    EXPECT_EQ(Ivra::setAllocationCap(0), 4096);
    EXPECT_EQ(Ivra::setAllocationCap(-5), 4096);
    // Restores the default for tests that run later in the same process.
    EXPECT_EQ(Ivra::setAllocationCap(gib), 4096);
}

} // namespace
