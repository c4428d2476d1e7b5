#pragma once

#include "core/models/DeepModels.h"

#include <cstdint>

namespace Ivra {

// Four half-float samples a pixel (8 bytes; see RgbModel16fPixels.h); 0.0-1.0 displays, larger
// values are allowed. At 48 bits per pixel the fourth sample carries nothing and the pixels read
// as opaque. Sample format 5, except from the bits-per-pixel constructor (3). Converts to 8-bit
// gray, to display RGB and to float RGB, and from 8-bit gray and bitonal.
class RgbModel16f : public DeepRgbModel<Sample16f> {
public:
    RgbModel16f() = default; // 64 bits per pixel, channel order 1
    // alpha 0 gives 48 bits per pixel, anything else 64; channel order 1 or 2, else throws
    // IVRAException "RgbModel16f::constructor invalid channel order".
    RgbModel16f(std::int32_t alpha, std::int32_t channelOrder) : DeepRgbModel(alpha, channelOrder) {}
    explicit RgbModel16f(std::int32_t bitsPerPixel) : DeepRgbModel(bitsPerPixel) {} // 48 or 64; else 64
};

// Half-float RGB to 8-bit gray; gray levels outside 0.0-1.0 clamp to 0 and 255.
class Rgb16fToGray : public DeepRgbToGray<Sample16f> {
public:
    using DeepRgbToGray::DeepRgbToGray;
};

// Half-float RGB to float RGB of 128 bits per pixel in channel order 2 (blue first).
class Rgb16fToRgb32f : public ColorConverter {
public:
    explicit Rgb16fToRgb32f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
    bool mOpaque = false;
};

// 8-bit gray (source kind 3) or bitonal (4) to half-float RGB of 64 bits per pixel, channel
// order 1.
class ConvertToRgb16f : public DeepToRgb<Sample16f> {
public:
    using DeepToRgb::DeepToRgb;
};

} // namespace Ivra
