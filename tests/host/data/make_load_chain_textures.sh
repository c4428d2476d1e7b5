#!/bin/bash
# Writes load_chain_textures.inc: for PNG, JPEG, 24-bit BMP, 24-bit Targa, PSD, TIFF and JPEG 2000 fixtures of every row layout and each
# uncompressed host format, the texture an `ivra` build loads at the file's size and reduced,
# as its size, pitch and the FNV-1a 64 of its bytes. The committed table was made with the build
# of commit 4ade561 (rows copied out of the iterators, libpng's filler); a later build must give
# the same bytes. The BMP lines and the 199 x 121 files' lines were added from the build of
# commit aed23b4, before three-byte rows reached the horizontal pass. The Targa lines were added
# from the build of commit 4e9ba82, before Targa rows reached the horizontal pass packed; the PSD
# lines from the build of commit 1941bf3, before PSD rows were interleaved from the planes as
# read; the TIFF lines from the build of commit 8e97be9, before TIFF rows reached the horizontal
# pass packed (FILES="tiff/..." limits the run to those files); the NITF lines (JPEG blocks: grey and
# colour, decoded whole and a line at a time, band-sequential, bands out of order, masked) from
# the build of commit a3421fb, before NITF block lines went straight into the rows; the JPEG 2000 lines from the build of commit a3421fb, before a
# one-tile view was decoded in one call.
#   make_load_chain_textures.sh path/to/ivra > load_chain_textures.inc
set -e
IVRA=$1
HERE=$(cd "$(dirname "$0")" && pwd)
CODECS=$HERE/../../codecs/common
RAW=$(mktemp --suffix=.raw)
trap 'rm -f "$RAW"' EXIT
TIFFS="tiff/fixtures/rgb-strips.tif tiff/fixtures/rgb-tiles.tif tiff/fixtures/rgb-planar.tif \
       tiff/fixtures/gray-tiles.tif tiff/fixtures/palette4.tif tiff/fixtures/palette8.tif \
       tiff/fixtures/bilevel-g4.tif tiff/fixtures/load-rgb-lzw-strips-199x121.tif \
       tiff/fixtures/load-rgb-zip-tiles-199x121.tif tiff/fixtures/load-rgba-lzw-tiles-199x121.tif \
       tiff/fixtures/load-gray-zip-strips-199x121.tif tiff/fixtures/load-gray-lzw-tiles-199x121.tif \
       tiff/fixtures/load-gray-miniswhite-199x121.tif tiff/fixtures/load-palette-lzw-strips-199x121.tif \
       tiff/fixtures/load-palette-zip-tiles-199x121.tif"
NITFS="nitf/fixtures/jpeg_rgb_256.ntf nitf/fixtures/jpeg_gray_256.ntf nitf/fixtures/jpeg_rgb.ntf \
       nitf/fixtures/jpeg_gray.ntf nitf/fixtures/jpeg_rgb_S.ntf nitf/fixtures/jpeg_ycc_cr_cb_y.ntf \
       nitf/fixtures/jpeg_masked.ntf"
JPEG2000S="jpeg2000/fixtures/load-rgb-lossy-199x121.jp2 jpeg2000/fixtures/load-rgb-tiles-199x121.jp2 \
           jpeg2000/fixtures/rgb.jp2 jpeg2000/fixtures/bgr-alpha.jp2 jpeg2000/fixtures/gray-tiles.j2k \
           jpeg2000/fixtures/sycc420.jp2"
for f in ${FILES:-png/data/plain-rgb8.png png/data/plain-rgb16.png png/data/chunks-rgb8.png png/data/rgb8.png png/data/rgba8.png png/data/rgb16.png png/data/rgba16.png png/data/gray8.png \
         png/data/gray16.png png/data/plain-gray8.png png/data/plain-gray1.png png/data/palette8.png \
         png/data/palette4.png png/data/palette8-trns1.png png/data/grayalpha8.png png/data/gray1.png \
         png/data/rgb8-adam7.png jpeg/data/baseline.jpg jpeg/data/gray.jpg jpeg/data/cmyk.jpg \
         jpeg/data/progressive.jpg bmp/fixtures/own-24bit.bmp bmp/fixtures/own-24bit-topdown.bmp \
         bmp/fixtures/load-24bit-199x121.bmp bmp/fixtures/load-24bit-199x121-topdown.bmp \
         png/data/load-plain-rgb8-199x121.png targa/data/im-rgb24.tga targa/data/im-rgb24-rle.tga \
         targa/data/pil-rgb24-topleft.tga targa/data/pnm-rgb24-rle.tga targa/data/hand-rgb24-origin1.tga \
         targa/data/hand-rgb24-origin3.tga targa/data/load-rgb24-199x121.tga \
         targa/data/load-rgb24-199x121-topleft-rle.tga targa/data/load-rgb24-199x121-topright.tga \
         psd/fixtures/own-rgb8.psd psd/fixtures/own-rgba8-rle.psd \
         psd/fixtures/own-rgb16.psd psd/fixtures/own-gray8.psd psd/fixtures/own-gray16.psd \
         psd/fixtures/im-rgb8-layers.psd psd/fixtures/load-rgb8-199x121.psd \
         psd/fixtures/load-rgb8-199x121-raw.psd $TIFFS $NITFS $JPEG2000S}; do
  # The 199 x 121 files are reduced through both kernel passes, the horizontal one alone and the
  # vertical one alone; the small ones are point-sampled.
  case $f in
    *.jpg) sizes="30_20" ;;
    nitf/*_256.ntf) sizes="200_100 600_100 200_300 6_5" ;;
    nitf/*) sizes="50_33 6_5" ;;
    */load-*) sizes="60_37 60_121 199_37 51_31" ;;
    *) sizes="6_5" ;;
  esac
  for size in 65535_65535 $sizes; do
    size=${size/_/ }
    set -- $size
    for fmt in R8G8B8A8 B8G8R8A8 B8G8R8X8 R8G8B8X8 L8 B5G5R5A1 R5G6B5 R10G10B10A2 R16G16B16A16 \
               R16G16B16A16F R32G32B32A32F; do
      # Formats a model does not convert to are left out.
      line=$("$IVRA" load "$CODECS/$f" "$RAW" --size "$1x$2" --format $fmt 2>/dev/null) || continue
      set -- $size $line
      hash=$(/usr/bin/python3 -c "
import sys
h = 0xcbf29ce484222325
for b in open(sys.argv[1], 'rb').read():
    h = ((h ^ b) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
print('%016x' % h)" "$RAW")
      echo "    {\"$f\", $1, $2, Format$fmt, $3, $4, $5, 0x${hash}ULL},"
      set -- $size
    done
  done
done
