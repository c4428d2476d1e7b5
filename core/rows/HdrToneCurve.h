#pragma once

// Tone curve of the high-dynamic-range to display conversion: defog, exposure, a logarithmic
// knee that compresses highlights, gamma 0.4545 and scaling to 0..255, evaluated once for every
// half-float bit pattern; rows then cost a table look-up per channel plus a 4 x 4 ordered dither.

#include <cstdint>

namespace Ivra {

struct HdrToneParameters {
    float exposure = 0.0f;
    float defog = 0.0f;
    float kneeLow = 0.0f;
    float kneeHigh = 5.0f;
};

// The knee factor f for which ln(x f + 1) / f equals y, by doubling then thirty bisections, all
// in float.
float hdrKneeFactor(float x, float y);

// Constants of the curve derived from the parameters.
struct HdrCurveConstants {
    float defog;
    float multiplier; // 2^(exposure + 2.47393)
    float kneeLow; // 2^kneeLow
    float kneeFactor; // hdrKneeFactor(2^kneeHigh - kneeLow, 2^3.5 - kneeLow)
};
HdrCurveConstants hdrCurveConstants(const HdrToneParameters& parameters);

// Display value 0..255 of a finite value, each step rounded to float.
float hdrDisplayValue(float v, const HdrCurveConstants& c);

// The table of the default parameters: entry h is the display value of half bit pattern h, 0
// for infinities and NaN. Built once, on first use; 65536 entries.
const float* hdrDefaultToneTable();

// Dither added before truncation: row = rows delivered mod 4, column = pixel index mod 4.
extern const float kHdrDither[4][4];

namespace rows {

// Four half samples a pixel to four bytes red, green, blue, alpha. `blueFirst` says the input
// holds blue in its first sample. Colour bytes are trunc(table + dither); alpha is
// trunc(a x 255) clamped to 0..255 (NaN 0) without dither, or 255 when `opaque` (48-bit input).
void halfRgbaToDisplay(const std::uint8_t* in, std::uint8_t* out, std::int32_t width, const float* table,
                       std::int32_t ditherRow, bool blueFirst, bool opaque);

} // namespace rows
} // namespace Ivra
