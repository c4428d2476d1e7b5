#!/usr/bin/env python3
"""Reference sums of the 8-bit gray rule over the whole RGB cube (used by RgbModelRowsTest).

gray = trunc(0.299 R + 0.587 G + 0.114 B + 0.5) in double precision.
Prints the plain sum and the sum weighted by (R * 65536 + G * 256 + B + 1), modulo 2**64.
"""
import numpy as np

r, g, b = np.meshgrid(*(np.arange(256, dtype=np.float64),) * 3, indexing="ij")
gray = np.trunc(0.299 * r + 0.587 * g + 0.114 * b + 0.5).astype(np.uint64)
weight = r.astype(np.uint64) * 65536 + g.astype(np.uint64) * 256 + b.astype(np.uint64) + 1
print("sum", int(gray.sum()))
print("weighted", int((gray * weight).sum()) % (1 << 64))
