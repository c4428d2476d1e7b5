#pragma once

#include <string>
#include <vector>

#include "platform/ecwj2/NCSFile.h"

// Georeferencing of JP2 files: the GeoTIFF of a GeoJP2 box and the rectified grid of a GML
// box become the origin, cell size, units and EPSG code of the file information. The GeoJP2
// box wins when both are present; fields that do not parse leave the information ungeoreferenced.
namespace NCSGeo {

void apply(const std::vector<unsigned char>& geoTiff, const std::string& gml, NCSFileViewFileInfoEx& info);

// The GeoTIFF bytes of a GeoJP2 box for the information (a 1 x 1 image with the model tags).
std::vector<unsigned char> makeGeoTiff(const NCSFileViewFileInfoEx& info);

} // namespace NCSGeo
