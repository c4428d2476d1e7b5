#!/usr/bin/python3
"""Makes one SPOT/BIL product with GDAL for the codec's tests, and prints what GDAL reads back.

    make_spot.py FOLDER NAME BANDS TYPE LAYOUT ORDER GEO PALETTE

TYPE Byte, UInt16 or Int16; LAYOUT bil, bip or bsq; ORDER I or M; GEO none, ullr (header
keywords) or world (a world file instead of the header keywords); PALETTE 0 or 1 (a colour table,
one Byte band). GDAL's EHdr driver writes a little-endian BIL product; this script then lays the
samples out again for BIP and BSQ and for big-endian order and rewrites the header keywords, so
that GDAL's own reading of the final files is the independent reference.

Prints the raster path, then the colour table GDAL reads (count, then r g b per entry).
"""
import os
import sys

import numpy as np
from osgeo import gdal

gdal.UseExceptions()

folder, name, bands, dtype, layout, order, geo, palette = sys.argv[1:9]
bands = int(bands)
palette = palette == "1"
types = {"Byte": (gdal.GDT_Byte, np.uint8), "UInt16": (gdal.GDT_UInt16, np.uint16), "Int16": (gdal.GDT_Int16, np.int16)}
gtype, ntype = types[dtype]
width, height = 37, 23

src = gdal.GetDriverByName("MEM").Create("", width, height, bands, gtype)
rng = np.random.default_rng(width * 1000 + bands * 10 + len(dtype))
info = np.iinfo(ntype)
for b in range(bands):
    data = rng.integers(info.min, int(info.max) + 1, size=(height, width), dtype=np.int64)
    data[0, 0], data[0, 1] = info.min, info.max
    src.GetRasterBand(b + 1).WriteArray(data.astype(ntype))
if palette:
    ct = gdal.ColorTable()
    for i in range(256):
        ct.SetColorEntry(i, ((i * 7) % 256, 255 - i, (i * 13 + 5) % 256, 255))
    src.GetRasterBand(1).SetRasterColorTable(ct)

base = os.path.join(folder, name)
raster = base + "." + layout
ullr = None
if geo != "none":
    src.SetGeoTransform((500000.0, 30.0, 0.0, 4100000.0, 0.0, -15.0))
    ullr = (500000.0, 4100000.0, 500000.0 + width * 30.0, 4100000.0 - height * 15.0)
gdal.Translate(raster, src, format="EHdr")

with open(base + ".hdr") as f:
    lines = [l.rstrip("\n") for l in f]
keys = {}
for l in lines:
    parts = l.split(None, 1)
    if len(parts) == 2:
        keys[parts[0].upper()] = parts[1].strip()
nbits = int(keys["NBITS"])
sample = nbits // 8
cube = np.fromfile(raster, dtype=ntype).reshape(height, bands, width)  # rows of band rows
if order == "M":
    cube = cube.byteswap()
if layout == "bil":
    out = cube
elif layout == "bip":
    out = cube.transpose(0, 2, 1)
else:
    out = cube.transpose(1, 0, 2)
np.ascontiguousarray(out).tofile(raster)

drop = {"LAYOUT", "BYTEORDER", "BANDROWBYTES", "TOTALROWBYTES"}
if geo == "world":
    drop |= {"ULXMAP", "ULYMAP", "XDIM", "YDIM"}
head = ["BYTEORDER      " + order, "LAYOUT         " + layout.upper()]
head += [l for l in lines if l.split(None, 1) and l.split(None, 1)[0].upper() not in drop]
if layout == "bip":
    head += ["BANDROWBYTES   %d" % (width * sample), "TOTALROWBYTES  %d" % (width * sample * bands)]
else:
    head += ["BANDROWBYTES   %d" % (width * sample), "TOTALROWBYTES  %d" % (width * sample * bands)]
with open(base + ".hdr", "w") as f:
    f.write("\n".join(head) + "\n")
if geo == "world":
    # The world file names the centre of the upper-left pixel.
    with open(base + "." + layout[0] + layout[-1] + "w", "w") as f:
        f.write("30.0\n0.0\n0.0\n-15.0\n%.3f\n%.3f\n" % (ullr[0] + 15.0, ullr[1] - 7.5))

print(raster)
d = gdal.Open(raster)
ct = d.GetRasterBand(1).GetRasterColorTable()
if ct is None:
    print(0)
else:
    print(ct.GetCount())
    for i in range(ct.GetCount()):
        e = ct.GetColorEntry(i)
        print(e[0], e[1], e[2])
