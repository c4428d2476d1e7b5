#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// Float gray levels, 0.0 black to 1.0 white; larger values are allowed. Converts to RgbModel32f and to 8-bit gray, and from RgbModel32f only.
class RgbGrayModel32f : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel32f();

    std::uint32_t modelKind() const override { return 12; }
    std::uint32_t pixelType() const override { return 13; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return 0; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;
};

// Gray levels to float RGB of 96 bits per pixel (f, f, f, 1.0) (target kind 9) or to 8-bit gray (trunc(level x 255), clamped) (target kind 3).
class ConvertGray32fTo : public ColorConverter {
public:
    ConvertGray32fTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// Float RGB to float gray: float(0.299 R + 0.587 G + 0.114 B); values above 1.0 are kept.
class ConvertToGray32f : public ColorConverter {
public:
    ConvertToGray32f(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
};

} // namespace Ivra
