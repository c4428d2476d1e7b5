#pragma once

// Pixel operations of the 10-bit RGB model. A pixel is a little-endian 32-bit word: bits 0-9 the
// first channel (red under channel order 1, blue under 2), 10-19 green, 20-29 the third channel,
// 30-31 alpha (3 opaque). Any channel order other than 2 reads as 1.

#include <cstdint>

namespace Ivra {

constexpr std::uint32_t kRgb10AlphaBits = 0xC0000000u;

// Gray level 0-1023: trunc(((0.587 G + 0.299 R) + 0.114 B) + 0.5) in double precision.
std::uint16_t grayFromRgb10(std::uint32_t pixel, std::uint32_t channelOrder);

// RGBA word (red in the low byte) of a pixel: each channel trunc(v x 255 / 1023), alpha
// trunc(a x 255 / 3).
std::uint32_t rgb10ToRgba8(std::uint32_t pixel, std::uint32_t channelOrder);

// Red, green, blue as v / 1023.0 and alpha as a / 3.0, each rounded to float.
void rgb10ToUnitFloats(std::uint32_t pixel, std::uint32_t channelOrder, float out[4]);

// Opaque pixel of a gray byte g: every channel the top ten bits of g x 257.
constexpr std::uint32_t rgb10OfGray8(std::uint32_t g)
{
    const std::uint32_t c = ((g & 0xFFu) * 257u) >> 6;
    return kRgb10AlphaBits | (c << 20) | (c << 10) | c;
}

// White or black pixel of a bitonal value whose 8-bit alpha is alpha8 (its top two bits).
constexpr std::uint32_t rgb10BitonalEntry(bool white, std::uint32_t alpha8)
{
    return (((alpha8 & 0xFFu) >> 6) << 30) | (white ? 0x3FFFFFFFu : 0u);
}

namespace rows {

// `opaque` treats the alpha bits as 3 (30-bit data carries no alpha). The routines that widen or
// keep the pixel size also run in place (in == out).
void rgb10ToGray(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
void rgb10ToRgba8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                  bool opaque);
void rgb10ToHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                 bool opaque);
void rgb10ToFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                  bool opaque);
// Gray bytes to opaque 10-bit pixels.
void gray8ToRgb10(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);

} // namespace rows
} // namespace Ivra
