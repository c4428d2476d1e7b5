#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbModel5bPixels.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// 16-bit pixels with 5-bit colour fields: layout 1 (1:5:5:5 with an alpha bit) or 2 (5:6:5).
// Channel order 1 puts red in the low field, 2 blue; every converter honours it.
class RgbModel5b : public DataModel, public ColorModelInterface {
public:
    // The alpha flag is not stored (the layout says whether pixels carry alpha). A channel order
    // other than 1 or 2 throws IVRAException "RgbModel5b::constructor invalid channel order".
    RgbModel5b(std::int32_t alphaFlag, std::int32_t channelOrder, std::int32_t layoutCode);

    std::uint32_t modelKind() const override { return 5; }
    std::uint32_t pixelType() const override { return 2; }
    std::uint32_t sampleFormat() const override { return 7; }
    std::uint32_t layoutCode() const override { return mLayoutCode; }
    std::uint32_t channelOrder() const override { return mChannelOrder; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

private:
    std::uint32_t mLayoutCode;
    std::uint32_t mChannelOrder;
};

// Base of the converters that read 5-bit pixels: connects the input as a 5-bit model and keeps
// its channel order and layout.
class Rgb5bConverterBase : public ColorConverter {
protected:
    Rgb5bConverterBase(RowProviderInterface* input, std::uint32_t mode);

    std::uint32_t mChannelOrder = 1;
    std::uint32_t mLayoutCode = 1;
};

// 5-bit RGB to 8-bit gray.
class Rgb5bToGray : public Rgb5bConverterBase {
public:
    explicit Rgb5bToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 5-bit RGB to 8-bit RGBA of 32 bits per pixel, channel order 1.
class Rgb5bToRgb8 : public Rgb5bConverterBase {
public:
    explicit Rgb5bToRgb8(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 5-bit RGB to half-float RGB (64 bits per pixel, channel order 1): fields / 31.0 (green of
// 5:6:5 / 63.0); alpha 1.0 or 0.0 by the alpha bit of layout 1, 1.0 for layout 2.
class Rgb5bToRgb16f : public Rgb5bConverterBase {
public:
    explicit Rgb5bToRgb16f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 5-bit RGB to float RGB (128 bits per pixel, channel order 1), as Rgb5bToRgb16f.
class Rgb5bToRgb32f : public Rgb5bConverterBase {
public:
    explicit Rgb5bToRgb32f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// Bitonal (source kind 4) to 5-bit RGB of layout 1 and channel order 2.
class ConvertToRgb5b : public ColorConverter {
public:
    ConvertToRgb5b(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint16_t mWhite = 0;
    std::uint16_t mBlack = 0;
};

} // namespace Ivra
