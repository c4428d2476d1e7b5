#!/usr/bin/python3
# Makes the ASCII grid fixtures with GDAL's AAIGrid writer (run from this folder with
# /usr/bin/python3). Centre-origin files are GDAL's output with the corner lines rewritten.
import numpy as np
from osgeo import gdal

gdal.UseExceptions()


def write(name, array, gdal_type, origin, cell, nodata, options=None):
    rows, cols = array.shape
    mem = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal_type)
    mem.SetGeoTransform((origin[0], cell, 0.0, origin[1] + rows * cell, 0.0, -cell))
    band = mem.GetRasterBand(1)
    if nodata is not None:
        band.SetNoDataValue(nodata)
    band.WriteArray(array)
    gdal.Translate(name, mem, format="AAIGrid", creationOptions=options or [])
    for extra in (name + ".aux.xml", name[:-4] + ".prj"):
        try:
            import os
            os.remove(extra)
        except FileNotFoundError:
            pass


def to_centre(src, dst):
    lines = open(src).read().split("\n")
    cell = float([l for l in lines if l.lower().startswith("cellsize")][0].split()[1])
    out = []
    for l in lines:
        k = l.split()[0].lower() if l.split() else ""
        if k in ("xllcorner", "yllcorner"):
            out.append("%s %.10g" % (k.replace("corner", "center"), float(l.split()[1]) + cell / 2))
        else:
            out.append(l)
    open(dst, "w").write("\n".join(out))


rng = np.random.default_rng(7)

ints = rng.integers(-500, 3000, size=(7, 10)).astype(np.int32)
ints[2, 3] = -9999
ints[6, 9] = -9999
write("int_corner.asc", ints, gdal.GDT_Int32, (500000.0, 4100000.0), 30.0, -9999)

floats = (rng.random((40, 60)) * 2000.0 - 100.0).astype(np.float32)
floats[0, 0] = -9999.0
floats[39, 59] = -9999.0
floats[17, 5:9] = -9999.0
write("float_corner.asc", floats, gdal.GDT_Float32, (-120.5, 35.25), 0.25, -9999.0)
to_centre("float_corner.asc", "float_center.asc")

small = np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int32)
write("small_nodata_absent.asc", small, gdal.GDT_Int32, (10.0, 20.0), 0.5, None)
