#pragma once

#include "core/models/DeepModels.h"

#include <cstdint>

namespace Ivra {

// Four unsigned 16-bit samples a pixel (8 bytes; see RgbModel16iPixels.h); at 48 bits per pixel
// the fourth sample carries nothing and the pixels read as opaque. Converts to 8-bit gray and
// 8-bit RGB, and from 8-bit gray and bitonal.
class RgbModel16i : public DeepRgbModel<Sample16i> {
public:
    // alpha 0 gives 48 bits per pixel, anything else 64; channel order 1 or 2, else throws
    // IVRAException "RgbModel16i::constructor invalid channel order".
    RgbModel16i(std::int32_t alpha, std::int32_t channelOrder) : DeepRgbModel(alpha, channelOrder) {}
    explicit RgbModel16i(std::int32_t bitsPerPixel) : DeepRgbModel(bitsPerPixel) {} // 48 or 64; else 64
};

// 16-bit integer RGB to 8-bit gray.
class Rgb16iToGray : public DeepRgbToGray<Sample16i> {
public:
    using DeepRgbToGray::DeepRgbToGray;
};

// 16-bit integer RGB to 8-bit RGB: v x 255 / 65535 a sample (v / 257 truncated, as the other
// 16-bit to 8-bit converters and ImageMagick give), alpha kept (255 without alpha), channel order
// kept.
class Rgb16iToRgb : public DeepRgbToRgb8<Sample16i> {
public:
    using DeepRgbToRgb8::DeepRgbToRgb8;
};

// 8-bit gray (source kind 3) or bitonal (4) to 16-bit integer RGB of 64 bits per pixel, channel
// order 1.
class ConvertToRgb16i : public DeepToRgb<Sample16i> {
public:
    using DeepToRgb::DeepToRgb;
};

} // namespace Ivra
