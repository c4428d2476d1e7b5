#!/usr/bin/python3
"""Makes a USGS DEM with GDAL and a copy whose records B are written a few columns short.

usage: make_short_records.py OUT_PREFIX

Writes OUT_PREFIX.dem (GDAL's USGSDEM writer: 3 profiles of 400 elevations, some void, UTM)
and OUT_PREFIX-short.dem: the same file with the four integers that start each record B written
four columns wide instead of six, so that every later field of the record's first block starts
eight columns early (as some producers' files do). The continuation blocks are left as they are.
"""
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()
prefix = sys.argv[1]

rows, cols = 400, 3
rng = np.random.default_rng(11)
values = rng.integers(-30, 2500, size=(rows, cols)).astype(np.float32)
values[5, 0] = -32767
values[300, 2] = -32767
mem = gdal.GetDriverByName('MEM').Create('', cols, rows, 1, gdal.GDT_Float32)
mem.SetGeoTransform((500000.0, 30.0, 0, 4200105.0, 0, -30.0))
srs = osr.SpatialReference()
srs.ImportFromEPSG(26910)
mem.SetProjection(srs.ExportToWkt())
band = mem.GetRasterBand(1)
band.SetNoDataValue(-32767)
band.WriteArray(values)
gdal.Translate(prefix + '.dem', mem, format='USGSDEM', creationOptions=['PRODUCT=DEFAULT'])

data = bytearray(open(prefix + '.dem', 'rb').read())
out = bytearray(data[:1024])
at = 1024
for _ in range(cols):
    block = data[at:at + 1024]
    n = int(block[12:18]) * int(block[18:24])
    blocks = 1 if n <= 146 else 1 + (n - 146 + 169) // 170
    ints = b''.join(b'%4d' % int(block[i:i + 6]) for i in range(0, 24, 6))
    first = (ints + block[24:]).ljust(1024, b' ')
    out += first + data[at + 1024:at + 1024 * blocks]
    at += 1024 * blocks
out += data[at:]
open(prefix + '-short.dem', 'wb').write(out)
