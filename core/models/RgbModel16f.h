#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// Four half-float samples a pixel (8 bytes; see RgbModel16fPixels.h); 0.0-1.0 displays, larger
// values are allowed. At 48 bits per pixel the fourth sample carries nothing and the pixels read
// as opaque. Sample format 5, except from the bits-per-pixel constructor (3).
class RgbModel16f : public DataModel, public ColorModelInterface {
public:
    RgbModel16f(); // 64 bits per pixel, channel order 1
    // alpha 0 gives 48 bits per pixel, anything else 64; channel order 1 or 2, else throws
    // IVRAException "RgbModel16f::constructor invalid channel order".
    RgbModel16f(std::int32_t alpha, std::int32_t channelOrder);
    explicit RgbModel16f(std::int32_t bitsPerPixel); // 48 or 64; anything else gives 64

    std::uint32_t modelKind() const override { return 8; }
    std::uint32_t pixelType() const override { return 4; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return channelOrder_; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

private:
    std::uint32_t channelOrder_ = 1;
};

// Half-float RGB to 8-bit gray; gray levels outside 0.0-1.0 clamp to 0 and 255.
class Rgb16fToGray : public ColorConverter {
public:
    explicit Rgb16fToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
};

// Half-float RGB to float RGB of 128 bits per pixel in channel order 2 (blue first).
class Rgb16fToRgb32f : public ColorConverter {
public:
    explicit Rgb16fToRgb32f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
    bool opaque_ = false;
};

// 8-bit gray (source kind 3) or bitonal (4) to half-float RGB of 64 bits per pixel, channel
// order 1.
class ConvertToRgb16f : public ColorConverter {
public:
    ConvertToRgb16f(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    struct Pixel {
        std::uint16_t s[4];
    };
    Pixel white_{};
    Pixel black_{};
};

} // namespace Ivra
