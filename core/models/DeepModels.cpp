/*
 * Implements the deep RGB and gray colour models and the row converters between them, 8-bit and
 * bitonal models, one template body for three sample types. A model looks at the other model's
 * kind, then either wraps the input in a converter or hands the input back unchanged. A
 * converter's constructor connects the input through its base, reads channel order and alpha from
 * the connected model, and ends with finishSetUp for the output model. After that, getNextRow
 * pulls an input row and passes it to a row routine, while convertPixelValue does the same for a
 * single pixel and retags its type. Kernels picks the row routines at compile time, and the
 * explicit instantiations make the template code available to the rest of the program.
 */
#include "core/models/DeepModels.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/PixelValue.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbGrayModel16f.h"
#include "core/models/RgbGrayModel16i.h"
#include "core/models/RgbGrayModel32f.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16fPixels.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel16iPixels.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel32fPixels.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModelRows.h"
#include "core/rows/HdrToDisplay.h"

#include <cstring>

namespace Ivra {

namespace {

// The row routines of a sample and its opaque and white levels.
template <class S> struct Kernels;

// The templates reach these members by name, so the three specialisations must keep the same names
// and compatible signatures. rgbToRgb8 exists for the integer sample alone, because float RGB goes
// to 8-bit RGB through ConvertHDRtoDisplay instead.
template <> struct Kernels<Sample16i> {
    static constexpr auto rgbToGray8 = &rows::rgb16iToGray8;
    static constexpr auto rgbToRgb8 = &rows::rgb16iToRgb8;
    static constexpr auto rgbToGray = &rows::rgb16iToGray16i;
    static constexpr auto grayToRgb = &rows::gray16iToRgb16i;
    static constexpr auto grayToGray8 = &rows::gray16iToGray8;
    static constexpr auto gray8ToRgb = &rows::gray8ToRgb16i;
    static constexpr std::uint16_t kOne = 65535;
    static std::uint16_t ofByte(std::uint32_t b) { return level8To16(b); }
};

template <> struct Kernels<Sample16f> {
    static constexpr auto rgbToGray8 = &rows::rgb16fToGray8;
    static constexpr auto rgbToGray = &rows::rgb16fToGray16f;
    static constexpr auto grayToRgb = &rows::gray16fToRgb16f;
    static constexpr auto grayToGray8 = &rows::gray16fToGray8;
    static constexpr auto gray8ToRgb = &rows::gray8ToRgb16f;
    // Half samples are held as uint16_t bit patterns, so 1.0 is stored as 0x3C00 and not as the
    // number 1.
    static constexpr std::uint16_t kOne = kHalfOne;
    // bits() keeps the pattern. Returning the half itself would convert by value and turn 1.0 into
    // the integer 1. The index must be a byte value.
    static std::uint16_t ofByte(std::uint32_t b) { return rows::unitHalfTable()[b].bits(); }
};

template <> struct Kernels<Sample32f> {
    static constexpr auto rgbToGray8 = &rows::rgb32fToGray8;
    static constexpr auto rgbToGray = &rows::rgb32fToGray32f;
    static constexpr auto grayToRgb = &rows::gray32fToRgb32f;
    static constexpr auto grayToGray8 = &rows::gray32fToGray8;
    static constexpr auto gray8ToRgb = &rows::gray8ToRgb32f;
    static constexpr float kOne = 1.0f;
    static float ofByte(std::uint32_t b) { return rows::unitFloatTable()[b]; }
};

// A pixel takes four samples in memory even when the model has no alpha: 8 bytes for the 16-bit
// samples, 16 for float. A bitsPerPixel of 48 or 96 therefore must not be used to compute pixel
// offsets.
template <class S> constexpr std::size_t kRgbPixelBytes = 4 * sizeof(typename S::Value);
template <class S> constexpr std::size_t kGrayPixelBytes = sizeof(typename S::Value);

// A model that is not a DataModel gives -1, which matches no model kind, so the canConvert methods
// answer false and the createConverter methods return the input.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

// Runs in the member initialiser, so a bad order throws before a model object exists. The cast is
// harmless because just 1 and 2 get that far.
template <class S> std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException(S::kOrderError);
    return static_cast<std::uint32_t>(channelOrder);
}

// The model is a function-local static, one per sample type, built on first use. Converters pass
// its address to their base, and it stays valid until the program exits.
template <class S> const DataModel& toGrayRequired()
{
    static const typename S::Rgb model(S::kToGrayAlpha, S::kToGrayOrder);
    return model;
}

template <class S> const DataModel& grayRequired()
{
    static const typename S::Gray model;
    return model;
}

// What the float-to-half converter reads: any float input is connected as it is.
const DataModel& float32Required()
{
    // Built without alpha and with order 1, unlike toGrayRequired for the float sample, which uses
    // order 2.
    static const RgbModel32f model(0, 1);
    return model;
}

} // namespace

// ---- DeepRgbModel

template <class S>
DeepRgbModel<S>::DeepRgbModel() : DataModel(S::kRgbKind, S::kSampleFormat, S::kRgbDataType, kBitsWithAlpha)
{
}

// Alpha is recorded through the bit count alone: a 64-bit pixel format reports 48 bits without
// alpha, and the 128-bit one reports 96. Code that needs to know about alpha compares bitsPerPixel
// with kBitsWithoutAlpha.
template <class S>
DeepRgbModel<S>::DeepRgbModel(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(S::kRgbKind, S::kSampleFormat, S::kRgbDataType, alpha == 0 ? kBitsWithoutAlpha : kBitsWithAlpha),
      mChannelOrder(checkedOrder<S>(channelOrder))
{
}

// An unexpected count is not rejected: 48 gives no alpha for a 16-bit sample, while 64, 32 or 0
// all give alpha. The channel order stays 1. For the half sample this form records sample format
// 3, where the other constructors record 5.
template <class S>
DeepRgbModel<S>::DeepRgbModel(std::int32_t bitsPerPixel)
    : DataModel(S::kRgbKind, S::kBitsSampleFormat, S::kRgbDataType,
                bitsPerPixel == static_cast<std::int32_t>(kBitsWithoutAlpha) ? kBitsWithoutAlpha : kBitsWithAlpha)
{
}

template <class S> DataModel* DeepRgbModel<S>::clone() const
{
    // Creates the named class, not the template, so the copy has the full concrete type. Alpha is
    // recovered from the bits, for example 64 > 48 gives 1, and the caller receives a new object.
    return new typename S::Rgb(bitsPerPixel() > kBitsWithoutAlpha ? 1 : 0, static_cast<std::int32_t>(mChannelOrder));
}

// Must agree with createConverterTo: a kind accepted here has to be handled there, or be one for
// which passing the input through is right, as with the model's own kind.
template <class S> bool DeepRgbModel<S>::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    if (kind == ModelKind::kGray || kind == ModelKind::kRgb || kind == static_cast<std::int32_t>(S::kRgbKind))
        return true;
    // Has to be if constexpr, since Sample16i has no kOtherFloatKind and an ordinary if would not
    // compile for it.
    if constexpr (S::kFloat)
        return kind == static_cast<std::int32_t>(S::kOtherFloatKind);
    return false;
}

// Returning the input itself means that no conversion step is added. This happens for the model's
// own kind, compared by kind alone, and for kinds that canConvertTo refuses.
template <class S>
RowProviderInterface* DeepRgbModel<S>::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    if (kind == ModelKind::kGray)
        return makeConverter<typename S::RgbToGray>(input);
    if constexpr (S::kFloat) {
        if (kind == ModelKind::kRgb)
            return makeConverter<ConvertHDRtoDisplay>(input);
        if (kind == static_cast<std::int32_t>(S::kOtherFloatKind))
            return makeConverter<typename S::ToOtherFloat>(input);
    } else if (kind == ModelKind::kRgb) {
        return makeConverter<typename S::RgbTo8>(input);
    }
    return input;
}

template <class S> bool DeepRgbModel<S>::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == ModelKind::kGray || kind == ModelKind::kBitonal || kind == static_cast<std::int32_t>(S::kRgbKind);
}

template <class S>
RowProviderInterface* DeepRgbModel<S>::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    // The kind is passed on because one converter serves both sources and uses it as its mode to
    // tell gray bytes from packed bits.
    if (kind == ModelKind::kGray || kind == ModelKind::kBitonal)
        return makeConverter<typename S::ToRgb>(input, kind);
    return input;
}

// ---- DeepGrayModel

template <class S>
DeepGrayModel<S>::DeepGrayModel()
    : DataModel(S::kGrayKind, 3, S::kGrayDataType, static_cast<std::uint32_t>(8 * kGrayPixelBytes<S>))
{
}

template <class S> DataModel* DeepGrayModel<S>::clone() const { return new typename S::Gray(); }

// The model's own gray kind is not in the list, so a deep gray target is refused even when it has
// the same sample type.
template <class S> bool DeepGrayModel<S>::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == static_cast<std::int32_t>(S::kRgbKind) || kind == ModelKind::kGray;
}

template <class S>
RowProviderInterface* DeepGrayModel<S>::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    // The target kind becomes the converter's mode and decides between a deep RGB and an 8-bit
    // gray output.
    if (kind == static_cast<std::int32_t>(S::kRgbKind) || kind == ModelKind::kGray)
        return makeConverter<typename S::GrayTo>(input, kind);
    return input;
}

template <class S> bool DeepGrayModel<S>::canConvertFrom(ColorModelInterface* source)
{
    return kindOf(source) == static_cast<std::int32_t>(S::kRgbKind);
}

template <class S>
RowProviderInterface* DeepGrayModel<S>::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    if (kindOf(source) == static_cast<std::int32_t>(S::kRgbKind))
        return makeConverter<typename S::ToGray>(input, static_cast<std::int32_t>(S::kRgbKind));
    return input;
}

// ---- DeepRgbToGray

template <class S>
DeepRgbToGray<S>::DeepRgbToGray(RowProviderInterface* input) : ColorConverter(input, 3, &toGrayRequired<S>())
{
    // Taken from the connected model after the base constructor has run, so the gray weights fall
    // on the right samples whichever order the input has.
    mChannelOrder = inputModel()->channelOrder();
    finishSetUp(RgbGrayModel());
}

template <class S> void DeepRgbToGray<S>::getNextRow(DataBuffer& row)
{
    Kernels<S>::rgbToGray8(pullRow(), row.buffer(), width(), mChannelOrder);
}

template <class S> void DeepRgbToGray<S>::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != S::kRgbPixelType)
        return;
    // The result is written over the start of value.value, so the source pixel is copied out
    // first. The largest case, 16 bytes for float, is exactly the storage of a PixelValue.
    std::uint8_t pixel[kRgbPixelBytes<S>];
    std::memcpy(pixel, value.value, sizeof pixel);
    Kernels<S>::rgbToGray8(pixel, value.value, 1, mChannelOrder);
    value.pixelType = 7;
}

// ---- DeepRgbToRgb8

template <class S>
DeepRgbToRgb8<S>::DeepRgbToRgb8(RowProviderInterface* input) : ColorConverter(input, 1, &toGrayRequired<S>())
{
    const DataModel* model = inputModel();
    // For the 16-bit integer sample 48 bits gives opaque and 64 gives alpha. The flag sets both
    // the output model's alpha and how the row routine fills the fourth byte, so the two stay in
    // step.
    mOpaque = model->bitsPerPixel() <= S::Rgb::kBitsWithoutAlpha;
    // Order 2 is kept and any other value becomes 1. The row routine is given no order, as the
    // samples keep their positions.
    finishSetUp(RgbModel(mOpaque ? 0 : 1, model->channelOrder() == 2 ? 2 : 1));
}

template <class S> void DeepRgbToRgb8<S>::getNextRow(DataBuffer& row)
{
    Kernels<S>::rgbToRgb8(pullRow(), row.buffer(), width(), mOpaque);
}

template <class S> void DeepRgbToRgb8<S>::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != S::kRgbPixelType)
        return;
    std::uint8_t pixel[kRgbPixelBytes<S>];
    std::memcpy(pixel, value.value, sizeof pixel);
    Kernels<S>::rgbToRgb8(pixel, value.value, 1, mOpaque);
    value.pixelType = PixelType::kRgba8;
}

// ---- DeepToRgb

template <class S>
DeepToRgb<S>::DeepToRgb(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    using K = Kernels<S>;
    // Bitonal input can yield just two colours, so both pixels are prepared once here and the row
    // loop merely selects one per bit.
    if (mode() == 4) {
        const auto* bitonal = dynamic_cast<const BitonalModel*>(inputModel());
        // Alpha comes from the bitonal model's two entries, 0 for black and 1 for white. If the
        // cast fails, both pixels take alpha level 255.
        const std::uint32_t a0 = bitonal ? bitonal->alphaOf(0) : 255, a1 = bitonal ? bitonal->alphaOf(1) : 255;
        mWhite = {{K::kOne, K::kOne, K::kOne, K::ofByte(a1)}};
        mBlack = {{0, 0, 0, K::ofByte(a0)}};
    }
    finishSetUp(typename S::Rgb(1, 1));
}

template <class S> void DeepToRgb<S>::getNextRow(DataBuffer& row)
{
    if (mode() == 4)
        rows::unpackBits<Pixel>(pullRow(), row.buffer(), width(), mBlack, mWhite);
    else
        Kernels<S>::gray8ToRgb(pullInto(row), row.buffer(), width());
}

template <class S> void DeepToRgb<S>::convertPixelValue(PixelValue& value)
{
    // The test is the reverse of the one in the RGB-to-8-bit converters: a pixel already in the
    // deep RGB type is left alone, and any other type is read through its first byte.
    if (value.pixelType == S::kRgbPixelType)
        return;
    if (mode() == 4) {
        const Pixel& p = value.value[0] != 0 ? mWhite : mBlack;
        std::memcpy(value.value, &p, sizeof p);
    } else {
        // Copied first because the routine's output starts at the same byte.
        const std::uint8_t g = value.value[0];
        Kernels<S>::gray8ToRgb(&g, value.value, 1);
    }
    value.pixelType = S::kRgbPixelType;
}

// ---- DeepGrayTo

template <class S>
DeepGrayTo<S>::DeepGrayTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), &grayRequired<S>())
{
    // The RGB output has no alpha, so a 16-bit gray level becomes a 48-bit model whose pixels
    // still take 8 bytes.
    if (mode() == S::kRgbKind)
        finishSetUp(typename S::Rgb(0, 1));
    else
        finishSetUp(RgbGrayModel());
}

template <class S> void DeepGrayTo<S>::getNextRow(DataBuffer& row)
{
    // RGB output is four times as wide as the gray input and uses pullInto. 8-bit gray is narrower
    // than its source and uses pullRow.
    if (mode() == S::kRgbKind)
        Kernels<S>::grayToRgb(pullInto(row), row.buffer(), width());
    else
        Kernels<S>::grayToGray8(pullRow(), row.buffer(), width());
}

template <class S> void DeepGrayTo<S>::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != S::kGrayPixelType)
        return;
    // Both branches write to value.value, so the level is saved first. The new type must match the
    // branch, since byteCount() depends on it: 8 or 16 bytes for deep RGB, 1 for gray.
    std::uint8_t level[kGrayPixelBytes<S>];
    std::memcpy(level, value.value, sizeof level);
    if (mode() == S::kRgbKind) {
        Kernels<S>::grayToRgb(level, value.value, 1);
        value.pixelType = S::kRgbPixelType;
    } else {
        Kernels<S>::grayToGray8(level, value.value, 1);
        value.pixelType = 7;
    }
}

// ---- DeepToGray

template <class S>
DeepToGray<S>::DeepToGray(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    // No required model is given to the base here, unlike in DeepRgbToGray, so the order is
    // whatever the input's model reports.
    mChannelOrder = inputModel()->channelOrder();
    // The input is taken as it is: whatever it delivers, a row of RGB pixels of this sample is read.
    const auto pixelBytes = static_cast<std::int64_t>(kRgbPixelBytes<S>);
    // A zero or negative width counts as 0, so the byte count is never negative. The product is
    // 64-bit: a width of 300,000,000 at 8 bytes is 2,400,000,000, more than a signed 32-bit
    // integer holds.
    const std::int32_t width = getInput(0)->getSize().width;
    finishSetUp(typename S::Gray(), pixelBytes * (width > 0 ? width : 0));
}

template <class S> void DeepToGray<S>::getNextRow(DataBuffer& row)
{
    Kernels<S>::rgbToGray(pullRow(), row.buffer(), width(), mChannelOrder);
}

template <class S> void DeepToGray<S>::convertPixelValue(PixelValue& value)
{
    // Only a pixel already in this gray type is skipped. Any other type is read as a deep RGB
    // pixel.
    if (value.pixelType == S::kGrayPixelType)
        return;
    std::uint8_t pixel[kRgbPixelBytes<S>];
    std::memcpy(pixel, value.value, sizeof pixel);
    Kernels<S>::rgbToGray(pixel, value.value, 1, mChannelOrder);
    value.pixelType = S::kGrayPixelType;
}

// The header declares these instantiations extern, so each needs its definition here, where the
// member bodies and Kernels are visible. A new sample type needs a line in both places or linking
// fails.
template class DeepRgbModel<Sample16i>;
template class DeepRgbModel<Sample16f>;
template class DeepRgbModel<Sample32f>;
template class DeepGrayModel<Sample16i>;
template class DeepGrayModel<Sample16f>;
template class DeepGrayModel<Sample32f>;
template class DeepRgbToGray<Sample16i>;
template class DeepRgbToGray<Sample16f>;
template class DeepRgbToGray<Sample32f>;
// Integer sample only: the float samples have no rgbToRgb8 routine, and instantiating them would
// not compile.
template class DeepRgbToRgb8<Sample16i>;
template class DeepToRgb<Sample16i>;
template class DeepToRgb<Sample16f>;
template class DeepToRgb<Sample32f>;
template class DeepGrayTo<Sample16i>;
template class DeepGrayTo<Sample16f>;
template class DeepGrayTo<Sample32f>;
template class DeepToGray<Sample16i>;
template class DeepToGray<Sample16f>;
template class DeepToGray<Sample32f>;

// ---- Between half and float RGB: one widens in place, the other narrows.

Rgb16fToRgb32f::Rgb16fToRgb32f(RowProviderInterface* input) : ColorConverter(input, 9, &toGrayRequired<Sample16f>())
{
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder();
    mOpaque = model->bitsPerPixel() <= RgbModel16f::kBitsWithoutAlpha;
    // The output has alpha and order 2 whatever the input has. mChannelOrder and mOpaque describe
    // the source side and tell the routine how to read it.
    finishSetUp(RgbModel32f(1, 2));
}

void Rgb16fToRgb32f::getNextRow(DataBuffer& row)
{
    rows::rgb16fToFloatBlueFirst(pullInto(row), row.buffer(), width(), mChannelOrder, mOpaque);
}

void Rgb16fToRgb32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != Sample16f::kRgbPixelType)
        return;
    // Source and destination are the same bytes while the pixel grows from 8 to 16. The first
    // float stored covers two half samples, so this relies on the routine loading samples before
    // it overwrites them.
    rows::rgb16fToFloatBlueFirst(value.value, value.value, 1, mChannelOrder, mOpaque);
    value.pixelType = Sample32f::kRgbPixelType;
}

Rgb32fToRgb16f::Rgb32fToRgb16f(RowProviderInterface* input) : ColorConverter(input, 8, &float32Required())
{
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder();
    mOpaque = model->bitsPerPixel() <= RgbModel32f::kBitsWithoutAlpha;
    // Alpha follows the input here, unlike in the widening converter: 96-bit float gives 48-bit
    // half, and 128 gives 64. The order is 2 in both cases.
    finishSetUp(RgbModel16f(mOpaque ? 0 : 1, 2));
}

void Rgb32fToRgb16f::getNextRow(DataBuffer& row)
{
    rows::rgb32fToHalfBlueFirst(pullRow(), row.buffer(), width(), mChannelOrder, mOpaque);
}

void Rgb32fToRgb16f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != Sample32f::kRgbPixelType)
        return;
    // Shrinks in place from 16 bytes to 8. Once the type is changed, the upper 8 bytes of the
    // storage no longer belong to the pixel.
    rows::rgb32fToHalfBlueFirst(value.value, value.value, 1, mChannelOrder, mOpaque);
    value.pixelType = Sample16f::kRgbPixelType;
}

} // namespace Ivra
