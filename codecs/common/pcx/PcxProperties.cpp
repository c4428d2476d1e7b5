/*
 * Keeps a PCX density in two forms, the base class's values and the header's 16-bit integers,
 * which the constructor and setDensity change together.
 */
#include "codecs/common/pcx/PcxProperties.h"

#include <cmath>

PcxDensityProperty::PcxDensityProperty(std::uint16_t x, std::uint16_t y) : FormatCodecDensity(0.0, 0.0, 1), mX(x), mY(y)
{
    xResolution = x;
    yResolution = y;
    unit = 2;
    firstFlag = false;
    access = 2;
    loadNameAndDescription(8103, 8104);
}

bool PcxDensityProperty::setDensity(double x, double y)
{
    // NaN and infinity fail first, so the casts below get only fitting values.
    auto whole = [](double v) { return std::isfinite(v) && v >= 0 && v <= 65535 && std::floor(v) == v; };
    if (!whole(x) || !whole(y))
        return false;
    xResolution = x;
    yResolution = y;
    mX = std::uint16_t(x);
    mY = std::uint16_t(y);
    return true;
}
