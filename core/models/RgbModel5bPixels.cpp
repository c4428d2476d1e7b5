/*
 * Reads and builds 16-bit pixels of the 1:5:5:5 and 5:6:5 layouts. Reading starts in split, and
 * the 8-bit, gray and float forms are computed from its fields. Layout and channel order are
 * template arguments there, so the inner loops carry no tests for them; dispatch turns the
 * run-time values into the right instance, once per row or once per single pixel. Rows and single
 * pixels therefore give identical results. Packing goes the other way and branches on its
 * arguments directly.
 */
#include "core/models/RgbModel5bPixels.h"

#include "core/models/RgbModelRows.h"

#include <array>
#include <cstring>

namespace Ivra {

namespace {

struct Fields {
    std::uint32_t red, green, blue, alpha; // alpha is the bit: 1 opaque
    // Set when green has six bits, so that it is scaled by 63 instead of 31.
    bool green6;
};

// Splits by layout L (1 or 2, anything else opaque black) and channel order O (2, or 1 for
// any other value, as the models accept only 1 and 2).
template <int L, int O> inline Fields split(std::uint32_t p)
{
    if constexpr (L == 1) {
        // With p = 0x7C00, low is 0 and high is 31: channel order 2 reads full red, order 1 full
        // blue, and the clear bit 15 gives alpha 0.
        const std::uint32_t low = p & 31u, high = (p >> 10) & 31u;
        return {O == 2 ? high : low, (p >> 5) & 31u, O == 2 ? low : high, (p >> 15) & 1u, false};
    } else if constexpr (L == 2) {
        // The sixth green bit moves the high field up to bit 11: 0xF800 gives high 31, and 0x07E0
        // gives green 63.
        const std::uint32_t low = p & 31u, high = (p >> 11) & 31u;
        return {O == 2 ? high : low, (p >> 5) & 63u, O == 2 ? low : high, 1u, true};
    } else {
        return {0, 0, 0, 1u, false};
    }
}

template <int L, int O> inline std::uint32_t rgba8Of(std::uint32_t p)
{
    const Fields f = split<L, O>(p);
    const std::uint32_t g = f.green6 ? expand6To8(f.green) : expand5To8(f.green);
    // For layout 1 and channel order 2, 0xFC00 has red 31 and the alpha bit set, which gives
    // 0xFF0000FF. A clear alpha bit zeroes only the top byte; the colour is kept.
    return (f.alpha ? 0xFF000000u : 0u) | (std::uint32_t(expand5To8(f.blue)) << 16) | (g << 8) | expand5To8(f.red);
}

template <int L, int O> inline std::uint8_t grayOf(std::uint32_t p)
{
    if constexpr (L != 1 && L != 2) {
        // Equals what opaque black would give, since the gray rule truncates 0.5 to 0.
        return 0;
    } else {
        const Fields f = split<L, O>(p);
        // Expansion puts fields of different width on one 0-255 scale before weighting: 16 of 31
        // becomes 131, 32 of 63 becomes 129.
        const std::uint32_t g = f.green6 ? expand6To8(f.green) : expand5To8(f.green);
        return grayRule(expand5To8(f.red), g, expand5To8(f.blue));
    }
}

const std::array<float, 32>& unit5Table()
{
    // Filled once, on first use. There is no bounds check, so an index must be masked to five bits
    // beforehand, as split and unit5 do.
    static const std::array<float, 32> t = [] {
        std::array<float, 32> a{};
        for (int i = 0; i < 32; ++i)
            a[i] = static_cast<float>(i / 31.0);
        return a;
    }();
    return t;
}

const std::array<float, 64>& unit6Table()
{
    static const std::array<float, 64> t = [] {
        std::array<float, 64> a{};
        for (int i = 0; i < 64; ++i)
            a[i] = static_cast<float>(i / 63.0);
        return a;
    }();
    return t;
}

template <int L, int O> inline void unitFloatsOf(std::uint32_t p, float out[4])
{
    const Fields f = split<L, O>(p);
    const auto& t5 = unit5Table();
    // Output is red first whatever the pixel's channel order, because split has already sorted the
    // fields.
    out[0] = t5[f.red];
    out[1] = f.green6 ? unit6Table()[f.green] : t5[f.green];
    out[2] = t5[f.blue];
    out[3] = f.alpha ? 1.0f : 0.0f;
}

inline std::uint16_t load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Dispatches a templated row body on layout and channel order once per row.
template <template <int, int> class Body, typename... Args>
void dispatch(std::uint32_t layout, std::uint32_t order, Args... args)
{
    // An order other than 2 counts as 1. An unknown layout needs just one instance, because its
    // colour fields are 0 in either order. Arguments are passed by value and run returns nothing,
    // so single-pixel bodies deliver their result through a pointer.
    const bool o2 = order == 2;
    switch (layout) {
    case 1: o2 ? Body<1, 2>::run(args...) : Body<1, 1>::run(args...); break;
    case 2: o2 ? Body<2, 2>::run(args...) : Body<2, 1>::run(args...); break;
    default: Body<0, 1>::run(args...); break;
    }
}

template <int L, int O> struct GrayRow {
    static void run(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
    {
        // Narrowing: forward order is safe in place.
        for (std::int32_t i = 0; i < width; ++i)
            out[i] = grayOf<L, O>(load16(in + 2 * static_cast<std::size_t>(i)));
    }
};

template <int L, int O> struct Rgba8Row {
    static void run(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
    {
        // Backwards so that in and out may be the same row: pixel 1 writes bytes 4-7 while pixel 0
        // still waits in bytes 0-1. Pixel 0 overlaps its own output, but is loaded before its word
        // is stored. A width of 0 or less does nothing.
        for (std::int32_t i = width - 1; i >= 0; --i)
            storeWord(out + 4 * static_cast<std::size_t>(i),
                      rgba8Of<L, O>(load16(in + 2 * static_cast<std::size_t>(i))));
    }
};

template <int L, int O> struct FloatRow {
    static void run(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
    {
        // Last pixel first for the same reason, with 16 bytes written for 2 read; px is complete
        // before it is copied over the input.
        for (std::int32_t i = width - 1; i >= 0; --i) {
            float px[4];
            unitFloatsOf<L, O>(load16(in + 2 * static_cast<std::size_t>(i)), px);
            std::memcpy(out + 16 * static_cast<std::size_t>(i), px, sizeof px);
        }
    }
};

template <int L, int O> struct HalfRow {
    static void run(const std::uint8_t* in, std::uint8_t* out, std::int32_t width)
    {
        for (std::int32_t i = width - 1; i >= 0; --i) {
            float f[4];
            // Goes through the floats, so each half is the rounded form of the value that FloatRow
            // stores.
            unitFloatsOf<L, O>(load16(in + 2 * static_cast<std::size_t>(i)), f);
            const Imath::half px[4] = {Imath::half(f[0]), Imath::half(f[1]), Imath::half(f[2]), Imath::half(f[3])};
            std::memcpy(out + 8 * static_cast<std::size_t>(i), px, sizeof px);
        }
    }
};

// These one-pixel bodies have the same shape as the row structs, so dispatch can select them too.
template <int L, int O> struct SplitOne {
    static void run(std::uint32_t p, Fields* f) { *f = split<L, O>(p); }
};
template <int L, int O> struct GrayOne {
    static void run(std::uint32_t p, std::uint8_t* g) { *g = grayOf<L, O>(p); }
};
template <int L, int O> struct Rgba8One {
    static void run(std::uint32_t p, std::uint32_t* w) { *w = rgba8Of<L, O>(p); }
};
template <int L, int O> struct FloatsOne {
    static void run(std::uint32_t p, float* out) { unitFloatsOf<L, O>(p, out); }
};

} // namespace

void splitRgb5bPixel(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder, std::uint8_t& red,
                     std::uint8_t& green, std::uint8_t& blue, std::uint8_t& alpha)
{
    Fields f{};
    dispatch<SplitOne>(layoutCode, channelOrder, std::uint32_t(pixel), &f);
    // No field exceeds 63, so the narrowing loses nothing.
    red = static_cast<std::uint8_t>(f.red);
    green = static_cast<std::uint8_t>(f.green);
    blue = static_cast<std::uint8_t>(f.blue);
    alpha = static_cast<std::uint8_t>(f.alpha);
}

std::uint16_t packRgb5bPixel(std::uint8_t red, std::uint8_t green, std::uint8_t blue, bool alphaFlag,
                             std::uint32_t layoutCode, std::uint32_t channelOrder)
{
    // Values are masked, not clamped: a red of 32 ends up as 0.
    const std::uint32_t first = (channelOrder == 2 ? blue : red) & 31u;
    const std::uint32_t third = (channelOrder == 2 ? red : blue) & 31u;
    switch (layoutCode) {
    case 1:
        // Red 31 alone, with channel order 2 and alphaFlag set, gives 0x7C00 | 0x8000 = 0xFC00.
        return static_cast<std::uint16_t>(first | ((green & 31u) << 5) | (third << 10) | (alphaFlag ? 0x8000u : 0u));
    // No bit is left for alpha, so alphaFlag is ignored; red 31 alone in channel order 2 gives
    // 0xF800.
    case 2: return static_cast<std::uint16_t>(first | ((green & 63u) << 5) | (third << 11));
    default: return 0;
    }
}

// The mask keeps the index inside the table, so 32 wraps round to 0.
float unit5(std::uint32_t v) { return unit5Table()[v & 31u]; }
float unit6(std::uint32_t v) { return unit6Table()[v & 63u]; }

std::uint8_t grayFromRgb5b(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder)
{
    std::uint8_t g = 0;
    dispatch<GrayOne>(layoutCode, channelOrder, std::uint32_t(pixel), &g);
    return g;
}

std::uint32_t rgb5bToRgba8(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder)
{
    std::uint32_t w = 0;
    dispatch<Rgba8One>(layoutCode, channelOrder, std::uint32_t(pixel), &w);
    return w;
}

void rgb5bToUnitFloats(std::uint16_t pixel, std::uint32_t layoutCode, std::uint32_t channelOrder, float out[4])
{
    dispatch<FloatsOne>(layoutCode, channelOrder, std::uint32_t(pixel), out);
}

void storeHalfRgba(Imath::half out[4], Imath::half c0, Imath::half c1, Imath::half c2, Imath::half c3,
                   std::uint32_t channelOrder)
{
    // The halves arrive by value, so they may be taken from out itself and swapped without loss.
    out[1] = c1;
    out[3] = c3;
    if (channelOrder == 1) {
        out[0] = c0;
        out[2] = c2;
    } else {
        out[0] = c2;
        out[2] = c0;
    }
}

namespace rows {

void rgb5bToGray(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                 std::uint32_t channelOrder)
{
    dispatch<GrayRow>(layoutCode, channelOrder, in, out, width);
}

void rgb5bToRgba8(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                  std::uint32_t channelOrder)
{
    // out needs 4 * width bytes even when it is the input row; the float routine needs 16 * width
    // and the half routine 8 * width.
    dispatch<Rgba8Row>(layoutCode, channelOrder, in, out, width);
}

void rgb5bToFloat(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                  std::uint32_t channelOrder)
{
    dispatch<FloatRow>(layoutCode, channelOrder, in, out, width);
}

void rgb5bToHalf(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, std::uint32_t layoutCode,
                 std::uint32_t channelOrder)
{
    dispatch<HalfRow>(layoutCode, channelOrder, in, out, width);
}

} // namespace rows
} // namespace Ivra
