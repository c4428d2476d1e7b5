#!/bin/sh
# The TIFF fuzz seeds: small files of many shapes made by ImageMagick, libtiff's tools and GDAL,
# and a few hand-damaged copies. Run from this folder: sh make_tiff_seeds.sh
set -e
out=$(cd "$(dirname "$0")" && pwd)/tiff
work=$(mktemp -d)
cd "$work"
convert -size 19x13 -seed 11 plasma: -depth 8 -compress none rgb.tif
convert rgb.tif -colorspace gray -depth 8 gray8.tif
convert rgb.tif -threshold 50% -depth 1 -type bilevel bw.tif
tiffcp -c lzw:2 rgb.tif "$out/rgb-lzw-predictor.tif"
tiffcp -c zip -p separate -r 4 rgb.tif "$out/rgb-planar-deflate.tif"
tiffcp -c packbits -t -w 16 -l 16 rgb.tif "$out/rgb-tiles-packbits.tif"
tiffcp -8 -c jpeg -r 16 rgb.tif "$out/rgb-jpeg-bigtiff.tif"
gdal_translate -q -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 rgb.tif "$out/ycbcr-jpeg-tiles.tif"
convert rgb.tif -colorspace cmyk "$out/cmyk.tif"
convert rgb.tif -colors 16 -type palette "$out/palette4.tif"
convert rgb.tif -colorspace gray -depth 2 "$out/gray2.tif"
tiffcp -c lzw gray8.tif "$out/gray8-lzw.tif"
gdal_translate -q -ot Float32 -b 1 rgb.tif "$out/float32.tif"
gdal_translate -q -ot UInt16 -b 1 -co TILED=YES -co BLOCKXSIZE=16 -co BLOCKYSIZE=16 rgb.tif "$out/gray16-tiles.tif"
gdal_translate -q -co PHOTOMETRIC=MINISBLACK rgb.tif "$out/three-bands.tif"
tiffcp -c g3:2d -f lsb2msb bw.tif "$out/bilevel-g3-2d-lsb.tif"
tiffcp -c g4 -t -w 16 -l 16 bw.tif "$out/bilevel-g4-tiles.tif"
tiffcp -c none bw.tif a.tif && gdal_translate -q -co COMPRESS=CCITTRLE a.tif "$out/bilevel-huffman.tif"
convert rgb.tif -alpha set -channel A -fx 'i/w' "$out/rgba-unassociated.tif"
tiffcp gray8.tif rgb.tif bw.tif "$out/three-pages.tif"
cp rgb.tif o.tif && tiffset -s 274 6 o.tif && cp o.tif "$out/orientation-6.tif"
# Damaged copies: the strip table cut short, the first IFD pointing at itself, a truncated file.
python3 - "$out" <<'PY'
import sys, struct
out = sys.argv[1]
data = bytearray(open(out + "/gray8-lzw.tif", "rb").read())
open(out + "/hostile-truncated.tif", "wb").write(data[: len(data) // 2])
ifd = struct.unpack_from("<I", data, 4)[0]
looped = bytearray(data)
n = struct.unpack_from("<H", looped, ifd)[0]
struct.pack_into("<I", looped, ifd + 2 + 12 * n, ifd)
open(out + "/hostile-ifd-loop.tif", "wb").write(looped)
huge = bytearray(data)
for i in range(n):
    tag = struct.unpack_from("<H", huge, ifd + 2 + 12 * i)[0]
    if tag in (256, 257):
        struct.pack_into("<I", huge, ifd + 2 + 12 * i + 8, 0x7FFFFFF0 if tag == 256 else 0x10000)
        struct.pack_into("<H", huge, ifd + 2 + 12 * i + 2, 4)
open(out + "/hostile-huge-size.tif", "wb").write(huge)
PY
rm -rf "$work"
