#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// Half-float gray levels, 0.0 black to 1.0 white; larger values are allowed. Converts to RgbModel16f and to 8-bit gray, and from RgbModel16f only.
class RgbGrayModel16f : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel16f();

    std::uint32_t modelKind() const override { return 11; }
    std::uint32_t pixelType() const override { return 12; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return 0; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;
};

// Gray levels to half-float RGB of 48 bits per pixel (h, h, h, 1.0) (target kind 8) or to 8-bit gray (trunc(level x 255), clamped) (target kind 3).
class ConvertGray16fTo : public ColorConverter {
public:
    ConvertGray16fTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// Half-float RGB to half gray: half(float(0.299 R + 0.587 G + 0.114 B)); values above 1.0 are kept.
class ConvertToGray16f : public ColorConverter {
public:
    ConvertToGray16f(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
};

} // namespace Ivra
