/*
 * Describes RGB pixels packed as 10 bits per channel in a 32-bit word and converts them to 8-bit
 * gray and to 8-bit, half-float and float RGB, and builds them from gray or bitonal input. The
 * four outgoing converters share a base that reads channel order and depth from the input's model.
 * Rows and single values go through the same pixel formulas, and a single value is converted only
 * if its pixelType shows that it still needs it.
 */
#include "core/models/RgbModel10.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel.h"
#include "core/models/RgbModel10Pixels.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModelRows.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;
constexpr std::uint32_t kDataType32 = 3;

std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel10::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

const DataModel& required10()
{
    static const RgbModel10 model;
    return model;
}

std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbModel10::RgbModel10() : DataModel(6, kSampleUnsigned, kDataType32, 32) {}

RgbModel10::RgbModel10(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(6, kSampleUnsigned, kDataType32, alpha == 0 ? 30 : 32), mChannelOrder(checkedOrder(channelOrder))
{
}

DataModel* RgbModel10::clone() const
{
    // Turns the stored depth back into the alpha argument: 32 gives 1 and 30 gives 0, so the copy
    // keeps its depth.
    return new RgbModel10(bitsPerPixel() > 30 ? 1 : 0, static_cast<std::int32_t>(mChannelOrder));
}

bool RgbModel10::canConvertTo(ColorModelInterface* target)
{
    switch (kindOf(target)) {
    case ModelKind::kRgb:
    case ModelKind::kGray:
    case ModelKind::kRgb10:
    case ModelKind::kRgb16f:
    case ModelKind::kRgb32f: return true;
    default: return false;
    }
}

RowProviderInterface* RgbModel10::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    switch (kindOf(target)) {
    case ModelKind::kGray: return makeConverter<Rgb10ToGray>(input);
    case ModelKind::kRgb: return makeConverter<Rgb10ToRgb8>(input);
    case ModelKind::kRgb16f: return makeConverter<Rgb10ToRgb16f>(input);
    case ModelKind::kRgb32f: return makeConverter<Rgb10ToRgb32f>(input);
    // kRgb10 lands here too, as pixels of the same kind get no converter. An unsupported target
    // also gets the input back, so only canConvertTo tells the two apart.
    default: return input;
    }
}

bool RgbModel10::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == ModelKind::kGray || kind == ModelKind::kBitonal || kind == ModelKind::kRgb10;
}

RowProviderInterface* RgbModel10::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    if (kind == ModelKind::kGray || kind == ModelKind::kBitonal)
        return makeConverter<ConvertToRgb10>(input, kind);
    return input;
}

// ---- converters from 10-bit pixels

Rgb10ConverterBase::Rgb10ConverterBase(RowProviderInterface* input, std::uint32_t mode)
    : ColorConverter(input, mode, &required10())
{
    // Both settings are read once and then apply to every row and pixel value. At 30 bits per
    // pixel mOpaque makes the row routines set both alpha bits, so leftover bits there cannot show
    // up as transparency.
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder();
    mOpaque = model->bitsPerPixel() <= 30;
}

Rgb10ToGray::Rgb10ToGray(RowProviderInterface* input) : Rgb10ConverterBase(input, 3) { finishSetUp(RgbGrayModel()); }

void Rgb10ToGray::getNextRow(DataBuffer& row) { rows::rgb10ToGray(pullRow(), row.buffer(), width(), mChannelOrder); }

void Rgb10ToGray::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 3)
        return;
    const std::uint32_t pixel = loadU32(value.value);
    // Takes the same two steps as rows::rgb10ToGray, so a single value matches its pixel in a row:
    // level 512 gives 512 x 255 / 1023 = 127, truncated.
    value.value[0] = static_cast<std::uint8_t>(grayFromRgb10(pixel, mChannelOrder) * 255u / 1023u);
    value.pixelType = 7;
}

Rgb10ToRgb8::Rgb10ToRgb8(RowProviderInterface* input) : Rgb10ConverterBase(input, 1) { finishSetUp(RgbModel()); }

void Rgb10ToRgb8::getNextRow(DataBuffer& row)
{
    // Input and output pixels both take four bytes, so the row is rewritten in place.
    rows::rgb10ToRgba8(pullInto(row), row.buffer(), width(), mChannelOrder, mOpaque);
}

void Rgb10ToRgb8::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 3)
        return;
    rows::rgb10ToRgba8(value.value, value.value, 1, mChannelOrder, mOpaque);
    value.pixelType = 9;
}

Rgb10ToRgb16f::Rgb10ToRgb16f(RowProviderInterface* input) : Rgb10ConverterBase(input, 8) { finishSetUp(RgbModel16f()); }

void Rgb10ToRgb16f::getNextRow(DataBuffer& row)
{
    rows::rgb10ToHalf(pullInto(row), row.buffer(), width(), mChannelOrder, mOpaque);
}

void Rgb10ToRgb16f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 3)
        return;
    // Reads four bytes and writes eight over the same storage, which works because rgb10ToHalf
    // loads the pixel before it stores the result.
    rows::rgb10ToHalf(value.value, value.value, 1, mChannelOrder, mOpaque);
    value.pixelType = 4;
}

Rgb10ToRgb32f::Rgb10ToRgb32f(RowProviderInterface* input) : Rgb10ConverterBase(input, 9) { finishSetUp(RgbModel32f()); }

void Rgb10ToRgb32f::getNextRow(DataBuffer& row)
{
    rows::rgb10ToFloat(pullInto(row), row.buffer(), width(), mChannelOrder, mOpaque);
}

void Rgb10ToRgb32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 3)
        return;
    // Writes 16 bytes over the four it read, so value.value has to hold at least 16.
    rows::rgb10ToFloat(value.value, value.value, 1, mChannelOrder, mOpaque);
    value.pixelType = 5;
}

// ---- gray and bitonal to 10-bit pixels

ConvertToRgb10::ConvertToRgb10(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    if (mode() == 4) {
        // Each of the two colours keeps the top two bits of its 8-bit alpha: 128 gives 2 and 255
        // gives 3. Input whose model is not a BitonalModel counts as opaque.
        const auto* bitonal = dynamic_cast<const BitonalModel*>(inputModel());
        mWhite = rgb10BitonalEntry(true, bitonal ? bitonal->alphaOf(1) : 255);
        mBlack = rgb10BitonalEntry(false, bitonal ? bitonal->alphaOf(0) : 255);
    }
    finishSetUp(RgbModel10());
}

void ConvertToRgb10::getNextRow(DataBuffer& row)
{
    if (mode() == 4)
        rows::unpackBits<std::uint32_t>(pullRow(), row.buffer(), width(), mBlack, mWhite);
    else
        rows::gray8ToRgb10(pullInto(row), row.buffer(), width());
}

void ConvertToRgb10::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 3)
        return;
    // Gray 128 becomes (128 x 257) >> 6 = 514 in all three channels; a bitonal value counts as
    // white when its first byte is not zero.
    const std::uint32_t pixel = mode() == 4 ? (value.value[0] != 0 ? mWhite : mBlack) : rgb10OfGray8(value.value[0]);
    storeU32(value.value, pixel);
    // Clears the four bytes after the pixel so that nothing of the former value remains there.
    storeU32(value.value + 4, 0);
    value.pixelType = 3;
}

} // namespace Ivra
