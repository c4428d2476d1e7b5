#!/usr/bin/python3
# Oracle of the grid tests: GDAL's reading of a raster, as text.
# Line 1: width height; line 2: the geotransform; line 3: the no-data value (or "none");
# line 4: the data type name; then one line of values per row.
import sys
from osgeo import gdal

gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
band = ds.GetRasterBand(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
print(ds.RasterXSize, ds.RasterYSize)
print(" ".join(repr(v) for v in ds.GetGeoTransform()))
nd = band.GetNoDataValue()
print("none" if nd is None else repr(nd))
print(gdal.GetDataTypeName(band.DataType))
a = band.ReadAsArray()
for row in a:
    print(" ".join(repr(float(v)) for v in row))
