#!/bin/sh
# Writes the JPEG 2000 seeds of fuzz/corpus/jpeg2000/ with OpenJPEG's and GDAL's tools: small
# code streams and JP2 files (gray and colour, tiled, 16-bit, signed, georeferenced by a GML
# and a GeoJP2 box), a code stream cut inside its tile data, a hostile image size marker, and
# sYCC, palette, channel-definition and alpha files.
set -e
out="$(cd "$(dirname "$0")" && pwd)/jpeg2000"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
/usr/bin/python3 - "$tmp" <<'PY'
import struct, sys
d = sys.argv[1]
w, h = 24, 16
open(d + "/g.pgm", "wb").write(b"P5\n%d %d\n255\n" % (w, h) + bytes((x * 9 + y * 5) & 255 for y in range(h) for x in range(w)))
open(d + "/c.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(((x * 9) & 255, (y * 13) & 255, ((x + y) * 7) & 255)[k] for y in range(h) for x in range(w) for k in range(3)))
open(d + "/g16.pgm", "wb").write(b"P5\n%d %d\n65535\n" % (w, h) + b"".join(struct.pack(">H", (x * 2731 + y * 977) & 65535) for y in range(h) for x in range(w)))
open(d + "/s.raw", "wb").write(b"".join(struct.pack(">h", (x * 97 + y * 31) % 4096 - 2048) for y in range(h) for x in range(w)))
PY
opj_compress -i "$tmp/g.pgm" -o "$out/gray-lossless.j2k" -n 3 >/dev/null
opj_compress -i "$tmp/c.ppm" -o "$out/rgb-tiled.jp2" -t 16,8 -n 2 -r 8 >/dev/null
opj_compress -i "$tmp/g16.pgm" -o "$out/gray16.jp2" -n 2 >/dev/null
opj_compress -i "$tmp/s.raw" -o "$out/signed12.j2k" -F 24,16,1,12,s -n 3 >/dev/null
gdal_translate -q -of JP2OpenJPEG -a_srs EPSG:32633 -a_ullr 500000 4100000 500720 4099520 \
    -co GMLJP2=YES -co GeoJP2=NO -co RESOLUTIONS=2 "$tmp/g.pgm" "$out/gml-utm.jp2"
gdal_translate -q -of JP2OpenJPEG -a_srs EPSG:4326 -a_ullr 10 46 10.24 45.84 \
    -co GMLJP2=NO -co GeoJP2=YES -co RESOLUTIONS=2 "$tmp/g.pgm" "$out/geojp2-geographic.jp2"
rm -f "$out"/*.aux.xml
size=$(wc -c < "$out/gray-lossless.j2k")
head -c $((size * 2 / 3)) "$out/gray-lossless.j2k" > "$out/hostile-cut-tile.j2k"
# SOC, an image size marker of 2^31-1 square with one-pixel tiles and one component, EOC.
printf '\377\117\377\121\000\051\000\000\177\377\377\377\177\377\377\377\000\000\000\000\000\000\000\000\000\000\000\001\000\000\000\001\000\000\000\000\000\000\000\000\000\001\007\001\001\377\331' > "$out/hostile-huge-siz.j2k"
# Colour, palette and channel-definition boxes: the conformance fixtures, whose boxes
# tests/codecs/common/jpeg2000/fixtures/make_fixtures.py writes byte by byte.
fixtures="$(cd "$(dirname "$0")/../../tests/codecs/common/jpeg2000/fixtures" && pwd)"
for f in sycc420.jp2 sycc-crcby.jp2 palette.jp2 bgr-alpha.jp2 gray-alpha.jp2 reserved-marker.j2k; do
    cp "$fixtures/$f" "$out/$f"
done
# 182 bytes declaring 1 x 267,780,098 samples of 33 bits (its image header box says 20 x 20).
echo 'AAAADGpQICANCocKAAAAFGZ0eXBVcDIgAAAAAGpwMiAAAAAtanAyaAAAABZpaGRyAAAAFAAAABQAAwcHAAAAAAAPY29scgEAAAAAABAAAAAAanAyY/9P/1EALwAAAAAAAf/2AAEAAAAA7////wAAAALwAAEAAAAAAAAAAAAAAyABAYACAQ8CAf9SAAwAAAABABwFAwAB/1wABECA/5AACgAAAAAAGAAB/5PP/BAQFABcr4CA/9k=' \
    | base64 -d > "$out/hostile-precision33.jp2"
