/*
 * Converts rows and single pixels between half-float gray (2 bytes a pixel) and half-float RGB (8
 * bytes), and from half gray down to 8-bit gray. The model picks a converter by the other model's
 * kind, 8 for half RGB and 3 for 8-bit gray, and returns the input itself for other kinds. Row and
 * single-pixel conversion call the same row routines, the latter with a width of 1, so both give
 * equal results.
 */
#include "core/models/RgbGrayModel16f.h"

#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel16fPixels.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;

const DataModel& requiredGray()
{
    static const RgbGrayModel16f model;
    return model;
}

std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbGrayModel16f::RgbGrayModel16f() : DataModel(11, kSampleUnsigned, 2, 16) {}

DataModel* RgbGrayModel16f::clone() const { return new RgbGrayModel16f(); }

bool RgbGrayModel16f::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == 8 || kind == 3;
}

RowProviderInterface* RgbGrayModel16f::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    if (kind == 8 || kind == 3)
        return makeConverter<ConvertGray16fTo>(input, kind);
    return input;
}

// Narrower than canConvertTo: 8-bit gray is a target but not a source.
bool RgbGrayModel16f::canConvertFrom(ColorModelInterface* source) { return kindOf(source) == 8; }

RowProviderInterface* RgbGrayModel16f::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    if (kindOf(source) == 8)
        return makeConverter<ConvertToGray16f>(input, 8);
    return input;
}

// ---- ConvertGray16fTo

ConvertGray16fTo::ConvertGray16fTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), &requiredGray())
{
    if (mode() == 8) {
        // No alpha and channel order 1; the fourth sample still takes its 2 bytes in each pixel.
        finishSetUp(RgbModel16f(0, 1));
    } else {
        finishSetUp(RgbGrayModel());
    }
}

void ConvertGray16fTo::getNextRow(DataBuffer& row)
{
    if (mode() == 8)
        rows::gray16fToRgb16f(pullInto(row), row.buffer(), width());
    else
        rows::gray16fToGray8(pullRow(), row.buffer(), width());
}

void ConvertGray16fTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 12)
        return;
    // The level is copied out first because the result is written over it.
    std::uint8_t level[2];
    std::memcpy(level, value.value, sizeof level);
    if (mode() == 8) {
        rows::gray16fToRgb16f(level, value.value, 1);
        value.pixelType = 4;
    } else {
        rows::gray16fToGray8(level, value.value, 1);
        value.pixelType = 7;
    }
}

// ---- ConvertToGray16f

ConvertToGray16f::ConvertToGray16f(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    channelOrder_ = inputModel()->channelOrder();
    // The input is taken as it is: whatever it delivers, a row of 8-byte pixels is read.
    const std::int64_t pixelBytes = 8;
    // A negative width counts as 0, and a width of 100 asks for 800 bytes.
    const std::int32_t width = getInput(0)->getSize().width;
    finishSetUp(RgbGrayModel16f(), pixelBytes * (width > 0 ? width : 0));
}

void ConvertToGray16f::getNextRow(DataBuffer& row)
{
    rows::rgb16fToGray16f(pullRow(), row.buffer(), width(), channelOrder_);
}

void ConvertToGray16f::convertPixelValue(PixelValue& value)
{
    // Gray values are left alone; the others are read as 8 bytes of RGB whatever their type code
    // says.
    if (value.pixelType == 12)
        return;
    std::uint8_t pixel[8];
    std::memcpy(pixel, value.value, sizeof pixel);
    rows::rgb16fToGray16f(pixel, value.value, 1, channelOrder_);
    value.pixelType = 12;
}

} // namespace Ivra
