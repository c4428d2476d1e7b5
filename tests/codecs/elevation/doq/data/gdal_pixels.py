#!/usr/bin/python3
# Oracle of the DOQ tests: GDAL's reading of a raster. Writes its pixels, bands interleaved per
# pixel, to the second argument and prints the size, the band count and the geotransform.
import sys
from osgeo import gdal

gdal.UseExceptions()
ds = gdal.Open(sys.argv[1])
a = ds.ReadAsArray()
if a.ndim == 3:
    a = a.transpose(1, 2, 0)
open(sys.argv[2], "wb").write(a.astype("uint8").tobytes())
print(ds.RasterXSize, ds.RasterYSize, ds.RasterCount)
print(" ".join(repr(v) for v in ds.GetGeoTransform()))
