#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// Three 10-bit channels and a 2-bit alpha in a 32-bit word (2:10:10:10, see RgbModel10Pixels.h);
// at 30 bits per pixel the alpha bits carry nothing and the pixels read as opaque.
class RgbModel10 : public DataModel, public ColorModelInterface {
public:
    RgbModel10(); // 32 bits per pixel, channel order 1
    // alpha 0 gives 30 bits per pixel, anything else 32; channel order 1 or 2, else throws
    // IVRAException "RgbModel10::constructor invalid channel order".
    RgbModel10(std::int32_t alpha, std::int32_t channelOrder);

    std::uint32_t modelKind() const override { return 6; }
    std::uint32_t pixelType() const override { return 3; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return mChannelOrder; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

private:
    std::uint32_t mChannelOrder = 1;
};

// Common part of the four converters that read 10-bit pixels: connects the input to a 10-bit
// model and keeps its channel order and whether it carries alpha.
class Rgb10ConverterBase : public ColorConverter {
protected:
    Rgb10ConverterBase(RowProviderInterface* input, std::uint32_t mode);

    std::uint32_t mChannelOrder = 1;
    bool mOpaque = false;
};

// 10-bit RGB to 8-bit gray.
class Rgb10ToGray : public Rgb10ConverterBase {
public:
    explicit Rgb10ToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 10-bit RGB to 8-bit RGB of 32 bits per pixel, channel order 1.
class Rgb10ToRgb8 : public Rgb10ConverterBase {
public:
    explicit Rgb10ToRgb8(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 10-bit RGB to half-float RGB of 64 bits per pixel, channel order 1.
class Rgb10ToRgb16f : public Rgb10ConverterBase {
public:
    explicit Rgb10ToRgb16f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 10-bit RGB to float RGB of 128 bits per pixel, channel order 1.
class Rgb10ToRgb32f : public Rgb10ConverterBase {
public:
    explicit Rgb10ToRgb32f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// 8-bit gray (source kind 3) or bitonal (4) to 10-bit RGB of 32 bits per pixel, channel order 1.
class ConvertToRgb10 : public ColorConverter {
public:
    ConvertToRgb10(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mWhite = 0;
    std::uint32_t mBlack = 0;
};

} // namespace Ivra
