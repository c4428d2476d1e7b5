#pragma once

#include "core/models/ColorModelInterface.h"
#include "core/base/DataBuffer.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "core/models/ColorModelConverter.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

// 8 bits per channel in a 4-byte pixel (also at 24 bits per pixel, where producers write 255 in
// the fourth byte). Channel order 1 lays the bytes out red, green, blue, alpha; 2 blue, green,
// red, alpha. Base of the gray, palette and bitonal models.
class RgbModel : public DataModel, public ColorModelInterface {
public:
    RgbModel(); // 32 bits per pixel, channel order 1
    // alpha 0 gives 24 bits per pixel, anything else 32; channel order 1 or 2, else throws
    // IVRAException "RgbModel::constructor invalid channel order".
    RgbModel(std::int32_t alpha, std::int32_t channelOrder);
    explicit RgbModel(std::int32_t bitsPerPixel); // 24 or 32; anything else gives 32

    std::uint32_t modelKind() const override { return 1; }
    std::uint32_t pixelType() const override { return 9; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return mChannelOrder; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

protected:
    struct BaseForm {};
    // Base forms of the derived models: sample format 3, channel order 1.
    RgbModel(BaseForm, std::int32_t kind, std::int32_t dataType);
    RgbModel(BaseForm, std::int32_t kind, std::int32_t dataType, std::int32_t bitsPerPixel);

private:
    std::uint32_t mChannelOrder = 1;
};

// True for the RGB models whose samples carry red, green and blue at 8 bits or more in pixel
// order: 8-bit, 5-bit, 16-bit integer, half-float and float RGB (not the 10-bit model).
bool isRgbFamilyKind(std::int32_t kind);

// Gray level of the 3 colour bytes of a pixel read in the given channel order.
std::uint8_t grayFromRgb8(const std::uint8_t* pixel, std::int32_t channelOrder);

// 8-bit RGB to 8-bit gray.
class RgbToGray : public ColorConverter {
public:
    explicit RgbToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
};

// 8-bit RGB to half-float RGB (64 bits per pixel, channel order 1): byte / 255.0. 24-bit input
// is opaque: its alpha becomes 1.0 whatever the fourth byte holds.
class Rgb8ToRgb16f : public ColorConverter {
public:
    explicit Rgb8ToRgb16f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
    bool mOpaque = false;
};

// 8-bit RGB to float RGB (128 bits per pixel, channel order 1), as Rgb8ToRgb16f.
class Rgb8ToRgb32f : public ColorConverter {
public:
    explicit Rgb8ToRgb32f(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
    bool mOpaque = false;
};

// Gray (source kind 3), palette (2) or bitonal (4) to 8-bit RGB of 32 bits per pixel through a
// table of 256 RGBA words; palette indexes past the palette's entries give opaque black.
class ConvertToRgb : public ColorConverter {
public:
    ConvertToRgb(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mEntries[256];
};

} // namespace Ivra
