#include "codecs/elevation/ecw/EcwProperties.h"

#include <cmath>

#include "platform/ecwj2/NCSFile.h"

EcwCorrelation::EcwCorrelation(const NCSFileViewFileInfoEx& info)
{
    kind = Ivra::kPropertyKindCorrelation;
    valueType = Ivra::kValueTypeStructured;
    access = 1;
    loadNameAndDescription(2104, 2105);
    mHeight = std::int32_t(std::min<std::uint32_t>(info.nSizeY, 0x7FFFFFFF));
    mWidth = std::int32_t(std::min<std::uint32_t>(info.nSizeX, 0x7FFFFFFF));
    pixelSize = Ivra::Vector2d(1, 1);
    const double sy = std::fabs(info.fCellIncrementY);
    scale = Ivra::Vector2d(info.fCellIncrementX, sy);
    switch (info.eCellSizeUnits) {
    case ECW_CELL_UNITS_METERS: units = 4; break;
    case ECW_CELL_UNITS_FEET: units = 7; break;
    default: units = 0; break;
    }
    // The lower-left corner.
    origin = Ivra::Point3d(info.fOriginX, info.fOriginY - double(mHeight) * sy, 0);
    mDescription = (info.szDatum.empty() ? std::string("Unknown") : info.szDatum) + " " +
                   (info.szProjection.empty() ? std::string("Unknown") : info.szProjection);
    valid = true;
}

void EcwCorrelation::getCoordinateSystem(Ivra::StringBuffer& out) const
{
    out = Ivra::StringBuffer::fromUtf8(mDescription);
}
