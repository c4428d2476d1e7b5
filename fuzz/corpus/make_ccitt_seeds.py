#!/usr/bin/python3
"""Seeds of the fax coder's fuzz target (fuzz/fuzz_ccitt.cpp): code streams made by libtiff
through Pillow, each after the target's four-byte header (width, flags, rows).

Run from the repository root: /usr/bin/python3 fuzz/corpus/make_ccitt_seeds.py
"""
import io
import random
import struct
from pathlib import Path

from PIL import Image

OUT = Path(__file__).resolve().parent / "ccitt"


def page(width, height, seed):
    rng = random.Random(seed)
    img = Image.new("1", (width, height), 1)  # white
    px = img.load()
    for _ in range(width * height // 30 + 1):
        x0, y0 = rng.randrange(width), rng.randrange(height)
        for y in range(y0, min(height, y0 + rng.randint(1, 4))):
            for x in range(x0, min(width, x0 + rng.randint(1, 9))):
                px[x, y] = 0  # black
    return img


def raw_strip(img, compression):
    buf = io.BytesIO()
    img.save(buf, format="TIFF", compression=compression)
    buf.seek(0)
    tif = Image.open(buf)
    offsets, counts = tif.tag_v2[273], tif.tag_v2[279]
    data = buf.getvalue()
    return b"".join(data[o:o + c] for o, c in zip(offsets, counts))


def header(width, mode, msb_first, rows, option=0, round_trip=False):
    flags = mode | (4 if msb_first else 0) | option | (0x20 if round_trip else 0)
    return struct.pack("<HBB", width - 1, flags, rows - 1)


def main():
    OUT.mkdir(exist_ok=True)
    seeds = {}
    for width, height in ((7, 12), (64, 8), (300, 10)):
        img = page(width, height, width)
        for compression, mode, option in (("group3", 1, 0), ("group4", 3, 0), ("tiff_ccitt", 0, 0x08)):
            code = raw_strip(img, compression)
            seeds[f"{compression}-{width}-msb"] = header(width, mode, True, height, option) + code
        seeds[f"group4-{width}-roundtrip"] = header(width, 3, True, height, 0, True) + raw_strip(img, "group4")
        # Least significant bit first: the same stream with every byte reversed.
        lsb = bytes(int(f"{b:08b}"[::-1], 2) for b in raw_strip(img, "group4"))
        seeds[f"group4-{width}-lsb"] = header(width, 3, False, height) + lsb
    # Two-dimensional T.4 by hand: end-of-line, tag 1, white 2 black 5 white 1; end-of-line, tag 0, three V0.
    bits = "000000000001" + "1" + "0111" + "0011" + "000111" + "000000000001" + "0" + "111"
    bits += "0" * (-len(bits) % 8)
    seeds["t4-2d-8"] = header(8, 2, True, 2) + int(bits, 2).to_bytes(len(bits) // 8, "big")
    for name, data in seeds.items():
        (OUT / name).write_bytes(data)


if __name__ == "__main__":
    main()
