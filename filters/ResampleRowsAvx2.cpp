#include "filters/ResampleRowsAvx2.h"
#include "filters/ResampleVerticalPairs.h"
#include "core/platform/CpuId.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define IVRA_AVX2_BUILD 1
// Per function, so that nothing else in this file (inline library code it instantiates included)
// is compiled for AVX2.
#define IVRA_AVX2 __attribute__((target("avx2")))
// Steps of one routine, always inlined into it (a call would pass the vectors through memory).
#define IVRA_AVX2_STEP __attribute__((target("avx2"), always_inline))
#else
#define IVRA_AVX2_BUILD 0
#endif

namespace Ivra::resample::avx2 {

#if IVRA_AVX2_BUILD

namespace {

constexpr std::int32_t kHalf = 1 << (kFixedBits - 1);

inline std::uint8_t toByte(std::int32_t acc)
{
    const std::int32_t v = acc >> kFixedBits;
    return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

} // namespace

bool compiled() { return true; }

// Window sums of one four-byte or three-byte column: eight consecutive taps a step, the bytes
// of pixel pairs brought together per channel (`order`), widened and multiplied with the
// chunk's weight pairs (vpmaddwd). Lane 0 sums pixels 0 to 3 of each chunk, lane 1 pixels 4 to
// 7; the caller adds the lanes. A three-byte chunk is loaded as two 16-byte halves (pixels 0 to
// 3 into lane 0, 4 to 7 into lane 1).
template <int PixelBytes>
IVRA_AVX2_STEP inline __m256i windowSums(const std::uint8_t* p, const std::int16_t* weight, std::int32_t c,
                                         std::int32_t end, __m256i order)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i acc = zero;
    for (; c < end; ++c, p += 8 * PixelBytes) {
        __m256i raw;
        if constexpr (PixelBytes == 4) {
            raw = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        } else {
            raw = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        }
        const __m256i px = _mm256_shuffle_epi8(raw, order);
        const auto* w = reinterpret_cast<const __m256i*>(weight + 32 * static_cast<std::size_t>(c));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpacklo_epi8(px, zero), _mm256_loadu_si256(w)));
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_unpackhi_epi8(px, zero), _mm256_loadu_si256(w + 1)));
    }
    return acc;
}

// The four-channel pass over four-byte (RGBA) or three-byte (RGB, alpha per column) pixels.
// Columns go four at a time: each column's two lane sums, window or pair route alike, are
// brought together with its neighbour's (permute2x128) so that one add of the lanes and the
// rounding offset, one shift, the packs and one 16-byte store serve four columns. A pair route
// column's sums sit in lane 0, lane 1 zero. The sums are exact integers, so their order of
// addition leaves every byte as the one-column route gives it.
template <int PixelBytes, bool Swap>
IVRA_AVX2 void horizontalFour8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table,
                               const std::uint8_t* alpha, std::int32_t width)
{
    const std::int32_t* __restrict start = table.wideStart.data();
    const std::int32_t* __restrict chunkBegin = table.wideBegin.data();
    const std::int16_t* __restrict weight = table.wideWeight.data();
    const std::int32_t* __restrict pairBegin = table.pairBegin.data();
    const std::int32_t* __restrict pairOffset = table.pairOffset.data();
    const std::int32_t* __restrict pairWeight = table.pairWeight.data();
    // The fourth channel of three-byte pixels is zero; `Swap` exchanges the first and third
    // channels in the same shuffle.
    const __m256i order = PixelBytes == 4 ? _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4,
                                                             1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15)
                          : Swap ? _mm256_setr_epi8(2, 5, 1, 4, 0, 3, -128, -128, 8, 11, 7, 10, 6, 9, -128, -128, 2, 5,
                                                    1, 4, 0, 3, -128, -128, 8, 11, 7, 10, 6, 9, -128, -128)
                                 : _mm256_setr_epi8(0, 3, 1, 4, 2, 5, -128, -128, 6, 9, 7, 10, 8, 11, -128, -128, 0, 3,
                                                    1, 4, 2, 5, -128, -128, 6, 9, 7, 10, 8, 11, -128, -128);
    const auto column = [&](std::int32_t i) IVRA_AVX2_STEP {
        if (start[i] >= 0) {
            return windowSums<PixelBytes>(in + PixelBytes * static_cast<std::size_t>(start[i]), weight, chunkBegin[i],
                                          chunkBegin[i + 1], order);
        }
        // Repeated or scattered taps: two at a time, as the SSE2 route does. Over three-byte
        // pixels the fourth sum takes the next pixel's first byte and is replaced by alpha.
        __m128i s = addTapPairs(in, pairOffset, pairWeight, pairBegin[i], pairBegin[i + 1], _mm_setzero_si128());
        if constexpr (PixelBytes == 3 && Swap) {
            s = _mm_shuffle_epi32(s, _MM_SHUFFLE(3, 0, 1, 2));
        }
        return _mm256_inserti128_si256(_mm256_setzero_si256(), s, 0);
    };
    // Lane sums of columns a and b, with the rounding offset: a's in lane 0, b's in lane 1.
    const __m256i half = _mm256_set1_epi32(kHalf);
    const auto pairSums = [&](__m256i a, __m256i b) IVRA_AVX2_STEP {
        const __m256i s =
            _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20), _mm256_permute2x128_si256(a, b, 0x31));
        return _mm256_srai_epi32(_mm256_add_epi32(s, half), kFixedBits);
    };
    const __m256i byColumn = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
    std::int32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const __m256i s01 = pairSums(column(i), column(i + 1));
        const __m256i s23 = pairSums(column(i + 2), column(i + 3));
        // Lane 0 holds columns 0 and 2, lane 1 columns 1 and 3: the bytes are put in order.
        const __m256i packed = _mm256_packs_epi32(s01, s23);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(packed, packed), byColumn);
        __m128i r = _mm256_castsi256_si128(bytes);
        if constexpr (PixelBytes == 3) {
            std::int32_t a;
            std::memcpy(&a, alpha + i, 4);
            r = _mm_or_si128(_mm_and_si128(r, colour), _mm_slli_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(a)), 24));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(i)), r);
    }
    for (; i < width; ++i) {
        const __m256i a = column(i);
        const __m128i sum = _mm_add_epi32(_mm_set1_epi32(kHalf),
                                          _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1)));
        std::uint32_t r = sumsToBytes(sum);
        if constexpr (PixelBytes == 3) {
            r = (r & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha[i]) << 24);
        }
        std::memcpy(out + 4 * static_cast<std::size_t>(i), &r, 4);
    }
}

IVRA_AVX2 void horizontalRgba8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width)
{
    horizontalFour8<4, false>(in, out, table, nullptr, width);
}

// Sixteen consecutive taps a step: one 16-byte load widened to 16-bit lanes and multiplied with
// the chunk's weights. Columns go eight at a time: the eight 32-bit partial sums of four columns
// are added together by horizontal adds, then the rounding offset, shift and packs are shared
// and eight bytes stored at once. A column off the window route sums its taps one by one into
// the first lane.
IVRA_AVX2 void horizontalGray8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width)
{
    const std::int32_t* __restrict start = table.wideStart.data();
    const std::int32_t* __restrict chunkBegin = table.wideBegin.data();
    const std::int16_t* __restrict weight = table.wideWeight.data();
    const std::int32_t* __restrict begin = table.begin.data();
    const std::int32_t* __restrict offset = table.offset.data();
    const std::int16_t* __restrict tapWeight = table.weight.data();
    const auto column = [&](std::int32_t i) IVRA_AVX2_STEP {
        if (start[i] >= 0) {
            const std::uint8_t* p = in + start[i];
            __m256i acc = _mm256_setzero_si256();
            const std::int32_t end = chunkBegin[i + 1];
            for (std::int32_t c = chunkBegin[i]; c < end; ++c, p += 16) {
                const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
                const __m256i w =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + 16 * static_cast<std::size_t>(c)));
                acc = _mm256_add_epi32(acc, _mm256_madd_epi16(v, w));
            }
            return acc;
        }
        std::int32_t sum = 0;
        const std::int32_t end = begin[i + 1];
        for (std::int32_t k = begin[i]; k < end; ++k) {
            sum += tapWeight[k] * in[offset[k]];
        }
        return _mm256_setr_epi32(sum, 0, 0, 0, 0, 0, 0, 0);
    };
    // Sums of four columns with the rounding offset, shifted.
    const __m128i half = _mm_set1_epi32(kHalf);
    const auto fourSums = [&](std::int32_t i) IVRA_AVX2_STEP {
        const __m256i t01 = _mm256_hadd_epi32(column(i), column(i + 1));
        const __m256i t23 = _mm256_hadd_epi32(column(i + 2), column(i + 3));
        const __m256i t = _mm256_hadd_epi32(t01, t23);
        const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(t), _mm256_extracti128_si256(t, 1));
        return _mm_srai_epi32(_mm_add_epi32(s, half), kFixedBits);
    };
    std::int32_t i = 0;
    for (; i + 8 <= width; i += 8) {
        const __m128i lo = fourSums(i);
        const __m128i hi = fourSums(i + 4);
        const __m128i v = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    for (; i < width; ++i) {
        const __m256i a = column(i);
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
        out[i] = toByte(kHalf + _mm_cvtsi128_si32(s));
    }
}

IVRA_AVX2 void horizontalPacked8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table,
                                 const std::uint8_t* alpha, std::int32_t width, bool swap)
{
    if (swap) {
        horizontalFour8<3, true>(in, out, table, alpha, width);
    } else {
        horizontalFour8<3, false>(in, out, table, alpha, width);
    }
}

// Rows in pairs with packed weight pairs (an odd last row paired with a zero weight), 32 bytes
// a step, then 16, then one at a time. The unpacks and packs work within 128-bit lanes and undo
// each other's order, so the bytes come out in place.
IVRA_AVX2 void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count,
                         std::uint8_t* out, std::int32_t bytes)
{
    std::int32_t x = 0;
    VerticalPairs pairs;
    if (pairs.setUp(rows, weights, count)) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i half = _mm256_set1_epi32(kHalf);
        for (; x + 32 <= bytes; x += 32) {
            __m256i a0 = half, a1 = half, a2 = half, a3 = half;
            for (std::int32_t p = 0; p < pairs.count; ++p) {
                const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.a[p] + x));
                const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs.b[p] + x));
                const __m256i w = _mm256_set1_epi32(pairs.weights[p]);
                const __m256i lo = _mm256_unpacklo_epi8(ra, rb);
                const __m256i hi = _mm256_unpackhi_epi8(ra, rb);
                a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(_mm256_unpacklo_epi8(lo, zero), w));
                a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(_mm256_unpackhi_epi8(lo, zero), w));
                a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(_mm256_unpacklo_epi8(hi, zero), w));
                a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(_mm256_unpackhi_epi8(hi, zero), w));
            }
            a0 = _mm256_srai_epi32(a0, kFixedBits);
            a1 = _mm256_srai_epi32(a1, kFixedBits);
            a2 = _mm256_srai_epi32(a2, kFixedBits);
            a3 = _mm256_srai_epi32(a3, kFixedBits);
            const __m256i v = _mm256_packus_epi16(_mm256_packs_epi32(a0, a1), _mm256_packs_epi32(a2, a3));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), v);
        }
        x = verticalPairs16(pairs, out, x, bytes);
    }
    verticalScalarTail(rows, weights, count, out, x, bytes);
}

// Half and float RGBA in double precision, as the scalar passes sum them: each pixel's four
// samples widened exactly (F16C to float, then to double) and summed lane by lane in the same
// order, product before sum, so every output bit is the scalar pass's.
#define IVRA_AVX2_F16C __attribute__((target("avx2,f16c")))

bool halfUsable() { return Ivra::f16cUsable(); }

namespace {

struct HalfSamples {
    static constexpr std::size_t kPixelBytes = 8;
    static constexpr bool kProductNaNWins = true;
    IVRA_AVX2_F16C static __m256d load(const std::uint8_t* p)
    {
        return _mm256_cvtps_pd(_mm_cvtph_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    }
    // finishHalf of four sums: clamped to the largest half magnitude (a NaN passes: minpd and
    // maxpd answer their second operand then), narrowed to float, then to the nearest half.
    IVRA_AVX2_F16C static void store(std::uint8_t* out, __m256d s)
    {
        const __m256d c = _mm256_max_pd(_mm256_set1_pd(-65504.0), _mm256_min_pd(_mm256_set1_pd(65504.0), s));
        const __m128i h = _mm_cvtps_ph(_mm256_cvtpd_ps(c), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h);
    }
};

struct FloatSamples {
    static constexpr std::size_t kPixelBytes = 16;
    static constexpr bool kProductNaNWins = false;
    IVRA_AVX2_F16C static __m256d load(const std::uint8_t* p)
    {
        return _mm256_cvtps_pd(_mm_loadu_ps(reinterpret_cast<const float*>(p)));
    }
    // finishFloat of four sums: below 0 gives 0 (-0 and a NaN pass), above the largest float
    // the largest float.
    IVRA_AVX2_F16C static void store(std::uint8_t* out, __m256d s)
    {
        const __m256d c =
            _mm256_min_pd(_mm256_set1_pd(static_cast<double>(FLT_MAX)), _mm256_max_pd(_mm256_setzero_pd(), s));
        _mm_storeu_ps(reinterpret_cast<float*>(out), _mm256_cvtpd_ps(c));
    }
};

// One tap of a sum: the weighted sample added to acc.
template <class Samples>
IVRA_AVX2_F16C inline __m256d addTap(__m256d acc, const std::uint8_t* in, const Contribution& c)
{
    const __m256d v = Samples::load(in + static_cast<std::size_t>(c.pixel) * Samples::kPixelBytes);
    const __m256d product = _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(c.weight)), v);
    acc = _mm256_add_pd(acc, product);
    // Of two NaNs the scalar half pass keeps the product's, the float pass the sum's.
    if constexpr (Samples::kProductNaNWins)
        acc = _mm256_blendv_pd(acc, product, _mm256_cmp_pd(product, product, _CMP_UNORD_Q));
    return acc;
}

// Four output pixels at a time, so that their sums' latencies overlap; each sum keeps its own
// order of taps.
template <class Samples>
IVRA_AVX2_F16C void horizontalWide(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists,
                                   std::int32_t width)
{
    std::int32_t i = 0;
    for (; i + 4 <= width; i += 4) {
        const ContributionList* l = lists + i;
        __m256d acc[4] = {_mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd(), _mm256_setzero_pd()};
        const std::int32_t common = std::min(std::min(l[0].count, l[1].count), std::min(l[2].count, l[3].count));
        for (std::int32_t k = 0; k < common; ++k) {
            acc[0] = addTap<Samples>(acc[0], in, l[0].first[k]);
            acc[1] = addTap<Samples>(acc[1], in, l[1].first[k]);
            acc[2] = addTap<Samples>(acc[2], in, l[2].first[k]);
            acc[3] = addTap<Samples>(acc[3], in, l[3].first[k]);
        }
        for (int j = 0; j < 4; ++j) {
            for (std::int32_t k = common; k < l[j].count; ++k)
                acc[j] = addTap<Samples>(acc[j], in, l[j].first[k]);
            Samples::store(out + static_cast<std::size_t>(i + j) * Samples::kPixelBytes, acc[j]);
        }
    }
    for (; i < width; ++i) {
        const ContributionList& l = lists[i];
        __m256d acc = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < l.count; ++k)
            acc = addTap<Samples>(acc, in, l.first[k]);
        Samples::store(out + static_cast<std::size_t>(i) * Samples::kPixelBytes, acc);
    }
}

// Two pixels at a time, for the same reason; each sum in the order of the rows.
template <class Samples>
IVRA_AVX2_F16C void verticalWide(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count,
                                 std::uint8_t* out, std::int32_t width)
{
    std::int32_t x = 0;
    for (; x + 2 <= width; x += 2) {
        const std::size_t at = static_cast<std::size_t>(x) * Samples::kPixelBytes;
        __m256d acc0 = _mm256_setzero_pd(), acc1 = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < count; ++k) {
            const __m256d w = _mm256_set1_pd(static_cast<double>(list[k].weight));
            acc0 = _mm256_add_pd(acc0, _mm256_mul_pd(w, Samples::load(rows[k] + at)));
            acc1 = _mm256_add_pd(acc1, _mm256_mul_pd(w, Samples::load(rows[k] + at + Samples::kPixelBytes)));
        }
        Samples::store(out + at, acc0);
        Samples::store(out + at + Samples::kPixelBytes, acc1);
    }
    for (; x < width; ++x) {
        const std::size_t at = static_cast<std::size_t>(x) * Samples::kPixelBytes;
        __m256d acc = _mm256_setzero_pd();
        for (std::int32_t k = 0; k < count; ++k) {
            const __m256d v = Samples::load(rows[k] + at);
            acc = _mm256_add_pd(acc, _mm256_mul_pd(_mm256_set1_pd(static_cast<double>(list[k].weight)), v));
        }
        Samples::store(out + at, acc);
    }
}

} // namespace

void horizontalHalfRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    horizontalWide<HalfSamples>(in, out, lists, width);
}

void verticalHalfRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                      std::int32_t width)
{
    verticalWide<HalfSamples>(rows, list, count, out, width);
}

void horizontalFloatRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width)
{
    horizontalWide<FloatSamples>(in, out, lists, width);
}

void verticalFloatRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width)
{
    verticalWide<FloatSamples>(rows, list, count, out, width);
}

#else

bool compiled() { return false; }

void horizontalRgba8(const std::uint8_t*, std::uint8_t*, const FixedTable&, std::int32_t) {}
void horizontalGray8(const std::uint8_t*, std::uint8_t*, const FixedTable&, std::int32_t) {}
void horizontalPacked8(const std::uint8_t*, std::uint8_t*, const FixedTable&, const std::uint8_t*, std::int32_t, bool)
{
}
void vertical8(const std::uint8_t* const*, const std::int16_t*, std::int32_t, std::uint8_t*, std::int32_t) {}
bool halfUsable() { return false; }
void horizontalHalfRgba(const std::uint8_t*, std::uint8_t*, const ContributionList*, std::int32_t) {}
void verticalHalfRgba(const std::uint8_t* const*, const Contribution*, std::int32_t, std::uint8_t*, std::int32_t) {}
void horizontalFloatRgba(const std::uint8_t*, std::uint8_t*, const ContributionList*, std::int32_t) {}
void verticalFloatRgba(const std::uint8_t* const*, const Contribution*, std::int32_t, std::uint8_t*, std::int32_t) {}

#endif

} // namespace Ivra::resample::avx2
