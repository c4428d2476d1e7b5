/*
 * Builds the density and channel-order properties of a BMP frame; the density stays in unit 1, as
 * setUnit refuses every other value and changes nothing.
 */
#include "codecs/common/bmp/BmpProperties.h"

BmpDensityProperty::BmpDensityProperty(double x, double y) : FormatCodecDensity(0.0, 0.0, 1)
{
    xResolution = x;
    yResolution = y;
    unit = 1;
    access = 2;
    loadNameAndDescription(106, 106);
}

bool BmpDensityProperty::setUnit(int u)
{
    if (u != 1)
        return false;
    unit = u;
    return true;
}

BmpChannelOrderProperty::BmpChannelOrderProperty(int order) : FormatCodecChannelOrderProperty(0, order)
{
    loadNameAndDescription(108, 109);
}
