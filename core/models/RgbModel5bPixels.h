#pragma once

// Pixel operations of the 16-bit RGB model with 5-bit fields. A pixel is a little-endian 16-bit
// word in layout 1 (1:5:5:5: bits 0-4 first field, 5-9 green, 10-14 third field, bit 15 alpha set
// = opaque) or layout 2 (5:6:5: bits 0-4 first field, 5-10 green, 11-15 third field, no alpha).
// Channel order 1 puts red in the first field, channel order 2 puts blue there.
// A layout other than 1 and 2 reads as opaque black and packs to 0.

#include <Imath/half.h>

#include <cstdint>

namespace Ivra {

// Field values (not scaled) of a pixel; alpha is the alpha bit, 1 for layout 2 and for an
// unknown layout (opaque), whose colour fields read as 0.
void splitRgb5bPixel(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder, std::uint8_t& red,
                     std::uint8_t& green, std::uint8_t& blue, std::uint8_t& alpha);

// Inverse of the split: only the low five (green: five or six) bits of each field count; layout
// 1 sets bit 15 when alphaFlag is set. An unknown layout gives 0.
std::uint16_t packRgb5bPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool alphaFlag,
                             std::uint32_t layoutCode, std::uint32_t channelOrder);

// 5-bit and 6-bit fields to 8 bits: trunc(v * 255 / 31), trunc(v * 255 / 63).
constexpr std::uint8_t expand5To8(std::uint32_t v) { return static_cast<std::uint8_t>((v & 31u) * 255u / 31u); }
constexpr std::uint8_t expand6To8(std::uint32_t v) { return static_cast<std::uint8_t>((v & 63u) * 255u / 63u); }

// 5-bit and 6-bit fields to 0.0-1.0: v / 31.0 (v / 63.0) in double, rounded to float.
float unit5(std::uint32_t v);
float unit6(std::uint32_t v);

// Gray level: the three fields expanded to 8 bits, then the 8-bit gray rule; alpha takes no part.
std::uint8_t grayFromRgb5b(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder);

// RGBA word (red in the low byte, channel order 1) of a pixel; alpha 255 or 0 by bit 15 for
// layout 1, 255 for layout 2.
std::uint32_t rgb5bToRgba8(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder);

// Red, green, blue and alpha as 0.0-1.0 floats (alpha 1.0 or 0.0 by bit 15 for layout 1, 1.0
// otherwise), in channel order 1.
void rgb5bToUnitFloats(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder, float out[4]);

// Writes c1 second and c3 fourth, c0 first and c2 third under channel order 1, c2 first and c0
// third under any other order.
void storeHalfRgba(Imath::half out[4], Imath::half c0, Imath::half c1, Imath::half c2, Imath::half c3,
                   std::uint32_t channelOrder);

namespace rows {

// Row conversions of 5-bit pixels. The output formats are wider than the input, so each may run
// in place (in == out): pixels are converted from the last to the first.
void rgb5bToGray(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                 std::uint32_t channelOrder);
void rgb5bToRgba8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                  std::uint32_t channelOrder);
void rgb5bToFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                  std::uint32_t channelOrder);
void rgb5bToHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                 std::uint32_t channelOrder);

} // namespace rows
} // namespace Ivra
