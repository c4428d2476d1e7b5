#!/bin/sh
# Regenerates the JPEG fixtures of the JPEG codec tests with Pillow, ImageMagick and libjpeg-turbo's
# cjpeg.
# Run from this folder: sh make_fixtures.sh
set -eu
/usr/bin/python3 - <<'PY'
from PIL import Image
w, h = 67, 45
img = Image.new("RGB", (w, h))
img.putdata([((x * 255) // (w - 1), (y * 255) // (h - 1), ((x ^ y) * 7) & 255)
             for y in range(h) for x in range(w)])
img.save("pattern.png")
img.save("baseline.jpg", quality=85, dpi=(300, 300), comment=b"made by Pillow")
img.save("progressive.jpg", quality=80, progressive=True)
img.convert("L").save("gray.jpg", quality=90)
PY
convert pattern.png -colorspace CMYK -quality 85 cmyk.jpg
convert pattern.png -interlace JPEG -quality 70 progressive-im.jpg
# Quality 100 (every quantisation entry 1) over a one-pixel black and white checker, where a fast
# integer IDCT overflows and white wraps to black, and a red block for colour.
convert -size 64x48 pattern:gray50 -fill red -draw "rectangle 40,30 60,44" -quality 100 \
    -sampling-factor 1x1 q100-checker.jpg
# Arithmetic coding, sequential and progressive.
convert pattern.png ppm:pattern.ppm
cjpeg -arithmetic -quality 90 pattern.ppm > arithmetic.jpg
cjpeg -arithmetic -progressive -quality 90 pattern.ppm > arithmetic-progressive.jpg
rm pattern.png pattern.ppm
