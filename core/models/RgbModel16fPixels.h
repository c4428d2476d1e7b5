#pragma once

// Pixel operations of the half-float RGB and gray models. An RGB pixel is four half samples:
// first channel (red under channel order 1, blue under 2), green, third channel, alpha (1.0
// opaque). A gray pixel is one half level. Any channel order other than 2 reads as 1. Values
// outside 0.0-1.0 pass through every half and float result unchanged; only the 8-bit results
// clamp (NaN gives 0).

#include <cstdint>

namespace Ivra {

// Half of the gray of red, green and blue: (0.587 G + 0.299 R) + 0.114 B in double precision,
// rounded to float, then to half.
std::uint16_t grayHalfFromRgb(float red, float green, float blue);

namespace rows {

// RGB pixels to 8-bit gray (the gray half scaled by 255 and clamped) and to half gray levels.
void rgb16fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
void rgb16fToGray16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder);
// RGB pixels to four exact floats in channel order 2 (blue, green, red, alpha); `opaque` (48-bit
// input) writes alpha 1.0. Also in place.
void rgb16fToFloatBlueFirst(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                            bool opaque);
// Half gray levels to RGB pixels (h, h, h, 1.0); also in place.
void gray16fToRgb16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// Half gray levels to bytes: trunc(level x 255.0) clamped to 0-255, NaN 0.
void gray16fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);
// Gray bytes to RGB pixels of half(g / 255.0) with alpha 1.0; also in place.
void gray8ToRgb16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width);

} // namespace rows
} // namespace Ivra
