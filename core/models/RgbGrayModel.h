#pragma once

#include "core/models/RgbModel.h"

#include <cstdint>

namespace Ivra {

// 8-bit gray: one byte a pixel, 0 black, 255 white, with an alpha for every gray level (all 255
// at construction).
class RgbGrayModel : public RgbModel {
public:
    RgbGrayModel(); // kind 3, data type 1

    std::uint32_t modelKind() const override { return 3; }
    std::uint32_t pixelType() const override { return 7; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

    std::uint8_t alphaOf(std::uint8_t level) const { return mAlpha[level]; }
    void setAlphaOf(std::uint8_t level, std::uint8_t alpha) { mAlpha[level] = alpha; }

    // True when some level's alpha differs from 255.
    bool hasAlpha() const;

protected:
    RgbGrayModel(BaseForm, std::int32_t kind, std::int32_t dataType); // used by the bitonal model

private:
    std::uint8_t mAlpha[256];
};

// 8-bit gray to RGB (target kind 1: 24 bits per pixel, or 32 when some level has alpha), to
// palette (2: the 256 gray levels as entries) or to bitonal (4: levels above 127 white).
class ConvertGrayTo : public ColorConverter {
public:
    ConvertGrayTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mTable[256];
};

// RGB (source kind 1), palette (2) or bitonal (4) to 8-bit gray. A palette's alphas, and a
// bitonal model's two alphas, are carried to the output model's alpha table.
class ConvertToGray : public ColorConverter {
public:
    ConvertToGray(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint8_t mGrayOfIndex[256];
    std::uint32_t mChannelOrder = 1;
};

} // namespace Ivra
