#!/usr/bin/python3
"""Makes the 24-bit BMP, 24-bit Targa, plain RGB PNG and TIFF fixtures of the load chain table,
wide enough that a reduction to about a third goes through both kernel passes (narrower files are
point-sampled). Odd widths, so BMP rows carry padding; one BMP bottom-up (Pillow), one top-down
(written here). Targa: raw bottom-left and run-length top-left (Pillow), and raw top-right
(written here: its rows are stored right to left). The TIFF files (Pillow's, re-laid out by
libtiff's tiffcp) hold the same picture as RGB, RGBA, grey (also min-is-white) and palette rows,
in strips and in tiles that the edges cut, LZW, deflate and uncompressed. The JPEG 2000 files
(OpenJPEG's opj_compress) hold it as one tile, irreversible at 10:1, and as 64 x 48 tiles the
edges cut, reversible.

Run from this folder: /usr/bin/python3 make_load_chain_fixtures.py
"""
import os
import struct
import subprocess
import tempfile

from PIL import Image

W, H = 199, 121
HERE = os.path.dirname(os.path.abspath(__file__))
COMMON = os.path.join(HERE, "..", "..", "codecs", "common")


def picture():
    # Smooth ramps with sharp steps and a few saturated pixels, so that kernel overshoot clamps.
    im = Image.new("RGB", (W, H))
    px = []
    for y in range(H):
        for x in range(W):
            r = (x * 255) // (W - 1)
            g = 255 if (x // 9 + y // 7) % 2 else 0
            b = (x * 13 + y * 29 + (x * y) // 5) & 255
            px.append((r, g, b))
    im.putdata(px)
    return im


def top_down_bmp(im, path):
    w, h = im.size
    stride = (3 * w + 3) & ~3
    rows = b"".join(
        b"".join(bytes((b, g, r)) for (r, g, b) in (im.getpixel((x, y)) for x in range(w))).ljust(stride, b"\0")
        for y in range(h))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, -h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + rows)


def top_right_tga(im, path):
    w, h = im.size
    rows = b"".join(bytes((b, g, r)) for y in range(h) for x in range(w - 1, -1, -1)
                    for (r, g, b) in [im.getpixel((x, y))])
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, w, h, 24, 0x30)
    with open(path, "wb") as f:
        f.write(header + rows)


im = picture()
im.save(os.path.join(COMMON, "bmp", "fixtures", "load-24bit-199x121.bmp"))
top_down_bmp(im, os.path.join(COMMON, "bmp", "fixtures", "load-24bit-199x121-topdown.bmp"))
im.save(os.path.join(COMMON, "png", "data", "load-plain-rgb8-199x121.png"))
# Both BMPs decode to the same pixels as the PNG.
for name in ("bmp/fixtures/load-24bit-199x121.bmp", "bmp/fixtures/load-24bit-199x121-topdown.bmp"):
    assert Image.open(os.path.join(COMMON, name)).convert("RGB").tobytes() == im.tobytes(), name
targa = os.path.join(COMMON, "targa", "data")
im.save(os.path.join(targa, "load-rgb24-199x121.tga"))
im.save(os.path.join(targa, "load-rgb24-199x121-topleft-rle.tga"), rle=True, orientation=1)
top_right_tga(im, os.path.join(targa, "load-rgb24-199x121-topright.tga"))
for name in ("load-rgb24-199x121.tga", "load-rgb24-199x121-topleft-rle.tga", "load-rgb24-199x121-topright.tga"):
    assert Image.open(os.path.join(targa, name)).convert("RGB").tobytes() == im.tobytes(), name


def tiff_fixtures(im):
    w, h = im.size
    rgba = im.copy()
    rgba.putalpha(Image.frombytes("L", (w, h), bytes(((x * 7 + y * 3) & 255) for y in range(h) for x in range(w))))
    sources = {
        "rgb.tif": im,
        "rgba.tif": rgba,
        "gray.tif": im.convert("L"),
        "palette.tif": im.quantize(colors=200, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE),
    }
    made = {
        "load-rgb-lzw-strips-199x121.tif": "tiffcp -c lzw -r 16 rgb.tif out.tif",
        "load-rgb-zip-tiles-199x121.tif": "tiffcp -c zip -t -w 64 -l 48 rgb.tif out.tif",
        "load-rgba-lzw-tiles-199x121.tif": "tiffcp -c lzw -t -w 32 -l 32 rgba.tif out.tif",
        "load-gray-zip-strips-199x121.tif": "tiffcp -c zip -r 10 gray.tif out.tif",
        "load-gray-lzw-tiles-199x121.tif": "tiffcp -c lzw -t -w 48 -l 32 gray.tif out.tif",
        "load-gray-miniswhite-199x121.tif": "tiffcp -c none -r 7 gray.tif out.tif && tiffset -s 262 0 out.tif",
        "load-palette-lzw-strips-199x121.tif": "tiffcp -c lzw -r 16 palette.tif out.tif",
        "load-palette-zip-tiles-199x121.tif": "tiffcp -c zip -t -w 64 -l 64 palette.tif out.tif",
    }
    with tempfile.TemporaryDirectory() as tmp:
        for name, source in sources.items():
            source.save(os.path.join(tmp, name), compression=None)
        for name, line in made.items():
            subprocess.run(line, shell=True, check=True, cwd=tmp)
            os.replace(os.path.join(tmp, "out.tif"), os.path.join(COMMON, "tiff", "fixtures", name))


def jpeg2000_fixtures(im):
    made = {
        "load-rgb-lossy-199x121.jp2": "opj_compress -i rgb.ppm -o out.jp2 -I -r 10 -n 4",
        "load-rgb-tiles-199x121.jp2": "opj_compress -i rgb.ppm -o out.jp2 -t 64,48 -n 3",
    }
    with tempfile.TemporaryDirectory() as tmp:
        im.save(os.path.join(tmp, "rgb.ppm"))
        for name, line in made.items():
            subprocess.run(line, shell=True, check=True, cwd=tmp, stdout=subprocess.DEVNULL)
            os.replace(os.path.join(tmp, "out.jp2"), os.path.join(COMMON, "jpeg2000", "fixtures", name))


tiff_fixtures(im)
jpeg2000_fixtures(im)
