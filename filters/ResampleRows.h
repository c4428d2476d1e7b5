#pragma once

// Pixel arithmetic of the kernel passes, on plain byte rows. The horizontal routines take the
// weight lists of a pass; the vertical routines take, for one output row, the input rows of
// its contributions (in list order) and their weights. Each pass picks its routine once.
// Multi-byte samples are read and written through memcpy, so rows need no alignment.

#include "filters/Resampler.h"

#include <cstdint>
#include <vector>

namespace Ivra::resample {

// 8-bit data is summed in fixed point: weights are multiples of 2^-kFixedBits held in 16 bits,
// sums in 32 bits, and an output byte is clamp(floor(sum + 0.5)) as in the double rule.
constexpr int kFixedBits = 14;

// Weights of a list turned into fixed point; the rounded weights add up to the rounded sum of
// the float weights, so flat areas keep their level.
void toFixedWeights(const Contribution* list, std::int32_t count, std::int16_t* out);

// A horizontal table in fixed point: for column i, taps begin[i] .. begin[i + 1] - 1 of
// `offset` (byte offsets of the source pixel) and `weight`.
// The same taps are also kept in pairs for the SIMD path: pair p of column i (pairBegin[i] ..
// pairBegin[i + 1] - 1) sums the pixels at pairOffset[2p] and pairOffset[2p + 1] with the two
// 16-bit weights packed in pairWeight[p] (repeated four times, ready for a 16-byte load); an
// odd last tap is paired with a zero weight.
struct FixedTable {
    std::vector<std::int32_t> begin;
    std::vector<std::int32_t> offset;
    std::vector<std::int16_t> weight;
    std::vector<std::int32_t> pairBegin;
    std::vector<std::int32_t> pairOffset;
    std::vector<std::int32_t> pairWeight;
    // 1-byte pixels, for the SIMD path: columns in groups of four, one lane each. Step t of
    // group g (groupBegin[g] + t, below groupBegin[g + 1]) holds per lane the byte offsets of
    // a tap pair (groupOffset[8 s + 2 lane], [8 s + 2 lane + 1]) and its packed weights
    // (groupWeight[4 s + lane]); lanes with fewer pairs are padded with zero weights.
    std::vector<std::int32_t> groupBegin;
    std::vector<std::int32_t> groupOffset;
    std::vector<std::int32_t> groupWeight;
    // Windows for the AVX2 path (built when asked for): column i reads its taps from one run of
    // source pixels starting at pixel wideStart[i], in chunks wideBegin[i] .. wideBegin[i + 1] - 1
    // of kWidePixels(bytes per pixel) pixels, the taps' weights at their pixel's place and zero
    // elsewhere. A column whose taps repeat a pixel or spread too far (mirrored edges) has
    // wideStart -1 and takes the pair or scalar route. Every window lies inside the pixels the
    // taps reach, so no read passes the last tapped pixel.
    // RGBA chunks hold 32 weights (pairs as the multiply-add wants them), gray chunks 16.
    std::vector<std::int32_t> wideStart;
    std::vector<std::int32_t> wideBegin;
    std::vector<std::int16_t> wideWeight;
};
// Pixels of one window chunk: 8 RGBA or three-byte RGB pixels (32 or 24 bytes), or 16 gray ones.
constexpr std::int32_t kWidePixels(std::int32_t bytesPerPixel) { return bytesPerPixel == 1 ? 16 : 8; }
// `wide`: also build the AVX2 windows (1-, 3- and 4-byte pixels only; three-byte chunks hold
// their weights as RGBA ones do).
FixedTable makeFixedTable(const ContributionList* lists, std::int32_t width, std::int32_t bytesPerPixel,
                          bool wide = false);

// Instruction sets of the 8-bit routines. Each set has its own routine and all of them give the
// same bytes: the sums are exact 32-bit integer sums, so only the speed differs.
enum class Simd { Scalar, Sse2, Avx2 };
// Whether this build and this processor (and its operating system) can run the set.
bool simdUsable(Simd simd);
// The widest usable set, decided once per process.
Simd bestSimd();

// ---- horizontal passes (one input row to one output row of `width` pixels) ----

// 8-bit samples, `channels` bytes per pixel (1 gray, 4 RGBA), each byte on its own, with the
// routine of `simd` (which must be usable); a table without the parts a set needs falls back to
// the next narrower set.
void horizontal8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                 std::int32_t channels, Simd simd);
// The same with bestSimd().
void horizontal8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                 std::int32_t channels);
// Straightforward twin of horizontal8 (no unrolling); the tests hold the two equal.
void horizontal8Reference(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width,
                          std::int32_t channels);

// Three-byte RGB in, four-byte pixels out: bytes 0 to 2 of output pixel i are the three channels
// summed as horizontal8 sums them (the first and third exchanged when `swap`), byte 3 is
// alpha[i]. `table` is built for 3-byte pixels. The routines may read up to kPackedSlack bytes
// past the last pixel the taps reach (never using them), so `in` must hold them.
constexpr std::int32_t kPackedSlack = 8;
void horizontalPacked8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, const std::uint8_t* alpha,
                       std::int32_t width, bool swap, Simd simd);
void horizontalPacked8Reference(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table,
                                const std::uint8_t* alpha, std::int32_t width, bool swap);
// Byte 3 of each column of a four-byte pass over pixels whose fourth byte is 255.
std::vector<std::uint8_t> opaqueColumns(const FixedTable& table, std::int32_t width);

// The exact double rule for 8-bit samples: trunc(0.5 + sum), clamped to 0 .. 255.
void horizontal8Exact(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                      std::int32_t channels);

void horizontalData16(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                      std::int32_t lowest, std::int32_t highest);
void horizontalInt16Rgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
void horizontalHalfRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
void horizontalFloatRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
void horizontalFloat32(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                       bool hasVoid, double voidValue);
void horizontalRgb5b(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width,
                     std::int32_t layout, std::int32_t channelOrder);

// Bitonal row in (first pixel in the high bit), 8-bit gray out, every column summed. The weights
// carry the factor 255.
void horizontalBitonal(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
// Column value of the bitonal rule, used where the run shortcut does not decide.
std::uint8_t bitonalColumn(const std::uint8_t* in, const ContributionList& list);

// ---- vertical passes (rows[k] is the input row of contribution k) ----

// 8-bit bytes: `bytes` samples per row (width x channels), fixed-point weights, with the routine
// of `simd` (which must be usable).
void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count, std::uint8_t* out,
               std::int32_t bytes, Simd simd);
// The same with bestSimd().
void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count, std::uint8_t* out,
               std::int32_t bytes);
void vertical8Reference(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count,
                        std::uint8_t* out, std::int32_t bytes);

void verticalData16(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                    std::int32_t width, std::int32_t lowest, std::int32_t highest);
void verticalInt16Rgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width);
void verticalHalfRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                      std::int32_t width);
void verticalFloatRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width);
void verticalFloat32(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                     std::int32_t width, bool hasVoid, double voidValue);
void verticalRgb5b(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                   std::int32_t width, std::int32_t layout, std::int32_t channelOrder);

// ---- single-value rules shared by both directions ----

std::uint16_t finishData16(double s, std::int32_t lowest, std::int32_t highest);
std::uint16_t finishInt16(double s);
float finishHalf(double s); // clamped to the largest half magnitude, value of the half
float finishFloat(double s);

// Void-aware value of one column or pixel: samples v[k] with weights w[k].
// `unclampedVoidSum` keeps a redistributed sum that equals the void value (vertical rule).
float float32Value(const float* v, const float* w, std::int32_t count, bool hasVoid, double voidValue,
                   bool unclampedVoidSum);

// Half-precision partial sums of a 5-bit field (the first term carries the 0.5 offset).
float halfSum(const float* v, const float* w, std::int32_t count);

} // namespace Ivra::resample
