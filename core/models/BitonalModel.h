#pragma once

#include "core/models/RgbGrayModel.h"

#include <cstdint>

namespace Ivra {

// One bit a pixel, eight pixels a byte, the first pixel in the high bit, a set bit white. The
// alphas of black and white are the gray model's alpha entries 0 and 1.
class BitonalModel : public RgbGrayModel {
public:
    BitonalModel(); // kind 4, data type 0

    std::uint32_t modelKind() const override { return 4; }
    std::uint32_t pixelType() const override { return 6; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;
};

// Bitonal to gray (target kind 3), RGB of 32 bits per pixel (1) or a two-entry palette (2).
// Any other target leaves the converter invalid and uninitialised.
class ConvertBitonalTo : public ColorConverter {
public:
    ConvertBitonalTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    bool isValid() override { return mValid; }
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mBlack = 0;
    std::uint32_t mWhite = 0;
    bool mValid = true;
};

// 8-bit gray to bitonal: levels above 127 become white.
class GrayToBitonal : public ColorConverter {
public:
    explicit GrayToBitonal(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

} // namespace Ivra
