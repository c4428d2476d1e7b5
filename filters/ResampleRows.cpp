/*
 * Computes scaled pixels as weighted sums of taps, along a row or across several rows. The 8-bit
 * formats use integers: toFixedWeights rounds the weights, makeFixedTable arranges them for the
 * scalar, SSE2 and AVX2 loops, and horizontal8, horizontalPacked8 and vertical8 pick a loop by the
 * Simd argument and by which parts the table has. Most other formats sum in double and hand the
 * result to a finish function that clamps and converts it; the 5-bit formats round to half
 * precision after each tap. The float and 5-bit routines share scratch vectors kept per thread.
 */
#include "filters/ResampleRows.h"

#include "core/platform/CpuId.h"
#include "filters/ResampleRowsAvx2.h"
#include "filters/ResampleVerticalPairs.h"

#include <Imath/half.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
// Guards the SSE2 loops in this file and is what simdUsable reports for that level.
#define IVRA_RESAMPLE_SSE2 1
#else
#define IVRA_RESAMPLE_SSE2 0
#endif

namespace Ivra::resample {

namespace {

// Rows are plain bytes with no promised alignment, so values are copied out instead of being read
// through a cast pointer.
template <typename T> inline T load(const std::uint8_t* p)
{
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T> inline void store(std::uint8_t* p, T v) { std::memcpy(p, &v, sizeof(T)); }

inline std::uint8_t clampByte(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Expects kFixedHalf to be in the sum already, which makes the shift round to nearest. Sums below
// zero stay negative after the shift and clamp to 0.
inline std::uint8_t fixedToByte(std::int32_t acc) { return clampByte(acc >> kFixedBits); }

// Half of one output unit on the fixed-point scale; the 8-bit sums start from it.
constexpr std::int32_t kFixedHalf = 1 << (kFixedBits - 1);

// Rounds to the nearest 16-bit half and back, leaving 11 significant bits: 2049 becomes 2048.
inline float halfValue(float v) { return static_cast<float>(Imath::half(v)); }

// A NaN void value needs its own test because NaN equals nothing, itself included. Otherwise the
// comparison is made in double, so a void value that float cannot hold exactly, such as 0.1,
// matches no sample.
inline bool isVoid(float v, bool hasVoid, double voidValue)
{
    if (!hasVoid) {
        return false;
    }
    if (std::isnan(voidValue)) {
        return std::isnan(v);
    }
    return static_cast<double>(v) == voidValue;
}

// Field positions of a 5-bit pixel; channel order swaps only which field is called red, and
// every field is summed from the same field of the inputs, so it takes no part here.
struct Fields5b {
    // Lowest field first. The masks apply after the shift down, so they are also the largest field
    // values.
    int shift[3];
    std::uint32_t mask[3];
};

// Layout 2 is 5:6:5; any other number is treated as 1:5:5:5.
Fields5b fieldsOf(std::int32_t layout)
{
    if (layout == 2) {
        return {{0, 5, 11}, {31u, 63u, 31u}};
    }
    return {{0, 5, 10}, {31u, 31u, 31u}};
}

std::uint16_t pack5b(const std::uint32_t c[3], bool alpha, const Fields5b& f, std::int32_t layout)
{
    std::uint32_t p = 0;
    for (int j = 0; j < 3; ++j) {
        p |= (c[j] & f.mask[j]) << f.shift[j];
    }
    // Bit 15 is a separate flag only in 1:5:5:5. In 5:6:5 it is the top bit of the highest field,
    // so writing the flag there would change a colour.
    if (layout != 2 && alpha) {
        p |= 0x8000u;
    }
    return static_cast<std::uint16_t>(p);
}

// The negated comparison also sends NaN to 0, which keeps the conversion at the end within range.
std::uint32_t fieldFromSum(float s, std::uint32_t mask)
{
    // trunc toward zero, then clamp to the field's range.
    if (!(s > 0.0f)) {
        return 0;
    }
    if (s >= static_cast<float>(mask)) {
        return mask;
    }
    return static_cast<std::uint32_t>(s);
}

// One 5-bit pixel from contributions whose pixels are px[k] and weights w[k].
template <typename PixelAt>
std::uint16_t rgb5bValue(PixelAt pixelAt, const float* w, std::int32_t count, const Fields5b& f, std::int32_t layout)
{
    std::uint32_t c[3];
    for (int j = 0; j < 3; ++j) {
        float h = 0.0f;
        for (std::int32_t k = 0; k < count; ++k) {
            const float v = static_cast<float>((pixelAt(k) >> f.shift[j]) & f.mask[j]);
            const float prod = v * w[k];
            // The rounding offset goes in with the first tap and the sum is rounded to half after
            // each one, so the order of the taps can affect the result. One tap of 31 with weight
            // 1 gives 31.5, which is cut to 31. Without taps the field stays 0.
            h = halfValue(k == 0 ? prod + 0.5f : prod + h);
        }
        c[j] = fieldFromSum(h, f.mask[j]);
    }
    bool alpha = false;
    if (layout != 2) {
        float h = 0.0f;
        for (std::int32_t k = 0; k < count; ++k) {
            // The flag is averaged as 0 or 255 and set from 128 upwards. Two taps of weight 0.5
            // with one flag set give 0.5 + 127.5 = 128, so a tie sets it.
            const float a = (pixelAt(k) & 0x8000u) ? 255.0f : 0.0f;
            const float prod = a * w[k];
            h = halfValue(k == 0 ? prod + 0.5f : prod + h);
        }
        alpha = h >= 128.0f;
    }
    return pack5b(c, alpha, f, layout);
}

} // namespace

// Rounds each weight to fixed point, then gives the rounding error to the strongest one, so the
// integers add up to the rounded total unless the 16-bit clamp intervenes. On a scale of 16, three
// weights of 1/3 round to 5 + 5 + 5 = 15, and the first becomes 6. Without this, flat areas could
// shift in brightness.
void toFixedWeights(const Contribution* list, std::int32_t count, std::int16_t* out)
{
    constexpr double kOne = static_cast<double>(1 << kFixedBits);
    double total = 0.0;
    std::int64_t sum = 0;
    std::int32_t strongest = 0;
    for (std::int32_t k = 0; k < count; ++k) {
        const double w = static_cast<double>(list[k].weight);
        total += w;
        const double q = std::clamp(std::nearbyint(w * kOne), -32768.0, 32767.0);
        out[k] = static_cast<std::int16_t>(q);
        sum += out[k];
        // The comparison is strict, so the first of several equal weights takes the correction.
        if (std::fabs(w) > std::fabs(static_cast<double>(list[strongest].weight))) {
            strongest = k;
        }
    }
    if (count > 0) {
        // The target comes from the unrounded total, so weights that do not add up to 1 keep their
        // own sum.
        const auto target = static_cast<std::int64_t>(std::nearbyint(total * kOne));
        const std::int64_t fixed = std::clamp<std::int64_t>(out[strongest] + target - sum, -32768, 32767);
        out[strongest] = static_cast<std::int16_t>(fixed);
    }
}

namespace {

// The AVX2 windows of a table whose scalar part is built (see FixedTable).
void buildWindows(FixedTable& t, const ContributionList* lists, std::int32_t width, std::int32_t bytesPerPixel)
{
    const std::int32_t chunkPixels = kWidePixels(bytesPerPixel);
    // Pixels a window may cover: up to the last pixel any tap reaches (the row may be wider).
    std::int32_t rowPixels = 0;
    // Windows must not extend past this pixel, since nothing here tells how much longer the row
    // is.
    for (std::int32_t i = 0; i < width; ++i) {
        for (std::int32_t k = 0; k < lists[i].count; ++k) {
            rowPixels = std::max(rowPixels, lists[i].first[k].pixel + 1);
        }
    }
    // -1 marks a column without a window; it stays for the columns left by a later `continue`.
    t.wideStart.assign(static_cast<std::size_t>(width), -1);
    t.wideBegin.assign(static_cast<std::size_t>(width) + 1, 0);
    std::vector<std::int16_t> place; // weight of each window pixel
    std::vector<bool> used;
    std::int32_t chunks = 0;
    for (std::int32_t i = 0; i < width; ++i) {
        // Counts chunks, not weights. Set before the early exits, so a column without a window
        // gets an empty range.
        t.wideBegin[i] = chunks;
        const std::int32_t n = lists[i].count;
        const std::int32_t first = t.begin[i];
        if (n == 0) {
            t.wideStart[i] = 0; // no chunks: the column is the rounding offset alone
            continue;
        }
        std::int32_t lo = lists[i].first[0].pixel, hi = lo;
        for (std::int32_t k = 1; k < n; ++k) {
            lo = std::min(lo, lists[i].first[k].pixel);
            hi = std::max(hi, lists[i].first[k].pixel);
        }
        // With chunks of 8 pixels, taps on pixels 10 to 20 span 11 pixels and need m = (11 + 7) /
        // 8 = 2 chunks, a window of 16.
        const std::int64_t span = static_cast<std::int64_t>(hi) - lo + 1;
        const std::int64_t m = (span + chunkPixels - 1) / chunkPixels;
        // Scattered taps would load mostly zero weights: one chunk more than the taps need at most.
        if (m > (n + chunkPixels - 1) / chunkPixels + 1 || m * chunkPixels > rowPixels) {
            // The second test drops windows longer than the tapped part of the row, as no start
            // could keep them inside it.
            continue;
        }
        const auto windowPixels = static_cast<std::int32_t>(m * chunkPixels);
        // Near the right end the window is pulled back so that it ends at rowPixels: a 16-pixel
        // window for lo = 10 in 24 pixels starts at 8. It still covers the taps, and the pixels
        // between them get weight 0.
        const std::int32_t start = std::min(lo, rowPixels - windowPixels);
        place.assign(static_cast<std::size_t>(windowPixels), 0);
        used.assign(static_cast<std::size_t>(windowPixels), false);
        bool distinct = true;
        for (std::int32_t k = 0; k < n && distinct; ++k) {
            const std::int32_t at = lists[i].first[k].pixel - start;
            distinct = !used[at];
            used[at] = true;
            place[at] = t.weight[first + k];
        }
        // A window has one weight per pixel, so a column that taps the same pixel twice is left
        // without one.
        if (!distinct) {
            continue;
        }
        t.wideStart[i] = start;
        for (std::int32_t c = 0; c < m; ++c) {
            const std::int16_t* w = place.data() + c * chunkPixels;
            // Gray weights stay in pixel order. Tables for three-byte pixels take the same layout
            // as RGBA below.
            if (bytesPerPixel == 1) {
                t.wideWeight.insert(t.wideWeight.end(), w, w + chunkPixels);
                continue;
            }
            // RGBA: the low half multiplies pixels 0, 1 (128-bit lane 0) and 4, 5 (lane 1), the
            // high half pixels 2, 3 and 6, 7, each pair once per channel.
            for (const std::int32_t base : {0, 2}) {
                // For chunk weights w0 to w7 the order is w0 w1 four times, w4 w5 four times, then
                // w2 w3 four times and w6 w7 four times: 32 values.
                for (const std::int32_t lane : {0, 4}) {
                    for (int channel = 0; channel < 4; ++channel) {
                        t.wideWeight.push_back(w[lane + base]);
                        t.wideWeight.push_back(w[lane + base + 1]);
                    }
                }
            }
        }
        chunks += static_cast<std::int32_t>(m);
    }
    t.wideBegin[width] = chunks;
}

} // namespace

// Lays the taps of all columns end to end: those of column i are begin[i] to begin[i + 1] - 1,
// with offsets in bytes. From these it derives tap pairs for SSE2, groups of four columns for gray
// and, when `wide` is set, the AVX2 windows. The table fits only rows with the given bytes per
// pixel.
FixedTable makeFixedTable(const ContributionList* lists, std::int32_t width, std::int32_t bytesPerPixel, bool wide)
{
    FixedTable t;
    t.begin.resize(static_cast<std::size_t>(width) + 1);
    std::size_t total = 0;
    for (std::int32_t i = 0; i < width; ++i) {
        // Counted first, so that toFixedWeights can write straight into the weight array.
        total += static_cast<std::size_t>(lists[i].count);
    }
    t.offset.resize(total);
    t.weight.resize(total);
    std::int32_t at = 0;
    for (std::int32_t i = 0; i < width; ++i) {
        t.begin[i] = at;
        toFixedWeights(lists[i].first, lists[i].count, t.weight.data() + at);
        for (std::int32_t k = 0; k < lists[i].count; ++k) {
            t.offset[at + k] = lists[i].first[k].pixel * bytesPerPixel;
        }
        at += lists[i].count;
    }
    t.begin[width] = at;
    t.pairBegin.resize(static_cast<std::size_t>(width) + 1);
    std::int32_t pairs = 0;
    for (std::int32_t i = 0; i < width; ++i) {
        t.pairBegin[i] = pairs;
        const std::int32_t n = t.begin[i + 1] - t.begin[i];
        for (std::int32_t k = 0; k < n; k += 2) {
            const std::int32_t a = t.begin[i] + k;
            // An odd last tap is paired with itself at weight 0, so the second load stays on a
            // valid pixel and adds nothing. Taps on pixels 4, 5 and 6 become the pairs (4, 5) and
            // (6, 6).
            const bool odd = k + 1 >= n;
            const std::int32_t b = odd ? a : a + 1;
            t.pairOffset.push_back(t.offset[a]);
            t.pairOffset.push_back(t.offset[b]);
            const auto wa = static_cast<std::uint16_t>(t.weight[a]);
            const auto wb = static_cast<std::uint16_t>(odd ? 0 : t.weight[b]);
            // The first tap is in the low 16 bits. Going through unsigned types keeps the sign of
            // wa from spreading into the upper half.
            const auto packed = static_cast<std::int32_t>((static_cast<std::uint32_t>(wb) << 16) | wa);
            // Four copies, one for each 32-bit lane, so that the four channels meet the same
            // weight pair.
            t.pairWeight.insert(t.pairWeight.end(), 4, packed);
            ++pairs;
        }
    }
    t.pairBegin[width] = pairs;
    if (bytesPerPixel == 1) {
        // Rounded up: 10 columns make 3 groups, the last with two columns in use.
        const std::int32_t groups = (width + 3) / 4;
        t.groupBegin.resize(static_cast<std::size_t>(groups) + 1);
        std::int32_t steps = 0;
        for (std::int32_t g = 0; g < groups; ++g) {
            t.groupBegin[g] = steps;
            // The lanes of a group advance together, so the group takes as many steps as its
            // column with the most pairs.
            std::int32_t most = 0;
            for (std::int32_t lane = 0; lane < 4 && 4 * g + lane < width; ++lane) {
                const std::int32_t i = 4 * g + lane;
                most = std::max(most, t.pairBegin[i + 1] - t.pairBegin[i]);
            }
            for (std::int32_t step = 0; step < most; ++step) {
                for (std::int32_t lane = 0; lane < 4; ++lane) {
                    const std::int32_t i = 4 * g + lane;
                    // Lanes that have run out of pairs, or lie past the last column, get offset 0
                    // and weight 0: they read the first byte and add nothing. pairWeight holds
                    // four copies per pair, hence the index 4 * p.
                    const bool has = i < width && step < t.pairBegin[i + 1] - t.pairBegin[i];
                    const std::int32_t p = has ? t.pairBegin[i] + step : 0;
                    t.groupOffset.push_back(has ? t.pairOffset[2 * p] : 0);
                    t.groupOffset.push_back(has ? t.pairOffset[2 * p + 1] : 0);
                    t.groupWeight.push_back(has ? t.pairWeight[4 * p] : 0);
                }
            }
            steps += most;
        }
        t.groupBegin[groups] = steps;
    }
    // Otherwise wideStart stays empty, which is what the horizontal functions test before choosing
    // AVX2.
    if (wide && (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4)) {
        buildWindows(t, lists, width, bytesPerPixel);
    }
    return t;
}

// ---- 8-bit fixed point ----

namespace {

void horizontalGray8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                     const std::int32_t* __restrict begin, const std::int32_t* __restrict offset,
                     const std::int16_t* __restrict weight, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i) {
        // A column without taps keeps just the offset and comes out as 0.
        std::int32_t acc = kFixedHalf;
        const std::int32_t end = begin[i + 1];
        for (std::int32_t k = begin[i]; k < end; ++k) {
            acc += weight[k] * in[offset[k]];
        }
        out[i] = fixedToByte(acc);
    }
}

void horizontalRgba8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                     const std::int32_t* __restrict begin, const std::int32_t* __restrict offset,
                     const std::int16_t* __restrict weight, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i) {
        // The four bytes are summed independently; the fourth does not weight the other three.
        std::int32_t a0 = kFixedHalf, a1 = kFixedHalf, a2 = kFixedHalf, a3 = kFixedHalf;
        const std::int32_t end = begin[i + 1];
        for (std::int32_t k = begin[i]; k < end; ++k) {
            const std::uint8_t* p = in + offset[k];
            const std::int32_t w = weight[k];
            a0 += w * p[0];
            a1 += w * p[1];
            a2 += w * p[2];
            a3 += w * p[3];
        }
        std::uint8_t* o = out + 4 * static_cast<std::size_t>(i);
        o[0] = fixedToByte(a0);
        o[1] = fixedToByte(a1);
        o[2] = fixedToByte(a2);
        o[3] = fixedToByte(a3);
    }
}

#if IVRA_RESAMPLE_SSE2
// Two taps per step: the four bytes of both pixels are interleaved into 16-bit lanes and
// multiplied with the packed weight pair (pmaddwd); the packs saturate like the clamp.
void horizontalRgba8Sse2(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                         const std::int32_t* __restrict pairBegin, const std::int32_t* __restrict pairOffset,
                         const std::int32_t* __restrict pairWeight, std::int32_t width)
{
    const __m128i half = _mm_set1_epi32(kFixedHalf);
    for (std::int32_t i = 0; i < width; ++i) {
        const std::uint32_t r =
            sumsToBytes(addTapPairs(in, pairOffset, pairWeight, pairBegin[i], pairBegin[i + 1], half));
        std::memcpy(out + 4 * static_cast<std::size_t>(i), &r, 4);
    }
}
// Four output columns at a time, one per 32-bit lane: each step gathers one tap pair per lane
// as two 16-bit samples and multiplies them with the lane's weight pair (pmaddwd).
void horizontalGray8Sse2(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                         const std::int32_t* __restrict groupBegin, const std::int32_t* __restrict groupOffset,
                         const std::int32_t* __restrict groupWeight, std::int32_t width)
{
    const __m128i half = _mm_set1_epi32(kFixedHalf);
    const std::int32_t groups = (width + 3) / 4;
    for (std::int32_t g = 0; g < groups; ++g) {
        __m128i acc = half;
        for (std::int32_t s = groupBegin[g]; s < groupBegin[g + 1]; ++s) {
            // One step has eight offsets, two per lane, but four packed weights.
            const std::int32_t* o = groupOffset + 8 * s;
            // The first sample goes in the low half and the second in the high half, the order in
            // which makeFixedTable packed the weights.
            const __m128i v = _mm_setr_epi32(in[o[0]] | (in[o[1]] << 16), in[o[2]] | (in[o[3]] << 16),
                                             in[o[4]] | (in[o[5]] << 16), in[o[6]] | (in[o[7]] << 16));
            const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(groupWeight + 4 * s));
            acc = _mm_add_epi32(acc, _mm_madd_epi16(v, w));
        }
        acc = _mm_srai_epi32(acc, kFixedBits);
        // The two packs saturate, first to signed 16 bits and then to 0 to 255, which matches
        // clampByte.
        __m128i v = _mm_packs_epi32(acc, acc);
        v = _mm_packus_epi16(v, v);
        const std::int32_t r = _mm_cvtsi128_si32(v);
        // The last group may be partial: with width 10, group 2 writes two bytes and leaves the
        // memory after the row alone.
        const std::int32_t n = std::min(4, width - 4 * g);
        std::memcpy(out + 4 * static_cast<std::size_t>(g), &r, static_cast<std::size_t>(n));
    }
}
#endif

void horizontalPacked8Scalar(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                             const std::int32_t* __restrict begin, const std::int32_t* __restrict offset,
                             const std::int16_t* __restrict weight, const std::uint8_t* __restrict alpha,
                             std::int32_t width, bool swap)
{
    // Index of the output byte that takes the first input byte; 2 - first then takes the third.
    // The middle byte stays in place.
    const int first = swap ? 2 : 0;
    for (std::int32_t i = 0; i < width; ++i) {
        std::int32_t a0 = kFixedHalf, a1 = kFixedHalf, a2 = kFixedHalf;
        const std::int32_t end = begin[i + 1];
        for (std::int32_t k = begin[i]; k < end; ++k) {
            const std::uint8_t* p = in + offset[k];
            const std::int32_t w = weight[k];
            a0 += w * p[0];
            a1 += w * p[1];
            a2 += w * p[2];
        }
        std::uint8_t* o = out + 4 * static_cast<std::size_t>(i);
        o[first] = fixedToByte(a0);
        o[1] = fixedToByte(a1);
        o[2 - first] = fixedToByte(a2);
        o[3] = alpha[i];
    }
}

#if IVRA_RESAMPLE_SSE2
// The RGBA pair route over four bytes loaded at each three-byte pixel: the fourth lane sums the
// next pixel's first byte and is replaced by the column's alpha.
void horizontalPacked8Sse2(const std::uint8_t* __restrict in, std::uint8_t* __restrict out,
                           const std::int32_t* __restrict pairBegin, const std::int32_t* __restrict pairOffset,
                           const std::int32_t* __restrict pairWeight, const std::uint8_t* __restrict alpha,
                           std::int32_t width, bool swap)
{
    const __m128i half = _mm_set1_epi32(kFixedHalf);
    for (std::int32_t i = 0; i < width; ++i) {
        // Four bytes are loaded at each three-byte pixel, so the row needs readable bytes after
        // its last pixel.
        __m128i acc = addTapPairs(in, pairOffset, pairWeight, pairBegin[i], pairBegin[i + 1], half);
        if (swap) {
            // Exchanges lanes 0 and 2 while the sums are still 32 bits wide; lane 3 is overwritten
            // below.
            acc = _mm_shuffle_epi32(acc, _MM_SHUFFLE(3, 0, 1, 2));
        }
        const std::uint32_t r = (sumsToBytes(acc) & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha[i]) << 24);
        std::memcpy(out + 4 * static_cast<std::size_t>(i), &r, 4);
    }
}
#endif

} // namespace

// Takes the widest loop that both `simd` and the table allow. The table must be built for three
// bytes per pixel, and `alpha` holds one ready byte per column.
void horizontalPacked8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, const std::uint8_t* alpha,
                       std::int32_t width, bool swap, Simd simd)
{
    if (simd == Simd::Avx2 && !table.wideStart.empty()) {
        avx2::horizontalPacked8(in, out, table, alpha, width, swap);
        return;
    }
#if IVRA_RESAMPLE_SSE2
    // An AVX2 request with a table that has no windows also lands here.
    if (simd != Simd::Scalar && !table.pairBegin.empty()) {
        horizontalPacked8Sse2(in, out, table.pairBegin.data(), table.pairOffset.data(), table.pairWeight.data(), alpha,
                              width, swap);
        return;
    }
#endif
    horizontalPacked8Scalar(in, out, table.begin.data(), table.offset.data(), table.weight.data(), alpha, width, swap);
}

// The same sums in the plainest form, one channel at a time and straight from the scalar part of
// the table, as a measure for the faster loops.
void horizontalPacked8Reference(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table,
                                const std::uint8_t* alpha, std::int32_t width, bool swap)
{
    for (std::int32_t i = 0; i < width; ++i) {
        for (std::int32_t j = 0; j < 3; ++j) {
            std::int32_t acc = kFixedHalf;
            for (std::int32_t k = table.begin[i]; k < table.begin[i + 1]; ++k) {
                acc += table.weight[k] * in[table.offset[k] + j];
            }
            out[4 * static_cast<std::size_t>(i) + (swap ? 2 - j : j)] = fixedToByte(acc);
        }
        out[4 * static_cast<std::size_t>(i) + 3] = alpha[i];
    }
}

// Gives the fourth byte that the RGBA pass would produce over pixels whose fourth byte is 255. It
// reads the weights and not the offsets, so a table for either pixel size gives the same result.
std::vector<std::uint8_t> opaqueColumns(const FixedTable& table, std::int32_t width)
{
    std::vector<std::uint8_t> alpha(static_cast<std::size_t>(width));
    for (std::int32_t i = 0; i < width; ++i) {
        std::int32_t acc = kFixedHalf;
        for (std::int32_t k = table.begin[i]; k < table.begin[i + 1]; ++k) {
            // If a column's weights add up to exactly 1 on the fixed-point scale, the result is
            // 255; other totals give what the rounding and clamp make of them.
            acc += table.weight[k] * 255;
        }
        alpha[static_cast<std::size_t>(i)] = fixedToByte(acc);
    }
    return alpha;
}

bool simdUsable(Simd simd)
{
    switch (simd) {
    case Simd::Scalar: return true;
    case Simd::Sse2: return IVRA_RESAMPLE_SSE2 != 0;
    // Both are needed: the routines must be in the build and the processor must be able to run
    // them.
    case Simd::Avx2: return avx2::compiled() && avx2Usable();
    }
    return false;
}

Simd bestSimd()
{
    // Worked out on the first call and kept; initialization of a local static is thread-safe.
    static const Simd best = simdUsable(Simd::Avx2) ? Simd::Avx2 : simdUsable(Simd::Sse2) ? Simd::Sse2 : Simd::Scalar;
    return best;
}

// Four channels and one channel have their own loops, and other counts use the reference loop. The
// table must be built with bytesPerPixel equal to `channels`, since its offsets are in bytes.
void horizontal8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                 std::int32_t channels, Simd simd)
{
    if (channels == 4) {
        if (simd == Simd::Avx2 && !table.wideStart.empty()) {
            avx2::horizontalRgba8(in, out, table, width);
            return;
        }
#if IVRA_RESAMPLE_SSE2
        if (simd != Simd::Scalar && !table.pairBegin.empty()) {
            horizontalRgba8Sse2(in, out, table.pairBegin.data(), table.pairOffset.data(), table.pairWeight.data(),
                                width);
            return;
        }
#endif
        horizontalRgba8(in, out, table.begin.data(), table.offset.data(), table.weight.data(), width);
    } else if (channels == 1) {
        if (simd == Simd::Avx2 && !table.wideStart.empty()) {
            avx2::horizontalGray8(in, out, table, width);
            return;
        }
#if IVRA_RESAMPLE_SSE2
        // Groups exist just in tables built for one byte per pixel, so this test also protects
        // against a table of another kind.
        if (simd != Simd::Scalar && !table.groupBegin.empty()) {
            horizontalGray8Sse2(in, out, table.groupBegin.data(), table.groupOffset.data(), table.groupWeight.data(),
                                width);
            return;
        }
#endif
        horizontalGray8(in, out, table.begin.data(), table.offset.data(), table.weight.data(), width);
    } else {
        horizontal8Reference(in, out, table, width, channels);
    }
}

void horizontal8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                 std::int32_t channels)
{
    horizontal8(in, out, table, width, channels, bestSimd());
}

// Adds the channel number to each byte offset, so it works for any channel count that matches the
// table.
void horizontal8Reference(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                          std::int32_t channels)
{
    for (std::int32_t i = 0; i < width; ++i) {
        for (std::int32_t j = 0; j < channels; ++j) {
            std::int32_t acc = kFixedHalf;
            for (std::int32_t k = table.begin[i]; k < table.begin[i + 1]; ++k) {
                acc += table.weight[k] * in[table.offset[k] + j];
            }
            out[static_cast<std::size_t>(i) * channels + j] = fixedToByte(acc);
        }
    }
}

// Works from the float weights in double, without the fixed-point rounding, so it can differ
// slightly from the table-driven functions.
void horizontal8Exact(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                      std::int32_t channels)
{
    for (std::int32_t i = 0; i < width; ++i) {
        const ContributionList& l = lists[i];
        for (std::int32_t j = 0; j < channels; ++j) {
            // Rounds to nearest once the sum is cut to an integer. The clamp to -1 to 256 comes
            // before that conversion, because a sum outside the range of int32 could not be
            // converted.
            double s = 0.5;
            for (std::int32_t k = 0; k < l.count; ++k) {
                s += static_cast<double>(l.first[k].weight) *
                     in[static_cast<std::size_t>(l.first[k].pixel) * channels + j];
            }
            out[static_cast<std::size_t>(i) * channels + j] =
                clampByte(static_cast<std::int32_t>(std::clamp(s, -1.0, 256.0)));
        }
    }
}

// rows[k] is the input row of tap k and weights[k] its fixed-point weight. `bytes` counts samples,
// so an RGBA row passes four times its width.
void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count, std::uint8_t* out,
               std::int32_t bytes, Simd simd)
{
    if (simd == Simd::Avx2) {
        avx2::vertical8(rows, weights, count, out, bytes);
        return;
    }
    std::int32_t x = 0;
#if IVRA_RESAMPLE_SSE2
    VerticalPairs pairs;
    // The pair loop returns the position where it stopped, and the scalar tail carries on from
    // there. If setUp refuses, x stays 0 and the tail computes the whole row.
    if (simd != Simd::Scalar && pairs.setUp(rows, weights, count))
        x = verticalPairs16(pairs, out, x, bytes);
#endif
    verticalScalarTail(rows, weights, count, out, x, bytes);
}

void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count, std::uint8_t* out,
               std::int32_t bytes)
{
    vertical8(rows, weights, count, out, bytes, bestSimd());
}

// One byte column at a time with no blocks or pairs, as a measure for vertical8.
void vertical8Reference(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count,
                        std::uint8_t* out, std::int32_t bytes)
{
    for (std::int32_t x = 0; x < bytes; ++x) {
        std::int32_t acc = kFixedHalf;
        for (std::int32_t k = 0; k < count; ++k) {
            acc += weights[k] * rows[k][x];
        }
        out[x] = fixedToByte(acc);
    }
}

// ---- single-value rules ----

std::uint16_t finishData16(double s, std::int32_t lowest, std::int32_t highest)
{
    // Clamp before converting so that a huge sum cannot overflow the integer.
    const double c = std::clamp(s, static_cast<double>(lowest) - 1.0, static_cast<double>(highest) + 1.0);
    // Cuts toward zero, so the caller must have put 0.5 in the sum: 300.4 arrives as 300.9 and
    // gives 300. With highest 1000, a sum of 1500 is limited to 1001 above and to 1000 by the next
    // line.
    auto v = static_cast<std::int32_t>(c);
    v = std::clamp(v, lowest, highest);
    return static_cast<std::uint16_t>(v);
}

// Does its own rounding, so sums must start at 0 and not 0.5. In the default rounding mode ties go
// to the even number: 2.5 gives 2 and 3.5 gives 4. NaN fails the first test and becomes 0.
std::uint16_t finishInt16(double s)
{
    if (!(s > 0.0)) {
        return 0;
    }
    if (s >= 65535.0) {
        return 65535;
    }
    return static_cast<std::uint16_t>(std::nearbyint(s));
}

// 65504 is the largest finite half; without the limits a larger sum would turn into infinity.
// Negative values are kept, unlike in finishFloat.
float finishHalf(double s)
{
    if (s > 65504.0) {
        s = 65504.0;
    } else if (s < -65504.0) {
        s = -65504.0;
    }
    return halfValue(static_cast<float>(s));
}

// Negative sums become 0 and sums too large for float become FLT_MAX. NaN passes both comparisons
// and comes out as NaN.
float finishFloat(double s)
{
    if (s < 0.0) {
        return 0.0f;
    }
    if (s > static_cast<double>(FLT_MAX)) {
        return FLT_MAX;
    }
    return static_cast<float>(s);
}

// Weighted mean of one sample with void handling. Without voids it is a clamped sum; if voids hold
// more than half of the weight the result is void; otherwise the strongest valid tap takes over
// their weight.
float float32Value(const float* v, const float* w, std::int32_t count, bool hasVoid, double voidValue,
                   bool unclampedVoidSum)
{
    const auto voidOut = static_cast<float>(voidValue);
    std::int32_t voids = 0;
    if (hasVoid) {
        for (std::int32_t k = 0; k < count; ++k) {
            voids += isVoid(v[k], true, voidValue) ? 1 : 0;
        }
    }
    if (voids == 0) {
        if (count == 0) {
            return 0.0f;
        }
        double s = 0.0;
        float lo = v[0], hi = v[0];
        for (std::int32_t k = 0; k < count; ++k) {
            s += static_cast<double>(w[k]) * v[k];
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
        // Negative kernel weights can push the sum past its inputs: 10 and 20 with weights -0.1
        // and 1.1 give 21, which is limited to 20.
        return std::clamp(static_cast<float>(s), lo, hi);
    }
    if (voids == count) {
        return voidOut;
    }
    double total = 0.0, voidWeight = 0.0;
    // Not every tap is void here, so the loop finds an index and the reads of v[strongest] below
    // are in range.
    std::int32_t strongest = -1;
    for (std::int32_t k = 0; k < count; ++k) {
        total += w[k];
        if (isVoid(v[k], true, voidValue)) {
            voidWeight += w[k];
        } else if (strongest < 0 || w[k] > w[strongest]) {
            strongest = k;
        }
    }
    // Exactly half is not enough: with two equal weights and one void, the valid sample decides.
    if (2.0 * voidWeight > total) {
        return voidOut;
    }
    double s = 0.0;
    float lo = v[strongest], hi = v[strongest];
    for (std::int32_t k = 0; k < count; ++k) {
        if (!isVoid(v[k], true, voidValue)) {
            s += static_cast<double>(w[k]) * v[k];
            lo = std::min(lo, v[k]);
            hi = std::max(hi, v[k]);
        }
    }
    // For a void, 10 and 20 with weights 0.25, 0.25 and 0.5 the valid part is 12.5; adding 0.25 *
    // 20 gives 17.5. The total weight is thus unchanged.
    s += voidWeight * v[strongest];
    const auto f = static_cast<float>(s);
    // When asked for, a sum that happens to equal the void value is returned as it is, even
    // outside lo to hi. verticalFloat32 asks for this and horizontalFloat32 does not.
    if (unclampedVoidSum && static_cast<double>(f) == voidValue) {
        return f;
    }
    return std::clamp(f, lo, hi);
}

// ---- horizontal, double rules ----

namespace {

// Sums C channels of samples T with the list's weights in double, starting from `init`.
template <typename T, int C, typename Finish>
void horizontalDouble(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, const ContributionList* lists,
                      std::int32_t width, double init, Finish finish)
{
    using Out = decltype(finish(0.0));
    for (std::int32_t i = 0; i < width; ++i) {
        const ContributionList& l = lists[i];
        double s[C];
        for (int j = 0; j < C; ++j) {
            // `init` must suit `finish`: 0.5 where the finish function cuts to an integer, 0 where
            // it rounds by itself or stays in floating point.
            s[j] = init;
        }
        for (std::int32_t k = 0; k < l.count; ++k) {
            const std::uint8_t* p = in + static_cast<std::size_t>(l.first[k].pixel) * C * sizeof(T);
            const double wk = l.first[k].weight;
            for (int j = 0; j < C; ++j) {
                // The step through float gives Imath::half its conversion. It loses nothing for
                // 16-bit integers, which fit in float's 24-bit precision.
                s[j] += wk * static_cast<double>(static_cast<float>(load<T>(p + j * sizeof(T))));
            }
        }
        std::uint8_t* o = out + static_cast<std::size_t>(i) * C * sizeof(Out);
        for (int j = 0; j < C; ++j) {
            store<Out>(o + j * sizeof(Out), finish(s[j]));
        }
    }
}

// The same sum across rows. Channels need no inner loop here, because sample x of the output
// depends only on sample x of each row, so C just multiplies the count.
template <typename T, int C, typename Finish>
void verticalDouble(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count,
                    std::uint8_t* __restrict out, std::int32_t width, double init, Finish finish)
{
    using Out = decltype(finish(0.0));
    const std::size_t n = static_cast<std::size_t>(width) * C;
    for (std::size_t x = 0; x < n; ++x) {
        double s = init;
        for (std::int32_t k = 0; k < count; ++k) {
            s += static_cast<double>(list[k].weight) *
                 static_cast<double>(static_cast<float>(load<T>(rows[k] + x * sizeof(T))));
        }
        store<Out>(out + x * sizeof(Out), finish(s));
    }
}

} // namespace

// Starts at 0.5 because finishData16 cuts instead of rounding.
void horizontalData16(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                      std::int32_t lowest, std::int32_t highest)
{
    horizontalDouble<std::uint16_t, 1>(in, out, lists, width, 0.5,
                                       [=](double s) { return finishData16(s, lowest, highest); });
}

void horizontalInt16Rgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    horizontalDouble<std::uint16_t, 4>(in, out, lists, width, 0.0, finishInt16);
}

void horizontalHalfRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    // The lambda returns a half, so the output type and its stride become two bytes instead of the
    // four of finishHalf's float.
    horizontalDouble<Imath::half, 4>(in, out, lists, width, 0.0, [](double s) { return Imath::half(finishHalf(s)); });
}

void horizontalFloatRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    horizontalDouble<float, 4>(in, out, lists, width, 0.0, finishFloat);
}

// Scratch of the per-column rules: grows to the longest list once per thread, so rows after
// the first allocate nothing.
thread_local std::vector<float> tScratchV, tScratchW;

// Collects the samples and weights of a column into two plain arrays, as float32Value goes over
// them more than once. The scratch belongs to the thread, so concurrent calls on different threads
// do not disturb each other.
void horizontalFloat32(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                       bool hasVoid, double voidValue)
{
    std::vector<float>& v = tScratchV;
    std::vector<float>& w = tScratchW;
    for (std::int32_t i = 0; i < width; ++i) {
        const ContributionList& l = lists[i];
        v.resize(l.count);
        w.resize(l.count);
        for (std::int32_t k = 0; k < l.count; ++k) {
            v[k] = load<float>(in + static_cast<std::size_t>(l.first[k].pixel) * 4);
            w[k] = l.first[k].weight;
        }
        store<float>(out + static_cast<std::size_t>(i) * 4,
                     float32Value(v.data(), w.data(), l.count, hasVoid, voidValue, false));
    }
}

// The unnamed last parameter is the channel order, which has no effect on the sums.
void horizontalRgb5b(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                     std::int32_t layout, std::int32_t)
{
    const Fields5b f = fieldsOf(layout);
    std::vector<float>& w = tScratchW;
    for (std::int32_t i = 0; i < width; ++i) {
        const ContributionList& l = lists[i];
        w.resize(l.count);
        for (std::int32_t k = 0; k < l.count; ++k) {
            w[k] = l.first[k].weight;
        }
        // Reads the pixel again for each field and for the flag, so just the weights are copied to
        // scratch.
        auto pixelAt = [&](std::int32_t k) -> std::uint32_t {
            return load<std::uint16_t>(in + static_cast<std::size_t>(l.first[k].pixel) * 2);
        };
        store<std::uint16_t>(out + static_cast<std::size_t>(i) * 2, rgb5bValue(pixelAt, w.data(), l.count, f, layout));
    }
}

// Expects weights already multiplied by 255, as HorizontalKernelPass prepares them; a set bit adds
// its weight and a clear bit nothing.
std::uint8_t bitonalColumn(const std::uint8_t* in, const ContributionList& list)
{
    double s = 0.5;
    for (std::int32_t k = 0; k < list.count; ++k) {
        const std::int32_t p = list.first[k].pixel;
        // The leftmost pixel is the highest bit: pixel 10 is in byte 1 under the mask 0x80 >> 2 =
        // 0x20.
        if (in[p >> 3] & (0x80u >> (p & 7))) {
            s += list.first[k].weight;
        }
    }
    return clampByte(static_cast<std::int32_t>(std::clamp(s, -1.0, 256.0)));
}

// Sums every column; HorizontalKernelPass uses it when it has no run scanner.
void horizontalBitonal(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i) {
        out[i] = bitonalColumn(in, lists[i]);
    }
}

// ---- vertical, double rules ----

void verticalData16(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                    std::int32_t width, std::int32_t lowest, std::int32_t highest)
{
    // The same start value and finish function as horizontalData16, so both directions round
    // alike.
    verticalDouble<std::uint16_t, 1>(rows, list, count, out, width, 0.5,
                                     [=](double s) { return finishData16(s, lowest, highest); });
}

void verticalInt16Rgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width)
{
    verticalDouble<std::uint16_t, 4>(rows, list, count, out, width, 0.0, finishInt16);
}

void verticalHalfRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                      std::int32_t width)
{
    // Same clamp as the horizontal pass, so values above 1.0 survive.
    verticalDouble<Imath::half, 4>(rows, list, count, out, width, 0.0,
                                   [](double s) { return Imath::half(finishHalf(s)); });
}

void verticalFloatRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width)
{
    verticalDouble<float, 4>(rows, list, count, out, width, 0.0, finishFloat);
}

void verticalFloat32(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                     std::int32_t width, bool hasVoid, double voidValue)
{
    std::vector<float>& v = tScratchV;
    std::vector<float>& w = tScratchW;
    v.resize(count);
    w.resize(count);
    // The weights are the same for the whole row, so they are copied once; the samples are
    // gathered anew for each pixel.
    for (std::int32_t k = 0; k < count; ++k) {
        w[k] = list[k].weight;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        for (std::int32_t k = 0; k < count; ++k) {
            v[k] = load<float>(rows[k] + static_cast<std::size_t>(x) * 4);
        }
        // Passing true lets a sum equal to the void value through without the clamp.
        store<float>(out + static_cast<std::size_t>(x) * 4,
                     float32Value(v.data(), w.data(), count, hasVoid, voidValue, true));
    }
}

void verticalRgb5b(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                   std::int32_t width, std::int32_t layout, std::int32_t)
{
    const Fields5b f = fieldsOf(layout);
    std::vector<float>& w = tScratchW;
    w.resize(count);
    for (std::int32_t k = 0; k < count; ++k) {
        w[k] = list[k].weight;
    }
    for (std::int32_t x = 0; x < width; ++x) {
        // Tap k is the pixel at the same x in row k, whereas the horizontal version looks up a
        // position in one row.
        auto pixelAt = [&](std::int32_t k) -> std::uint32_t {
            return load<std::uint16_t>(rows[k] + static_cast<std::size_t>(x) * 2);
        };
        store<std::uint16_t>(out + static_cast<std::size_t>(x) * 2, rgb5bValue(pixelAt, w.data(), count, f, layout));
    }
}

// Follows the summing rule of rgb5bValue: 0.5 joins the first product and each partial sum is
// rounded to half, so reordering the taps can change the result. No taps give 0, without the 0.5.
float halfSum(const float* v, const float* w, std::int32_t count)
{
    float h = 0.0f;
    for (std::int32_t k = 0; k < count; ++k) {
        const float prod = v[k] * w[k];
        h = halfValue(k == 0 ? prod + 0.5f : prod + h);
    }
    return h;
}

} // namespace Ivra::resample
