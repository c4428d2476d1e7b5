#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// 16-bit unsigned integer gray levels, 0 black to 65535 white. Converts to RgbModel16i and to 8-bit gray, and from RgbModel16i only.
class RgbGrayModel16i : public DataModel, public ColorModelInterface {
public:
    RgbGrayModel16i();

    std::uint32_t modelKind() const override { return 10; }
    std::uint32_t pixelType() const override { return 11; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return 0; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;
};

// Gray levels to 16-bit integer RGB of 48 bits per pixel (v, v, v, 65535) (target kind 7) or to 8-bit gray (v x 255 / 65535) (target kind 3).
class ConvertGray16iTo : public ColorConverter {
public:
    ConvertGray16iTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 16-bit integer RGB to 16-bit gray: trunc(0.299 R + 0.587 G + 0.114 B + 0.5).
class ConvertToGray16i : public ColorConverter {
public:
    ConvertToGray16i(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t channelOrder_ = 1;
};

} // namespace Ivra
