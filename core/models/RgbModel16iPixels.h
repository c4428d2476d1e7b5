#pragma once

// Pixel operations of the 16-bit integer RGB and gray models. An RGB pixel is four little-endian
// u16 samples: first channel (red under channel order 1, blue under 2), green, third channel,
// alpha (65535 opaque). A gray pixel is one u16 level. Any channel order other than 2 reads as 1.

#include <cstdint>

namespace Ivra {

// trunc(((0.587 G + 0.299 R) + 0.114 B) + 0.5) in double precision, 0 to 65535.
inline std::uint16_t grayFromRgb16i(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    const double v = ((0.587 * green + 0.299 * red) + 0.114 * blue) + 0.5;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
}

// (v x 255) / 65535 in integers, that is v / 257 truncated.
constexpr std::uint8_t level16To8(std::uint32_t v) { return static_cast<std::uint8_t>((v & 0xFFFFu) * 255u / 65535u); }

// g x 65535 / 255, that is g x 257.
constexpr std::uint16_t level8To16(std::uint32_t g) { return static_cast<std::uint16_t>((g & 0xFFu) * 257u); }

namespace rows {

// RGB pixels to 8-bit gray and to 16-bit gray levels; alpha is ignored.
void rgb16iToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
void rgb16iToGray16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
// 16-bit gray levels to opaque RGB pixels (v, v, v, 65535); also in place.
void gray16iToRgb16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// RGB pixels to 8-bit RGB pixels in the same channel order, each sample truncated (v / 257);
// alpha is kept, or 255 when opaque is set.
void rgb16iToRgb8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool opaque);
void gray16iToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// Gray bytes to opaque RGB pixels (g x 257, ..., 65535); also in place.
void gray8ToRgb16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);

} // namespace rows
} // namespace Ivra
