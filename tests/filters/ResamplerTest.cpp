/*
 * Checks the resampling kernels at known points, then the contribution lists built from them, in
 * which each output index gets weights paired with source pixels. Most list tests go through
 * buildTable, which sizes the pool from the tap count, runs a whole build and copies the lists
 * out. Those copies are compared with hand-worked lists, with a fixture of precomputed tables,
 * with lists computed one index at a time, and with kernel sums taken over unfolded positions. Tap
 * counts and the mirroring of positions outside the source also have tests of their own, since the
 * list tests depend on both.
 */
#include "filters/Resampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Ivra::Contribution;
using Ivra::ContributionList;

struct KernelPoint {
    // Number handed to createResampler; 1 to 6 name a kernel.
    int kernel;
    // Distance from the kernel's centre, before any stretching for a smaller output.
    double x;
    double expected;
};

class ResamplerEvaluateTest : public ::testing::TestWithParam<KernelPoint> {};

TEST_P(ResamplerEvaluateTest, ValueMatchesFormulaFromEitherSide)
{
    const KernelPoint p = GetParam();
    auto kernel = Ivra::createResampler(p.kernel);
    ASSERT_NE(kernel, nullptr);
    // The tolerance leaves room for rounding in values such as 2/3 or the Lanczos sines, while the
    // symmetry check below is exact: both signs must give the same double.
    EXPECT_NEAR(kernel->evaluate(p.x), p.expected, 1e-15);
    EXPECT_EQ(kernel->evaluate(-p.x), kernel->evaluate(p.x));
}

INSTANTIATE_TEST_SUITE_P(Kernels, ResamplerEvaluateTest,
                         ::testing::Values(KernelPoint{1, 0.0, 1.0}, KernelPoint{1, 0.25, 0.75},
                                           KernelPoint{1, 1.0, 0.0}, KernelPoint{2, 0.0, 1.0}, KernelPoint{2, 0.5, 0.5},
                                           KernelPoint{2, 1.0, 0.0}, KernelPoint{3, 0.0, 0.75},
                                           KernelPoint{3, 0.5, 0.5}, KernelPoint{3, 1.0, 0.125},
                                           KernelPoint{3, 1.5, 0.0}, KernelPoint{4, 0.0, 2.0 / 3.0},
                                           KernelPoint{4, 1.0, 1.0 / 6.0}, KernelPoint{4, 1.5, 0.125 / 6.0},
                                           KernelPoint{4, 2.0, 0.0}, KernelPoint{5, 0.0, 1.0},
                                           KernelPoint{5, 0.5, 0.6079271018540267}, KernelPoint{5, 3.0, 0.0},
                                           KernelPoint{6, 0.0, 16.0 / 18.0}, KernelPoint{6, 1.0, 1.0 / 18.0},
                                           KernelPoint{6, 2.0, 0.0}, KernelPoint{6, 1.5, -5.0 / 144.0}));

TEST(ResamplerTest, LanczosAtNonZeroIntegersIsTinyButCounts)
{
    Ivra::Lanczos3Resampler k;
    for (double x : {1.0, 2.0}) {
        EXPECT_LT(std::fabs(k.evaluate(x)), 1e-15);
        // The sine of a rounded multiple of pi is not quite zero, and the residue is still far
        // above the smallest float. Narrowing therefore keeps it, and a test of the weight against
        // zero does not drop such an entry.
        EXPECT_NE(static_cast<float>(k.evaluate(x)), 0.0f);
    }
}

TEST(ResamplerTest, KernelNumbersOutsideOneToSixMakeNoKernel)
{
    EXPECT_EQ(Ivra::createResampler(0), nullptr);
    EXPECT_EQ(Ivra::createResampler(7), nullptr);
    EXPECT_EQ(Ivra::createResampler(-1), nullptr);
    EXPECT_EQ(Ivra::createResampler(3, 0.25)->getEpsilon(), 0.25);
}

TEST(ResamplerTest, TapCountsOfTheWorkedExamples)
{
    // The expected counts follow 2 * trunc(h + 1) + 1, where h is the support, multiplied by src /
    // dst when shrinking. Here h = 2 gives 7; 200 to 100 doubles it to 4 and gives 11; 400 to 100
    // with a support of 3 gives h = 12 and 27.
    EXPECT_EQ(Ivra::resamplerTapCount(100, 200, 6), 7);
    EXPECT_EQ(Ivra::resamplerTapCount(200, 100, 6), 11);
    EXPECT_EQ(Ivra::resamplerTapCount(400, 100, 5), 27);
    EXPECT_EQ(Ivra::resamplerTapCount(10, 40, 1), 5);
    EXPECT_EQ(Ivra::resamplerTapCount(10, 10, 3), 2 * 2 + 1);
    // Unknown kernel numbers use a support of 3.
    EXPECT_EQ(Ivra::resamplerTapCount(10, 20, 9), 9);
}

std::vector<std::vector<Contribution>> buildTable(int kernel, int src, int dst)
{
    auto k = Ivra::createResampler(kernel);
    double scale = static_cast<double>(dst) / src;
    const int taps = Ivra::resamplerTapCount(src, dst, kernel);
    // Room for the largest list at every index. The lists are packed, so the unused entries gather
    // at the end of the pool and not after each list.
    std::vector<Contribution> pool(static_cast<size_t>(dst) * taps);
    std::vector<ContributionList> lists(dst);
    k->buildContributions(scale, src, dst, lists.data(), pool.data());
    std::vector<std::vector<Contribution>> out;
    const Contribution* expectedStart = pool.data();
    for (const auto& l : lists) {
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(l.first, expectedStart) << "lists are packed in order";
        // Copied out because the lists point into the pool, which is destroyed on return.
        out.emplace_back(l.first, l.first + l.count);
        expectedStart += l.count;
    }
    return out;
}

void expectList(const std::vector<Contribution>& got, const std::vector<std::pair<double, int>>& want)
{
    // A mismatch here leaves only this helper; the calling test goes on. The check also keeps the
    // loop from indexing past a short list.
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
        // Bit-close is not enough here: the wanted double is narrowed to float once and must then
        // be equal.
        EXPECT_EQ(got[k].weight, static_cast<float>(want[k].first)) << "entry " << k;
        EXPECT_EQ(got[k].pixel, want[k].second) << "entry " << k;
    }
}

TEST(ResamplerTest, MitchellFourToEightGivesTheMirroredLists)
{
    Ivra::MitchellResampler m;
    const auto t = buildTable(6, 4, 8);
    // c = i / 2 - 0.25: positions -2 .. 1 for i = 0, -1 .. 2 for i = 1, mirrored.
    expectList(t[0], {{m.evaluate(1.75), 2}, {m.evaluate(0.75), 1}, {m.evaluate(0.25), 0}, {m.evaluate(1.25), 1}});
    // Centre 0.25 takes positions -1, 0, 1 and 2, and -1 folds onto pixel 1. That pixel appears
    // twice with different weights: entries stay in order of position and are not merged.
    expectList(t[1], {{m.evaluate(1.25), 1}, {m.evaluate(0.25), 0}, {m.evaluate(0.75), 1}, {m.evaluate(1.75), 2}});
    EXPECT_LT(t[1][0].weight, 0.0f);
    // c = 3.25: position 1 is out of reach; 2 .. 5 are pixels 2, 3, 3, 2.
    ASSERT_EQ(t[7].size(), 4u);
    // Positions 4 and 5 fold to 3 and 2, so the right edge repeats its last pixel, whereas the
    // left edge doesn't repeat pixel 0.
    EXPECT_EQ(t[7][0].pixel, 2);
    EXPECT_EQ(t[7][1].pixel, 3);
    EXPECT_EQ(t[7][2].pixel, 3);
    EXPECT_EQ(t[7][3].pixel, 2);
}

TEST(ResamplerTest, TriangleEightToFourStretchesAndScalesTheKernel)
{
    // Position -1 has 1.5 * 0.5 = 0.75 as its kernel distance, a value of 0.25 and a weight of
    // 0.125, and folds onto pixel 1. The four weights sum to 1.
    const auto t = buildTable(1, 8, 4);
    // c = 0.5, reach 2: distances 1.5 and 0.5 halved, weights halved again.
    expectList(t[0], {{0.125, 1}, {0.375, 0}, {0.375, 1}, {0.125, 2}});
}

TEST(ResamplerTest, EqualSizesWithTriangleGiveSingleUnitWeights)
{
    const auto t = buildTable(1, 9, 9);
    for (int i = 0; i < 9; ++i) {
        // Each centre falls exactly on pixel i. The neighbours at distance 1 weigh exactly zero
        // and must be absent from the list, not present with a zero weight.
        expectList(t[i], {{1.0, i}});
    }
}

// Parses the fixture written by data/make_weight_tables.py.
using TableKey = std::tuple<int, int, int>;
std::map<TableKey, std::vector<std::vector<Contribution>>> loadFixture()
{
    std::map<TableKey, std::vector<std::vector<Contribution>>> tables;
    std::ifstream in(std::string(IVRA_SOURCE_DIR) + "/tests/filters/data/weight_tables.txt");
    // If the file can't be opened the map comes back empty, and the size check in the test that
    // uses it stops there.
    EXPECT_TRUE(in.good());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        int kernel, src, dst, index, count;
        ls >> kernel >> src >> dst >> index >> count;
        auto& table = tables[{kernel, src, dst}];
        // Rows of one table must come in index order from 0, because the position in the vector is
        // the only record of the index.
        EXPECT_EQ(static_cast<int>(table.size()), index);
        std::vector<Contribution> list;
        for (int k = 0; k < count; ++k) {
            std::string pair;
            ls >> pair;
            const auto colon = pair.find(':');
            // Each pair is the weight's bit pattern in hex, a colon and the pixel in decimal.
            // Going through bits avoids any rounding from decimal text.
            const std::uint32_t bits = std::stoul(pair.substr(0, colon), nullptr, 16);
            float w;
            std::memcpy(&w, &bits, 4);
            list.push_back({w, std::stoi(pair.substr(colon + 1))});
        }
        table.push_back(std::move(list));
    }
    return tables;
}

// Weights may differ from the script's by the last bit where libm or pow round differently.
bool sameWeight(float a, float b) { return a == b || std::nextafter(a, b) == b; }

// At a kernel's zero crossing, a^3 and a*a*a can leave a residue of 1e-16 on one side
// only; such entries carry no weight and are left out of the comparison.
std::vector<Contribution> withoutRoundingNoise(const std::vector<Contribution>& list)
{
    std::vector<Contribution> out;
    for (const auto& c : list) {
        if (std::fabs(c.weight) > 1e-9f) {
            out.push_back(c);
        }
    }
    return out;
}

TEST(ResamplerTest, TablesMatchIndependentComputationForEveryKernel)
{
    const auto tables = loadFixture();
    // Without this, an empty or truncated fixture would let the loop pass with little or nothing
    // compared.
    ASSERT_GT(tables.size(), 100u);
    for (const auto& [key, want] : tables) {
        const auto [kernel, src, dst] = key;
        SCOPED_TRACE(::testing::Message() << "kernel " << kernel << " " << src << " -> " << dst);
        const auto table = buildTable(kernel, src, dst);
        ASSERT_EQ(table.size(), want.size());
        const int taps = Ivra::resamplerTapCount(src, dst, kernel);
        for (size_t i = 0; i < want.size(); ++i) {
            // Checked before the tiny entries are filtered out, since those take up pool space
            // too.
            EXPECT_LE(static_cast<int>(table[i].size()), taps);
            const auto g = withoutRoundingNoise(table[i]);
            const auto w = withoutRoundingNoise(want[i]);
            ASSERT_EQ(g.size(), w.size()) << "index " << i;
            for (size_t k = 0; k < w.size(); ++k) {
                EXPECT_TRUE(sameWeight(g[k].weight, w[k].weight))
                    << "index " << i << " entry " << k << ": " << g[k].weight << " vs " << w[k].weight;
                EXPECT_EQ(g[k].pixel, w[k].pixel) << "index " << i << " entry " << k;
            }
            // The unfiltered list again: an entry with a negligible weight still names a pixel,
            // which has to lie inside the source.
            for (const auto& c : table[i]) {
                EXPECT_GE(c.pixel, 0);
                EXPECT_LT(c.pixel, src);
            }
        }
    }
}

TEST(ResamplerTest, OneListAtATimeEqualsTheWholeTable)
{
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (auto [src, dst] :
             {std::pair{2, 13}, std::pair{97, 31}, std::pair{100, 400}, std::pair{400, 100}, std::pair{5, 1}}) {
            auto k = Ivra::createResampler(kernel);
            const double scale = static_cast<double>(dst) / src;
            const auto hw = Ivra::resamplerHalfWidth(k->getSupport(), src, scale);
            // Sized from the half width alone, for a single list: a half width of 12 gives 2 * 13
            // + 1 = 27 entries. The same pool is overwritten for each index.
            const int poolSize = 2 * static_cast<int>(std::trunc(hw.halfWidth + 1)) + 1;
            EXPECT_LE(poolSize, Ivra::resamplerTapCount(src, dst, kernel));
            std::vector<Contribution> pool(poolSize);
            const auto table = buildTable(kernel, src, dst);
            for (int i = 0; i < dst; ++i) {
                // No list can have this size, so a count that was never written fails the
                // comparison.
                std::int32_t count = -1;
                Ivra::computeContributions(k.get(), src, i, &hw.inverseScale, &scale, &hw.halfWidth, pool.data(),
                                           &count);
                ASSERT_EQ(count, static_cast<int>(table[i].size()));
                for (int c = 0; c < count; ++c) {
                    EXPECT_EQ(pool[c].weight, table[i][c].weight);
                    EXPECT_EQ(pool[c].pixel, table[i][c].pixel);
                }
            }
        }
    }
}

TEST(ResamplerTest, MirrorFoldsBothEndsDifferentlyAndStaysInside)
{
    EXPECT_EQ(Ivra::mirrorPosition(-1, 10), 1);
    EXPECT_EQ(Ivra::mirrorPosition(10, 10), 9);
    EXPECT_EQ(Ivra::mirrorPosition(11, 10), 8);
    // From here on one fold at each end is not enough: with width 2, -5 becomes 5 and then 2 * 2 -
    // 5 - 1 = -2. Pixel 0 is expected, where continued folding would end at pixel 1.
    EXPECT_EQ(Ivra::mirrorPosition(-5, 2), 0);
    EXPECT_EQ(Ivra::mirrorPosition(7, 2), 0);
    EXPECT_EQ(Ivra::mirrorPosition(3, 1), 0);
}

// The pixel-centre shift moves each reach by up to half a source pixel; every list must still fit
// the pool's tap count, and away from tiny sources no weight may be cut off: each list sums to the
// kernel summed over every position around the centre (i + 0.5) / scale - 0.5.
struct TapShape {
    int src, dst;
};

class ResamplerTapBoundTest : public ::testing::TestWithParam<TapShape> {};

TEST_P(ResamplerTapBoundTest, EveryListFitsTheTapCountAndKeepsItsWeight)
{
    const TapShape s = GetParam();
    const double scale = static_cast<double>(s.dst) / s.src;
    // Shrinking squeezes the kernel's argument and scales its weights by this factor; enlarging
    // leaves the kernel at its own width.
    const double stretch = std::min(scale, 1.0);
    for (int kernel = 1; kernel <= 6; ++kernel) {
        SCOPED_TRACE(kernel);
        const auto k = Ivra::createResampler(kernel);
        const double support = Ivra::resamplerSupport(kernel);
        const int taps = Ivra::resamplerTapCount(s.src, s.dst, kernel);
        const auto t = buildTable(kernel, s.src, s.dst);
        // Only sources wider than the whole kernel have their sums compared. With a support of 3
        // that begins at 7 pixels; smaller ones still get the count and range checks.
        const bool wide = s.src > 2 * support;
        for (int i = 0; i < s.dst; ++i) {
            ASSERT_LE(static_cast<int>(t[i].size()), taps) << "index " << i;
            double sum = 0;
            for (const Contribution& c : t[i]) {
                ASSERT_GE(c.pixel, 0);
                ASSERT_LT(c.pixel, s.src);
                sum += c.weight;
            }
            if (!wide) {
                continue;
            }
            // For 5 to 2, scale is 0.4 and index 0 has its centre at 0.5 / 0.4 - 0.5 = 0.75.
            const double c = (i + 0.5) / scale - 0.5;
            const double reach = support / stretch;
            double whole = 0;
            // Positions are left unfolded, as mirroring changes the pixel an entry reads and not
            // its weight. The two extra positions on each side keep rounding of the centre or
            // reach from leaving one out.
            for (auto j = static_cast<long>(std::floor(c - reach)) - 2;
                 j <= static_cast<long>(std::ceil(c + reach)) + 2; ++j) {
                const float v = static_cast<float>(k->evaluate((c - j) * stretch));
                whole += static_cast<float>(static_cast<double>(v) * stretch);
            }
            ASSERT_NEAR(sum, whole, 1e-4) << "index " << i;
        }
    }
}

// The shapes cover one-pixel sources, single-pixel outputs and ratios that don't divide evenly, in
// both directions. At 1000 to 1 a support of 3 reaches 3000 positions each way, so most of them
// lie outside the source and have to be folded back in.
INSTANTIATE_TEST_SUITE_P(Shapes, ResamplerTapBoundTest,
                         ::testing::Values(TapShape{1, 1}, TapShape{1, 1000}, TapShape{2, 999}, TapShape{3, 4096},
                                           TapShape{7, 8}, TapShape{8, 7}, TapShape{1000, 1}, TapShape{1001, 2},
                                           TapShape{4096, 3}, TapShape{10007, 13}, TapShape{65536, 7},
                                           TapShape{640, 213}, TapShape{213, 640}, TapShape{5, 2}, TapShape{2, 5}));

} // namespace
