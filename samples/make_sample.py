#!/usr/bin/env python3
"""Writes sample.bmp: a 256 x 192 24-bit bottom-up BMP of smooth gradients and a disc.

Standard library only, so it runs on a fresh machine. Usage: make_sample.py [OUT]
"""
import math
import struct
import sys

W, H = 256, 192


def pixel(x, y):
    r = x * 255 // (W - 1)
    g = y * 255 // (H - 1)
    b = 128 + int(127 * math.sin((x + y) / 24.0))
    if (x - 160) ** 2 + (y - 80) ** 2 < 48 ** 2:
        r, g, b = 255 - r, 255 - g, 40
    return r, g, b


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "sample.bmp"
    stride = (W * 3 + 3) // 4 * 4
    rows = []
    for y in range(H - 1, -1, -1):  # bottom-up
        row = bytearray()
        for x in range(W):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += bytes(stride - len(row))
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(out, "wb") as f:
        f.write(header + info + data)


if __name__ == "__main__":
    main()
