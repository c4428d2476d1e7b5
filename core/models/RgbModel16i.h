#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// Four unsigned 16-bit samples a pixel (8 bytes; see RgbModel16iPixels.h); at 48 bits per pixel
// the fourth sample carries nothing and the pixels read as opaque.
class RgbModel16i : public DataModel, public ColorModelInterface {
public:
    // alpha 0 gives 48 bits per pixel, anything else 64; channel order 1 or 2, else throws
    // IVRAException "RgbModel16i::constructor invalid channel order".
    RgbModel16i(std::int32_t alpha, std::int32_t channelOrder);
    explicit RgbModel16i(std::int32_t bitsPerPixel); // 48 or 64; anything else gives 64

    std::uint32_t modelKind() const override { return 7; }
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

// 16-bit integer RGB to 8-bit gray.
class Rgb16iToGray : public ColorConverter {
public:
    explicit Rgb16iToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
};

// 8-bit gray (source kind 3) or bitonal (4) to 16-bit integer RGB of 64 bits per pixel, channel
// order 1.
class ConvertToRgb16i : public ColorConverter {
public:
    ConvertToRgb16i(RowProviderInterface* input, std::int32_t sourceKind);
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
