#pragma once
// GDAL's reading of a raster file (through /usr/bin/python3 and osgeo.gdal), as the independent
// oracle of the geospatial codecs: size, every band's samples as doubles, no-data, the affine
// geotransform and the EPSG code of the coordinate system GDAL reports.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/support/VectorRows.h"

namespace codectest {

struct GdalRaster {
    bool valid = false; // GDAL opened the file
    int width = 0;
    int height = 0;
    int bands = 0;
    std::string driver;
    // Band after band, each top row first, left to right.
    std::vector<double> samples;
    bool hasNoData = false;
    double noData = 0;
    bool hasGeoTransform = false;
    // x = gt[0] + col * gt[1] + row * gt[2]; y = gt[3] + col * gt[4] + row * gt[5] (pixel corners).
    std::array<double, 6> geoTransform{};
    int epsg = 0; // 0: none reported
    std::string areaOrPoint;

    double at(int band, int row, int col) const
    {
        return samples[(std::size_t(band) * std::size_t(height) + std::size_t(row)) * std::size_t(width) +
                       std::size_t(col)];
    }
};

// Reads the file with GDAL; valid is false when GDAL cannot open it.
inline GdalRaster gdalRead(const std::string& path)
{
    static const char* const kScript = "import sys, struct\n"
                                       "from osgeo import gdal, osr\n"
                                       "gdal.UseExceptions()\n"
                                       "d = gdal.Open(sys.argv[1])\n"
                                       "b1 = d.GetRasterBand(1)\n"
                                       "nd = b1.GetNoDataValue()\n"
                                       "gt = d.GetGeoTransform(can_return_null=True)\n"
                                       "epsg = 0\n"
                                       "s = d.GetSpatialRef()\n"
                                       "if s is not None:\n"
                                       "    s.AutoIdentifyEPSG()\n"
                                       "    c = s.GetAuthorityCode(None)\n"
                                       "    epsg = int(c) if c else 0\n"
                                       "aop = d.GetMetadataItem('AREA_OR_POINT') or '-'\n"
                                       "head = [d.RasterXSize, d.RasterYSize, d.RasterCount, d.GetDriver().ShortName, "
                                       "1 if nd is not None else 0, repr(nd if nd is not None else 0.0), "
                                       "1 if gt else 0] + [repr(v) for v in (gt or (0, 0, 0, 0, 0, 0))] + [epsg, aop]\n"
                                       "sys.stdout.write(' '.join(str(v) for v in head) + '\\n')\n"
                                       "sys.stdout.flush()\n"
                                       "for i in range(1, d.RasterCount + 1):\n"
                                       "    a = d.GetRasterBand(i).ReadRaster(buf_type=gdal.GDT_Float64)\n"
                                       "    sys.stdout.buffer.write(a)\n";
    GdalRaster r;
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("ivra-gdal-oracle-" + std::to_string(::getpid()) + ".py");
    {
        std::ofstream file(script, std::ios::trunc);
        file << kScript;
    }
    const std::vector<unsigned char> out =
        commandOutput("/usr/bin/python3 '" + script.string() + "' '" + path + "' 2>/dev/null");
    std::filesystem::remove(script);
    const auto eol = std::find(out.begin(), out.end(), '\n');
    if (eol == out.end())
        return r;
    std::istringstream head(std::string(out.begin(), eol));
    int hasNoData = 0, hasGeoTransform = 0;
    head >> r.width >> r.height >> r.bands >> r.driver >> hasNoData >> r.noData >> hasGeoTransform;
    for (double& v : r.geoTransform)
        head >> v;
    head >> r.epsg >> r.areaOrPoint;
    if (!head)
        return r;
    r.hasNoData = hasNoData != 0;
    r.hasGeoTransform = hasGeoTransform != 0;
    const std::size_t count = std::size_t(r.width) * std::size_t(r.height) * std::size_t(r.bands);
    const std::size_t bytes = std::size_t(out.end() - eol - 1);
    if (bytes != count * sizeof(double))
        return r;
    r.samples.resize(count);
    std::memcpy(r.samples.data(), &*(eol + 1), bytes);
    r.valid = true;
    return r;
}

} // namespace codectest
