#!/bin/sh
# Makes QuickBird-shaped TIFF products with the QBTiff tests' generator (GDAL's TIFF writer; run
# from this folder): four 16-bit bands (11 significant bits) in uncompressed strips (the only
# layout the codec takes).
set -eu
for c in u16x4; do
  /usr/bin/python3 ../../../geoimagery/qbtiff/data/make_qbtiff.py . "$c" >/dev/null
done
rm -f ./*.aux.xml
