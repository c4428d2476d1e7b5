#!/bin/sh
# Makes the OpenEXR fixtures of the conformance table with OpenImageIO's oiiotool (run from this
# folder): half and float samples, RGBA, RGB and one grey channel, scan lines and tiles, several
# compressions, values past 1.0 and below 0. The table compares them with oiiotool's own float
# decode at test time.
set -eu
P="fill:topleft=0,0.25,4,1:topright=2,0,0,0.5:bottomleft=0,1,-0.5,0:bottomright=1,1,1,1"
oiiotool --pattern "$P" 37x23 4 -d half --compression zip -o rgba-half-zip.exr
oiiotool --pattern "$P" 37x23 4 -d half --compression piz --tile 16 16 -o rgba-half-tiled-piz.exr
oiiotool --pattern "$P" 37x23 3 -d float --compression none -o rgb-float-none.exr
oiiotool --pattern "$P" 37x23 3 -d half --compression rle -o rgb-half-rle.exr
oiiotool --pattern "fill:top=0.1:bottom=3" 29x17 1 --chnames Y -d float --compression zips -o y-float-zips.exr
oiiotool --pattern "fill:top=0.1:bottom=3" 29x17 1 --chnames Y -d half --compression pxr24 -o y-half-pxr24.exr
oiiotool --pattern "$P" 64x32 4 -d half --tile 16 16 -otex rgba-half-mipmap.exr
