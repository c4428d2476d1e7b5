/*
 * Describes half-float RGB pixels of 48 or 64 bits and converts them to 8-bit gray, float RGB and
 * display RGB, and builds them from gray or bitonal input. The model's create methods select the
 * converter by kind, and kind 8 gets its input back as it is. The converters read what they need
 * from the input's model in their constructors, before finishSetUp, and use it unchanged for rows
 * and single values.
 */
#include "core/models/RgbModel16f.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16fPixels.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModelRows.h"
#include "core/rows/HdrToDisplay.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;
constexpr std::uint32_t kSampleHalf = 5;
constexpr std::uint32_t kDataType64 = 4;

std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel16f::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

const DataModel& required16f()
{
    static const RgbModel16f model;
    return model;
}

std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbModel16f::RgbModel16f() : DataModel(8, kSampleHalf, kDataType64, 64) {}

RgbModel16f::RgbModel16f(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(8, kSampleHalf, kDataType64, alpha == 0 ? 48 : 64), channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel16f::RgbModel16f(std::int32_t bitsPerPixel)
    : DataModel(8, kSampleUnsigned, kDataType64, bitsPerPixel == 48 ? 48 : 64)
{
}

DataModel* RgbModel16f::clone() const
{
    // The depth is mapped back to the alpha argument, 64 to 1 and 48 to 0, and the stored order
    // has already passed checkedOrder.
    return new RgbModel16f(bitsPerPixel() > 48 ? 1 : 0, static_cast<std::int32_t>(channelOrder_));
}

bool RgbModel16f::canConvertTo(ColorModelInterface* target)
{
    switch (kindOf(target)) {
    case 1:
    case 3:
    case 8:
    case 9:
        return true;
    default:
        return false;
    }
}

RowProviderInterface* RgbModel16f::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    switch (kindOf(target)) {
    case 3:
        return makeConverter<Rgb16fToGray>(input);
    // The display converter is declared in core/rows/HdrToDisplay.h, not beside the other
    // converters of this model.
    case 1:
        return makeConverter<ConvertHDRtoDisplay>(input);
    case 9:
        return makeConverter<Rgb16fToRgb32f>(input);
    default:
        return input;
    }
}

bool RgbModel16f::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == 3 || kind == 4 || kind == 8;
}

RowProviderInterface* RgbModel16f::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    if (kind == 3 || kind == 4)
        return makeConverter<ConvertToRgb16f>(input, kind);
    return input;
}

// ---- Rgb16fToGray

Rgb16fToGray::Rgb16fToGray(RowProviderInterface* input) : ColorConverter(input, 3, &required16f())
{
    channelOrder_ = inputModel()->channelOrder();
    finishSetUp(RgbGrayModel());
}

void Rgb16fToGray::getNextRow(DataBuffer& row)
{
    rows::rgb16fToGray8(pullRow(), row.buffer(), width(), channelOrder_);
}

void Rgb16fToGray::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 4)
        return;
    // The gray byte is written to the start of value.value, so the pixel is copied out first and
    // the routine does not read from storage it is writing.
    std::uint8_t pixel[8];
    std::memcpy(pixel, value.value, 8);
    rows::rgb16fToGray8(pixel, value.value, 1, channelOrder_);
    value.pixelType = 7;
}

// ---- Rgb16fToRgb32f

Rgb16fToRgb32f::Rgb16fToRgb32f(RowProviderInterface* input) : ColorConverter(input, 9, &required16f())
{
    const DataModel* model = inputModel();
    channelOrder_ = model->channelOrder();
    // A 48-bit model has no alpha, so the row routine is told to treat its pixels as opaque.
    opaque_ = model->bitsPerPixel() <= 48;
    // Channel order 2 has to agree with rgb16fToFloatBlueFirst, which writes both rows and single
    // values; changing one without the other would swap red and blue.
    finishSetUp(RgbModel32f(1, 2));
}

void Rgb16fToRgb32f::getNextRow(DataBuffer& row)
{
    // Each pixel grows from 8 to 16 bytes inside the caller's row, so input and output overlap and
    // the routine must not overwrite pixels it has yet to read.
    rows::rgb16fToFloatBlueFirst(pullInto(row), row.buffer(), width(), channelOrder_, opaque_);
}

void Rgb16fToRgb32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 4)
        return;
    rows::rgb16fToFloatBlueFirst(value.value, value.value, 1, channelOrder_, opaque_);
    value.pixelType = 5;
}

// ---- ConvertToRgb16f

ConvertToRgb16f::ConvertToRgb16f(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    if (mode() == 4) {
        // Both colours are prepared once as whole pixels, with the alpha byte used as an index
        // into the half table. Without a BitonalModel the index is 255 for both. In gray mode this
        // block is skipped and neither colour is read.
        const auto* bitonal = dynamic_cast<const BitonalModel*>(inputModel());
        const Imath::half* unit = rows::unitHalfTable();
        const std::uint16_t a0 = unit[bitonal ? bitonal->alphaOf(0) : 255].bits();
        const std::uint16_t a1 = unit[bitonal ? bitonal->alphaOf(1) : 255].bits();
        white_ = {{kHalfOne, kHalfOne, kHalfOne, a1}};
        black_ = {{0, 0, 0, a0}};
    }
    finishSetUp(RgbModel16f(1, 1));
}

void ConvertToRgb16f::getNextRow(DataBuffer& row)
{
    // Bitonal bits are unpacked from a separate row into the caller's, while gray bytes are pulled
    // into the caller's row and widened there from one byte to eight.
    if (mode() == 4)
        rows::unpackBits<Pixel>(pullRow(), row.buffer(), width(), black_, white_);
    else
        rows::gray8ToRgb16f(pullInto(row), row.buffer(), width());
}

void ConvertToRgb16f::convertPixelValue(PixelValue& value)
{
    // A value that is already half-float RGB passes through; whatever else arrives is judged by
    // its first byte alone, according to the mode.
    if (value.pixelType == 4)
        return;
    if (mode() == 4) {
        const Pixel& p = value.value[0] != 0 ? white_ : black_;
        std::memcpy(value.value, &p, 8);
    } else {
        // The level is copied to a local because the eight output bytes overwrite the byte it came
        // from.
        const std::uint8_t g = value.value[0];
        rows::gray8ToRgb16f(&g, value.value, 1);
    }
    value.pixelType = 4;
}

} // namespace Ivra
