/*
 * Checks the row routines of the resampler against values worked out by hand and against slower
 * versions of the same sums. The early tests call the rules for a single value directly: clamping,
 * rounding, void samples and half-precision sums. The later ones build contribution lists, turn
 * their weights into fixed point and run whole rows through them. A fast row must equal its twin
 * byte for byte, but may differ by one level from the double-precision sum, because its weights
 * were rounded. The lists only point at their contributions, so the vector behind them must
 * outlive them and must not grow once they are made.
 */
#include "filters/ResampleRows.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using namespace Ivra::resample;
using Ivra::Contribution;
using Ivra::ContributionList;

TEST(ResampleRowsTest, SingleValueRulesClampAndRound)
{
    // 16-bit data: +0.5 already in the sum, truncation, clamp to the bit depth.
    EXPECT_EQ(finishData16(-3.0, 0, 65535), 0);
    EXPECT_EQ(finishData16(70000.0, 0, 65535), 65535);
    EXPECT_EQ(finishData16(5000.7, 0, 4095), 4095);
    // The 0.5 is already part of the argument, so 12.9 stands for a plain sum of 12.4, and cutting
    // it to 12 is the correct rounding.
    EXPECT_EQ(finishData16(12.9, 0, 4095), 12);
    // 16-bit integer RGB: nearest, ties to even, no offset.
    EXPECT_EQ(finishInt16(65540.2), 65535);
    EXPECT_EQ(finishInt16(-3.4), 0);
    EXPECT_EQ(finishInt16(2.5), 2);
    EXPECT_EQ(finishInt16(3.5), 4);
    // Half: the largest half magnitude, values above 1 kept.
    EXPECT_EQ(finishHalf(70000.0), 65504.0f);
    EXPECT_EQ(finishHalf(-70000.0), -65504.0f);
    // Halves between 1 and 2 are 1/1024 apart, so 1.7 becomes 1741/1024, about 1.7002. The
    // expected value goes through Imath::half for that reason; 1.7f itself would not match.
    EXPECT_EQ(finishHalf(1.7), static_cast<float>(Imath::half(1.7f)));
    // Float: negative to 0, beyond the largest float to the largest float.
    EXPECT_EQ(finishFloat(-0.2), 0.0f);
    EXPECT_EQ(finishFloat(1e39), FLT_MAX);
    EXPECT_EQ(finishFloat(7.25), 7.25f);
}

TEST(ResampleRowsTest, VoidSamplesGiveTheirWeightToTheStrongestNeighbour)
{
    // These weights add up to one, so a share of void weight can be read off directly: 0.5 is
    // exactly half.
    const float w[3] = {0.25f, 0.5f, 0.25f};
    {
        // No void: clamped to the samples' range.
        const float v[3] = {10.0f, 20.0f, 30.0f};
        // 0.25 x 10 + 0.5 x 20 + 0.25 x 30 = 20, which lies inside the range 10 to 30 and is left
        // alone.
        EXPECT_FLOAT_EQ(float32Value(v, w, 3, true, 0.0, false), 20.0f);
        const float n[3] = {10.0f, 10.0f, 10.0f};
        const float lobes[3] = {-0.1f, 1.3f, -0.1f};
        // The plain sum is -1 + 13 - 1 = 11, but every sample is 10, so the clamp to the samples'
        // range brings it back to 10.
        EXPECT_EQ(float32Value(n, lobes, 3, false, 0.0, false), 10.0f);
    }
    {
        // More than half of the weight void: the void value.
        const float v[3] = {0.0f, 0.0f, 9.0f};
        // The first two samples are void and hold 0.75 of the weight. Handing that weight to the
        // one valid sample would give 9 instead of 0.
        EXPECT_EQ(float32Value(v, w, 3, true, 0.0, false), 0.0f);
    }
    {
        // Exactly half void: the void weight goes to the strongest valid sample (the first
        // of equals), then the sum is clamped to the valid samples.
        const float v[3] = {0.0f, 8.0f, 0.0f};
        const float w2[3] = {0.25f, 0.5f, 0.25f};
        // The outer two samples are void with 0.25 each. Their 0.5 joins the middle weight, and 8
        // x 1.0 gives 8.
        EXPECT_EQ(float32Value(v, w2, 3, true, 0.0, false), 8.0f);
        const float v2[3] = {4.0f, 0.0f, 12.0f};
        // Both valid samples weigh 0.25, so the tie decides the result: the first one takes the
        // void 0.5 and the sum is 1 + 3 + 2 = 6. Giving it to the 12 would make 10.
        EXPECT_EQ(float32Value(v2, w2, 3, true, 0.0, false), 0.25f * 4 + 0.25f * 12 + 0.5f * 4);
    }
    {
        const float v[2] = {0.0f, 0.0f};
        // With no valid sample there is no neighbour to take the weight, and the void value comes
        // back.
        EXPECT_EQ(float32Value(v, w, 2, true, 0.0, false), 0.0f);
    }
    {
        // A NaN void value matches NaN samples.
        const float v[3] = {NAN, NAN, 3.0f};
        // NaN compares unequal to itself, so the result needs isnan; an EXPECT_EQ could not pass.
        // The void share is 0.75, as in the case above.
        EXPECT_TRUE(std::isnan(float32Value(v, w, 3, true, NAN, false)));
    }
}

// Takes a reference because the list points into the caller's vector, which must stay alive and
// unchanged in size while the list is used.
ContributionList listOf(std::vector<Contribution>& c) { return {c.data(), static_cast<std::int32_t>(c.size())}; }

TEST(ResampleRowsTest, FiveBitFieldsClampAndKeepTheAlphaBit)
{
    // 5:6:5 with a negative lobe: -1.7 ends at 0, not 31; green caps at 63, red and blue at 31.
    const std::uint16_t dark = 0, bright = 0xFFFF;
    std::vector<std::uint8_t> in(4);
    std::memcpy(&in[0], &bright, 2);
    std::memcpy(&in[2], &dark, 2);
    std::vector<Contribution> over = {{1.2f, 0}, {-0.1f, 1}};
    // -0.0548 x 31 is about -1.7. Cut to -1 and masked to five bits it would turn into 31, a
    // full-strength colour in place of black.
    std::vector<Contribution> under = {{-0.0548f, 0}, {1.0f, 1}};
    std::vector<ContributionList> lists = {listOf(over), listOf(under)};
    std::vector<std::uint8_t> out(4);
    // The fifth argument is 2 for the 5:6:5 rows here and 1 for the 1:5:5:5 rows below.
    horizontalRgb5b(in.data(), out.data(), lists.data(), 2, 2, 1);
    std::uint16_t p0, p1;
    std::memcpy(&p0, &out[0], 2);
    std::memcpy(&p1, &out[2], 2);
    // 1.2 x 31 = 37.2 and 1.2 x 63 = 75.6 both pass their field's maximum, so every field has to
    // stop at its cap for all sixteen bits to be set.
    EXPECT_EQ(p0, 0xFFFF);
    EXPECT_EQ(p1, 0);

    // 1:5:5:5: alpha bits all clear stay clear, all set stay set.
    const std::uint16_t opaque = 0x8000 | 0x1F, clear = 0x001F;
    std::memcpy(&in[0], &opaque, 2);
    std::memcpy(&in[2], &clear, 2);
    // Both taps read the same pixel, for a total weight of 1.0625. Blue comes to 31 x 1.0625 =
    // 32.9, which must stop at 31 and not spill into the next field.
    std::vector<Contribution> a = {{1.0f, 0}, {0.0625f, 0}};
    std::vector<Contribution> b = {{1.0f, 1}, {0.0625f, 1}};
    lists = {listOf(a), listOf(b)};
    horizontalRgb5b(in.data(), out.data(), lists.data(), 2, 1, 1);
    std::memcpy(&p0, &out[0], 2);
    std::memcpy(&p1, &out[2], 2);
    EXPECT_EQ(p0 & 0x8000, 0x8000);
    EXPECT_EQ(p1 & 0x8000, 0);
    EXPECT_EQ(p0 & 0x1F, 31);
}

TEST(ResampleRowsTest, HalfPartialSumsRoundAtEveryStep)
{
    // Halves are 2 apart at 2048: the offset and every later +1 are lost to rounding.
    const float v[3] = {2048.0f, 1.0f, 1.0f};
    const float w[3] = {1.0f, 1.0f, 1.0f};
    EXPECT_EQ(halfSum(v, w, 1), 2048.0f);
    // 2048 + 1 = 2049 lies midway between 2048 and 2050, and the tie goes to the even neighbour,
    // 2048, at each step. Rounding only the finished sum would reach 2050 from the three taps
    // alone.
    EXPECT_EQ(halfSum(v, w, 3), 2048.0f);
}

std::vector<ContributionList> randomLists(std::mt19937& rng, int width, int sourceWidth,
                                          std::vector<Contribution>& pool)
{
    std::uniform_int_distribution<int> taps(1, 9), px(0, sourceWidth - 1);
    std::uniform_real_distribution<float> wt(-0.3f, 1.2f);
    pool.clear();
    pool.reserve(static_cast<size_t>(width) * 9);
    std::vector<int> counts;
    for (int i = 0; i < width; ++i) {
        const int n = taps(rng);
        counts.push_back(n);
        for (int k = 0; k < n; ++k) {
            // The weights need not add up to one, so many sums leave the range 0 to 255 and test
            // the clamping as well.
            pool.push_back({wt(rng), px(rng)});
        }
    }
    std::vector<ContributionList> lists;
    // Pointers are taken only now that the pool has its final size. The walk then cuts it into
    // runs by the recorded counts.
    Contribution* p = pool.data();
    for (int n : counts) {
        lists.push_back({p, n});
        p += n;
    }
    return lists;
}

TEST(ResampleRowsTest, FixedPointEightBitRowsAgreeWithTwinAndStayWithinOneOfDoubleRule)
{
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int channels : {1, 4}) {
        const int sw = 97, dw = 61;
        std::vector<std::uint8_t> in(static_cast<size_t>(sw) * channels);
        for (auto& b : in) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        std::vector<Contribution> pool;
        auto lists = randomLists(rng, dw, sw, pool);
        const FixedTable t = makeFixedTable(lists.data(), dw, channels);
        std::vector<std::uint8_t> fast(static_cast<size_t>(dw) * channels), twin(fast.size()), exact(fast.size());
        horizontal8(in.data(), fast.data(), t, dw, channels);
        horizontal8Reference(in.data(), twin.data(), t, dw, channels);
        horizontal8Exact(in.data(), exact.data(), lists.data(), dw, channels);
        EXPECT_EQ(fast, twin);
        for (size_t k = 0; k < fast.size(); ++k) {
            // The bytes are promoted to int before the subtraction, so a negative difference does
            // not wrap.
            EXPECT_LE(std::abs(fast[k] - exact[k]), 1) << k;
        }
    }
    // Vertical: odd byte counts, block edges, the twin and the double rule.
    for (int bytes : {1, 7, 511, 512, 513, 4096 + 3}) {
        const int count = 11;
        std::vector<std::vector<std::uint8_t>> rows(count, std::vector<std::uint8_t>(bytes));
        std::vector<const std::uint8_t*> ptrs;
        for (auto& r : rows) {
            for (auto& b : r) {
                b = static_cast<std::uint8_t>(byte(rng));
            }
            ptrs.push_back(r.data());
        }
        std::vector<Contribution> list;
        std::uniform_real_distribution<float> wt(-0.1f, 0.3f);
        for (int k = 0; k < count; ++k) {
            list.push_back({wt(rng), k});
        }
        std::vector<std::int16_t> fixed(count);
        toFixedWeights(list.data(), count, fixed.data());
        // The extra byte is a guard: the routine is told of `bytes` bytes only, and any write
        // beyond them would change the 0xCC.
        std::vector<std::uint8_t> fast(bytes + 1, 0xCC), twin(bytes);
        vertical8(ptrs.data(), fixed.data(), count, fast.data(), bytes);
        vertical8Reference(ptrs.data(), fixed.data(), count, twin.data(), bytes);
        EXPECT_EQ(fast[bytes], 0xCC) << "wrote past the row";
        fast.pop_back();
        EXPECT_EQ(fast, twin);
        for (int x = 0; x < bytes; ++x) {
            // The 0.5 turns the truncating cast below into rounding: a sum of 99.6 becomes 100.1
            // and then 100.
            double s = 0.5;
            for (int k = 0; k < count; ++k) {
                s += static_cast<double>(list[k].weight) * rows[k][x];
            }
            const int e = std::clamp(static_cast<int>(std::clamp(s, -1.0, 256.0)), 0, 255);
            EXPECT_LE(std::abs(fast[x] - e), 1) << x;
        }
    }
}

TEST(ResampleRowsTest, FixedWeightsKeepFlatAreasExact)
{
    // Weights whose float sum is 1: every flat level must come back unchanged.
    std::vector<Contribution> list = {{-0.0347f, 0}, {0.2847f, 0}, {0.7153f, 0}, {0.0347f, 0}};
    std::vector<std::int16_t> fixed(4);
    toFixedWeights(list.data(), 4, fixed.data());
    int sum = 0;
    for (auto f : fixed) {
        sum += f;
    }
    // Weights rounded one by one can miss the total by a unit or more. With an exact total, a flat
    // level v sums to v x 2^kFixedBits and comes back as v.
    EXPECT_EQ(sum, 1 << kFixedBits);
}

TEST(ResampleRowsTest, BitonalColumnCountsSetBitsWithScaledWeights)
{
    const std::uint8_t row[2] = {0x01, 0x80}; // pixels 7 and 8 set
    std::vector<Contribution> c = {{127.5f, 7}, {127.5f, 8}, {30.0f, 9}};
    // The set pixels lie on either side of a byte boundary and add 127.5 + 127.5 = 255. Pixel 9 is
    // clear, so its 30 adds nothing.
    EXPECT_EQ(bitonalColumn(row, listOf(c)), 255);
    std::vector<Contribution> d = {{100.0f, 6}, {20.2f, 7}};
    // Only pixel 7 is set; its 20.2 ends as 20.
    EXPECT_EQ(bitonalColumn(row, listOf(d)), 20);
    std::vector<Contribution> e = {{100.0f, 6}, {200.0f, 9}};
    EXPECT_EQ(bitonalColumn(row, listOf(e)), 0);
}

} // namespace
