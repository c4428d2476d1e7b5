#pragma once

// The 8-bit passes' steps over pairs (of rows for the vertical pass, of taps for the horizontal
// one), shared by the SSE2 routes and the AVX2 ones (which inline these into their own routines).

#include "filters/ResampleRows.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Ivra::resample {

// Rows in pairs with packed weight pairs; an odd last row is paired with a zero weight.
struct VerticalPairs {
    static constexpr std::int32_t kMaxPairs = 64;
    const std::uint8_t* a[kMaxPairs];
    const std::uint8_t* b[kMaxPairs];
    std::int32_t weights[kMaxPairs];
    std::int32_t count = 0;

    // False when there are no rows or more pairs than the table holds.
    bool setUp(const std::uint8_t* const* rows, const std::int16_t* w, std::int32_t rowCount)
    {
        count = (rowCount + 1) / 2;
        if (rowCount <= 0 || count > kMaxPairs)
            return false;
        for (std::int32_t p = 0; p < count; ++p) {
            const std::int32_t first = 2 * p;
            const bool odd = first + 1 >= rowCount;
            a[p] = rows[first];
            b[p] = odd ? rows[first] : rows[first + 1];
            const auto wa = static_cast<std::uint16_t>(w[first]);
            const auto wb = static_cast<std::uint16_t>(odd ? 0 : w[first + 1]);
            weights[p] = static_cast<std::int32_t>((static_cast<std::uint32_t>(wb) << 16) | wa);
        }
        return true;
    }
};

#if defined(__SSE2__)
// Sixteen output bytes a step from x while they fit; answers where it stopped.
inline std::int32_t verticalPairs16(const VerticalPairs& pairs, std::uint8_t* out, std::int32_t x, std::int32_t bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i half = _mm_set1_epi32(1 << (kFixedBits - 1));
    for (; x + 16 <= bytes; x += 16) {
        __m128i a0 = half, a1 = half, a2 = half, a3 = half;
        for (std::int32_t p = 0; p < pairs.count; ++p) {
            const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs.a[p] + x));
            const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs.b[p] + x));
            const __m128i w = _mm_set1_epi32(pairs.weights[p]);
            const __m128i lo = _mm_unpacklo_epi8(ra, rb);
            const __m128i hi = _mm_unpackhi_epi8(ra, rb);
            a0 = _mm_add_epi32(a0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), w));
            a1 = _mm_add_epi32(a1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), w));
            a2 = _mm_add_epi32(a2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), w));
            a3 = _mm_add_epi32(a3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), w));
        }
        a0 = _mm_srai_epi32(a0, kFixedBits);
        a1 = _mm_srai_epi32(a1, kFixedBits);
        a2 = _mm_srai_epi32(a2, kFixedBits);
        a3 = _mm_srai_epi32(a3, kFixedBits);
        const __m128i v = _mm_packus_epi16(_mm_packs_epi32(a0, a1), _mm_packs_epi32(a2, a3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), v);
    }
    return x;
}
#endif

// The remaining output bytes from x, one at a time.
inline void verticalScalarTail(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count,
                               std::uint8_t* out, std::int32_t x, std::int32_t bytes)
{
    for (; x < bytes; ++x) {
        std::int32_t acc = 1 << (kFixedBits - 1);
        for (std::int32_t k = 0; k < count; ++k)
            acc += weights[k] * rows[k][x];
        const std::int32_t v = acc >> kFixedBits;
        out[x] = static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

#if defined(__SSE2__)
// Taps first .. end - 1 of a four-byte row, two a step: the four bytes at both offsets are
// interleaved into 16-bit lanes and multiplied with the packed weight pair (pmaddwd), added to sum.
inline __m128i addTapPairs(const std::uint8_t* in, const std::int32_t* pairOffset, const std::int32_t* pairWeight,
                           std::int32_t first, std::int32_t end, __m128i sum)
{
    const __m128i zero = _mm_setzero_si128();
    for (std::int32_t q = first; q < end; ++q) {
        std::int32_t a, b;
        std::memcpy(&a, in + pairOffset[2 * q], 4);
        std::memcpy(&b, in + pairOffset[2 * q + 1], 4);
        __m128i ab = _mm_unpacklo_epi8(_mm_cvtsi32_si128(a), _mm_cvtsi32_si128(b));
        ab = _mm_unpacklo_epi8(ab, zero);
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairWeight + 4 * q));
        sum = _mm_add_epi32(sum, _mm_madd_epi16(ab, w));
    }
    return sum;
}

// Four bytes (first byte lowest) from four fixed-point sums, rounding offset included; the packs
// saturate like the scalar clamp.
inline std::uint32_t sumsToBytes(__m128i sum)
{
    sum = _mm_srai_epi32(sum, kFixedBits);
    __m128i v = _mm_packs_epi32(sum, sum);
    v = _mm_packus_epi16(v, v);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
}
#endif

} // namespace Ivra::resample
