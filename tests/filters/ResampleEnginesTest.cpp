/*
 * Compares the kernel passes with a reference computed in doubles, for each pixel format, and then
 * drives them with extreme shapes and whole scaling plans. Image rows are byte vectors: the
 * horizontal pass turns each source row into a middle row, and the vertical pass pulls the middle
 * rows through a counting feed. That feed moves only forward, so prime has to fill the vertical
 * pass before next is called for output rows 0, 1, 2 and so on. The reference applies the same
 * storage rounding after each axis, which leaves only small differences to tolerate. Bitonal input
 * has its own tests because its horizontal pass outputs 8-bit gray.
 */
#include "filters/ResampleEngines.h"
#include "filters/ScalePlan.h"
#include "filters/ResampleReference.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Ivra::resample;
using namespace ResampleReference;

// ---- our passes over byte rows ----

class VectorFeed : public RowFeed {
public:
    // Only a reference is kept, so the rows must outlive the feed and must not be replaced while a
    // pass still pulls from it.
    VectorFeed(const std::vector<std::vector<std::uint8_t>>& rows) : mRows(rows) {}
    void readRow(std::uint8_t* data) override
    {
        // A fatal assertion returns from this method, so a read past the end leaves the buffer as
        // it was and the counters unchanged.
        ASSERT_LT(mNext, mRows.size()) << "read past the last row";
        std::memcpy(data, mRows[mNext].data(), mRows[mNext].size());
        ++reads;
        ++mNext;
    }
    void skipRow(std::uint8_t*) override
    {
        ++skips;
        ++mNext;
    }
    size_t reads = 0, skips = 0;

private:
    const std::vector<std::vector<std::uint8_t>>& mRows;
    size_t mNext = 0;
};

using Rows = std::vector<std::vector<std::uint8_t>>;

size_t rowBytesOf(Pixels p, int width)
{
    // Bitonal rows are rounded up to whole bytes, so 210 pixels take 27 bytes; the other formats
    // have no padding at the end of a row.
    return p == Pixels::Bitonal ? static_cast<size_t>((width + 7) / 8) : static_cast<size_t>(width) * bytesPerPixel(p);
}

// X pass then Y pass, every row buffer sized exactly; counts the rows each pass reads.
Rows runPasses(Pixels pixels, Pixels yPixels, const Rows& in, int sw, int sh, int tw, int th, const PixelParams& params,
               int kernel = 6)
{
    HorizontalKernelPass x(pixels, kernel, sw, tw, params);
    EXPECT_TRUE(x.valid());
    // The middle rows use the vertical pass's format, which differs from the input for bitonal
    // sources: one bit per pixel goes in and one gray byte comes out.
    Rows mid(sh, std::vector<std::uint8_t>(rowBytesOf(yPixels, tw)));
    for (int r = 0; r < sh; ++r) {
        x.run(in[r].data(), mid[r].data());
    }
    VerticalKernelPass y(yPixels, kernel, sh, th, tw, rowBytesOf(yPixels, tw), params);
    EXPECT_TRUE(y.valid());
    VectorFeed feed(mid);
    // The vertical pass works from a ring of rows, which prime fills from the feed. After that
    // next only pulls the further rows that an output row needs.
    y.prime(feed);
    Rows out(th, std::vector<std::uint8_t>(rowBytesOf(yPixels, tw)));
    for (int r = 0; r < th; ++r) {
        y.next(feed, r, out[r].data());
    }
    // Too many reads fail inside the feed; rows left unconsumed at the end, or too many skips,
    // show up in this sum.
    EXPECT_EQ(feed.reads + feed.skips, static_cast<size_t>(sh)) << "every input row once";
    return out;
}

template <typename T> T loadAs(const std::uint8_t* p)
{
    T v;
    // Copying avoids a misaligned or wrongly typed access, since samples lie at byte offsets in a
    // plain byte vector. T has to be trivially copyable.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Describes one pixel format to the photo test: how to make, store and load a sample, and how the
// pass rounds a sum. The entries are filled by position, so a change in the order of the members
// has to be repeated in families().
struct Family {
    const char* name;
    Pixels pixels, yPixels;
    int channels;
    // Test image sample (0 .. 255 photo value, channel, x, y) to the stored sample value.
    std::function<double(double, int, int, int)> toSample;
    std::function<void(std::uint8_t*, int c, double)> store;
    std::function<double(const std::uint8_t*, int c)> load;
    // The reference applies this after each axis, so it has to follow the pass's own rounding and
    // limits, or the second axis would start from different values.
    std::function<double(double, int)> quantise; // the pass's storage of a sum, by channel
    // Below 1 the tolerance becomes relative for reference values above 1; from 1 upwards it is a
    // plain difference.
    double tolerance; // largest difference allowed, in sample units
    bool rangeClamp = false;
    PixelParams params{};
    double tieWidth = 1e-6; // relative reach around a rounding tie that the pass may break either way
};

// Halves round up and anything outside the range is cut off: 2.5 gives 3, -0.7 gives 0 and 300
// with hi = 255 gives 255.
double clampRound(double s, double hi) { return std::clamp(std::trunc(s + 0.5), 0.0, hi); }

std::vector<Family> families()
{
    std::vector<Family> f;
    auto byteStore = [](std::uint8_t* p, int c, double v) { p[c] = static_cast<std::uint8_t>(v); };
    auto byteLoad = [](const std::uint8_t* p, int c) { return static_cast<double>(p[c]); };
    auto q8 = [](double s, int) { return clampRound(s, 255); };
    // Alpha varies across the image so that every byte of a pixel is exercised.
    auto rgba = [](double v, int c, int x, int y) { return c < 3 ? v : double((x * 3 + y * 5) % 256); };
    f.push_back({"rgba8", Pixels::Rgba8, Pixels::Rgba8, 4, rgba, byteStore, byteLoad, q8, 1.0});
    f.push_back({"gray8", Pixels::Gray8, Pixels::Gray8, 1, [](double v, int, int, int) { return v; }, byteStore,
                 byteLoad, q8, 1.0});
    {
        Family d{"data16",
                 Pixels::Data16,
                 Pixels::Data16,
                 1,
                 [](double v, int, int, int) { return v * 16.0; },
                 [](std::uint8_t* p, int c, double v) {
                     // Samples reach 255 x 16 = 4080, just under the limit of 4095, so overshoot
                     // at sharp edges can run into the clamp. The limit in params and the one in
                     // the quantise function have to agree.
                     const auto s = static_cast<std::uint16_t>(v);
                     std::memcpy(p + 2 * c, &s, 2);
                 },
                 [](const std::uint8_t* p, int c) { return double(loadAs<std::uint16_t>(p + 2 * c)); },
                 [](double s, int) { return clampRound(s, 4095); },
                 1.0};
        d.params.highest = 4095;
        f.push_back(d);
    }
    // The factor 257 maps 255 to 65535, the full 16-bit range. Sums round with nearbyint here,
    // which in the default mode takes ties to the even number: 2.5 gives 2, where clampRound would
    // give 3.
    f.push_back({"int16", Pixels::RgbaInt16, Pixels::RgbaInt16, 4,
                 [](double v, int c, int x, int y) { return (c < 3 ? v : double((x + y) % 256)) * 257.0; },
                 [](std::uint8_t* p, int c, double v) {
                     const auto s = static_cast<std::uint16_t>(v);
                     std::memcpy(p + 2 * c, &s, 2);
                 },
                 [](const std::uint8_t* p, int c) { return double(loadAs<std::uint16_t>(p + 2 * c)); },
                 [](double s, int) { return std::clamp(std::nearbyint(s), 0.0, 65535.0); }, 1.0});
    // HDR: photo values scaled to 0 .. 6, so many samples are above 1.0.
    f.push_back({"half", Pixels::RgbaHalf, Pixels::RgbaHalf, 4,
                 [](double v, int, int, int) { return static_cast<double>(Imath::half(float(v / 255.0 * 6.0))); },
                 [](std::uint8_t* p, int c, double v) {
                     const Imath::half h(static_cast<float>(v));
                     std::memcpy(p + 2 * c, &h, 2);
                 },
                 [](const std::uint8_t* p, int c) { return double(float(loadAs<Imath::half>(p + 2 * c))); },
                 [](double s, int) { return double(float(Imath::half(float(std::clamp(s, -65504.0, 65504.0))))); },
                 0.01});
    // Negative sums become 0 but there is no upper limit, so values above 1.0 pass through.
    // Samples are narrowed to float before use, which makes the reference start from exactly the
    // stored number.
    f.push_back({"float", Pixels::RgbaFloat, Pixels::RgbaFloat, 4,
                 [](double v, int, int, int) { return static_cast<double>(float(v / 255.0 * 6.0)); },
                 [](std::uint8_t* p, int c, double v) {
                     const float s = static_cast<float>(v);
                     std::memcpy(p + 4 * c, &s, 4);
                 },
                 [](const std::uint8_t* p, int c) { return double(loadAs<float>(p + 4 * c)); },
                 [](double s, int) { return double(float(std::max(s, 0.0))); }, 1e-4});
    {
        // Samples run from -300 to 2250, so this single-channel format also covers negative
        // values, and its quantise function does not clamp them.
        Family g{"float32",
                 Pixels::Float32,
                 Pixels::Float32,
                 1,
                 [](double v, int, int, int) { return static_cast<double>(float(v * 10.0 - 300.0)); },
                 [](std::uint8_t* p, int c, double v) {
                     const float s = static_cast<float>(v);
                     std::memcpy(p + 4 * c, &s, 4);
                 },
                 [](const std::uint8_t* p, int c) { return double(loadAs<float>(p + 4 * c)); },
                 [](double s, int) { return double(float(s)); },
                 1e-2,
                 true};
        // Turns the void handling on with a value far below the sample range, so it runs without
        // matching a single sample.
        g.params.hasVoid = true;
        g.params.voidValue = -1e30; // present in no sample
        f.push_back(g);
    }
    {
        // 5:6:5; each field holds the photo value at its depth.
        Family r{"rgb565",
                 Pixels::Rgb5b,
                 Pixels::Rgb5b,
                 3,
                 [](double v, int c, int, int) { return std::floor(v / 255.0 * (c == 1 ? 63 : 31)); },
                 [](std::uint8_t* p, int c, double v) {
                     // The three fields share one 16-bit word, so the word is read back and only
                     // the bits of channel c are replaced. For channel 1 the mask is 63 << 5 =
                     // 0x07E0. The value has to fit its field, or it would spill into the next
                     // one.
                     std::uint16_t s = loadAs<std::uint16_t>(p);
                     const int shift = c == 0 ? 0 : c == 1 ? 5 : 11;
                     const int mask = c == 1 ? 63 : 31;
                     s = static_cast<std::uint16_t>((s & ~(mask << shift)) | (static_cast<int>(v) << shift));
                     std::memcpy(p, &s, 2);
                 },
                 [](const std::uint8_t* p, int c) {
                     const std::uint16_t s = loadAs<std::uint16_t>(p);
                     return double(c == 0 ? s & 31 : c == 1 ? (s >> 5) & 63 : s >> 11);
                 },
                 [](double s, int c) { return std::clamp(std::trunc(s + 0.5), 0.0, c == 1 ? 63.0 : 31.0); },
                 1.0};
        r.params.layout = 2;
        r.tieWidth = 1.0 / 256; // sums run in half precision
        f.push_back(r);
    }
    return f;
}

double photoValue(const Photo& p, int x, int y, int c, int channels)
{
    const std::uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
    if (channels == 1) {
        // The three weights add up to 1, so white stays 255; adding 0.5 before the cut rounds to
        // the nearest level.
        return std::trunc(0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2] + 0.5);
    }
    // The photo has three channels, so the fourth is 0 here. The 8-bit and 16-bit RGBA formats
    // replace it with a pattern in toSample, while the half and float formats keep the 0.
    return c < 3 ? px[c] : 0.0;
}

class MitchellPhotoTest : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(MitchellPhotoTest, EveryFamilyStaysWithinToleranceOfIndependentSeparableResize)
{
    const Photo photo = loadRose();
    // Confirms that the expected photo was loaded; the size 210 x 50 below relies on this width to
    // cover an unchanged width.
    ASSERT_EQ(photo.width, 210);
    const auto [tw, th] = GetParam();
    const int sw = photo.width, sh = photo.height;
    for (const Family& fam : families()) {
        SCOPED_TRACE(fam.name);
        Plane src{sw, sh, fam.channels, {}};
        src.v.resize(static_cast<size_t>(sw) * sh * fam.channels);
        Rows in(sh, std::vector<std::uint8_t>(rowBytesOf(fam.pixels, sw)));
        const int bpp = bytesPerPixel(fam.pixels);
        for (int y = 0; y < sh; ++y) {
            for (int x = 0; x < sw; ++x) {
                for (int c = 0; c < fam.channels; ++c) {
                    // The same value goes into the reference plane and into the bytes. It must be
                    // exactly representable in the stored type, or the storage error would be
                    // counted against the passes.
                    const double v = fam.toSample(photoValue(photo, x, y, c, fam.channels), c, x, y);
                    src.at(x, y, c) = v;
                    fam.store(in[y].data() + static_cast<size_t>(x) * bpp, c, v);
                }
            }
        }
        const Rows got = runPasses(fam.pixels, fam.yPixels, in, sw, sh, tw, th, fam.params);
        // The horizontal axis comes first, as in runPasses. Because each axis is rounded on its
        // own, swapping the two could change the result.
        Plane ref = resampleAxis(src, tw, true, fam.quantise, fam.rangeClamp);
        ref = resampleAxis(ref, th, false, fam.quantise, fam.rangeClamp);
        // Pixel centres put some row sums on (or, in half precision, near) a rounding tie, which
        // the pass may break either way: the worst case is measured from both tie breaks.
        const TieSpan span = tieSpan(src, tw, th, fam.quantise, fam.rangeClamp, fam.tieWidth);
        double worst = 0, total = 0;
        bool above1 = false;
        for (int y = 0; y < th; ++y) {
            for (int x = 0; x < tw; ++x) {
                for (int c = 0; c < fam.channels; ++c) {
                    const double want = ref.at(x, y, c);
                    const double have = fam.load(got[y].data() + static_cast<size_t>(x) * bpp, c);
                    // Large floating-point values get a relative limit: with a tolerance of 0.01,
                    // a reference of 200 allows a difference of 2. Integer formats keep a scale of
                    // 1.
                    const double scale = fam.tolerance < 1 ? std::max(1.0, std::fabs(want)) : 1.0;
                    worst = std::max(worst, span.distance(have, x, y, c) / scale);
                    total += std::fabs(have - want);
                    above1 = above1 || have > 1.5;
                }
            }
        }
        EXPECT_LE(worst, fam.tolerance);
        // The mean has a tighter limit than the worst pixel. An 8-bit pass that was one level too
        // high everywhere would meet the limit of 1 above but fail the mean limit of 0.25.
        EXPECT_LT(total / (static_cast<double>(tw) * th * fam.channels), fam.tolerance / 4);
        // Source samples reach 6.0 in these two formats, so a pass that cut values at 1.0 would
        // leave no output above 1.5.
        if (fam.pixels == Pixels::RgbaHalf || fam.pixels == Pixels::RgbaFloat) {
            EXPECT_TRUE(above1) << "values above 1.0 must survive both passes";
        }
    }
}

// From a width of 210 these give two reductions, one enlargement and one unchanged width.
INSTANTIATE_TEST_SUITE_P(Sizes, MitchellPhotoTest,
                         ::testing::Values(std::pair{97, 61}, std::pair{331, 223}, std::pair{53, 200},
                                           std::pair{210, 50}));

} // namespace

namespace {

// Bitonal rows: set bits count 255 x their weight in the horizontal pass; the vertical pass
// then works on 8-bit gray.
TEST(BitonalPassTest, PhotoThresholdMatchesIndependentWeightedCount)
{
    const Photo photo = loadRose();
    const int sw = photo.width, sh = photo.height, tw = 83, th = 57;
    Rows in(sh, std::vector<std::uint8_t>((sw + 7) / 8, 0));
    Plane src{sw, sh, 1, std::vector<double>(static_cast<size_t>(sw) * sh)};
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            const bool set = photoValue(photo, x, y, 0, 1) > 127;
            // A set bit stands for 255, so the reference's weighted sum is on the same scale as
            // the gray output of the bitonal pass.
            src.at(x, y, 0) = set ? 255.0 : 0.0;
            if (set) {
                in[y][x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
            }
        }
    }
    const Rows got = runPasses(Pixels::Bitonal, Pixels::Gray8, in, sw, sh, tw, th, {});
    auto q8 = [](double s, int) { return clampRound(s, 255); };
    Plane ref = resampleAxis(src, tw, true, q8);
    ref = resampleAxis(ref, th, false, q8);
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) {
            ASSERT_LE(std::fabs(got[y][x] - ref.at(x, y, 0)), 1.0) << x << "," << y;
        }
    }
}

TEST(BitonalPassTest, LastSetBitReachesTheLastColumnsThroughTheMirror)
{
    const int sw = 16, tw = 40;
    // Only pixel 15 is set. With a step of 16 / 40 = 0.4, columns 38 and 39 have their centres at
    // 14.9 and 15.3, close enough to pick it up, while column 0 is far out of reach.
    std::vector<std::uint8_t> row = {0x00, 0x01};
    HorizontalKernelPass x(Pixels::Bitonal, 6, sw, tw, {});
    std::vector<std::uint8_t> out(tw);
    x.run(row.data(), out.data());
    EXPECT_GT(out[tw - 1], 0);
    EXPECT_GT(out[tw - 2], 0);
    EXPECT_EQ(out[0], 0);
    row = {0xFF, 0xFF};
    x.run(row.data(), out.data());
    for (int i = 0; i < tw; ++i) {
        double sum = 0;
        for (int k = 0; k < x.lists()[i].count; ++k) {
            // With each bit set, a column is just the sum of its weights. No factor is applied
            // here, so the weights in a bitonal list already have to be on the 0 to 255 scale.
            sum += x.lists()[i].first[k].weight;
        }
        EXPECT_EQ(out[i], std::clamp(static_cast<int>(sum + 0.5), 0, 255)) << i;
    }
}

TEST(HorizontalKernelPassTest, KernelOutsideOneToSixLeavesThePassInvalid)
{
    HorizontalKernelPass x(Pixels::Gray8, 7, 10, 20, {});
    EXPECT_FALSE(x.valid());
    EXPECT_TRUE(x.lists().empty());
    std::vector<std::uint8_t> in(10), out(20, 9);
    x.run(in.data(), out.data());
    // An invalid pass leaves the output alone, so the 9 it was filled with remains. Callers have
    // to check valid() to notice.
    EXPECT_EQ(out[0], 9);
}

TEST(HorizontalKernelPassTest, TriangleAtEqualWidthIsTheIdentity)
{
    std::vector<std::uint8_t> in(13);
    for (int i = 0; i < 13; ++i) {
        in[i] = static_cast<std::uint8_t>(i * 19);
    }
    // At equal width each centre falls on a source pixel. The triangle weight is 1 at distance 0
    // and 0 at distance 1, so the neighbours add nothing.
    HorizontalKernelPass x(Pixels::Gray8, 1, 13, 13, {});
    std::vector<std::uint8_t> out(13);
    x.run(in.data(), out.data());
    EXPECT_EQ(out, in);
}

TEST(HorizontalKernelPassTest, MitchellFourToEightFirstColumn)
{
    const std::vector<std::uint8_t> in = {200, 10, 90, 255};
    HorizontalKernelPass x(Pixels::Gray8, 6, 4, 8, {});
    std::vector<std::uint8_t> out(8);
    x.run(in.data(), out.data());
    // c = -0.25: pixels 2, 1, 0, 1 at distances 1.75, 0.75, 0.25, 1.25 (157.42).
    Ivra::MitchellResampler m;
    // The mirror turns about the centre of pixel 0 without repeating it: position -1 reads pixel 1
    // and -2 reads pixel 2. Pixel 1 is therefore used twice, once for itself at 1.25 and once as
    // the mirrored neighbour at 0.75.
    EXPECT_EQ(out[0], static_cast<int>(0.5 + m.evaluate(0.25) * 200 + (m.evaluate(0.75) + m.evaluate(1.25)) * 10 +
                                       m.evaluate(1.75) * 90));
}

TEST(VerticalKernelPassTest, RingSizesAndRowsOfTheWorkedExamples)
{
    struct Case {
        int kernel, sh, th, ring;
    };
    // The sizes fit 2 x reach + 3, with the reach in source rows: 1 for the triangle, 2 for
    // Mitchell when enlarging, and 2 x 4 = 8 for Mitchell when reducing by 4. That gives 5, 7 and
    // 19.
    for (const Case& c : {Case{1, 50, 50, 5}, Case{6, 100, 200, 7}, Case{6, 400, 100, 19}}) {
        Rows in(c.sh, std::vector<std::uint8_t>(8));
        for (int r = 0; r < c.sh; ++r) {
            in[r].assign(8, static_cast<std::uint8_t>(r));
        }
        VerticalKernelPass y(Pixels::Gray8, c.kernel, c.sh, c.th, 8, 8, {});
        EXPECT_EQ(y.ringSize(), c.ring);
        VectorFeed feed(in);
        y.prime(feed);
        EXPECT_EQ(feed.reads, static_cast<size_t>(c.ring));
        std::vector<std::uint8_t> out(8);
        for (int r = 0; r < c.th; ++r) {
            y.next(feed, r, out.data());
            if (c.kernel == 1 && c.sh == c.th) {
                ASSERT_EQ(out[0], r) << "equal height with Triangle is the identity";
            }
            // prime has already taken rows 0 to 18, while the formula gives 17 for r = 2. It
            // therefore describes the last row taken only from r = 3 on, where it gives 21; near
            // the end it stops at row 399.
            if (c.sh == 400 && r > 2) {
                // Centre 4r + 1.5 reaches rows 4r - 6 .. 4r + 9.
                ASSERT_EQ(y.lastRowTaken(), std::min(4 * r + 9, c.sh - 1)) << r;
            }
        }
        EXPECT_EQ(feed.reads + feed.skips, static_cast<size_t>(std::min(c.sh, c.sh)));
    }
}

TEST(VerticalKernelPassTest, HalfSumsAboveOneAreKept)
{
    // Decided: the vertical half pass clamps like the horizontal one.
    Rows in(12, std::vector<std::uint8_t>(8));
    // 70000 lies above 65504, the largest finite half, so the conversion makes it infinite and the
    // pass must bring it back to 65504. The values 1.7 and -0.2 check that neither 1.0 nor 0 acts
    // as a limit.
    const Imath::half v[4] = {Imath::half(1.7f), Imath::half(-0.2f), Imath::half(70000.0f), Imath::half(0.5f)};
    for (auto& r : in) {
        std::memcpy(r.data(), v, 8);
    }
    VerticalKernelPass y(Pixels::RgbaHalf, 1, 12, 12, 1, 8, {});
    VectorFeed feed(in);
    y.prime(feed);
    std::vector<std::uint8_t> out(8);
    y.next(feed, 0, out.data());
    Imath::half o[4];
    std::memcpy(o, out.data(), 8);
    EXPECT_EQ(float(o[0]), float(Imath::half(1.7f)));
    EXPECT_EQ(float(o[1]), float(Imath::half(-0.2f)));
    EXPECT_EQ(float(o[2]), 65504.0f);
}

// Extreme shapes straight through the passes (beyond what the factory builds): every row
// buffer is sized exactly, so a sanitizer build catches any access outside a row.
struct Shape {
    // Source width and height, then target width and height.
    int sw, sh, tw, th;
};

class ExtremeShapeTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ExtremeShapeTest, PassesStayInsideTheRowsAndReadEveryRowOnce)
{
    const Shape s = GetParam();
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (Pixels p : {Pixels::Rgba8, Pixels::RgbaFloat}) {
            // Four bytes of 0x40 read as a float give about 3.0, so the same fill is a valid
            // finite sample for both formats.
            Rows in(s.sh, std::vector<std::uint8_t>(rowBytesOf(p, s.sw), 0x40));
            const Rows out = runPasses(p, p, in, s.sw, s.sh, s.tw, s.th, {}, kernel);
            ASSERT_EQ(out.size(), static_cast<size_t>(s.th));
            if (p == Pixels::Rgba8 && kernel == 1) {
                // Triangle weights of a flat source add up to 1 away from tiny sources.
                EXPECT_NEAR(out[s.th / 2][0], 0x40, 1);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ExtremeShapeTest,
                         ::testing::Values(Shape{1, 300, 200, 1}, Shape{300, 1, 1, 300}, Shape{1, 1, 64, 64},
                                           Shape{2, 2, 1, 1}, Shape{1, 2, 3, 1}, Shape{5000, 1, 1, 1}));

// Runs a whole plan through the engines; rows read from the source are counted.
class PlanRunner {
public:
    PlanRunner(int sw, int sh, Pixels pixels) : mSw(sw), mSh(sh), mPixels(pixels) {}

    // Returns the output rows of `plan` over a flat source.
    Rows run(const Ivra::ScalePlan& plan)
    {
        int w = mSw, h = mSh;
        // Every byte of the source is 0x55, so each stage should reproduce that value, and a
        // weight error or an unwritten pixel shows as a deviation.
        Rows cur(h, std::vector<std::uint8_t>(rowBytesOf(mPixels, w), 0x55));
        for (const auto& st : plan.stages) {
            const size_t outBytes = rowBytesOf(mPixels, st.width);
            Rows next(st.height, std::vector<std::uint8_t>(outBytes));
            VectorFeed feed(cur);
            if (st.kind == Ivra::ScaleStage::Kind::Point) {
                // Data type 3 means 4-byte pixels, matching Rgba8; whatever else the runner is
                // given is handled as 1-byte pixels.
                PointSampler ps(mPixels == Pixels::Rgba8 ? 3 : 1, w, h, st.width, st.height, rowBytesOf(mPixels, w),
                                false, false);
                for (int r = 0; r < st.height; ++r) {
                    ps.next(feed, r, next[r].data());
                }
            } else if (st.kind == Ivra::ScaleStage::Kind::XPass) {
                // An X stage is expected to keep the height, since one output row is written per
                // input row. In the same way a Y stage keeps the width, as its rows are passed
                // with w.
                HorizontalKernelPass x(mPixels, 6, w, st.width, {});
                for (int r = 0; r < h; ++r) {
                    // The row is copied through the feed rather than taken from cur directly, so
                    // that X stages count towards the reads too.
                    feed.readRow(scratch(rowBytesOf(mPixels, w)));
                    x.run(mScratch.data(), next[r].data());
                }
            } else {
                VerticalKernelPass y(mPixels, 6, h, st.height, w, rowBytesOf(mPixels, w), {});
                y.prime(feed);
                for (int r = 0; r < st.height; ++r) {
                    y.next(feed, r, next[r].data());
                }
            }
            // Only the first stage reads the source; later stages read intermediate rows, whose
            // reads must not be counted as source reads.
            if (&st == &plan.stages.front()) {
                sourceReads = feed.reads;
            }
            // An upper bound rather than equality, because a point stage may finish before the
            // last source row.
            EXPECT_LE(feed.reads + feed.skips, cur.size());
            // This replaces the rows the feed refers to, so it has to come after the last use of
            // the feed in this stage.
            cur = std::move(next);
            w = st.width;
            h = st.height;
        }
        return cur;
    }
    size_t sourceReads = 0;

private:
    std::uint8_t* scratch(size_t n)
    {
        // assign may reallocate, so a pointer from an earlier call must not be kept.
        mScratch.assign(n, 0);
        return mScratch.data();
    }
    int mSw, mSh;
    Pixels mPixels;
    std::vector<std::uint8_t> mScratch;
};

class ExtremePlanTest : public ::testing::TestWithParam<Shape> {};

TEST_P(ExtremePlanTest, PlannedChainsGiveTheTargetSizeAndReadSourceRowsOnce)
{
    const Shape s = GetParam();
    const Ivra::ScaleModelInfo rgb{1, 3, 3, false};
    const auto plan = Ivra::planScale(s.sw, s.sh, s.tw, s.th, 6, true, false, rgb, false);
    // Fatal, because the runner would otherwise work through a plan that holds no usable chain of
    // stages.
    ASSERT_EQ(plan.result, Ivra::ScalePlan::Result::Chain);
    PlanRunner runner(s.sw, s.sh, Pixels::Rgba8);
    const Rows out = runner.run(plan);
    ASSERT_EQ(out.size(), static_cast<size_t>(s.th));
    ASSERT_EQ(out[0].size(), rowBytesOf(Pixels::Rgba8, s.tw));
    EXPECT_LE(runner.sourceReads, static_cast<size_t>(s.sh));
    // A flat source stays flat (within the rounding of the passes).
    EXPECT_NEAR(out[s.th / 2][4 * (s.tw / 2)], 0x55, 1);
}

// The shapes combine one-pixel sides with large factors, up to 65535 to 1. Several enlarge one
// axis while reducing the other, such as 3 x 4000 to 250 x 7.
INSTANTIATE_TEST_SUITE_P(Shapes, ExtremePlanTest,
                         ::testing::Values(Shape{1, 5000, 3000, 1}, Shape{5000, 1, 1, 5000}, Shape{1, 1, 4096, 4096},
                                           Shape{65535, 1, 1, 1}, Shape{1, 1000, 100, 1000}, Shape{1000, 1, 1000, 100},
                                           Shape{3, 4000, 250, 7}));

} // namespace

namespace {

TEST(BitonalPassTest, ClearRunShortcutEqualsSummingEveryColumn)
{
    std::uint32_t seed = 7;
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32 by definition, give the same
    // rows on each run, so a failure can be repeated.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int kernel = 1; kernel <= 6; ++kernel) {
        for (auto [sw, tw] : {std::pair{100, 37}, std::pair{37, 100}, std::pair{64, 64}, std::pair{1000, 7},
                              std::pair{9, 500}, std::pair{3, 2}}) {
            HorizontalKernelPass x(Pixels::Bitonal, kernel, sw, tw, {});
            // Sparse rows contain long clear runs for the shortcut to skip and dense ones few or
            // none. As next() % 100 lies in 0 to 99, density 0 sets no bit and 100 sets each one.
            for (int density : {0, 1, 8, 50, 100}) {
                std::vector<std::uint8_t> row((sw + 7) / 8, 0);
                for (int p = 0; p < sw; ++p) {
                    // Each bit set with the given probability (percent).
                    if (static_cast<int>(next() % 100) < density) {
                        row[p >> 3] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
                    }
                }
                std::vector<std::uint8_t> out(tw, 0xAA);
                x.run(row.data(), out.data());
                for (int i = 0; i < tw; ++i) {
                    // bitonalColumn computes the column from the same weight list without the run
                    // shortcut, so the two must agree exactly and no tolerance is given.
                    ASSERT_EQ(out[i], bitonalColumn(row.data(), x.lists()[i]))
                        << "kernel " << kernel << " " << sw << "->" << tw << " density " << density << " column " << i;
                }
            }
        }
    }
}

} // namespace
