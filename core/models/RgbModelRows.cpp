/*
 * Builds two 256-entry tables that map a byte to 0.0-1.0, each on first use, and keeps them until
 * the program ends.
 */
#include "core/models/RgbModelRows.h"

#include <array>

namespace Ivra::rows {

namespace {

std::array<float, 256> makeUnitFloats()
{
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<float>(i / 255.0);
    return t;
}

std::array<Imath::half, 256> makeUnitHalves()
{
    std::array<Imath::half, 256> t{};
    // Fetching the float table here builds it if needed; byte 255 gives 1.0 in both.
    const float* f = unitFloatTable();
    for (int i = 0; i < 256; ++i)
        t[i] = Imath::half(f[i]);
    return t;
}

} // namespace

const float* unitFloatTable()
{
    static const std::array<float, 256> table = makeUnitFloats();
    return table.data();
}

const Imath::half* unitHalfTable()
{
    static const std::array<Imath::half, 256> table = makeUnitHalves();
    return table.data();
}

} // namespace Ivra::rows
