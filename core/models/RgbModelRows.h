#pragma once

// Row routines shared by the 8-bit colour-model converters. Each converter picks its routine
// once, at construction; the loops below take plain byte pointers and do no per-pixel checks.
// Multi-byte output pixels are stored little-endian through memcpy, so rows need no alignment.

#include <Imath/half.h>

#include <bit>
#include <cstdint>
#include <cstring>

namespace Ivra {

static_assert(std::endian::native == std::endian::little,
              "pixel words are stored in native order and read as little-endian bytes");

// Gray level of an 8-bit red, green and blue: trunc(0.587 G + 0.299 R + 0.114 B + 0.5) in
// double precision, in that order of additions.
inline std::uint8_t grayRule(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    const double v = ((0.587 * green + 0.299 * red) + 0.114 * blue) + 0.5;
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(v));
}

// Byte offset of red within a 4-byte RGBA pixel of the given channel order (2 puts blue first).
constexpr int redOffsetOf(int channelOrder) { return channelOrder == 2 ? 2 : 0; }

// RGBA word (red in the low byte) of a gray level with its alpha.
constexpr std::uint32_t grayWord(std::uint32_t level, std::uint32_t alpha)
{
    return (alpha << 24) | (level << 16) | (level << 8) | level;
}

// Opaque black, the colour given to palette indexes past the palette's entries.
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

inline void storeWord(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }
inline std::uint32_t loadWord(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

namespace rows {

// 4-byte RGB(A) pixels to gray levels; alpha is ignored.
template <int RedOffset>
void rgb8ToGrayT(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i, in += 4)
        out[i] = grayRule(in[RedOffset], in[1], in[2 - RedOffset]);
}

inline void rgb8ToGray(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, int channelOrder)
{
    if (channelOrder == 2)
        rgb8ToGrayT<2>(in, out, width);
    else
        rgb8ToGrayT<0>(in, out, width);
}

// Byte-to-byte table look-up (palette index to gray level); in and out may be the same row.
inline void lookup8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const std::uint8_t* __restrict table)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = table[in[i]];
}

// Byte-to-word table look-up into a separate row.
inline void lookup8To32(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width,
                        const std::uint32_t* __restrict table)
{
    for (std::int32_t i = 0; i < width; ++i)
        storeWord(out + 4 * static_cast<std::size_t>(i), table[in[i]]);
}

// Byte-to-word look-up in place: the bytes lie at the start of the row and are widened from the
// last pixel to the first, so no byte is overwritten before it is read.
inline void lookup8To32InPlace(std::uint8_t* row, std::int32_t width, const std::uint32_t* __restrict table)
{
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeWord(row + 4 * static_cast<std::size_t>(i), table[row[i]]);
}

// 1-bit pixels (first pixel in the high bit) to pixels of type T: set bits become `one`, clear
// bits `zero`. Whole bytes of 0x00 or 0xFF fill eight pixels at once.
template <typename T>
void unpackBits(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width, T zero, T one)
{
    if (width <= 0)
        return;
    const std::int32_t full = width / 8;
    auto put = [&](std::size_t i, T v) { std::memcpy(out + i * sizeof(T), &v, sizeof(T)); };
    std::size_t o = 0;
    for (std::int32_t k = 0; k < full; ++k) {
        const std::uint8_t b = in[k];
        if (b == 0x00) {
            for (int j = 0; j < 8; ++j)
                put(o + j, zero);
        } else if (b == 0xFF) {
            for (int j = 0; j < 8; ++j)
                put(o + j, one);
        } else {
            for (int j = 0; j < 8; ++j)
                put(o + j, (b >> (7 - j)) & 1 ? one : zero);
        }
        o += 8;
    }
    const int rest = width % 8;
    if (rest != 0) {
        const std::uint8_t b = in[full];
        for (int j = 0; j < rest; ++j)
            put(o + j, (b >> (7 - j)) & 1 ? one : zero);
    }
}

// Gray levels to 1-bit pixels: a level above 127 sets its bit. Writes exactly (width + 7) / 8
// bytes; the unused low bits of the last byte are 0.
inline void packBits(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    if (width <= 0)
        return;
    const std::int32_t full = width / 8;
    for (std::int32_t k = 0; k < full; ++k, in += 8) {
        std::uint8_t b = 0;
        for (int j = 0; j < 8; ++j)
            b = static_cast<std::uint8_t>(b | ((in[j] > 127 ? 1u : 0u) << (7 - j)));
        out[k] = b;
    }
    const int rest = width % 8;
    if (rest != 0) {
        std::uint8_t b = 0;
        for (int j = 0; j < rest; ++j)
            b = static_cast<std::uint8_t>(b | ((in[j] > 127 ? 1u : 0u) << (7 - j)));
        out[full] = b;
    }
}

// byte / 255.0 rounded to float, and that float as a half, for every byte value.
const float* unitFloatTable();
const Imath::half* unitHalfTable();

// 4-byte RGB(A) pixels to four floats or halves red, green, blue, alpha. `opaque` (24-bit input,
// whose fourth byte carries nothing) gives alpha 1.0 whatever the fourth byte holds.
template <int RedOffset, typename T>
void rgb8ToWideT(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width,
                 const T* __restrict table, bool opaque)
{
    const T one = table[255];
    for (std::int32_t i = 0; i < width; ++i, in += 4, out += 4 * sizeof(T)) {
        const T px[4] = {table[in[RedOffset]], table[in[1]], table[in[2 - RedOffset]], opaque ? one : table[in[3]]};
        std::memcpy(out, px, sizeof px);
    }
}

inline void rgb8ToFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, int channelOrder, bool opaque)
{
    if (channelOrder == 2)
        rgb8ToWideT<2>(in, out, width, unitFloatTable(), opaque);
    else
        rgb8ToWideT<0>(in, out, width, unitFloatTable(), opaque);
}

inline void rgb8ToHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, int channelOrder, bool opaque)
{
    if (channelOrder == 2)
        rgb8ToWideT<2>(in, out, width, unitHalfTable(), opaque);
    else
        rgb8ToWideT<0>(in, out, width, unitHalfTable(), opaque);
}

} // namespace rows
} // namespace Ivra
