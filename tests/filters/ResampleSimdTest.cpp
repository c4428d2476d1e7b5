// The 8-bit kernel passes by instruction set: every set's routine gives the bytes of the
// straightforward twin on the same rows, over real weight tables (every kernel, reductions and
// enlargements, edge columns with mirrored taps) and over scattered random taps. The routines
// over three-byte RGB rows give what the four-byte pass gives over the same rows widened.

#include "filters/ResampleEngines.h"
#include "filters/ResampleRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Ivra::resample;
using Ivra::Contribution;
using Ivra::ContributionList;

struct SizePair {
    int source;
    int destination;
};

// Narrow rows (below one window), window edges, mild and steep reductions, enlargements.
const SizePair kSizes[] = {{1, 1},    {1, 9},      {3, 2},       {7, 16},      {8, 3},    {15, 4},
                           {16, 16},  {17, 5},     {31, 64},     {33, 100},    {100, 33}, {97, 61},
                           {640, 17}, {1000, 999}, {4096, 1024}, {1024, 4096}, {5000, 37}};

// Also names the suite's instances below, and gtest wants those names unique. Any value other than
// Scalar and Sse2 comes out as Avx2, so a further set needs its own case here.
const char* nameOf(Simd s) { return s == Simd::Scalar ? "Scalar" : s == Simd::Sse2 ? "Sse2" : "Avx2"; }

// Random bytes with runs of 0 and 255, so that negative lobes push sums past both ends.
std::vector<std::uint8_t> randomRow(std::mt19937& rng, std::size_t bytes)
{
    std::uniform_int_distribution<int> byte(0, 255), run(0, 5);
    std::vector<std::uint8_t> row(bytes);
    for (std::size_t x = 0; x < bytes;) {
        // Of the six kinds, 0 gives a run of zeros, 1 a run of 255 and the other four random
        // bytes, so about a third of the runs are at an extreme.
        const int kind = run(rng);
        // Runs are 1 to 40 bytes long, and the last is cut to what is left of the row. The length
        // is at least 1, so the loop always moves on.
        const std::size_t n = std::min<std::size_t>(bytes - x, 1 + static_cast<std::size_t>(byte(rng) % 40));
        for (std::size_t k = 0; k < n; ++k, ++x) {
            row[x] = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<std::uint8_t>(byte(rng));
        }
    }
    return row;
}

class ResampleSimdTest : public testing::TestWithParam<Simd> {
protected:
    void SetUp() override
    {
        // The skip applies to one parameter value; the same tests still run for the other sets.
        if (!simdUsable(GetParam())) {
            GTEST_SKIP() << nameOf(GetParam()) << " is not usable on this machine";
        }
    }
};

TEST_P(ResampleSimdTest, HorizontalRowsEqualTheTwinForEveryKernelAndSize)
{
    const Simd simd = GetParam();
    // The fixed seed repeats the same rows on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (const SizePair& s : kSizes) {
            for (int channels : {1, 4}) {
                const Pixels pixels = channels == 1 ? Pixels::Gray8 : Pixels::Rgba8;
                // The pass serves only as a source of real weight lists; the rows themselves go
                // through the routines called below.
                HorizontalKernelPass pass(pixels, kernel, s.source, s.destination, {});
                ASSERT_TRUE(pass.valid());
                // With the last argument true, the table also carries the windows of consecutive
                // pixels (wideStart and wideBegin) that the window test at the end of the file
                // checks.
                const FixedTable table = makeFixedTable(pass.lists().data(), s.destination, channels, true);
                // The input is exactly one row long: a read past it shows under the sanitizers.
                const std::vector<std::uint8_t> in = randomRow(rng, static_cast<std::size_t>(s.source) * channels);
                std::vector<std::uint8_t> want(static_cast<std::size_t>(s.destination) * channels);
                // One byte more than the row holds, as a guard. It must be checked and removed
                // before the rows are compared, or the sizes would differ.
                std::vector<std::uint8_t> got(want.size() + 1, 0xA5);
                horizontal8Reference(in.data(), want.data(), table, s.destination, channels);
                horizontal8(in.data(), got.data(), table, s.destination, channels, simd);
                ASSERT_EQ(got.back(), 0xA5) << "wrote past the row";
                got.pop_back();
                ASSERT_EQ(got, want) << "kernel " << kernel << ", " << s.source << " -> " << s.destination << ", "
                                     << channels << " channels";
            }
        }
    }
}

// Random tap lists: up to 24 taps a column, half the columns consecutive from a random start, the
// rest anywhere (repeats included), weights that need not add up to one.
struct ScatteredTaps {
    int sourceWidth = 0;
    int width = 0;
    std::vector<Contribution> pool;
    // Raw pointers, so a moved ScatteredTaps stays usable while a copy's lists would still refer
    // to the first object's pool.
    std::vector<ContributionList> lists; // into pool
};

ScatteredTaps scatteredTaps(std::mt19937& rng)
{
    ScatteredTaps t;
    // Sources of 1 to 300 pixels and destinations of 1 to 200; one-pixel rows are possible.
    const int sw = 1 + static_cast<int>(rng() % 300), dw = 1 + static_cast<int>(rng() % 200);
    t.sourceWidth = sw;
    t.width = dw;
    // The tap count may be 0, so columns without a single tap occur too.
    std::uniform_int_distribution<int> taps(0, 24), px(0, sw - 1), near(0, 3);
    std::uniform_real_distribution<float> wt(-0.4f, 1.3f);
    std::vector<int> counts;
    for (int i = 0; i < dw; ++i) {
        const int n = taps(rng), base = px(rng);
        counts.push_back(n);
        for (int k = 0; k < n; ++k) {
            // Odd columns run on from `base` and stay on the last pixel once they reach it: with
            // 10 source pixels and base 8 they read 8, 9, 9, 9. In even columns about one tap in
            // four returns to `base`, which makes repeats likely, and the others land anywhere.
            const int p = i % 2 ? std::min(sw - 1, base + k) : (near(rng) ? px(rng) : base);
            t.pool.push_back({wt(rng), p});
        }
    }
    // The pool no longer grows from here on, so the pointers handed to the lists stay valid.
    Contribution* p = t.pool.data();
    for (int n : counts) {
        t.lists.push_back({p, n});
        p += n;
    }
    return t;
}

TEST_P(ResampleSimdTest, HorizontalScatteredAndRepeatedTapsEqualTheTwin)
{
    // Taps in any order, repeated pixels, wide spreads: most columns leave the window route.
    const Simd simd = GetParam();
    std::mt19937 rng(11);
    for (int trial = 0; trial < 40; ++trial) {
        const ScatteredTaps scattered = scatteredTaps(rng);
        const int sw = scattered.sourceWidth, dw = scattered.width;
        const std::vector<ContributionList>& lists = scattered.lists;
        for (int channels : {1, 4}) {
            // Both channel counts share one set of taps, but each needs its own table, since the
            // number of pixels in a chunk of the window depends on the channels.
            const FixedTable table = makeFixedTable(lists.data(), dw, channels, true);
            const std::vector<std::uint8_t> in = randomRow(rng, static_cast<std::size_t>(sw) * channels);
            std::vector<std::uint8_t> want(static_cast<std::size_t>(dw) * channels), got(want.size());
            horizontal8Reference(in.data(), want.data(), table, dw, channels);
            horizontal8(in.data(), got.data(), table, dw, channels, simd);
            ASSERT_EQ(got, want) << "trial " << trial << ", " << channels << " channels";
        }
    }
}

// The row widened as the row iterators widen it: the three bytes in `swap`ped order, then 255.
std::vector<std::uint8_t> widened(const std::vector<std::uint8_t>& packed, int pixels, bool swap)
{
    std::vector<std::uint8_t> row(4 * static_cast<std::size_t>(pixels));
    for (int x = 0; x < pixels; ++x) {
        for (int j = 0; j < 3; ++j) {
            // With `swap` the bytes 10, 20, 30 become 30, 20, 10, and without it they keep their
            // order. The fourth byte is never moved.
            row[4 * static_cast<std::size_t>(x) + (swap ? 2 - j : j)] = packed[3 * static_cast<std::size_t>(x) + j];
        }
        row[4 * static_cast<std::size_t>(x) + 3] = 255;
    }
    return row;
}

TEST_P(ResampleSimdTest, PackedRowsEqualTheFourBytePassOverTheWidenedRow)
{
    const Simd simd = GetParam();
    std::mt19937 rng(13);
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (const SizePair& s : kSizes) {
            HorizontalKernelPass pass(Pixels::Rgba8, kernel, s.source, s.destination, {});
            ASSERT_TRUE(pass.valid());
            const FixedTable rgba = makeFixedTable(pass.lists().data(), s.destination, 4, true);
            // A second table from the same lists: the packed routines read three bytes a pixel and
            // need windows laid out for that, while the four-byte reference needs the first table.
            const FixedTable packed = makeFixedTable(pass.lists().data(), s.destination, 3, true);
            // A fourth channel that is 255 in every pixel gives a result that depends on a
            // column's weights alone. It can therefore be worked out once per table and handed to
            // the packed passes for any row.
            const std::vector<std::uint8_t> alpha = opaqueColumns(rgba, s.destination);
            // One row of three-byte pixels and the slack the routines may read, no more.
            std::vector<std::uint8_t> in = randomRow(rng, 3 * static_cast<std::size_t>(s.source));
            // Kept without the slack, because the widened row must be built from the real pixels
            // only.
            const std::vector<std::uint8_t> pixels = in;
            // The slack may be read but must not count. Its bytes are not zero, so one that
            // slipped into a sum with a weight would tend to change the result.
            in.resize(in.size() + kPackedSlack, 0x5A);
            for (bool swap : {false, true}) {
                std::vector<std::uint8_t> want(4 * static_cast<std::size_t>(s.destination));
                // The expected row comes from the four-byte twin over the widened pixels, so it
                // does not depend on any packed routine.
                horizontal8Reference(widened(pixels, s.source, swap).data(), want.data(), rgba, s.destination, 4);
                std::vector<std::uint8_t> twin(want.size()), got(want.size() + 1, 0xA5);
                horizontalPacked8Reference(in.data(), twin.data(), packed, alpha.data(), s.destination, swap);
                horizontalPacked8(in.data(), got.data(), packed, alpha.data(), s.destination, swap, simd);
                ASSERT_EQ(got.back(), 0xA5) << "wrote past the row";
                got.pop_back();
                // The packed twin is held to the four-byte result first. If this passes and the
                // next check fails, the difference lies in the routine of the chosen set.
                ASSERT_EQ(twin, want) << "kernel " << kernel << ", " << s.source << " -> " << s.destination;
                ASSERT_EQ(got, want) << "kernel " << kernel << ", " << s.source << " -> " << s.destination
                                     << (swap ? ", swapped" : "");
            }
        }
    }
}

TEST_P(ResampleSimdTest, PackedScatteredAndRepeatedTapsEqualTheFourBytePass)
{
    const Simd simd = GetParam();
    std::mt19937 rng(17);
    for (int trial = 0; trial < 40; ++trial) {
        // These taps rarely form a clean run, so the packed routines are tested away from the
        // window route as well.
        const ScatteredTaps scattered = scatteredTaps(rng);
        const int sw = scattered.sourceWidth, dw = scattered.width;
        const std::vector<ContributionList>& lists = scattered.lists;
        const FixedTable rgba = makeFixedTable(lists.data(), dw, 4, true);
        const FixedTable packed = makeFixedTable(lists.data(), dw, 3, true);
        // Weights that do not add up to one: the fourth byte is not always 255.
        const std::vector<std::uint8_t> alpha = opaqueColumns(rgba, dw);
        std::vector<std::uint8_t> in = randomRow(rng, 3 * static_cast<std::size_t>(sw));
        const std::vector<std::uint8_t> pixels = in;
        in.resize(in.size() + kPackedSlack, 0x5A);
        for (bool swap : {false, true}) {
            std::vector<std::uint8_t> want(4 * static_cast<std::size_t>(dw)), got(want.size());
            horizontal8Reference(widened(pixels, sw, swap).data(), want.data(), rgba, dw, 4);
            horizontalPacked8(in.data(), got.data(), packed, alpha.data(), dw, swap, simd);
            // Compared directly with the four-byte pass; the packed twin has no part in this test.
            ASSERT_EQ(got, want) << "trial " << trial << (swap ? ", swapped" : "");
        }
    }
}

// The AVX2 passes sum columns four (gray: eight) at a time, each column on its own route: a
// window of consecutive taps, the pair route (a repeated pixel), or no taps at all. Every row
// width from 1 to 19 (each count of columns left after the last full step), each column's route
// drawn at random, so that every position of a step meets every route; three-byte rows with
// alpha bytes that differ from column to column, swap off and on.
TEST_P(ResampleSimdTest, HorizontalMixedRoutesAtEveryStepPositionEqualTheTwin)
{
    const Simd simd = GetParam();
    std::mt19937 rng(23);
    // Wider than the longest list of 20 taps, so a run of consecutive pixels always fits into the
    // row.
    const int sw = 48;
    std::uniform_int_distribution<int> route(0, 4), taps(1, 20), byte(0, 255);
    std::uniform_real_distribution<float> wt(-0.4f, 1.3f);
    // Which (column position within eight, route) pairs the four-byte tables reached.
    bool reached[8][2] = {};
    for (int trial = 0; trial < 30; ++trial) {
        for (int dw = 1; dw <= 19; ++dw) {
            std::vector<Contribution> pool;
            std::vector<int> counts;
            for (int i = 0; i < dw; ++i) {
                const int kind = route(rng); // 0, 1, 2: window; 3: repeated pixel; 4: no taps
                const int n = kind == 4 ? 0 : taps(rng);
                // The start is at most sw - n, so the last tap stays in the row: 20 taps start at
                // 28 at the latest and end at pixel 47.
                const int base = static_cast<int>(rng() % static_cast<unsigned>(sw - n + 1));
                for (int k = 0; k < n; ++k) {
                    // Halving k uses each pixel twice (5, 5, 6, 6, 7), so the run is not
                    // consecutive. With a single tap nothing repeats, and such a column is an
                    // ordinary run after all.
                    pool.push_back({wt(rng), kind == 3 ? base + k / 2 : base + k});
                }
                counts.push_back(n);
            }
            std::vector<ContributionList> lists;
            // As in scatteredTaps, the lists are cut from the pool only after the last push_back,
            // which could have moved it.
            Contribution* p = pool.data();
            for (int n : counts) {
                lists.push_back({p, n});
                p += n;
            }
            // Random alpha, not the result of opaqueColumns: a byte written to the wrong column
            // would show. It matches no weights, so the packed rows below are compared with the
            // packed twin and not with a four-byte pass.
            std::vector<std::uint8_t> alpha(static_cast<std::size_t>(dw));
            for (auto& a : alpha) {
                a = static_cast<std::uint8_t>(byte(rng));
            }
            for (int channels : {1, 3, 4}) {
                const FixedTable table = makeFixedTable(lists.data(), dw, channels, true);
                if (channels == 4) {
                    for (int i = 0; i < dw; ++i) {
                        // A wideStart of zero or more marks the window route; a negative one marks
                        // a column that has to go another way, with repeated pixels or no taps.
                        // Position 7 first occurs at width 8.
                        reached[i % 8][table.wideStart[i] >= 0 ? 0 : 1] = true;
                    }
                }
                std::vector<std::uint8_t> in = randomRow(rng, static_cast<std::size_t>(sw) * channels);
                // Three-byte input still produces four-byte output, so only gray rows have one
                // byte a pixel.
                const int outBytes = channels == 1 ? 1 : 4;
                std::vector<std::uint8_t> want(static_cast<std::size_t>(dw) * outBytes);
                // Gray and four-byte rows go through horizontal8 and leave this round early; what
                // follows is for three-byte rows only.
                if (channels != 3) {
                    std::vector<std::uint8_t> got(want.size() + 1, 0xA5);
                    horizontal8Reference(in.data(), want.data(), table, dw, channels);
                    horizontal8(in.data(), got.data(), table, dw, channels, simd);
                    ASSERT_EQ(got.back(), 0xA5) << "wrote past the row";
                    got.pop_back();
                    ASSERT_EQ(got, want) << "trial " << trial << ", width " << dw << ", " << channels << " channels";
                    continue;
                }
                // Only the packed routines are given slack. The one- and four-channel rows above
                // end exactly at their last pixel.
                in.resize(in.size() + kPackedSlack, 0x5A);
                for (bool swap : {false, true}) {
                    std::vector<std::uint8_t> got(want.size() + 1, 0xA5);
                    // `want` is written again for each swap setting, because the order of the
                    // colour bytes changes the expected row.
                    horizontalPacked8Reference(in.data(), want.data(), table, alpha.data(), dw, swap);
                    horizontalPacked8(in.data(), got.data(), table, alpha.data(), dw, swap, simd);
                    ASSERT_EQ(got.back(), 0xA5) << "wrote past the row";
                    got.pop_back();
                    ASSERT_EQ(got, want) << "trial " << trial << ", width " << dw << (swap ? ", swapped" : "");
                }
            }
        }
    }
    for (int at = 0; at < 8; ++at) {
        // Checks the test itself: the routes are drawn at random, so a changed seed or
        // distribution could leave a combination out unnoticed. All sixteen pairs must have come
        // up.
        EXPECT_TRUE(reached[at][0] && reached[at][1]) << "position " << at << " missed a route";
    }
}

TEST_P(ResampleSimdTest, VerticalRowsEqualTheTwinForEveryKernelAndSize)
{
    const Simd simd = GetParam();
    std::mt19937 rng(3);
    // Row lengths around the 16- and 32-byte steps, and one long row.
    const int kBytes[] = {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 4099};
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (const SizePair& s : kSizes) {
            if (s.source > 1100 || s.destination > 1100) {
                continue; // the long sizes add nothing the weights of the others lack
            }
            const auto resampler = Ivra::createResampler(kernel);
            double scale = static_cast<double>(s.destination) / s.source;
            const Ivra::HalfWidth hw = Ivra::resamplerHalfWidth(resampler->getSupport(), s.source, scale);
            double inverse = hw.inverseScale, half = hw.halfWidth;
            // Room for the taps of one destination row: a half width of 2.5 gives 2 x 3 + 1 = 7.
            // computeContributions gets a bare pointer with no size, so the pool must be large
            // enough beforehand.
            std::vector<Contribution> pool(2 * static_cast<std::size_t>(std::trunc(half + 1.0)) + 1);
            // One length is drawn for each pair of kernel and size instead of trying all twelve;
            // over all the pairs the lengths get their turn.
            const int bytes = kBytes[rng() % std::size(kBytes)];
            std::vector<std::vector<std::uint8_t>> source;
            for (int y = 0; y < s.source; ++y) {
                source.push_back(randomRow(rng, static_cast<std::size_t>(bytes)));
            }
            // Samples the destination instead of computing every row: 999 rows give a step of 43
            // and 24 rows tested. Below 46 rows the step is 1, so small sizes are covered in full.
            for (int row = 0; row < s.destination; row += std::max(1, s.destination / 23)) {
                std::int32_t count = 0;
                // Overwrites the pool for each destination row and reports the number of taps in
                // `count`, so the weights and row pointers below have to be built again every
                // time.
                Ivra::computeContributions(resampler.get(), s.source, row, &inverse, &scale, &half, pool.data(),
                                           &count);
                std::vector<std::int16_t> fixed(static_cast<std::size_t>(count));
                toFixedWeights(pool.data(), count, fixed.data());
                std::vector<const std::uint8_t*> rows;
                for (int k = 0; k < count; ++k) {
                    // The pixel of a contribution is a source row here. Weights and pointers both
                    // follow the pool's order, so fixed[k] belongs to rows[k]; reordering one of
                    // them alone would pair weights with the wrong rows.
                    rows.push_back(source[static_cast<std::size_t>(pool[k].pixel)].data());
                }
                std::vector<std::uint8_t> want(static_cast<std::size_t>(bytes));
                std::vector<std::uint8_t> got(want.size() + 1, 0xA5);
                vertical8Reference(rows.data(), fixed.data(), count, want.data(), bytes);
                vertical8(rows.data(), fixed.data(), count, got.data(), bytes, simd);
                ASSERT_EQ(got.back(), 0xA5) << "wrote past the row";
                got.pop_back();
                ASSERT_EQ(got, want) << "kernel " << kernel << ", " << s.source << " -> " << s.destination << ", row "
                                     << row << ", " << bytes << " bytes";
            }
        }
    }
}

TEST_P(ResampleSimdTest, VerticalManyRowsEqualTheTwin)
{
    // Steep reductions: more rows than the paired routines hold take the plain loop.
    const Simd simd = GetParam();
    std::mt19937 rng(5);
    // The counts lie just below, on and just above 128, with one well beyond it, and include odd
    // numbers, where a routine that takes rows in pairs has one left over.
    for (int count : {127, 128, 129, 200}) {
        // 77 is two steps of 32 bytes and 13 more, so the end of the row is tested as well.
        const int bytes = 77;
        std::vector<std::vector<std::uint8_t>> source;
        std::vector<const std::uint8_t*> rows;
        std::vector<std::int16_t> weights;
        // The weights are drawn directly in fixed-point units without toFixedWeights, so their
        // total is not held to any value and sums may need clamping.
        std::uniform_int_distribution<int> w(-300, 600);
        for (int k = 0; k < count; ++k) {
            source.push_back(randomRow(rng, bytes));
            weights.push_back(static_cast<std::int16_t>(w(rng)));
        }
        for (auto& r : source) {
            rows.push_back(r.data());
        }
        std::vector<std::uint8_t> want(bytes), got(bytes);
        vertical8Reference(rows.data(), weights.data(), count, want.data(), bytes);
        vertical8(rows.data(), weights.data(), count, got.data(), bytes, simd);
        EXPECT_EQ(got, want) << count << " rows";
    }
}

// gtest accepts only letters, digits and underscores in these names, which the strings of nameOf
// satisfy. Sets the machine lacks are still listed and then skip in SetUp.
INSTANTIATE_TEST_SUITE_P(Sets, ResampleSimdTest, testing::Values(Simd::Scalar, Simd::Sse2, Simd::Avx2),
                         [](const testing::TestParamInfo<Simd>& info) { return std::string(nameOf(info.param)); });

// Looks only at the tables and runs no row routine, so it needs no instruction set and is not
// parameterised.
TEST(ResampleWindowTest, WindowsHoldEveryTapAndEndAtTheLastTappedPixel)
{
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (const SizePair& s : kSizes) {
            for (int channels : {1, 3, 4}) {
                // Three channels borrow the lists of the four-byte pass, as the packed tests do;
                // only the table is built for three.
                const Pixels pixels = channels == 1 ? Pixels::Gray8 : Pixels::Rgba8;
                HorizontalKernelPass pass(pixels, kernel, s.source, s.destination, {});
                const auto& lists = pass.lists();
                const FixedTable t = makeFixedTable(lists.data(), s.destination, channels, true);
                ASSERT_EQ(t.wideStart.size(), static_cast<std::size_t>(s.destination));
                // The highest pixel that any column taps. It is the limit for all windows, since
                // the table is made from the lists alone and is not told the source width.
                int lastPixel = 0;
                for (const ContributionList& l : lists) {
                    for (int k = 0; k < l.count; ++k) {
                        lastPixel = std::max(lastPixel, l.first[k].pixel);
                    }
                }
                const int chunk = kWidePixels(channels);
                for (int i = 0; i < s.destination; ++i) {
                    const ContributionList& l = lists[i];
                    // A column without taps counts as not consecutive, so it is free to have no
                    // window.
                    bool consecutive = l.count > 0;
                    for (int k = 1; k < l.count; ++k) {
                        consecutive = consecutive && l.first[k].pixel == l.first[0].pixel + k;
                    }
                    // Rounds the tap count up to whole chunks: 5 taps with a chunk of 4 need 8
                    // pixels, so the tapped part of the row must reach at least pixel 7.
                    const bool fits = (l.count + chunk - 1) / chunk * chunk <= lastPixel + 1;
                    if (t.wideStart[i] < 0) {
                        // Only repeated or scattered taps, or rows narrower than a chunk, leave
                        // the window route.
                        EXPECT_FALSE(consecutive && fits)
                            << "kernel " << kernel << ", " << s.source << " -> " << s.destination << ", column " << i;
                        // Without a window there are no bounds left to check for this column.
                        continue;
                    }
                    const int start = t.wideStart[i];
                    // wideBegin[i + 1] - wideBegin[i] is the number of chunks of column i, so
                    // wideBegin needs an entry beyond the last column. A start of 10 with two
                    // chunks of 4 gives an end of 18, the first pixel no longer read.
                    const int end = start + chunk * (t.wideBegin[i + 1] - t.wideBegin[i]);
                    // Near the right edge a window has to begin left of its first tap. Taps on 95
                    // to 99 with 99 as the last pixel and chunks of 4 need the eight pixels from
                    // 92 on.
                    EXPECT_LE(end, lastPixel + 1) << "column " << i << " reads past the row";
                    for (int k = 0; k < l.count; ++k) {
                        // Each tap must lie inside the window, since a pixel outside it would
                        // never be read and its weight would be lost from the sum.
                        EXPECT_GE(l.first[k].pixel, start);
                        EXPECT_LT(l.first[k].pixel, end);
                    }
                }
            }
        }
    }
}

} // namespace
