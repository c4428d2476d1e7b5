#pragma once

// The deep colour models (16-bit integer, half and float RGB and gray) and their converters,
// written once over the sample type. The named classes (RgbModel16i, Rgb16iToGray, ...) are thin
// subclasses of these templates, declared in their own headers; the templates are instantiated
// for the three samples in DeepModels.cpp only.

#include "core/models/ColorModelConverter.h"
#include "core/models/ColorModelInterface.h"
#include "core/models/DataModel.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;

class RgbModel16i;
class RgbModel16f;
class RgbModel32f;
class RgbGrayModel16i;
class RgbGrayModel16f;
class RgbGrayModel32f;
class Rgb16iToGray;
class Rgb16iToRgb;
class Rgb16fToGray;
class Rgb32fToGray;
class Rgb16fToRgb32f;
class Rgb32fToRgb16f;
class ConvertToRgb16i;
class ConvertToRgb16f;
class ConvertToRgb32f;
class ConvertGray16iTo;
class ConvertGray16fTo;
class ConvertGray32fTo;
class ConvertToGray16i;
class ConvertToGray16f;
class ConvertToGray32f;

// What tells the three samples apart: the named classes, the model codes and the sizes. The
// row routines of each sample are chosen in DeepModels.cpp.
struct Sample16i {
    using Value = std::uint16_t;
    using Rgb = RgbModel16i;
    using Gray = RgbGrayModel16i;
    using RgbToGray = Rgb16iToGray;
    using RgbTo8 = Rgb16iToRgb;
    using ToRgb = ConvertToRgb16i;
    using GrayTo = ConvertGray16iTo;
    using ToGray = ConvertToGray16i;
    static constexpr const char* kOrderError = "RgbModel16i::constructor invalid channel order";
    static constexpr bool kFloat = false;
    static constexpr std::uint32_t kRgbKind = 7, kRgbPixelType = 4, kRgbDataType = 4, kRgbBits = 64;
    // Sample format of the alpha-and-order constructors and of the bits-per-pixel one.
    static constexpr std::uint32_t kSampleFormat = 3, kBitsSampleFormat = 3;
    static constexpr std::uint32_t kGrayKind = 10, kGrayPixelType = 11, kGrayDataType = 2;
    // The model the RGB-to-8-bit-gray converter reads: alpha, channel order.
    static constexpr std::int32_t kToGrayAlpha = 1, kToGrayOrder = 1;
};

struct Sample16f {
    using Value = std::uint16_t; // half bits
    using Rgb = RgbModel16f;
    using Gray = RgbGrayModel16f;
    using RgbToGray = Rgb16fToGray;
    using ToRgb = ConvertToRgb16f;
    using GrayTo = ConvertGray16fTo;
    using ToGray = ConvertToGray16f;
    using ToOtherFloat = Rgb16fToRgb32f;
    static constexpr const char* kOrderError = "RgbModel16f::constructor invalid channel order";
    static constexpr bool kFloat = true;
    static constexpr std::uint32_t kRgbKind = 8, kRgbPixelType = 4, kRgbDataType = 4, kRgbBits = 64;
    static constexpr std::uint32_t kSampleFormat = 5, kBitsSampleFormat = 3;
    static constexpr std::uint32_t kGrayKind = 11, kGrayPixelType = 12, kGrayDataType = 2;
    static constexpr std::int32_t kToGrayAlpha = 1, kToGrayOrder = 1;
    static constexpr std::uint32_t kOtherFloatKind = 9;
};

struct Sample32f {
    using Value = float;
    using Rgb = RgbModel32f;
    using Gray = RgbGrayModel32f;
    using RgbToGray = Rgb32fToGray;
    using ToRgb = ConvertToRgb32f;
    using GrayTo = ConvertGray32fTo;
    using ToGray = ConvertToGray32f;
    using ToOtherFloat = Rgb32fToRgb16f;
    static constexpr const char* kOrderError = "RgbModel32f::constructor invalid channel order";
    static constexpr bool kFloat = true;
    static constexpr std::uint32_t kRgbKind = 9, kRgbPixelType = 5, kRgbDataType = 5, kRgbBits = 128;
    static constexpr std::uint32_t kSampleFormat = 3, kBitsSampleFormat = 3;
    static constexpr std::uint32_t kGrayKind = 12, kGrayPixelType = 13, kGrayDataType = 3;
    // Any float input is connected as it is (a converter from float RGB to itself is none).
    static constexpr std::int32_t kToGrayAlpha = 0, kToGrayOrder = 2;
    static constexpr std::uint32_t kOtherFloatKind = 8;
};

// Four samples a pixel; without alpha (three quarters of the bits) the fourth sample carries
// nothing and the pixels read as opaque.
template <class S> class DeepRgbModel : public DataModel, public ColorModelInterface {
public:
    static constexpr std::uint32_t kBitsWithAlpha = S::kRgbBits;
    static constexpr std::uint32_t kBitsWithoutAlpha = S::kRgbBits / 4 * 3;

    std::uint32_t modelKind() const override { return S::kRgbKind; }
    std::uint32_t pixelType() const override { return S::kRgbPixelType; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return mChannelOrder; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

protected:
    DeepRgbModel(); // with alpha, channel order 1
    // alpha 0 gives no alpha, anything else alpha; channel order 1 or 2, else throws
    // IVRAException S::kOrderError.
    DeepRgbModel(std::int32_t alpha, std::int32_t channelOrder);
    // The bits without alpha give no alpha; anything else alpha.
    explicit DeepRgbModel(std::int32_t bitsPerPixel);

private:
    std::uint32_t mChannelOrder = 1;
};

// One gray level a pixel. Converts to its RGB model and to 8-bit gray, and from its RGB model
// only.
template <class S> class DeepGrayModel : public DataModel, public ColorModelInterface {
public:
    std::uint32_t modelKind() const override { return S::kGrayKind; }
    std::uint32_t pixelType() const override { return S::kGrayPixelType; }
    std::uint32_t layoutCode() const override { return 0; }
    std::uint32_t channelOrder() const override { return 0; }
    DataModel* clone() const override;

    bool canConvertTo(ColorModelInterface* target) override;
    RowProviderInterface* createConverterTo(ColorModelInterface* target, RowProviderInterface* input) override;
    bool canConvertFrom(ColorModelInterface* source) override;
    RowProviderInterface* createConverterFrom(ColorModelInterface* source, RowProviderInterface* input) override;

protected:
    DeepGrayModel();
};

// RGB to 8-bit gray, in the connected input's channel order.
template <class S> class DeepRgbToGray : public ColorConverter {
public:
    explicit DeepRgbToGray(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
};

// Integer RGB to 8-bit RGB, each sample truncated to its 8-bit level, in the input's channel
// order; with alpha it is kept, without it the pixels are opaque (255 in the fourth byte).
template <class S> class DeepRgbToRgb8 : public ColorConverter {
public:
    explicit DeepRgbToRgb8(RowProviderInterface* input);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    bool mOpaque = false;
};

// 8-bit gray (source kind 3) or bitonal (4) to RGB with alpha, channel order 1.
template <class S> class DeepToRgb : public ColorConverter {
public:
    DeepToRgb(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    struct Pixel {
        typename S::Value s[4];
    };
    Pixel mWhite{};
    Pixel mBlack{};
};

// Gray levels to RGB without alpha (target kind: the RGB model's) or to 8-bit gray (3).
template <class S> class DeepGrayTo : public ColorConverter {
public:
    DeepGrayTo(RowProviderInterface* input, std::int32_t targetKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;
};

// RGB to gray levels of the same sample, in the input's channel order.
template <class S> class DeepToGray : public ColorConverter {
public:
    DeepToGray(RowProviderInterface* input, std::int32_t sourceKind);
    void getNextRow(DataBuffer& row) override;
    void convertPixelValue(PixelValue& value) override;

private:
    std::uint32_t mChannelOrder = 1;
};

extern template class DeepRgbModel<Sample16i>;
extern template class DeepRgbModel<Sample16f>;
extern template class DeepRgbModel<Sample32f>;
extern template class DeepGrayModel<Sample16i>;
extern template class DeepGrayModel<Sample16f>;
extern template class DeepGrayModel<Sample32f>;
extern template class DeepRgbToGray<Sample16i>;
extern template class DeepRgbToGray<Sample16f>;
extern template class DeepRgbToGray<Sample32f>;
extern template class DeepRgbToRgb8<Sample16i>;
extern template class DeepToRgb<Sample16i>;
extern template class DeepToRgb<Sample16f>;
extern template class DeepToRgb<Sample32f>;
extern template class DeepGrayTo<Sample16i>;
extern template class DeepGrayTo<Sample16f>;
extern template class DeepGrayTo<Sample32f>;
extern template class DeepToGray<Sample16i>;
extern template class DeepToGray<Sample16f>;
extern template class DeepToGray<Sample32f>;

} // namespace Ivra
