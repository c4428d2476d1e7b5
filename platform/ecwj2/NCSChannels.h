#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ecwj2/NCSHeader.h"

// How the components of a JP2 file become the channels a view delivers: the palette and its
// component mapping, the channel definitions (colour order, opacity), and the conversion of
// sYCC, e-sYCC and CIELab samples to RGB. A raw code stream maps each component to itself.
namespace NCSChannels {

enum class Colour { kNone, kSycc, kEsycc, kCielab, kCmyk };

struct Channel {
    std::uint32_t component = 0;
    std::int32_t column = -1; // palette column, -1 for the component's own samples
    std::uint32_t precision = 8;
    bool isSigned = false;
};

struct Plan {
    // The delivered channels: the colour channels first (colourChannels of them, in colour
    // order; CMYK's black follows them), then the others in storage order.
    std::vector<Channel> channels;
    std::uint32_t colourChannels = 0; // 1 grey, 3 RGB; 0 when neither
    std::int32_t alpha = -1; // the opacity channel, -1 when none
    bool premultiplied = false;
    Colour colour = Colour::kNone;
    // Not empty: the file's colour space is not converted to RGB (names it).
    std::string refusal;
    // True when every channel is its own component in storage order, unconverted.
    bool identity = true;
    // Palette entries (entry-major) and their columns.
    std::uint32_t paletteColumns = 0;
    std::uint32_t paletteEntries = 0;
    std::vector<std::int32_t> palette;
    // CIELab ranges and offsets (L, a, b).
    double labRange[3] = {100, 170, 200};
    double labOffset[3] = {0, 0, 0};
};

// The plan for a file's header. subsampledIsSycc: three components whose second is
// sub-sampled and without a colour box are sYCC (as the reference decoder takes them).
// False with the reason in problem when the boxes contradict the code stream.
bool plan(const NCSHeader::Header& header, bool subsampledIsSycc, Plan& out, std::string& problem);

// The precision and signedness a channel has once converted (RGB from a colour conversion).
Channel delivered(const Plan& plan, std::uint32_t channel);

// One channel's sample: a palette entry for an index, the sample itself otherwise.
inline std::int32_t sampleOf(const Plan& plan, const Channel& c, std::int32_t v)
{
    if (c.column < 0)
        return v;
    const std::int32_t top = std::int32_t(plan.paletteEntries) - 1;
    const std::int32_t k = v < 0 ? 0 : v > top ? top : v;
    return plan.palette[std::size_t(k) * plan.paletteColumns + std::size_t(c.column)];
}

// The channels a colour conversion reads: 4 for CMYK, 3 for the others, 0 without one.
inline std::uint32_t convertedChannels(const Plan& plan)
{
    return plan.colour == Colour::kNone ? 0 : plan.colour == Colour::kCmyk ? 4 : 3;
}

// Converts width samples of the colour channels in place to red, green and blue (c3: CMYK's
// black, else unused).
void toRgb(const Plan& plan, std::int32_t* c0, std::int32_t* c1, std::int32_t* c2, const std::int32_t* c3,
           std::uint32_t width);

// The name of an enumerated colour space, for messages.
std::string colourSpaceName(std::uint32_t enumerated);

} // namespace NCSChannels
