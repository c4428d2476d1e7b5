/*
 * Decodes packed 10-bit pixels into gray, 8-bit, half-float or float samples and packs gray bytes
 * into them. The single-pixel functions all unpack through split, which settles the channel order,
 * and the rows functions loop over them, forcing alpha to opaque first where asked. Loops that
 * enlarge pixels run from the last one to the first so that they can work in place.
 */
#include "core/models/RgbModel10Pixels.h"

#include "core/models/HalfFloat.h"

#include <array>
#include <cstddef>

namespace Ivra {

namespace {

struct Channels {
    std::uint32_t red, green, blue, alpha;
};

// Returns red, green, blue whatever the stored order: 0xC00003FF has 1023 in its low field, which
// is red under order 1 and blue under order 2.
inline Channels split(std::uint32_t p, std::uint32_t channelOrder)
{
    const std::uint32_t first = p & 0x3FFu, third = (p >> 20) & 0x3FFu;
    const bool blueFirst = channelOrder == 2;
    return {blueFirst ? third : first, (p >> 10) & 0x3FFu, blueFirst ? first : third, p >> 30};
}

inline std::uint8_t to8(std::uint32_t v) { return static_cast<std::uint8_t>(v * 255u / 1023u); }

const std::array<float, 1024>& unit10Table()
{
    static const std::array<float, 1024> t = [] {
        std::array<float, 1024> a{};
        // Divides in double and rounds to float once, so 0 gives exactly 0.0 and 1023 exactly 1.0.
        for (int i = 0; i < 1024; ++i)
            a[i] = static_cast<float>(i / 1023.0);
        return a;
    }();
    return t;
}

const std::array<float, 4>& unitAlphaTable()
{
    static const std::array<float, 4> t = {0.0f, static_cast<float>(1 / 3.0), static_cast<float>(2 / 3.0), 1.0f};
    return t;
}

} // namespace

std::uint16_t grayFromRgb10(std::uint32_t pixel, std::uint32_t channelOrder)
{
    const Channels c = split(pixel, channelOrder);
    // The weights add up to 1, so white gives 1023.5 and truncates to 1023, within 10 bits. Pure
    // green gives 600.501 + 0.5 and becomes 601. Adding the terms in another order can change the
    // last bit of the sum.
    const double v = ((0.587 * c.green + 0.299 * c.red) + 0.114 * c.blue) + 0.5;
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(v));
}

std::uint32_t rgb10ToRgba8(std::uint32_t pixel, std::uint32_t channelOrder)
{
    const Channels c = split(pixel, channelOrder);
    // Alpha scales exactly, as 255 / 3 = 85: the values 0 to 3 give 0, 85, 170 and 255.
    return (std::uint32_t(c.alpha * 85u) << 24) | (std::uint32_t(to8(c.blue)) << 16) |
           (std::uint32_t(to8(c.green)) << 8) | to8(c.red);
}

void rgb10ToUnitFloats(std::uint32_t pixel, std::uint32_t channelOrder, float out[4])
{
    const Channels c = split(pixel, channelOrder);
    const auto& t = unit10Table();
    out[0] = t[c.red];
    out[1] = t[c.green];
    out[2] = t[c.blue];
    out[3] = unitAlphaTable()[c.alpha];
}

namespace rows {

void rgb10ToGray(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder)
{
    for (std::int32_t i = 0; i < width; ++i)
        out[i] = static_cast<std::uint8_t>(grayFromRgb10(loadU32(in + 4 * static_cast<std::size_t>(i)), channelOrder) *
                                           255u / 1023u);
}

void rgb10ToRgba8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                  bool opaque)
{
    const std::uint32_t force = opaque ? kRgb10AlphaBits : 0u;
    for (std::int32_t i = 0; i < width; ++i) {
        const std::size_t o = 4 * static_cast<std::size_t>(i);
        // The Ivra:: prefix is needed: inside rows the row function of the same name hides the
        // single-pixel one.
        storeU32(out + o, Ivra::rgb10ToRgba8(loadU32(in + o) | force, channelOrder));
    }
}

void rgb10ToHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder, bool opaque)
{
    const std::uint32_t force = opaque ? kRgb10AlphaBits : 0u;
    // Pixel i writes bytes 8i to 8i + 7, where input pixels 2i and 2i + 1 lie when in == out.
    // Going backwards, those have been read by then; going forwards would destroy them.
    for (std::int32_t i = width - 1; i >= 0; --i) {
        float f[4];
        rgb10ToUnitFloats(loadU32(in + 4 * static_cast<std::size_t>(i)) | force, channelOrder, f);
        const Samples16 px = {{halfBitsOf(f[0]), halfBitsOf(f[1]), halfBitsOf(f[2]), halfBitsOf(f[3])}};
        std::memcpy(out + 8 * static_cast<std::size_t>(i), &px, sizeof px);
    }
}

void rgb10ToFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t channelOrder,
                  bool opaque)
{
    const std::uint32_t force = opaque ? kRgb10AlphaBits : 0u;
    for (std::int32_t i = width - 1; i >= 0; --i) {
        Samples32f px;
        rgb10ToUnitFloats(loadU32(in + 4 * static_cast<std::size_t>(i)) | force, channelOrder, px.s);
        std::memcpy(out + 16 * static_cast<std::size_t>(i), &px, sizeof px);
    }
}

void gray8ToRgb10(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
{
    // Backwards for the same reason: four bytes are written for each gray byte read.
    for (std::int32_t i = width - 1; i >= 0; --i)
        storeU32(out + 4 * static_cast<std::size_t>(i), rgb10OfGray8(in[i]));
}

} // namespace rows
} // namespace Ivra
