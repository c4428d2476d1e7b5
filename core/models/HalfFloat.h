#pragma once

// Half-float and float sample helpers of the deep models: bit access, unaligned loads and stores,
// and the rule by which floating samples become integers: clamped to the target range, NaN 0.

#include <Imath/half.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace Ivra {

static_assert(std::endian::native == std::endian::little,
              "samples are stored in native order and read as little-endian bytes");

inline Imath::half halfFromBits(std::uint16_t bits) { return Imath::half(Imath::half::FromBits, bits); }

// Exact value of a half bit pattern (infinities and NaN included).
inline float floatOfHalfBits(std::uint16_t bits) { return static_cast<float>(halfFromBits(bits)); }

// Nearest half of a float, ties to even; overflow gives an infinity, NaN stays NaN.
inline std::uint16_t halfBitsOf(float v) { return Imath::half(v).bits(); }

constexpr std::uint16_t kHalfOne = 0x3C00;

// An infinity or a NaN: all five exponent bits set.
constexpr bool isHalfNonFinite(std::uint16_t bits) { return (bits & 0x7C00u) == 0x7C00u; }

// trunc(v) clamped to 0..255; NaN gives 0.
inline std::uint8_t clampTruncToByte(double v)
{
    if (!(v > 0.0))
        return 0;
    if (v >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(v);
}

// A level (0.0 black, 1.0 white) as a byte: trunc(level x 255.0) in double precision, clamped.
inline std::uint8_t unitLevelToByte(double level) { return clampTruncToByte(level * 255.0); }

inline std::uint16_t loadU16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void storeU16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

inline std::uint32_t loadU32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

inline float loadF32(const std::uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void storeF32(std::uint8_t* p, float v) { std::memcpy(p, &v, 4); }

inline float loadHalfAsFloat(const std::uint8_t* p) { return floatOfHalfBits(loadU16(p)); }

// Four 16-bit samples (integer levels or half bits) of one pixel.
struct Samples16 {
    std::uint16_t s[4];
};

// Four float samples of one pixel.
struct Samples32f {
    float s[4];
};

} // namespace Ivra
