#!/bin/sh
# The CALS fuzz seeds: small files written by ImageMagick and GDAL, and hand-damaged copies
# (hostile sizes, orientation and density text, a cut and a broken code stream, raster type 4).
# Run from this folder: sh make_cals_seeds.sh
set -e
out=$(cd "$(dirname "$0")" && pwd)/cals
mkdir -p "$out"
work=$(mktemp -d)
cd "$work"
convert -size 61x23 -seed 5 plasma: -colorspace gray -threshold 50% -type bilevel page.pbm
convert -size 9x4 xc:white -fill black -draw "point 3,1" small.pbm
convert page.pbm "CALS:$out/magick-page.cal"
convert small.pbm "CALS:$out/magick-small.cal"
convert page.pbm page.png
gdal_translate -q -of CALS page.png "$out/gdal-page.cal"
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
base = open(out + "/magick-page.cal", "rb").read()

def record(data, index, text):
    text = text.encode().ljust(128, b" ")[:128]
    return data[:index * 128] + text + data[(index + 1) * 128:]

def save(name, data):
    open(out + "/" + name, "wb").write(data)

save("hostile-zero-width.cal", record(base, 8, "rpelcnt: 000000, 000023"))
save("hostile-huge-size.cal", record(base, 8, "rpelcnt: 999999, 999999"))
save("hostile-long-digits.cal", record(base, 8, "rpelcnt: 99999999999999999999999, -0000000000001"))
save("hostile-more-lines.cal", record(base, 8, "rpelcnt: 000061, 002000"))
save("hostile-orientation-text.cal", record(base, 7, "rorient: ninety,,,," + "9" * 100))
save("hostile-density-text.cal", record(base, 9, "rdensty: -99999999999999"))
save("hostile-no-colons.cal", record(record(base, 8, "rpelcnt 61 23"), 7, "rorient"))
save("hostile-cut-code.cal", base[:2048 + (len(base) - 2048) // 2])
save("hostile-header-only.cal", base[:2048])
save("hostile-broken-code.cal", base[:2060] + b"\x04\x00\x1f" * 4 + base[2072:])
save("raster-type-4.cal", record(base, 6, "rtype: 4"))
PY
rm -rf "$work"
