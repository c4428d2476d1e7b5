/*
 * Describes 16-bit integer RGB as model kind 7 and builds the converters that link it to gray and
 * bitonal rows. A model is first asked whether it can convert, then creates a converter around the
 * row provider, or hands the provider back when no converter applies. The converter constructors
 * store what the rows need, namely the channel order or two ready pixels, before finishSetUp
 * receives the output model. After that, rows and single pixel values go through the same row
 * functions, and a converted value gets a new pixelType.
 */
#include "core/models/RgbModel16i.h"

#include "core/base/Exceptions.h"
#include "core/models/BitonalModel.h"
#include "core/models/HalfFloat.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbModel16iPixels.h"
#include "core/models/RgbModelRows.h"

#include <cstring>

namespace Ivra {

namespace {

constexpr std::uint32_t kSampleUnsigned = 3;
constexpr std::uint32_t kDataType64 = 4;

// Tested while still signed, so a negative order throws instead of turning into a large unsigned
// number.
std::uint32_t checkedOrder(std::int32_t channelOrder)
{
    if (channelOrder != 1 && channelOrder != 2)
        throw IVRAException("RgbModel16i::constructor invalid channel order");
    return static_cast<std::uint32_t>(channelOrder);
}

// One instance, built at the first call and kept until the program ends, so its address stays
// valid for the converters that receive it.
const DataModel& required16i()
{
    static const RgbModel16i model(64);
    return model;
}

// Gives -1 when there is no DataModel behind the pointer. No kind tested here equals -1, so such a
// model is refused.
std::int32_t kindOf(const ColorModelInterface* model)
{
    const DataModel* dm = dataModelOf(model);
    return dm ? static_cast<std::int32_t>(dm->modelKind()) : -1;
}

} // namespace

RgbModel16i::RgbModel16i(std::int32_t alpha, std::int32_t channelOrder)
    : DataModel(7, kSampleUnsigned, kDataType64, alpha == 0 ? 48 : 64), channelOrder_(checkedOrder(channelOrder))
{
}

RgbModel16i::RgbModel16i(std::int32_t bitsPerPixel)
    : DataModel(7, kSampleUnsigned, kDataType64, bitsPerPixel == 48 ? 48 : 64)
{
}

// Turns the depth back into the alpha argument: 48 gives 0 and so 48 again, 64 gives 1 and so 64.
// The copy is a new heap object.
DataModel* RgbModel16i::clone() const
{
    return new RgbModel16i(bitsPerPixel() > 48 ? 1 : 0, static_cast<std::int32_t>(channelOrder_));
}

bool RgbModel16i::canConvertTo(ColorModelInterface* target)
{
    const std::int32_t kind = kindOf(target);
    return kind == 3 || kind == 7;
}

RowProviderInterface* RgbModel16i::createConverterTo(ColorModelInterface* target, RowProviderInterface* input)
{
    if (kindOf(target) == 3)
        return makeConverter<Rgb16iToGray>(input);
    // Kind 7 needs no converter, so rows keep their channel order and depth. A kind that
    // canConvertTo refuses also ends here without an error, so ask canConvertTo first.
    return input;
}

bool RgbModel16i::canConvertFrom(ColorModelInterface* source)
{
    const std::int32_t kind = kindOf(source);
    return kind == 3 || kind == 4 || kind == 7;
}

RowProviderInterface* RgbModel16i::createConverterFrom(ColorModelInterface* source, RowProviderInterface* input)
{
    const std::int32_t kind = kindOf(source);
    if (kind == 3 || kind == 4)
        return makeConverter<ConvertToRgb16i>(input, kind);
    return input;
}

// ---- Rgb16iToGray

Rgb16iToGray::Rgb16iToGray(RowProviderInterface* input) : ColorConverter(input, 3, &required16i())
{
    // Taken from the connected input and not from the required model, because the rows arrive in
    // the input's order.
    channelOrder_ = inputModel()->channelOrder();
    finishSetUp(RgbGrayModel());
}

void Rgb16iToGray::getNextRow(DataBuffer& row)
{
    rows::rgb16iToGray8(pullRow(), row.buffer(), width(), channelOrder_);
}

void Rgb16iToGray::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 4)
        return;
    // The gray byte goes to the start of the buffer that holds the pixel, and the row function
    // takes its pointers as not overlapping, so the source needs its own copy.
    std::uint8_t pixel[8];
    std::memcpy(pixel, value.value, 8);
    rows::rgb16iToGray8(pixel, value.value, 1, channelOrder_);
    value.pixelType = 7;
}

// ---- ConvertToRgb16i

ConvertToRgb16i::ConvertToRgb16i(RowProviderInterface* input, std::int32_t sourceKind)
    : ColorConverter(input, static_cast<std::uint32_t>(sourceKind))
{
    // Both possible output pixels are built once, here. The 8-bit alpha of each bit value widens
    // by 257, so 128 becomes 32896; without a BitonalModel alpha is 255, which becomes 65535.
    if (mode() == 4) {
        const auto* bitonal = dynamic_cast<const BitonalModel*>(inputModel());
        const std::uint32_t a0 = bitonal ? bitonal->alphaOf(0) : 255, a1 = bitonal ? bitonal->alphaOf(1) : 255;
        white_ = {{65535, 65535, 65535, level8To16(a1)}};
        black_ = {{0, 0, 0, level8To16(a0)}};
    }
    finishSetUp(RgbModel16i(1, 1));
}

// Gray bytes may lie in the output row itself; gray8ToRgb16i allows this by working from the last
// pixel back. The bitonal path reads from a separate pullRow pointer.
void ConvertToRgb16i::getNextRow(DataBuffer& row)
{
    if (mode() == 4)
        rows::unpackBits<Pixel>(pullRow(), row.buffer(), width(), black_, white_);
    else
        rows::gray8ToRgb16i(pullInto(row), row.buffer(), width());
}

void ConvertToRgb16i::convertPixelValue(PixelValue& value)
{
    // A value already tagged 4 stays as it is, so a second call does not convert it again.
    if (value.pixelType == 4)
        return;
    if (mode() == 4) {
        const Pixel& p = value.value[0] != 0 ? white_ : black_;
        std::memcpy(value.value, &p, 8);
    } else {
        const std::uint8_t g = value.value[0];
        rows::gray8ToRgb16i(&g, value.value, 1);
    }
    value.pixelType = 4;
}

} // namespace Ivra
