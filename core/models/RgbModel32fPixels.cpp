/*
 * Computes rows of float pixels: RGB to gray or half-float RGB, and gray to RGB. Pixels are copied
 * between byte rows and local samples with memcpy, so a row needs no float alignment. Gray
 * conversions pass the channel order down to grayFromRgb32f for each pixel, while the half
 * conversion settles it once a row by template. Shrinking loops run forwards and widening loops
 * backwards.
 */
#include "core/models/RgbModel32fPixels.h"

#include "core/models/HalfFloat.h"
#include "core/models/RgbModelRows.h"

#include <cstddef>

namespace Ivra {

float grayFromRgb32f(const float pixel[3], std::uint32_t channelOrder)
{
    const bool blueFirst = channelOrder == 2;
    // Just the outer samples trade places. The pixel (0, 0, 1) is pure red in order 2 and gives
    // 0.299; in order 1 it is pure blue and gives 0.114.
    const double red = blueFirst ? pixel[2] : pixel[0];
    const double blue = blueFirst ? pixel[0] : pixel[2];
    return static_cast<float>((0.587 * pixel[1] + 0.299 * red) + 0.114 * blue);
}

namespace rows {

namespace {

inline void loadPixel(const std::uint8_t* p, float px[4]) { std::memcpy(px, p, 16); }

inline void storeGrayPixel(std::uint8_t* p, float f)
{
    const Samples32f px = {{f, f, f, 1.0f}};
    std::memcpy(p, &px, sizeof px);
}

template <bool BlueFirst> void toHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool opaque)
{
    // Output pixels are half the size of input pixels: forwards is safe in place.
    for (std::int32_t i = 0; i < width; ++i) {
        float s[4];
        loadPixel(in + 16 * static_cast<std::size_t>(i), s);
        // Blue goes to position 0 and red to position 2, so a blue-first input keeps its positions
        // and a red-first one is swapped. With opaque set, s[3] is not used.
        const Samples16 px = {{halfBitsOf(BlueFirst ? s[0] : s[2]), halfBitsOf(s[1]),
                               halfBitsOf(BlueFirst ? s[2] : s[0]), opaque ? kHalfOne : halfBitsOf(s[3])}};
        std::memcpy(out + 8 * static_cast<std::size_t>(i), &px, sizeof px);
    }
}

} // namespace

void rgb32fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    for (std::int32_t i = 0; i < width; ++i) {
        float s[4];
        loadPixel(in + 16 * static_cast<std::size_t>(i), s);
        // The gray is rounded to float before scaling, and the byte is truncated: 0.5 in all three
        // colors gives 127.5, stored as 127.
        out[i] = unitLevelToByte(grayFromRgb32f(s, channelOrder));
    }
}

// The pixel sits in s before its 4-byte level is written, and the write ends at byte 4i+3, short
// of the next unread pixel at 16i+16.
void rgb32fToGray32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    for (std::int32_t i = 0; i < width; ++i) {
        float s[4];
        loadPixel(in + 16 * static_cast<std::size_t>(i), s);
        storeF32(out + 4 * static_cast<std::size_t>(i), grayFromRgb32f(s, channelOrder));
    }
}

void rgb32fToHalfBlueFirst(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                           bool opaque)
{
    if (channelOrder == 2)
        toHalf<true>(in, out, width, opaque);
    else
        toHalf<false>(in, out, width, opaque);
}

// Output pixel i takes the space of levels 4i to 4i+3. Going from the end, these have been read
// before they are overwritten.
void gray32fToRgb32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 16 * static_cast<std::size_t>(i), loadF32(in + 4 * static_cast<std::size_t>(i)));
}

void gray32fToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = unitLevelToByte(loadF32(in + 4 * static_cast<std::size_t>(i)));
}

void gray8ToRgb32f(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    // The table holds a float for each byte value, so no division is done per pixel: byte 51 gives
    // 0.2 in the three color samples.
    const float* table = unitFloatTable();
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 16 * static_cast<std::size_t>(i), table[in[i]]);
}

} // namespace rows
} // namespace Ivra
