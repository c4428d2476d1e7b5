#pragma once

#include "core/models/DeepModels.h"

#include <cstdint>

namespace Ivra {

// Four 32-bit float samples a pixel (16 bytes; see RgbModel32fPixels.h); 0.0-1.0 displays,
// larger values are allowed. At 96 bits per pixel the fourth sample carries nothing and the
// pixels read as opaque. Converts to 8-bit gray, to display RGB and to half-float RGB, and from
// 8-bit gray and bitonal.
class RgbModel32f : public DeepRgbModel<Sample32f> {
public:
    RgbModel32f() = default; // 128 bits per pixel, channel order 1
    // alpha 0 gives 96 bits per pixel, anything else 128; channel order 1 or 2, else throws
    // IVRAException "RgbModel32f::constructor invalid channel order".
    RgbModel32f(std::int32_t alpha, std::int32_t channelOrder) : DeepRgbModel(alpha, channelOrder) {}
    explicit RgbModel32f(std::int32_t bitsPerPixel) : DeepRgbModel(bitsPerPixel) {} // 96 or 128; else 128
};

// Float RGB to 8-bit gray; gray levels outside 0.0-1.0 clamp to 0 and 255. Another input model
// is converted to float RGB first; the channel order is always the connected input's.
class Rgb32fToGray : public DeepRgbToGray<Sample32f> {
public:
    using DeepRgbToGray::DeepRgbToGray;
};

// Float RGB to half-float RGB in channel order 2 (blue first), 64 bits per pixel when the input
// has more than 96, else 48. Values above 1.0 are kept; beyond the half range they become
// infinities.
class Rgb32fToRgb16f : public ColorConverter {
public:
    explicit Rgb32fToRgb16f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
    bool mOpaque = false;
};

// 8-bit gray (source kind 3) or bitonal (4) to float RGB of 128 bits per pixel, channel order 1.
class ConvertToRgb32f : public DeepToRgb<Sample32f> {
public:
    using DeepToRgb::DeepToRgb;
};

} // namespace Ivra
