// The half-float RGBA passes with F16C beside the scalar passes: every one of the 65536 halves
// (infinities, NaNs, subnormals and the largest values included) gives the same output bits,
// alone under a weight of one, and in sums of several taps with negative lobes.

#include "filters/ResampleRows.h"
#include "filters/ResampleRowsAvx2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Ivra::resample;
using Ivra::Contribution;
using Ivra::ContributionList;

// Fixture for both tests below. A skip raised in SetUp keeps the test body from running, so the
// avx2:: passes are never called where a check in SetUp fails.
class ResampleHalfSimdTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!avx2::compiled() || !simdUsable(Simd::Avx2) || !avx2::halfUsable())
            GTEST_SKIP() << "AVX2 with F16C is not usable on this machine";
    }
};

// Every half pattern once, four to a pixel, in a shuffled order.
std::vector<std::uint8_t> everyHalf(std::mt19937& rng)
{
    // One entry for each 16-bit pattern, 0 to 0xFFFF.
    std::vector<std::uint16_t> bits(65536);
    // The counter is wider than the values: a 16-bit one would wrap from 65535 to 0 and the loop
    // would never end.
    for (std::uint32_t i = 0; i < bits.size(); ++i)
        bits[i] = static_cast<std::uint16_t>(i);
    std::shuffle(bits.begin(), bits.end(), rng);
    // Two bytes a half make a row of 131072 bytes, which is 16384 pixels of four halves.
    std::vector<std::uint8_t> row(bits.size() * 2);
    std::memcpy(row.data(), bits.data(), row.size());
    return row;
}

// Lists of `taps` contributions each over random source pixels, the first weighted `first`.
struct Lists {
    // The lists hold raw pointers into this buffer. Moving a Lists keeps them valid, but a copy's
    // lists would still point into the pool it was copied from.
    std::vector<Contribution> pool;
    std::vector<ContributionList> lists;
};

// With `unit` set, tap after tap of list i falls on pixel i with weight one. That is an identity
// pass only when `taps` is 1, and `width` must then not exceed `sourceWidth`.
Lists makeLists(std::mt19937& rng, std::int32_t sourceWidth, std::int32_t width, std::int32_t taps, bool unit)
{
    Lists l;
    // The pool gets its full size before an address is taken from it; growing it later would leave
    // the lists dangling.
    l.pool.resize(static_cast<std::size_t>(width) * taps);
    l.lists.resize(static_cast<std::size_t>(width));
    std::uniform_int_distribution<std::int32_t> pixel(0, sourceWidth - 1);
    std::uniform_real_distribution<float> weight(-0.4f, 1.2f);
    for (std::int32_t i = 0; i < width; ++i) {
        for (std::int32_t k = 0; k < taps; ++k) {
            Contribution& c = l.pool[static_cast<std::size_t>(i) * taps + k];
            c.pixel = unit ? i : pixel(rng);
            c.weight = unit ? 1.0f : weight(rng);
            // Zero times an infinite sample is NaN, and zero times a finite one hides the sample,
            // so no tap keeps a weight of exactly zero.
            if (c.weight == 0.0f)
                c.weight = 0.5f;
        }
        l.lists[i] = {&l.pool[static_cast<std::size_t>(i) * taps], taps};
    }
    return l;
}

TEST_F(ResampleHalfSimdTest, HorizontalGivesTheScalarBitsForEveryHalf)
{
    std::mt19937 rng(7);
    const auto row = everyHalf(rng);
    const std::int32_t pixels = static_cast<std::int32_t>(row.size() / 8);
    for (const std::int32_t taps : {1, 2, 5, 12}) {
        SCOPED_TRACE(taps);
        // One tap gives the identity lists; the larger counts mix random pixels with random
        // weights.
        const Lists l = makeLists(rng, pixels, pixels, taps, taps == 1);
        std::vector<std::uint8_t> scalar(row.size()), simd(row.size());
        horizontalHalfRgba(row.data(), scalar.data(), l.lists.data(), pixels);
        avx2::horizontalHalfRgba(row.data(), simd.data(), l.lists.data(), pixels);
        // Here the input itself is the expected value, which would also show a mistake that both
        // passes share.
        if (taps == 1) {
            // A weight of one keeps every finite half (infinities clamp to the largest; the
            // sum starts from +0, so -0 gives +0).
            for (std::size_t i = 0; i < row.size(); i += 2) {
                std::uint16_t in, got;
                std::memcpy(&in, &row[i], 2);
                std::memcpy(&got, &simd[i], 2);
                // An exponent of all ones marks infinities and NaNs. These and -0 are covered only
                // by the comparison with the scalar pass below.
                if ((in & 0x7c00) != 0x7c00 && in != 0x8000) {
                    ASSERT_EQ(got, in);
                }
            }
        }
        std::size_t differ = 0;
        for (std::size_t i = 0; i < simd.size(); i += 2) {
            // The samples are compared as bytes because a NaN never equals itself as a float. The
            // short circuit counts mismatches only, and reports the first five while the total
            // keeps counting.
            if (std::memcmp(&simd[i], &scalar[i], 2) != 0 && differ++ < 5) {
                std::uint16_t a, b;
                std::memcpy(&a, &simd[i], 2);
                std::memcpy(&b, &scalar[i], 2);
                ADD_FAILURE() << "sample " << i / 2 << ": " << std::hex << a << " where the scalar pass gives " << b;
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

TEST_F(ResampleHalfSimdTest, VerticalGivesTheScalarBitsForEveryHalf)
{
    std::mt19937 rng(11);
    const std::int32_t pixels = 65536 / 4;
    for (const std::int32_t count : {1, 3, 8}) {
        SCOPED_TRACE(count);
        std::vector<std::vector<std::uint8_t>> rows;
        std::vector<const std::uint8_t*> pointers;
        std::vector<Contribution> list;
        std::uniform_real_distribution<float> weight(-0.3f, 1.1f);
        for (std::int32_t k = 0; k < count; ++k) {
            // Each row is shuffled anew, so with 3 or 8 rows different halves meet at the same
            // position, infinities beside finite values among them.
            rows.push_back(everyHalf(rng));
            // A single row gets weight one, so the one-tap case holds here too.
            list.push_back({count == 1 ? 1.0f : weight(rng), k});
        }
        for (const auto& r : rows)
            pointers.push_back(r.data());
        std::vector<std::uint8_t> scalar(rows[0].size()), simd(rows[0].size());
        verticalHalfRgba(pointers.data(), list.data(), count, scalar.data(), pixels);
        avx2::verticalHalfRgba(pointers.data(), list.data(), count, simd.data(), pixels);
        std::size_t differ = 0;
        for (std::size_t i = 0; i < simd.size(); i += 2)
            if (std::memcmp(&simd[i], &scalar[i], 2) != 0 && differ++ < 5)
                ADD_FAILURE() << "sample " << i / 2;
        EXPECT_EQ(differ, 0u);
    }
}

} // namespace
