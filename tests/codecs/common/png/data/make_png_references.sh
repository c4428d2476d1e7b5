#!/bin/sh
# 8-bit RGBA references (<fixture>.rgba) of the fixtures the host test loads, decoded by
# independent tools: ImageMagick up to 8 bits a sample (tRNS applied at the file's depth),
# Pillow for 16 bits (the high byte of each sample; a grey key compared at 16 bits).
set -e
cd "$(dirname "$0")"
for f in gray1 gray2 gray4 gray8 gray8-adam7 grayalpha8 palette4 palette8-trns1 rgb8; do
    /usr/bin/convert "$f.png" -depth 8 rgba:- > "$f.png.rgba"
done
for f in gray16 grayalpha16; do
    /usr/bin/python3 - "$f.png" > "$f.png.rgba" <<'PY'
import sys
from PIL import Image
i = Image.open(sys.argv[1])
if i.mode[0] == "I":
    k = i.info.get("transparency")
    data = bytes(b for v in i.getdata() for b in (v >> 8,) * 3 + (0 if v == k else 255,))
else:
    data = i.convert("RGBA").tobytes()
sys.stdout.buffer.write(data)
PY
done
