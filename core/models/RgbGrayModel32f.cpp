/*
 * Describes single-channel float gray pixels and converts them to and from float RGB, and down to
 * 8-bit gray. The create methods of the model pick a converter by the kind of the other model. A
 * converter settles its mode and output model in its constructor, then handles rows in getNextRow
 * and single values in convertPixelValue through the same rows routines, so both paths give the
 * same levels.
 */
#include "core/models/RgbGrayModel32f.h"

#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel32fPixels.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;

const DataModel& requiredGray()
{
    static const RgbGrayModel32f model;
    return model;
}

// Gives -1 when dataModelOf finds no DataModel, which matches none of the kinds tested below.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbGrayModel32f::RgbGrayModel32f() : DataModel(12, kSampleUnsigned, 3, 32) {}

DataModel* RgbGrayModel32f::clone() const { return new RgbGrayModel32f(); }

bool RgbGrayModel32f::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == 9 || kind == 3;
}

RowProviderInterface* RgbGrayModel32f::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(target);
    if (kind == 9 || kind == 3)
        return makeConverter<ConvertGray32fTo>(input, kind);
    // An unsupported target raises no error: the caller gets its own input back, so canConvertTo
    // has to be asked first.
    return input;
}

bool RgbGrayModel32f::canConvertFrom(ColorModelInterface* source) { return kindOf(source) == 9; }

RowProviderInterface* RgbGrayModel32f::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    if (kindOf(source) == 9)
        return makeConverter<ConvertToGray32f>(input, 9);
    return input;
}

// ---- ConvertGray32fTo

ConvertGray32fTo::ConvertGray32fTo(RowProviderInterface* input, std::int32_t targetKind)
    : ColorConverter(input, static_cast<std::uint32_t>(targetKind), &requiredGray())
{
    if (mode() == 9) {
        finishSetUp(RgbModel32f(0, 1));
    } else {
        finishSetUp(RgbGrayModel());
    }
}

void ConvertGray32fTo::getNextRow(DataBuffer& row)
{
    // The RGB row is larger than the gray row, so the input is pulled into the caller's row and
    // widened there. The 8-bit row is only a quarter of the gray row's size, so that input is read
    // from a separate row.
    if (mode() == 9)
        rows::gray32fToRgb32f(pullInto(row), row.buffer(), width());
    else
        rows::gray32fToGray8(pullRow(), row.buffer(), width());
}

void ConvertGray32fTo::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 13)
        return;
    // The result is written over value.value, so the four gray bytes are copied out first.
    std::uint8_t level[4];
    std::memcpy(level, value.value, sizeof level);
    if (mode() == 9) {
        rows::gray32fToRgb32f(level, value.value, 1);
        value.pixelType = 5;
    } else {
        rows::gray32fToGray8(level, value.value, 1);
        value.pixelType = 7;
    }
}

// ---- ConvertToGray32f

ConvertToGray32f::ConvertToGray32f(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    channelOrder_ = inputModel()->channelOrder();
    // The input is taken as it is: whatever it delivers, a row of 16-byte pixels is read.
    const std::int64_t pixelBytes = 16;
    // Width 100 gives 1600 bytes; a width of zero or less gives 0 instead of a negative size.
    const std::int32_t width = getInput(0)->getSize().width;
    finishSetUp(RgbGrayModel32f(), pixelBytes * (width > 0 ? width : 0));
}

void ConvertToGray32f::getNextRow(DataBuffer& row)
{
    rows::rgb32fToGray32f(pullRow(), row.buffer(), width(), channelOrder_);
}

void ConvertToGray32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType == 13)
        return;
    std::uint8_t pixel[16];
    std::memcpy(pixel, value.value, sizeof pixel);
    rows::rgb32fToGray32f(pixel, value.value, 1, channelOrder_);
    value.pixelType = 13;
}

} // namespace Ivra
