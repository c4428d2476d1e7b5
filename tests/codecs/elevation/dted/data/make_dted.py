#!/usr/bin/python3
"""Makes a DTED cell with GDAL and dumps what GDAL reads back from it.

usage: make_dted.py OUT_PREFIX LEVEL LON LAT

Writes OUT_PREFIX.dtLEVEL (through a GeoTIFF of the cell's size and extent) and
OUT_PREFIX.gdal (GDAL's ReadAsArray of the cell: int16 little-endian, rows north to south),
and prints "width height gt0 gt1 gt2 gt3 gt4 gt5 nodata" as GDAL reports them.
"""
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()
prefix, level, lon, lat = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

# Posts per degree by level; longitude spacing widens with latitude.
lat_posts = {0: 120, 1: 1200, 2: 3600}[level]
zone = abs(lat if lat >= 0 else lat + 1)
lon_posts = lat_posts if zone < 50 else lat_posts // 2
height, width = lat_posts + 1, lon_posts + 1
dx, dy = 1.0 / lon_posts, 1.0 / lat_posts

rng = np.random.default_rng(abs(level * 100000 + lon * 1000 + lat))
grid = rng.integers(-600, 9000, size=(height, width), dtype=np.int16)
grid[::17, ::13] = -32767  # void posts
grid[0, :] = -12           # negative values through the sign bit

tif = prefix + ".tif"
ds = gdal.GetDriverByName("GTiff").Create(tif, width, height, 1, gdal.GDT_Int16)
ds.SetGeoTransform((lon - dx / 2, dx, 0, lat + 1 + dy / 2, 0, -dy))
ds.SetProjection("EPSG:4326")
band = ds.GetRasterBand(1)
band.WriteArray(grid)
band.SetNoDataValue(-32767)
ds = None

cell = "%s.dt%d" % (prefix, level)
gdal.Translate(cell, tif, format="DTED")
out = gdal.Open(cell)
data = out.ReadAsArray().astype("<i2")
with open(prefix + ".gdal", "wb") as f:
    f.write(data.tobytes())
gt = out.GetGeoTransform()
print(out.RasterXSize, out.RasterYSize, " ".join(repr(v) for v in gt), out.GetRasterBand(1).GetNoDataValue())
