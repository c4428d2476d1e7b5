/*
 * Computes half-float pixel rows sample by sample: RGB to gray or float, and gray to RGB. The RGB
 * entry points test the channel order once a row and pick a template instance, so the pixel loops
 * carry no order test. Both gray outputs go through one gray formula that ends in a half. Loops
 * whose output pixels are larger than their input pixels run from the last pixel back, which lets
 * one buffer serve as source and target.
 */
#include "core/models/RgbModel16fPixels.h"

#include "core/models/HalfFloat.h"
#include "core/models/RgbModelRows.h"

#include <cstddef>

namespace Ivra {

std::uint16_t grayHalfFromRgb(float red, float green, float blue)
{
    // The double constants carry the sum in double precision, and the order of the additions is
    // part of the result, since another order can change the last bit.
    const double v = (0.587 * green + 0.299 * red) + 0.114 * blue;
    return halfBitsOf(static_cast<float>(v));
}

namespace rows {

namespace {

template <bool BlueFirst> inline std::uint16_t grayAt(const std::uint8_t* p)
{
    const float first = loadHalfAsFloat(p), green = loadHalfAsFloat(p + 2), third = loadHalfAsFloat(p + 4);
    return BlueFirst ? grayHalfFromRgb(third, green, first) : grayHalfFromRgb(first, green, third);
}

// The level is rounded to half before it is scaled, so the byte equals that of rgb16fToGray16f
// followed by gray16fToGray8. Pure blue 1.0 gives 0.114, then 29.07, then 29. __restrict means the
// two rows must not overlap.
template <bool BlueFirst>
void toGray8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = unitLevelToByte(floatOfHalfBits(grayAt<BlueFirst>(in + 8 * static_cast<std::size_t>(i))));
}

template <bool BlueFirst>
void toGray16(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        storeU16(out + 2 * static_cast<std::size_t>(i), grayAt<BlueFirst>(in + 8 * static_cast<std::size_t>(i)));
}

// Input first/third sample positions to output positions 2 and 0 (output is blue first).
template <bool BlueFirst> void toFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool opaque)
{
    // Pixel i writes bytes 16i to 16i+15, where input pixels 2i and 2i+1 lie. Going backwards,
    // those have been read already; pixel 0 overlaps itself and is held in locals before the copy.
    for (std::int32_t i = width - 1; i >= 0; --i) {
        const std::uint8_t* p = in + 8 * static_cast<std::size_t>(i);
        const float first = loadHalfAsFloat(p), green = loadHalfAsFloat(p + 2), third = loadHalfAsFloat(p + 4);
        const float alpha = opaque ? 1.0f : loadHalfAsFloat(p + 6);
        const Samples32f px = {{BlueFirst ? first : third, green, BlueFirst ? third : first, alpha}};
        std::memcpy(out + 16 * static_cast<std::size_t>(i), &px, sizeof px);
    }
}

inline void storeGrayPixel(std::uint8_t* p, std::uint16_t h)
{
    const Samples16 px = {{h, h, h, kHalfOne}};
    std::memcpy(p, &px, sizeof px);
}

} // namespace

void rgb16fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    if (channelOrder == 2)
        toGray8<true>(in, out, width);
    else
        toGray8<false>(in, out, width);
}

void rgb16fToGray16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    if (channelOrder == 2)
        toGray16<true>(in, out, width);
    else
        toGray16<false>(in, out, width);
}

void rgb16fToFloatBlueFirst(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                            bool opaque)
{
    if (channelOrder == 2)
        toFloat<true>(in, out, width, opaque);
    else
        toFloat<false>(in, out, width, opaque);
}

// A level of 2 bytes grows to 8, so output pixel i covers levels 4i to 4i+3. Running forwards in
// place would overwrite levels 1 to 3 before they are read.
void gray16fToRgb16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 8 * static_cast<std::size_t>(i), loadU16(in + 2 * static_cast<std::size_t>(i)));
}

void gray16fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = unitLevelToByte(loadHalfAsFloat(in + 2 * static_cast<std::size_t>(i)));
}

void gray8ToRgb16f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    const Imath::half* table = unitHalfTable();
    // The byte is looked up before storeGrayPixel writes, so even pixel 0 works in place.
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 8 * static_cast<std::size_t>(i), table[in[i]].bits());
}

} // namespace rows
} // namespace Ivra
