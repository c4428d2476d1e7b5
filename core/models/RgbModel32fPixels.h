#pragma once

// Pixel operations of the float RGB and gray models. An RGB pixel is four floats: first channel
// (red under channel order 1, blue under 2), green, third channel, alpha (1.0 opaque). A gray
// pixel is one float level. Any channel order other than 2 reads as 1. Values outside 0.0-1.0
// pass through every float and half result unchanged; only the 8-bit results clamp (NaN 0).

#include <cstdint>

namespace Ivra {

// Gray of a float pixel's first three samples in the given channel order:
// (0.587 G + 0.299 R) + 0.114 B in double precision, rounded to float.
float grayFromRgb32f(const float pixel[3], std::uint32_t channelOrder);

namespace rows {

// RGB pixels to 8-bit gray (gray x 255.0, clamped) and to float gray levels.
void rgb32fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
void rgb32fToGray32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
// RGB pixels to four halves (nearest, ties to even) in channel order 2 (blue, green, red,
// alpha); `opaque` (96-bit input) writes alpha 1.0. Also in place.
void rgb32fToHalfBlueFirst(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                           bool opaque);
// Float gray levels to RGB pixels (f, f, f, 1.0); also in place.
void gray32fToRgb32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// Float gray levels to bytes: trunc(level x 255.0) clamped to 0-255, NaN 0.
void gray32fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// Gray bytes to RGB pixels of float(g / 255.0) with alpha 1.0; also in place.
void gray8ToRgb32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);

} // namespace rows
} // namespace Ivra
