// 8-bit and 5-bit RGB to the half-float and float RGB models.

#include "core/models/RgbModel.h"
#include "core/models/RgbModel16f.h"
#include "core/models/RgbModel32f.h"
#include "core/models/RgbModel5b.h"
#include "core/models/RgbModelRows.h"

#include <cstring>

namespace Ivra {

namespace {

const DataModel* requiredRgb()
{
    static const RgbModel model;
    return &model;
}

// The four channels of an 8-bit RGBA value as T, red first, from the table of byte / 255.0.
template <typename T> void widenValue(PixelValue& value, const T* table, std::uint32_t channelOrder, bool opaque)
{
    // Channel order 2 gives r = 2, so red comes from byte 2 and blue from byte 0; order 1 gives r
    // = 0 and the reverse.
    const int r = redOffsetOf(static_cast<int>(channelOrder));
    const unsigned char* b = value.value;
    // All four look-ups finish before the copy, because the result overwrites the bytes they read.
    const T px[4] = {table[b[r]], table[b[1]], table[b[2 - r]], opaque ? table[255] : table[b[3]]};
    std::memcpy(value.value, px, sizeof px);
}

} // namespace

Rgb8ToRgb16f::Rgb8ToRgb16f(RowProviderInterface* input) : ColorConverter(input, 8, requiredRgb())
{
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder() == 2 ? 2 : 1;
    // Below 32 bits per pixel the fourth byte is no alpha, so it is ignored and alpha becomes 1.0.
    // Pixels are still read four bytes apart.
    mOpaque = model->bitsPerPixel() < 32;
    finishSetUp(RgbModel16f());
}

void Rgb8ToRgb16f::getNextRow(DataBuffer& row)
{
    // The routine runs forward on restrict pointers and writes 8 bytes for every 4 read, so the
    // input must not lie in the output row.
    rows::rgb8ToHalf(pullRow(), row.buffer(), width(), static_cast<int>(mChannelOrder), mOpaque);
}

void Rgb8ToRgb16f::convertPixelValue(PixelValue& value)
{
    // Values of another type are left untouched, including those already converted.
    if (value.pixelType != 9)
        return;
    widenValue(value, rows::unitHalfTable(), mChannelOrder, mOpaque);
    value.pixelType = 4;
}

Rgb8ToRgb32f::Rgb8ToRgb32f(RowProviderInterface* input) : ColorConverter(input, 9, requiredRgb())
{
    const DataModel* model = inputModel();
    mChannelOrder = model->channelOrder() == 2 ? 2 : 1;
    mOpaque = model->bitsPerPixel() < 32;
    finishSetUp(RgbModel32f());
}

void Rgb8ToRgb32f::getNextRow(DataBuffer& row)
{
    // Separate input and output rows again, now with 16 bytes written per pixel.
    rows::rgb8ToFloat(pullRow(), row.buffer(), width(), static_cast<int>(mChannelOrder), mOpaque);
}

void Rgb8ToRgb32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 9)
        return;
    widenValue(value, rows::unitFloatTable(), mChannelOrder, mOpaque);
    value.pixelType = 5;
}

// The base constructor has stored channel order and layout before finishSetUp runs.
Rgb5bToRgb16f::Rgb5bToRgb16f(RowProviderInterface* input) : Rgb5bConverterBase(input, 8) { finishSetUp(RgbModel16f()); }

void Rgb5bToRgb16f::getNextRow(DataBuffer& row)
{
    unsigned char* p = pullInto(row);
    // Input and output are the same buffer; the routine widens 2 bytes to 8 from the end of the
    // row, so no pixel is lost.
    rows::rgb5bToHalf(p, p, width(), mLayoutCode, mChannelOrder);
}

void Rgb5bToRgb16f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 2)
        return;
    // The floats are a separate copy, so the pixel can be overwritten afterwards.
    float f[4];
    rgb5bToUnitFloats(value.get<std::uint16_t>(), mLayoutCode, mChannelOrder, f);
    const Imath::half h[4] = {Imath::half(f[0]), Imath::half(f[1]), Imath::half(f[2]), Imath::half(f[3])};
    std::memcpy(value.value, h, sizeof h);
    value.pixelType = 4;
}

Rgb5bToRgb32f::Rgb5bToRgb32f(RowProviderInterface* input) : Rgb5bConverterBase(input, 9) { finishSetUp(RgbModel32f()); }

void Rgb5bToRgb32f::getNextRow(DataBuffer& row)
{
    unsigned char* p = pullInto(row);
    // In place as for halves, but the row must hold 16 bytes per pixel.
    rows::rgb5bToFloat(p, p, width(), mLayoutCode, mChannelOrder);
}

void Rgb5bToRgb32f::convertPixelValue(PixelValue& value)
{
    if (value.pixelType != 2)
        return;
    float f[4];
    rgb5bToUnitFloats(value.get<std::uint16_t>(), mLayoutCode, mChannelOrder, f);
    // Writes 16 bytes over the 2-byte pixel, red first.
    std::memcpy(value.value, f, sizeof f);
    value.pixelType = 5;
}

} // namespace Ivra
