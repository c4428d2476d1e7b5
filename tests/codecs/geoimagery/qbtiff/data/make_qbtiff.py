#!/usr/bin/python3
# Makes one QuickBird-shaped TIFF product (or a variant the codec must refuse) in a folder:
#   make_qbtiff.py FOLDER CASE
# prints the path of the image. Bands are planar TIFF written by GDAL; variants are then
# rewritten with libtiff's tools (tiffset, tiffcp) or cut short.
import os
import shutil
import struct
import subprocess
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()

BAND_LIST = "{\n  bandList = \n  [\n    1;\n    2;\n    3;\n    4;\n  ]\n}\n"
XML_TEXT = '<?xml version="1.0"?>\n<isd>\n  <IMD><BANDID>"Multi"</BANDID></IMD>\n</isd>\n'


def pixels(bands, height, width, dtype):
    rows = np.arange(height).reshape(height, 1)
    cols = np.arange(width).reshape(1, width)
    out = []
    for b in range(bands):
        if dtype == np.uint8:
            v = (rows * 7 + cols * 3 + b * 50) % 256
        else:
            # 11 significant bits, and a high byte that differs from the low one.
            v = (rows * 37 + cols * 101 + b * 509 + 3) % 2048
        out.append(v.astype(dtype))
    return out


def write(path, bands=4, dtype=np.uint16, width=40, height=30, interleave="BAND", photometric="RGB",
          description=BAND_LIST, options=(), geo=(500000.0, 0.6, 0.0, 4100000.0, 0.0, -0.6), epsg=32633,
          nodata=None, tags=True):
    gdal_type = {np.uint8: gdal.GDT_Byte, np.uint16: gdal.GDT_UInt16, np.int16: gdal.GDT_Int16}[dtype]
    opts = ["INTERLEAVE=" + interleave, "PHOTOMETRIC=" + photometric] + list(options)
    if not any(o.startswith("BLOCKYSIZE") for o in options):
        opts.append("BLOCKYSIZE=7")
    ds = gdal.GetDriverByName("GTiff").Create(path, width, height, bands, gdal_type, options=opts)
    md = {}
    if description is not None:
        md["TIFFTAG_IMAGEDESCRIPTION"] = description
    if tags:
        md.update({"TIFFTAG_ARTIST": "Sat Operator", "TIFFTAG_SOFTWARE": "make_qbtiff",
                   "TIFFTAG_DATETIME": "2026:12:26 10:11:12", "TIFFTAG_XRESOLUTION": "300",
                   "TIFFTAG_YRESOLUTION": "150", "TIFFTAG_RESOLUTIONUNIT": "3"})
    ds.SetMetadata(md)
    if geo is not None:
        ds.SetGeoTransform(geo)
        srs = osr.SpatialReference()
        srs.ImportFromEPSG(epsg)
        ds.SetProjection(srs.ExportToWkt())
    for b, data in enumerate(pixels(bands, height, width, dtype)):
        band = ds.GetRasterBand(b + 1)
        band.WriteArray(data)
        if nodata is not None:
            band.SetNoDataValue(nodata)
    ds = None


def tiffset(path, tag, value):
    subprocess.run(["tiffset", "-s", str(tag), str(value), path], check=True, stdout=subprocess.DEVNULL)


def main():
    folder, case = sys.argv[1], sys.argv[2]
    path = os.path.join(folder, case + ".tif")
    if case == "u16x4":
        write(path, nodata=0)
        with open(os.path.join(folder, case + ".XML"), "w") as f:
            f.write(XML_TEXT)
    elif case == "u16x4be":
        write(path, options=["ENDIANNESS=BIG"], geo=(300000.0, 2.0, 0.0, 5000000.0, 0.0, 2.0))
    elif case == "u8x3":
        write(path, bands=3, dtype=np.uint8, geo=None, tags=False)
        open(os.path.join(folder, case + ".XML"), "w").close()
    elif case == "flipxy":
        # GDAL writes a matrix for rows running up the model: the pixel scale (-1, -1) is set
        # with libgeotiff's own tools instead.
        first = os.path.join(folder, "flipx.tmp.tif")
        write(first, bands=3, geo=(10000.0, -1.0, 0.0, 20000.0, 0.0, -1.0))
        meta = subprocess.run(["listgeo", first], check=True, capture_output=True, text=True).stdout
        lines = meta.splitlines()
        at = next(i for i, l in enumerate(lines) if "ModelPixelScaleTag" in l) + 1
        lines[at] = "         -1 -1 0"
        meta_path = os.path.join(folder, "flipxy.geo.txt")
        with open(meta_path, "w") as f:
            f.write("\n".join(lines) + "\n")
        subprocess.run(["geotifcp", "-g", meta_path, first, path], check=True, stdout=subprocess.DEVNULL)
        os.remove(first)
        os.remove(meta_path)
    elif case == "flipx":
        write(path, bands=3, geo=(10000.0, -1.0, 0.0, 20000.0, 0.0, -1.0))
    elif case == "orient8":
        write(path, bands=3, geo=None)
        tiffset(path, 274, 8)
    elif case == "chunky":
        write(path, interleave="PIXEL")
    elif case == "tiled":
        write(path, options=["TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"])
    elif case == "lzw":
        write(path, options=["COMPRESS=LZW"])
    elif case == "signed":
        write(path, dtype=np.int16)
    elif case == "twoband":
        write(path, bands=2, photometric="MINISBLACK")
    elif case == "gray":
        write(path, bands=3, photometric="MINISBLACK")
    elif case == "nodescription":
        write(path, description=None)
    elif case == "otherdescription":
        write(path, description="{\n  bandlist = \n}")
    elif case == "shortdescription":
        write(path, description="{\n  bandList =")
    elif case == "reduced":
        write(path)
        tiffset(path, 254, 1)
    elif case in ("passfailpass", "failpass"):
        a, b, c = (os.path.join(folder, n + ".tmp.tif") for n in ("a", "b", "c"))
        write(a, bands=4, geo=None, tags=False)
        write(b, bands=3, interleave="PIXEL", geo=None, tags=False)
        write(c, bands=3, dtype=np.uint8, geo=None, tags=False)
        parts = [a, b, c] if case == "passfailpass" else [b, a]
        subprocess.run(["tiffcp"] + parts + [path], check=True)
        for p in (a, b, c):
            os.remove(p)
    elif case == "shortstrips":
        # Every strip's byte count says one byte (patched in the little-endian directory).
        write(path, geo=None, tags=False)
        with open(path, "r+b") as f:
            data = bytearray(f.read())
            ifd = struct.unpack_from("<I", data, 4)[0]
            for i in range(struct.unpack_from("<H", data, ifd)[0]):
                tag, kind, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
                if tag == 279:
                    size = 2 if kind == 3 else 4
                    at = value if count * size > 4 else ifd + 2 + 12 * i + 8
                    for k in range(count):
                        struct.pack_into("<H" if size == 2 else "<I", data, at + k * size, 1)
            f.seek(0)
            f.write(data)
    elif case == "truncated":
        write(path, geo=None, tags=False)
        size = os.path.getsize(path)
        with open(path, "r+b") as f:
            f.truncate(size // 2)
    else:
        sys.exit("unknown case " + case)
    print(path)


main()
