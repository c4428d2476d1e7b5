/*
 * Works out what the channels of a decoded image mean and turns rows of samples into RGB. plan
 * comes first: it reads the header, finds colour and opacity channels and sorts them so that the
 * colours lead. delivered then tells the precision and sign a channel has after conversion, and
 * toRgb converts rows in place by the plan's colour space. Both index the sorted channel list, so
 * rows must be passed in that order.
 */
#include "platform/ecwj2/NCSChannels.h"

#include <algorithm>
#include <cmath>

namespace NCSChannels {
namespace {

std::int32_t clip(std::int32_t v, std::int32_t top) { return v < 0 ? 0 : v > top ? top : v; }

// The reference decoder's arithmetic, float products truncated.
void syccToRgb(std::int32_t* y, std::int32_t* cb, std::int32_t* cr, std::uint32_t width, std::uint32_t precision)
{
    // Chroma is stored around the middle of its range, 128 at 8 bits. With y = 100, cb = 128 and
    // cr = 228, b is 0 and r is 100, giving red 240, green 29 and blue 100.
    const std::int32_t offset = std::int32_t(1) << (precision - 1);
    // The 64-bit shift keeps the maximum right at precision 31, where a 32-bit one would overflow.
    const std::int32_t top = std::int32_t((std::int64_t(1) << precision) - 1);
    for (std::uint32_t i = 0; i < width; ++i) {
        const std::int32_t l = y[i], b = cb[i] - offset, r = cr[i] - offset;
        const std::int32_t red = l + std::int32_t(1.402 * float(r));
        const std::int32_t green = l - std::int32_t(0.344 * float(b) + 0.714 * float(r));
        const std::int32_t blue = l + std::int32_t(1.772 * float(b));
        y[i] = clip(red, top);
        cb[i] = clip(green, top);
        cr[i] = clip(blue, top);
    }
}

void esyccToRgb(std::int32_t* y, std::int32_t* cb, std::int32_t* cr, std::uint32_t width, std::uint32_t precision,
                bool cbSigned, bool crSigned)
{
    const std::int32_t flip = std::int32_t(1) << (precision - 1);
    const std::int32_t top = std::int32_t((std::int64_t(1) << precision) - 1);
    for (std::uint32_t i = 0; i < width; ++i) {
        const float l = float(y[i]);
        // Signed chroma is already centred on 0, so only unsigned samples lose the offset.
        const float b = float(cbSigned ? cb[i] : cb[i] - flip);
        const float r = float(crSigned ? cr[i] : cr[i] - flip);
        // Adding 0.5 before the cast rounds positive results to the nearest integer. Negative ones
        // are cut towards zero, which does no harm because clip raises them to 0 anyway.
        const std::int32_t red = std::int32_t(l - 0.0000368f * b + 1.40199f * r + 0.5f);
        const std::int32_t green = std::int32_t(1.0003f * l - 0.344125f * b - 0.7141128f * r + 0.5f);
        const std::int32_t blue = std::int32_t(0.999823f * l + 1.77204f * b - 0.000008f * r + 0.5f);
        y[i] = clip(red, top);
        cb[i] = clip(green, top);
        cr[i] = clip(blue, top);
    }
}

// The reference decoder's CMYK: each ink inverted, R = 255 (1 - C)(1 - K), and so on.
void cmykToRgb(const Plan& p, std::int32_t* c, std::int32_t* m, std::int32_t* y, const std::int32_t* k,
               std::uint32_t width)
{
    // Each ink is scaled by its own precision, so inks of different depths mix correctly, and the
    // result is 0 to 255 for any of them. At 8 bits, c = 51 and k = 51 give 0.8 * 0.8 * 255 =
    // 163.2, stored as 163.
    float scale[4];
    for (int i = 0; i < 4; ++i)
        scale[i] = 1.0F / float((std::int64_t(1) << p.channels[std::size_t(i)].precision) - 1);
    for (std::uint32_t i = 0; i < width; ++i) {
        const float C = 1.0F - float(c[i]) * scale[0], M = 1.0F - float(m[i]) * scale[1];
        const float Y = 1.0F - float(y[i]) * scale[2], K = 1.0F - float(k[i]) * scale[3];
        c[i] = std::int32_t(255.0F * C * K);
        m[i] = std::int32_t(255.0F * M * K);
        y[i] = std::int32_t(255.0F * Y * K);
    }
}

double labInverse(double t)
{
    // The cube and the straight line meet at 6/29, where both give about 0.008856, so there is no
    // step in dark tones. Below 4/29 the result is negative; srgbEncode clamps what comes of it.
    constexpr double d = 6.0 / 29.0;
    return t > d ? t * t * t : 3 * d * d * (t - 4.0 / 29.0);
}

double srgbEncode(double v)
{
    // Lab can describe colours outside sRGB, so the value is clamped first; this also keeps pow
    // away from negative bases.
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// L, a, b scaled by the ranges and offsets, from the D50 white to sRGB (16 bits).
void labToRgb(const Plan& p, std::int32_t* c0, std::int32_t* c1, std::int32_t* c2, std::uint32_t width)
{
    double top[3], low[3];
    std::int32_t* in[3] = {c0, c1, c2};
    for (int k = 0; k < 3; ++k) {
        top[k] = std::ldexp(1.0, int(p.channels[std::size_t(k)].precision)) - 1;
        // The value that sample 0 stands for. With range 200, offset 128 and 8 bits it is about
        // -100.39, and sample 128 comes out as 0.
        low[k] = -(p.labRange[k] * p.labOffset[k]) / top[k];
    }
    for (std::uint32_t i = 0; i < width; ++i) {
        const double L = low[0] + double(c0[i]) * p.labRange[0] / top[0];
        const double a = low[1] + double(c1[i]) * p.labRange[1] / top[1];
        const double b = low[2] + double(c2[i]) * p.labRange[2] / top[2];
        // L = 100 with a = b = 0 makes all three 1, which is the white point itself; red then
        // comes to just over 1 and is clamped to 65535.
        const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
        const double X = 0.9642 * labInverse(fx), Y = labInverse(fy), Z = 0.8249 * labInverse(fz);
        const double rgb[3] = {3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
                               -0.9787684 * X + 1.9161415 * Y + 0.0334540 * Z,
                               0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z};
        for (int k = 0; k < 3; ++k)
            in[k][i] = std::int32_t(std::lround(srgbEncode(rgb[k]) * 65535));
    }
}

} // namespace

std::string colourSpaceName(std::uint32_t e)
{
    switch (e) {
    case 0: return "bi-level";
    case 1: return "YCbCr(1)";
    case 3: return "YCbCr(2)";
    case 4: return "YCbCr(3)";
    case 9: return "PhotoYCC";
    case 11: return "CMY";
    case 12: return "CMYK";
    case 13: return "YCCK";
    case 14: return "CIELab";
    case 15: return "bi-level(2)";
    case 16: return "sRGB";
    case 17: return "greyscale";
    case 18: return "sYCC";
    case 19: return "CIEJab";
    case 20: return "e-sRGB";
    case 21: return "ROMM-RGB";
    case 22: return "YPbPr(1125/60)";
    case 23: return "YPbPr(1250/50)";
    case 24: return "e-sYCC";
    default: return "enumerated colour space " + std::to_string(e);
    }
}

// There are two ways to fail. A mapping that names a component or palette column the header lacks
// returns false with problem set. A colour space that cannot be converted returns true with
// refusal set, and the channels are then still in stored order, so callers must check refusal
// before using the plan.
bool plan(const NCSHeader::Header& h, bool subsampledIsSycc, Plan& out, std::string& problem)
{
    out = Plan{};
    const std::size_t comps = h.components.size();
    if (h.hasPalette && !h.mapping.empty()) {
        out.paletteColumns = std::uint32_t(h.paletteColumns.size());
        out.paletteEntries = h.paletteEntries;
        out.palette = h.paletteValues;
        for (const NCSHeader::Header::Mapping& m : h.mapping) {
            if (m.component >= comps) {
                problem = "the component mapping names component " + std::to_string(m.component) + " of " +
                          std::to_string(comps);
                return false;
            }
            Channel c;
            c.component = m.component;
            c.column = m.column;
            // A column of 0 or more takes depth and sign from the palette, a negative one from the
            // component itself. An out-of-range column borrows the component only to keep the
            // reference valid until the check below rejects it.
            const NCSHeader::Component& k = m.column >= 0 ? (std::size_t(m.column) < h.paletteColumns.size()
                                                                 ? h.paletteColumns[std::size_t(m.column)]
                                                                 : h.components[m.component])
                                                          : h.components[m.component];
            if (m.column >= 0 && std::size_t(m.column) >= h.paletteColumns.size()) {
                problem = "the component mapping names palette column " + std::to_string(m.column) + " of " +
                          std::to_string(h.paletteColumns.size());
                return false;
            }
            c.precision = k.precision;
            c.isSigned = k.isSigned;
            out.channels.push_back(c);
        }
        out.identity = false;
    } else {
        for (std::uint32_t i = 0; i < comps; ++i)
            out.channels.push_back({i, -1, h.components[i].precision, h.components[i].isSigned});
    }
    const std::size_t n = out.channels.size();

    // Colour association and opacity from the channel definitions (entries naming channels
    // the file does not have are ignored, as the reference decoder does).
    std::vector<std::int64_t> slot(n, -1);
    std::int32_t alpha = -1;
    for (const NCSHeader::Header::Definition& d : h.definitions) {
        if (d.channel >= n)
            continue;
        // Only the first opacity definition counts; type 2 marks colours already multiplied by it.
        if ((d.type == 1 || d.type == 2) && alpha < 0) {
            alpha = std::int32_t(d.channel);
            out.premultiplied = d.type == 2;
        } else if (d.type == 0 && d.association >= 1 && d.association != 65535) {
            // Associations count from 1 and slots from 0. Associations 0 and 65535 name no single
            // colour, so the slot stays -1.
            slot[d.channel] = std::int64_t(d.association) - 1;
        }
    }

    // Without channel definitions, the last of two or four channels (five for CMYK) is opacity,
    // as the reference decoder writes such files.
    const bool cmyk = h.colourMethod == 1 && h.enumeratedColourSpace == 12;
    if (h.definitions.empty() && (cmyk ? n == 5 : n == 2 || n == 4))
        alpha = std::int32_t(n - 1);

    // The colour space.
    bool three = false;
    if (h.colourMethod == 1) {
        switch (h.enumeratedColourSpace) {
        case 0:
        case 15:
        case 17: break;
        case 16: three = true; break;
        case 18:
            three = true;
            out.colour = Colour::kSycc;
            break;
        case 24:
            three = true;
            out.colour = Colour::kEsycc;
            break;
        case 14:
            three = true;
            out.colour = Colour::kCielab;
            break;
        case 12:
            three = true;
            out.colour = Colour::kCmyk;
            break;
        default:
            out.refusal = "the colour space " + colourSpaceName(h.enumeratedColourSpace) + " (" +
                          std::to_string(h.enumeratedColourSpace) + ") is not converted to RGB";
            return true;
        }
    } else {
        // Three or more channels besides opacity are taken as colour, fewer as grey.
        three = n - (alpha >= 0 ? 1 : 0) >= 3; // no colour box, or an ICC profile
    }
    const std::size_t colourful = n - (alpha >= 0 ? 1 : 0);
    if (cmyk && colourful < 4) {
        out.refusal = "the colour space CMYK (12) has " + std::to_string(colourful) + " colour channels, not 4";
        return true;
    }
    // A three-colour space with too few channels falls back to a single one, and the conversion is
    // dropped because it would need three rows.
    if (three && colourful < 3) {
        three = false;
        out.colour = Colour::kNone;
    }
    // Three components with sub-sampled chroma and no other colour space are sYCC.
    if (subsampledIsSycc && three && out.colour == Colour::kNone && comps == 3 && n == 3 &&
        h.components[0].dx == h.components[0].dy && h.components[1].dx != 1)
        out.colour = Colour::kSycc;
    out.colourChannels = colourful == 0 ? 0 : three ? 3 : 1;

    // Colour channels in colour order, then the rest in storage order.
    std::vector<std::uint32_t> order;
    std::vector<bool> used(n, false);
    // Each colour takes the channel that claims its slot, else the first unclaimed one, else any
    // left that is not opacity. Channels defined as blue, green, red have slots 2, 1, 0 and are
    // picked as 2, 1, 0. CMYK picks a fourth for black. The checks above ensure enough channels
    // besides opacity, so pick never stays -1.
    for (std::uint32_t k = 0; k < out.colourChannels + (cmyk ? 1 : 0); ++k) {
        std::int64_t pick = -1;
        for (std::size_t c = 0; c < n && pick < 0; ++c)
            if (!used[c] && slot[c] == std::int64_t(k))
                pick = std::int64_t(c);
        for (std::size_t c = 0; c < n && pick < 0; ++c)
            if (!used[c] && std::int32_t(c) != alpha && slot[c] < 0)
                pick = std::int64_t(c);
        for (std::size_t c = 0; c < n && pick < 0; ++c)
            if (!used[c] && std::int32_t(c) != alpha)
                pick = std::int64_t(c);
        used[std::size_t(pick)] = true;
        order.push_back(std::uint32_t(pick));
    }
    for (std::size_t c = 0; c < n; ++c)
        if (!used[c])
            order.push_back(std::uint32_t(c));
    std::vector<Channel> sorted;
    for (std::size_t i = 0; i < n; ++i) {
        sorted.push_back(out.channels[order[i]]);
        if (order[i] != i)
            out.identity = false;
        // The opacity index is translated to the sorted order: if channel 0 of four is opacity,
        // the order is 1, 2, 3, 0 and alpha becomes 3.
        if (std::int32_t(order[i]) == alpha)
            out.alpha = std::int32_t(i);
    }
    out.channels = std::move(sorted);
    if (out.colour != Colour::kNone)
        out.identity = false;
    if (out.colour == Colour::kCielab) {
        if (h.hasLabParameters) {
            for (int k = 0; k < 3; ++k) {
                out.labRange[k] = h.labRange[k];
                out.labOffset[k] = h.labOffset[k];
            }
        } else {
            // This needs the sorted channels, since 1 and 2 must be a and b. At 8 bits the offsets
            // are 128 for a and 64 + 32 = 96 for b. Below 3 bits the term for b would be a
            // fraction, so 0 is used.
            const std::uint32_t pa = out.channels[1].precision, pb = out.channels[2].precision;
            out.labOffset[1] = std::ldexp(1.0, int(pa) - 1);
            out.labOffset[2] = pb >= 3 ? std::ldexp(1.0, int(pb) - 2) + std::ldexp(1.0, int(pb) - 3) : 0;
        }
    }
    return true;
}

Channel delivered(const Plan& p, std::uint32_t channel)
{
    Channel c = p.channels[channel];
    if (channel < 3 && p.colour != Colour::kNone) {
        // These depths must match what toRgb writes: 16 bits for Lab, 8 for CMYK, and otherwise
        // the depth of the first channel for all three. Channels from the fourth on, such as
        // opacity, are not converted and keep their own.
        c.precision = p.colour == Colour::kCielab ? 16 : p.colour == Colour::kCmyk ? 8 : p.channels[0].precision;
        c.isSigned = false;
    }
    return c;
}

// The results replace the samples, red in c0, green in c1 and blue in c2. c3 is read only for
// CMYK, where it holds black, and is left unchanged. Without a colour conversion the rows stay as
// they are.
void toRgb(const Plan& p, std::int32_t* c0, std::int32_t* c1, std::int32_t* c2, const std::int32_t* c3,
           std::uint32_t width)
{
    switch (p.colour) {
    case Colour::kSycc: syccToRgb(c0, c1, c2, width, p.channels[0].precision); break;
    case Colour::kEsycc:
        esyccToRgb(c0, c1, c2, width, p.channels[0].precision, p.channels[1].isSigned, p.channels[2].isSigned);
        break;
    case Colour::kCielab: labToRgb(p, c0, c1, c2, width); break;
    case Colour::kCmyk: cmykToRgb(p, c0, c1, c2, c3, width); break;
    case Colour::kNone: break;
    }
}

} // namespace NCSChannels
