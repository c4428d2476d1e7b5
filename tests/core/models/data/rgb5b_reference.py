#!/usr/bin/env python3
"""Digests of the 5-bit RGB expansion over all 65536 pixels (used by RgbModel5bPixelsTest).

For each layout (1: 1:5:5:5 with alpha bit 15, 2: 5:6:5) and channel order (1: red in bits 0-4,
2: blue there) prints the sum over all pixels p of (p + 1) * rgba, where rgba is the 32-bit word
red | green << 8 | blue << 16 | alpha << 24 with each field expanded by trunc(v * 255 / max),
and the sum of (p + 1) * gray with gray = trunc(0.299 R + 0.587 G + 0.114 B + 0.5) in double.
"""
import numpy as np

p = np.arange(65536, dtype=np.int64)
for layout in (1, 2):
    low = p & 31
    if layout == 1:
        green, high, gmax = (p >> 5) & 31, (p >> 10) & 31, 31
        alpha = np.where(p >> 15, 255, 0)
    else:
        green, high, gmax = (p >> 5) & 63, (p >> 11) & 31, 63
        alpha = np.full_like(p, 255)
    for order in (1, 2):
        red, blue = (low, high) if order == 1 else (high, low)
        r8, g8, b8 = red * 255 // 31, green * 255 // gmax, blue * 255 // 31
        rgba = r8 | (g8 << 8) | (b8 << 16) | (alpha << 24)
        gray = np.trunc(0.299 * r8 + 0.587 * g8 + 0.114 * b8 + 0.5).astype(np.int64)
        w = (p + 1).astype(object)
        print(layout, order, int(sum(w * rgba.astype(object))), int((p + 1) @ gray))
