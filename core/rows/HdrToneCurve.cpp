/*
 * Half-float samples become display bytes in two stages. A table built once holds the tone curve's
 * result for every 16-bit code, as a float from 0 to 255. The row conversion looks up each colour
 * sample, adds a position-dependent dither threshold and truncates.
 */
#include "core/rows/HdrToneCurve.h"

#include "core/models/HalfFloat.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace Ivra {

// The sixteen thresholds are the distinct multiples of 1/16 from 0 to 15/16. A table value of
// 100.25 becomes 101 at the four places holding 0.75 or more and 100 elsewhere, averaging 100.25.
const float kHdrDither[4][4] = {
    {0.0f, 0.5f, 0.125f, 0.625f},
    {0.75f, 0.25f, 0.875f, 0.375f},
    {0.1875f, 0.6875f, 0.0625f, 0.5625f},
    {0.9375f, 0.4375f, 0.8125f, 0.3125f},
};

// Solves log(x * f + 1) / f = y for f; for positive x the left side falls as f grows. Doubling
// brackets the root, then 30 halvings narrow it. For x = 1 and y = 0.5 the bracket is 2 to 4.
float hdrKneeFactor(float x, float y)
{
    float f0 = 0.0f;
    float f1 = 1.0f;
    while (std::log(x * f1 + 1.0f) / f1 > y) {
        f0 = f1;
        f1 = 2.0f * f1;
    }
    for (int i = 0; i < 30; ++i) {
        const float f2 = (f0 + f1) / 2.0f;
        if (y <= std::log(x * f2 + 1.0f) / f2)
            f0 = f2;
        else
            f1 = f2;
    }
    return (f0 + f1) / 2.0f;
}

HdrCurveConstants hdrCurveConstants(const HdrToneParameters& p)
{
    HdrCurveConstants c{};
    c.defog = p.defog;
    c.multiplier = std::pow(2.0f, p.exposure + 2.47393f);
    c.kneeLow = std::pow(2.0f, p.kneeLow);
    // Makes an input of 2^kneeHigh, after defog and multiplier, leave the knee at 2^3.5, which the
    // final power and scale turn into about 255.
    c.kneeFactor = hdrKneeFactor(std::pow(2.0f, p.kneeHigh) - c.kneeLow, std::pow(2.0f, 3.5f) - c.kneeLow);
    return c;
}

float hdrDisplayValue(float v, const HdrCurveConstants& c)
{
    float x = v - c.defog;
    // The negated test also turns NaN into 0.
    if (!(x > 0.0f))
        x = 0.0f;
    x = x * c.multiplier;
    // At the knee the logarithm is 0 and its slope 1, so the two parts join smoothly.
    if (x > c.kneeLow)
        x = c.kneeLow + std::log((x - c.kneeLow) * c.kneeFactor + 1.0f) / c.kneeFactor;
    x = std::pow(x, 0.4545f);
    x = x * 84.66f;
    if (!(x > 0.0f))
        return 0.0f;
    return x > 255.0f ? 255.0f : x;
}

const float* hdrDefaultToneTable()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(65536);
        const HdrCurveConstants c = hdrCurveConstants(HdrToneParameters{});
        for (std::uint32_t h = 0; h < 65536; ++h) {
            const auto bits = static_cast<std::uint16_t>(h);
            t[h] = isHalfNonFinite(bits) ? 0.0f : hdrDisplayValue(floatOfHalfBits(bits), c);
        }
        return t;
    }();
    return table.data();
}

namespace rows {

namespace {

inline std::uint8_t toneByte(const float* table, std::uint16_t h, float t)
{
    // table <= 255 and t < 1: the sum stays below 256.
    return static_cast<std::uint8_t>(table[h] + t);
}

template <bool BlueFirst>
void toDisplay(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, std::int32_t width,
               const float* __restrict table, const float* dither, bool opaque)
{
    for (std::int32_t i = 0; i < width; ++i) {
        const std::uint8_t* p = in + 8 * static_cast<std::size_t>(i);
        const float t = dither[i & 3];
        const std::uint8_t first = toneByte(table, loadU16(p), t);
        const std::uint8_t green = toneByte(table, loadU16(p + 2), t);
        const std::uint8_t third = toneByte(table, loadU16(p + 4), t);
        std::uint8_t* o = out + 4 * static_cast<std::size_t>(i);
        o[0] = BlueFirst ? third : first;
        o[1] = green;
        o[2] = BlueFirst ? first : third;
        // Alpha is scaled linearly, without tone curve or dither, and the fourth sample is read
        // only when the row is not opaque.
        o[3] = opaque ? 255 : clampTruncToByte(static_cast<double>(loadHalfAsFloat(p + 6) * 255.0f));
    }
}

} // namespace

void halfRgbaToDisplay(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const float* table,
                       std::int32_t ditherRow, bool blueFirst, bool opaque)
{
    // The pattern repeats every four rows, so row 5 uses dither row 1.
    const float* dither = kHdrDither[ditherRow & 3];
    if (blueFirst)
        toDisplay<true>(in, out, width, table, dither, opaque);
    else
        toDisplay<false>(in, out, width, table, dither, opaque);
}

} // namespace rows
} // namespace Ivra
