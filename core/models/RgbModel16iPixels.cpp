/*
 * Computes rows of 16-bit integer pixels: RGB to gray or 8-bit RGB, and gray to RGB. Gray is first
 * rounded to a 16-bit level, which is then stored or cut down to 8 bits. The channel order matters
 * just where gray is weighted, and is resolved once a row through the template argument. Loops
 * that widen gray to RGB run backwards so that they can work in place.
 */
#include "core/models/RgbModel16iPixels.h"

#include "core/models/HalfFloat.h"

#include <cstddef>

namespace Ivra::rows {

namespace {

template <bool BlueFirst> inline std::uint16_t grayAt(const std::uint8_t* p)
{
    const std::uint32_t first = loadU16(p), green = loadU16(p + 2), third = loadU16(p + 4);
    return BlueFirst ? grayFromRgb16i(third, green, first) : grayFromRgb16i(first, green, third);
}

// Rounds to 16 bits, then truncates to 8: pure red 65535 gives 19594.965, rounded to 19595, and
// 19595 / 257 gives 76. The rows must not overlap.
template <bool BlueFirst>
void toGray8(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = level16To8(grayAt<BlueFirst>(in + 8 * static_cast<std::size_t>(i)));
}

template <bool BlueFirst>
void toGray16(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        storeU16(out + 2 * static_cast<std::size_t>(i), grayAt<BlueFirst>(in + 8 * static_cast<std::size_t>(i)));
}

inline void storeGrayPixel(std::uint8_t* p, std::uint16_t v)
{
    const Samples16 px = {{v, v, v, 0xFFFF}};
    std::memcpy(p, &px, sizeof px);
}

} // namespace

void rgb16iToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    if (channelOrder == 2)
        toGray8<true>(in, out, width);
    else
        toGray8<false>(in, out, width);
}

void rgb16iToGray16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    if (channelOrder == 2)
        toGray16<true>(in, out, width);
    else
        toGray16<false>(in, out, width);
}

// Output pixel i covers input levels 4i to 4i+3, which the backward run has already read; level 0
// is loaded before its own pixel is stored.
void gray16iToRgb16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 8 * static_cast<std::size_t>(i), loadU16(in + 2 * static_cast<std::size_t>(i)));
}

void rgb16iToRgb8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, bool opaque)
{
    for (std::int32_t i = 0; i < width; ++i) {
        const std::uint8_t* p = in + 8 * static_cast<std::size_t>(i);
        std::uint8_t* q = out + 4 * static_cast<std::size_t>(i);
        // Samples keep their positions, so no channel order is needed. Truncation means that just
        // 65535 reaches 255; 65534 gives 254.
        q[0] = level16To8(loadU16(p));
        q[1] = level16To8(loadU16(p + 2));
        q[2] = level16To8(loadU16(p + 4));
        // Without alpha the fourth sample holds nothing usable, so it is not read.
        q[3] = opaque ? 255 : level16To8(loadU16(p + 6));
    }
}

// Truncates as well: levels 0 to 256 give 0, and 257 is the first to give 1.
void gray16iToGray8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = level16To8(loadU16(in + 2 * static_cast<std::size_t>(i)));
}

// Multiplying by 257 maps 255 to exactly 65535, and level16To8 gets the original byte back: 128
// becomes 32896, then 128.
void gray8ToRgb16i(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeGrayPixel(out + 8 * static_cast<std::size_t>(i), level8To16(in[i]));
}

} // namespace Ivra::rows
