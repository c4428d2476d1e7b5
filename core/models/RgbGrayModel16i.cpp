/*
 * Does for 16-bit integer samples what a gray model needs: widens gray levels to 16-bit RGB,
 * reduces them to 8-bit gray, and computes gray from 16-bit RGB. The model matches the other
 * side's kind, 7 for 16-bit RGB and 3 for 8-bit gray, and wraps the input in a converter. The
 * converter announces its output model while it is constructed, before rows are pulled through it.
 */
#include "core/models/RgbGrayModel16i.h"

#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16i.h"
#include "core/models/RgbModel16iPixels.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;

const DataModel& requiredGray()
{
    // Static, so the pointer given to the converter's base class stays valid after the constructor
    // returns.
    static const RgbGrayModel16i model;
    return model;
}

std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbGrayModel16i::RgbGrayModel16i() : DataModel(10, kSampleUnsigned, 2, 16) {}

DataModel* RgbGrayModel16i::clone() const { return new RgbGrayModel16i(); }

bool RgbGrayModel16i::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == 7 || kind == 3;
}

RowProviderInterface* RgbGrayModel16i::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    if (kind == 7 || kind == 3)
        return makeConverter<ConvertGray16iTo>(input, kind);
    // An unsupported target gives back the input, not null, so the result alone does not tell
    // whether a conversion takes place; canConvertTo does.
    return input;
}

bool RgbGrayModel16i::canConvertFrom(ColorModelInterface* source) { return kindOf(source) == 7; }

RowProviderInterface* RgbGrayModel16i::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    if (kindOf(source) == 7)
        return makeConverter<ConvertToGray16i>(input, 7);
    return input;
}

// ---- ConvertGray16iTo

ConvertGray16iTo::ConvertGray16iTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), &requiredGray())
{
    if (mode() == 7) {
        finishSetUp(RgbModel16i(0, 1));
    } else {
        // Modes other than 7 all end here, and getNextRow and convertPixelValue split the same
        // way, so the announced model fits the rows.
        finishSetUp(RgbGrayModel());
    }
}

void ConvertGray16iTo::getNextRow(DataBuffer& row)
{
    if (mode() == 7)
        rows::gray16iToRgb16i(pullInto(row), row.buffer(), width());
    else
        rows::gray16iToGray8(pullRow(), row.buffer(), width());
}

void ConvertGray16iTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 11)
        return;
    std::uint8_t level[2];
    std::memcpy(level, value.value, sizeof level);
    // The type code has to change along with the bytes: 4 marks an 8-byte RGB pixel, 7 a single
    // gray byte.
    if (mode() == 7) {
        rows::gray16iToRgb16i(level, value.value, 1);
        value.pixelType = 4;
    } else {
        rows::gray16iToGray8(level, value.value, 1);
        value.pixelType = 7;
    }
}

// ---- ConvertToGray16i

ConvertToGray16i::ConvertToGray16i(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    // Kept from set-up on, so that rows and single pixels weigh the channels in the same order.
    channelOrder_ = inputModel()->channelOrder();
    // The input is taken as it is: whatever it delivers, a row of 8-byte pixels is read.
    const std::int64_t pixelBytes = 8;
    const std::int32_t width = getInput(0)->getSize().width;
    // The 64-bit factor keeps the product exact: 300,000,000 pixels need 2,400,000,000 bytes, more
    // than a 32-bit int holds.
    finishSetUp(RgbGrayModel16i(), pixelBytes * (width > 0 ? width : 0));
}

void ConvertToGray16i::getNextRow(DataBuffer& row)
{
    rows::rgb16iToGray16i(pullRow(), row.buffer(), width(), channelOrder_);
}

void ConvertToGray16i::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 11)
        return;
    std::uint8_t pixel[8];
    // The copy keeps the source pixel apart from the 2 gray bytes written to the start of the
    // value.
    std::memcpy(pixel, value.value, sizeof pixel);
    rows::rgb16iToGray16i(pixel, value.value, 1, channelOrder_);
    value.pixelType = 11;
}

} // namespace Ivra
