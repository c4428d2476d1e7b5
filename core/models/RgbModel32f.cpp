/*
 * Describes float RGB as model kind 9 and connects it to gray, display and half-float output and
 * to gray and bitonal input. The model picks a converter by the other model's kind and otherwise
 * returns the row provider as it came. A converter reads the channel order and depth of its
 * connected input at construction, or prepares its two bitonal pixels, and then declares its
 * output model through finishSetUp. Row calls and single-value calls share the functions of the
 * float pixel code, so both give the same numbers. The pixelType tag shows which values are still
 * to be converted.
 */
#include "core/models/RgbModel32f.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32fPixels.h"
#include "core/models/RgbModelRows.h"
#include "core/rows/HdrToDisplay.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;
constexpr std::uint32_t kDataType128 = 5;

// Throws before the model is complete, so no float model exists with an order other than 1 or 2
// passed in by a caller.
std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel32f::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

// Required models of the converters from float RGB: any float input is connected as it is.
const DataModel& required32fBlueFirst()
{
    static const RgbModel32f model(0, 2);
    return model;
}

const DataModel& required32f()
{
    static const RgbModel32f model(0, 1);
    return model;
}

// The -1 for a pointer without a DataModel falls to the default branches below: not convertible,
// and no converter made.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbModel32f::RgbModel32f() : DataModel(9, kSampleUnsigned, kDataType128, 128) {}

// Alpha 0 changes just the bits per pixel, to 96; the data type stays the same as at 128.
RgbModel32f::RgbModel32f(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(9, kSampleUnsigned, kDataType128, alpha == 0 ? 96 : 128), channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel32f::RgbModel32f(std::int32_t bitsPerPixel)
    : DataModel(9, kSampleUnsigned, kDataType128, bitsPerPixel == 96 ? 96 : 128)
{
}

// Passes alpha as 1 above 96 bits and as 0 at 96, which leads the constructor back to the same
// depth.
DataModel* RgbModel32f::clone() const
{
    return new RgbModel32f(bitsPerPixel() > 96 ? 1 : 0, static_cast<std::int32_t>(channelOrder_));
}

bool RgbModel32f::canConvertTo(ColorModelInterface* target)
{
    switch (kindOf(target)) {
    case 1:
    case 3:
    case 8:
    case 9:
        // Kind 9 counts as convertible although createConverterTo has no case for it: its default
        // branch passes float rows through unchanged, channel order included. Keep the other kinds
        // in step with the cases there.
        return true;
    default:
        return false;
    }
}

RowProviderInterface* RgbModel32f::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    switch (kindOf(target)) {
    case 3:
        return makeConverter<Rgb32fToGray>(input);
    case 1:
        return makeConverter<ConvertHDRtoDisplay>(input);
    case 8:
        return makeConverter<Rgb32fToRgb16f>(input);
    default:
        return input;
    }
}

bool RgbModel32f::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == 3 || kind == 4 || kind == 9;
}

RowProviderInterface* RgbModel32f::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    // The kind travels on as the converter's mode, which later selects between unpacking bits and
    // expanding gray bytes.
    if (kind == 3 || kind == 4)
        return makeConverter<ConvertToRgb32f>(input, kind);
    return input;
}

// ---- Rgb32fToGray

Rgb32fToGray::Rgb32fToGray(RowProviderInterface* input) : ColorConverter(input, 3, &required32fBlueFirst())
{
    // The required model is blue first, but a red-first input is connected without reordering, so
    // the weights must follow the input's own order.
    channelOrder_ = inputModel()->channelOrder();
    finishSetUp(RgbGrayModel());
}

void Rgb32fToGray::getNextRow(DataBuffer& row)
{
    rows::rgb32fToGray8(pullRow(), row.buffer(), width(), channelOrder_);
}

void Rgb32fToGray::convertPixelValue(PixelValue& value)
{
    // Values of another type are left untouched, tag included.
    if (value.pixelType != 5)
        return;
    std::uint8_t pixel[16];
    // Copied out so that the gray byte can be written over the pixel. Just the first byte of
    // value.value is replaced; those after it keep old float data.
    std::memcpy(pixel, value.value, 16);
    rows::rgb32fToGray8(pixel, value.value, 1, channelOrder_);
    value.pixelType = 7;
}

// ---- Rgb32fToRgb16f

Rgb32fToRgb16f::Rgb32fToRgb16f(RowProviderInterface* input) : ColorConverter(input, 8, &required32f())
{
    const DataModel* model = inputModel();
    channelOrder_ = model->channelOrder();
    // An input of 96 bits or less has no usable alpha. The output model then gets 48 bits, while
    // the rows still carry a fourth half of 1.0.
    opaque_ = model->bitsPerPixel() <= 96;
    finishSetUp(RgbModel16f(opaque_ ? 0 : 1, 2));
}

void Rgb32fToRgb16f::getNextRow(DataBuffer& row)
{
    rows::rgb32fToHalfBlueFirst(pullRow(), row.buffer(), width(), channelOrder_, opaque_);
}

void Rgb32fToRgb16f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 5)
        return;
    // Source and target are the same memory here. This works because the row function loads the
    // whole 16-byte pixel before it writes the 8-byte result.
    rows::rgb32fToHalfBlueFirst(value.value, value.value, 1, channelOrder_, opaque_);
    value.pixelType = 4;
}

// ---- ConvertToRgb32f

ConvertToRgb32f::ConvertToRgb32f(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    if (mode() == 4) {
        const auto* bitonal = dynamic_cast<const BitonalModel*>(inputModel());
        // Alpha bytes become unit floats, so 255 gives 1.0 and 51 gives 0.2. Without a
        // BitonalModel both pixels are opaque.
        const float* unit = rows::unitFloatTable();
        white_ = {{1.0f, 1.0f, 1.0f, unit[bitonal ? bitonal->alphaOf(1) : 255]}};
        black_ = {{0.0f, 0.0f, 0.0f, unit[bitonal ? bitonal->alphaOf(0) : 255]}};
    }
    finishSetUp(RgbModel32f(1, 1));
}

void ConvertToRgb32f::getNextRow(DataBuffer& row)
{
    if (mode() == 4)
        rows::unpackBits<Pixel>(pullRow(), row.buffer(), width(), black_, white_);
    else
        rows::gray8ToRgb32f(pullInto(row), row.buffer(), width());
}

void ConvertToRgb32f::convertPixelValue(PixelValue& value)
{
    // Type 5 marks a value that is float RGB already; reading its first byte as gray would destroy
    // it.
    if (value.pixelType == 5)
        return;
    if (mode() == 4) {
        // Any nonzero first byte counts as white, matching a set bit in a row.
        const Pixel& p = value.value[0] != 0 ? white_ : black_;
        std::memcpy(value.value, &p, 16);
    } else {
        const std::uint8_t g = value.value[0];
        rows::gray8ToRgb32f(&g, value.value, 1);
    }
    value.pixelType = 5;
}

} // namespace Ivra
