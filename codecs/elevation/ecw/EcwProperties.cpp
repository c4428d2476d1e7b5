/*
 * Builds the georeferencing property of an ECW file from the layer's file info, with the raster
 * size clamped to signed 32 bits.
 */
#include "codecs/elevation/ecw/EcwProperties.h"

#include <algorithm>

#include "platform/ecwj2/NCSFile.h"

// Sizes past the 32-bit range stop at its end.
EcwCorrelation::EcwCorrelation(const NCSFileViewFileInfoEx& info)
    : FileViewCorrelation(info, 2104, std::int32_t(std::min<std::uint32_t>(info.nSizeY, 0x7FFFFFFF)),
                          std::int32_t(std::min<std::uint32_t>(info.nSizeX, 0x7FFFFFFF)), false)
{
    // Two empty texts give "Unknown Unknown".
    mDescription = (info.szDatum.empty() ? std::string("Unknown") : info.szDatum) + " " +
                   (info.szProjection.empty() ? std::string("Unknown") : info.szProjection);
}
