/*
 * Supplies the 16-bit RGB model's side of colour conversion. The model states which kinds it can
 * reach or accept and wraps a row provider in the matching converter. A converter's constructor
 * connects its input, keeps what it needs from the input model and then calls finishSetUp with the
 * output model. From then on whole rows and single pixel values are converted independently, but
 * with the same layout, channel order and arithmetic.
 */
#include "core/models/RgbModel5b.h"

#include "core/base/Exceptions.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModelRows.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

std::int32_t kindOf(const ColorModelInterface* model)
{
    // A model that yields no DataModel gets -1, so callers can compare or switch on the result
    // without a null check of their own.
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

// Called from the member initialiser list, so construction stops before a model with another order
// can exist.
std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel5b::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

std::uint16_t load16(const std::uint8_t* p)
{
    // Copied bytewise because the pixel bytes need not be aligned for a 16-bit read.
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

RgbModel5b::RgbModel5b(std::int32_t, std::int32_t channelOrder, std::int32_t layoutCode)
    : DataModel(5, 3, 2, 16), mLayoutCode(static_cast<std::uint32_t>(layoutCode)),
      mChannelOrder(checkedOrder(channelOrder))
{
}

DataModel* RgbModel5b::clone() const
{
    // The first argument has no effect, as the constructor ignores it; order and layout alone
    // define the copy.
    return new RgbModel5b(mLayoutCode == 1 ? 1 : 0, static_cast<std::int32_t>(mChannelOrder),
                          static_cast<std::int32_t>(mLayoutCode));
}

bool RgbModel5b::canConvertTo(ColorModelInterface* target)
{
    switch (kindOf(target)) {
    case ModelKind::kRgb:
    case ModelKind::kGray:
    case ModelKind::kRgb16f:
    case ModelKind::kRgb32f: return true;
    case ModelKind::kRgb5b: {
        // createConverterTo has no case for this kind and hands the rows back unchanged, so a
        // 5:6:5 target is refused for a 1:5:5:5 source.
        const auto* other = dynamic_cast<const RgbModel5b*>(target);
        return other && other->mLayoutCode == mLayoutCode;
    }
    default: return false;
    }
}

RowProviderInterface* RgbModel5b::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    switch (kindOf(target)) {
    case ModelKind::kGray: return makeConverter<Rgb5bToGray>(input);
    case ModelKind::kRgb: return makeConverter<Rgb5bToRgb8>(input);
    case ModelKind::kRgb16f: return makeConverter<Rgb5bToRgb16f>(input);
    case ModelKind::kRgb32f: return makeConverter<Rgb5bToRgb32f>(input);
    default: return input;
    }
}

bool RgbModel5b::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == ModelKind::kBitonal || kind == ModelKind::kRgb5b;
}

RowProviderInterface* RgbModel5b::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    // The 4 becomes the converter's mode, which its methods test before they treat the input as
    // bits. A source that is already 5-bit comes back unwrapped.
    return kindOf(source) == 4 ? makeConverter<ConvertToRgb5b>(input, 4) : input;
}

// ---- converters from 5-bit RGB

const DataModel* requiredRgb5b()
{
    // One instance, built on first use and kept until the program ends, so the pointer stays valid
    // without an owner.
    static const RgbModel5b model(1, 1, 1);
    return &model;
}

Rgb5bConverterBase::Rgb5bConverterBase(RowProviderInterface* input, std::uint32_t mode)
    : ColorConverter(input, mode, requiredRgb5b())
{
    // Read after the ColorConverter base has connected the input, so derived constructors find
    // both fields set.
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder() == 2 ? 2 : 1;
    mLayoutCode = model->layoutCode();
}

Rgb5bToGray::Rgb5bToGray(RowProviderInterface* input) : Rgb5bConverterBase(input, 3)
{
    RgbGrayModel output;
    // Two bytes for each input pixel: width 100 gives 200 and a negative width 0. The product is
    // formed in 64 bits, so a large width cannot overflow.
    finishSetUp(output, 2 * static_cast<std::int64_t>(std::max(getInput(0)->getSize().width, 0)));
}

void Rgb5bToGray::getNextRow(DataBuffer& row)
{
    rows::rgb5bToGray(pullRow(), row.buffer(), width(), mLayoutCode, mChannelOrder);
}

void Rgb5bToGray::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 2)
        return;
    // Both bytes are loaded before the first is overwritten. The new type 7 makes a second call
    // return early.
    value.value[0] = grayFromRgb5b(load16(value.value), mLayoutCode, mChannelOrder);
    value.pixelType = 7;
}

Rgb5bToRgb8::Rgb5bToRgb8(RowProviderInterface* input) : Rgb5bConverterBase(input, 1)
{
    RgbModel output;
    finishSetUp(output);
}

void Rgb5bToRgb8::getNextRow(DataBuffer& row)
{
    // The 16-bit pixels and the 32-bit results share this buffer, which works because the row
    // routine runs from the last pixel to the first.
    std::uint8_t* p = pullInto(row);
    rows::rgb5bToRgba8(p, p, width(), mLayoutCode, mChannelOrder);
}

void Rgb5bToRgb8::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 2)
        return;
    storeWord(value.value, rgb5bToRgba8(load16(value.value), mLayoutCode, mChannelOrder));
    value.pixelType = 9;
}

// ---- ConvertToRgb5b

ConvertToRgb5b::ConvertToRgb5b(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    std::uint8_t alpha0 = 255, alpha1 = 255;
    if (const auto* bitonal = dynamic_cast<const RgbGrayModel*>(inputModel())) {
        alpha0 = bitonal->alphaOf(0);
        alpha1 = bitonal->alphaOf(1);
    }
    // A single bit holds alpha, so any non-zero level counts as opaque: alpha 128 gives white
    // 0xFFFF, alpha 0 gives 0x7FFF.
    mWhite = static_cast<std::uint16_t>(0x7FFF | (alpha1 != 0 ? 0x8000 : 0));
    mBlack = static_cast<std::uint16_t>(alpha0 != 0 ? 0x8000 : 0);
    RgbModel5b output(1, 2, 1);
    finishSetUp(output);
}

void ConvertToRgb5b::getNextRow(DataBuffer& row)
{
    const std::uint8_t* in = pullRow();
    if (mode() == 4)
        rows::unpackBits<std::uint16_t>(in, row.buffer(), width(), mBlack, mWhite);
    else
        std::memset(row.buffer(), 0, 2 * static_cast<std::size_t>(std::max(width(), 0)));
}

void ConvertToRgb5b::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 2 || mode() != 4)
        return;
    // Picked before the copy below, which overwrites the byte tested here.
    const std::uint16_t px = value.value[0] != 0 ? mWhite : mBlack;
    std::memcpy(value.value, &px, 2);
    value.pixelType = 2;
}

} // namespace Ivra
