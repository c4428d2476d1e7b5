#!/usr/bin/python3
"""Writes weight_tables.txt: the resampling weight lists for every kernel over a set of
source/destination sizes, computed directly from the kernel formulas.

Rules: scale = dst / src; half width w = (src if src <= support else support), divided by
scale when reducing; centre c = (i + 0.5) / scale - 0.5 (pixel centres); positions trunc(c - w) .. trunc(c + w); kernel
value at (c - j) (at (c - j) * scale when reducing), rounded to float32, then divided by
1 / scale and rounded again when reducing; zero weights dropped; positions folded by
-j below 0 and 2n - 1 - j above n - 1, then clamped into 0 .. n - 1.

Line format: kernel src dst index count, then count pairs "weight_hex:pixel", where
weight_hex is the float32 bit pattern.
"""
import math
import struct
import sys


def f32(x):
    return struct.unpack('<f', struct.pack('<f', x))[0]


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def triangle(x):
    a = abs(x)
    return 1 - a if a < 1 else 0.0


def cubic(x):
    a = abs(x)
    return 2 * a ** 3 - 3 * a ** 2 + 1 if a < 1 else 0.0


def bell(x):
    a = abs(x)
    if a < 0.5:
        return 0.75 - a ** 2
    if a < 1.5:
        return 0.5 * (a - 1.5) ** 2
    return 0.0


def bspline(x):
    a = abs(x)
    if a < 1:
        return 0.5 * a ** 3 - a ** 2 + 2.0 / 3.0
    if a < 2:
        return (2 - a) ** 3 / 6.0
    return 0.0


def sinc(u):
    return 1.0 if u == 0 else math.sin(math.pi * u) / (math.pi * u)


def lanczos3(x):
    a = abs(x)
    return sinc(a) * sinc(a / 3.0) if a < 3 else 0.0


def mitchell(x):
    a = abs(x)
    if a < 1:
        return (7 * a ** 3 - 12 * a ** 2 + 16.0 / 3.0) / 6.0
    if a < 2:
        return (-7.0 / 3.0 * a ** 3 + 12 * a ** 2 - 20 * a + 32.0 / 3.0) / 6.0
    return 0.0


KERNELS = {1: (triangle, 1.0), 2: (cubic, 1.0), 3: (bell, 1.5), 4: (bspline, 2.0),
           5: (lanczos3, 3.0), 6: (mitchell, 2.0)}


def fold(j, n):
    if j < 0:
        j = -j
    if j >= n:
        j = 2 * n - 1 - j
    return min(max(j, 0), n - 1)


def lists(kernel, src, dst):
    fn, support = KERNELS[kernel]
    scale = dst / src
    w = float(src) if src <= support else support
    f = 1.0
    if scale < 1:
        w = w / scale
        f = 1.0 / scale
    out = []
    for i in range(dst):
        c = (i + 0.5) / scale - 0.5
        entries = []
        for j in range(math.trunc(c - w), math.trunc(c + w) + 1):
            if scale < 1:
                wt = f32(f32(fn((c - j) / f)) / f)
            else:
                wt = f32(fn(c - j))
            if wt != 0.0:
                entries.append((wt, fold(j, src)))
        out.append(entries)
    return out


SIZES = [(1, 1), (1, 2), (1, 7), (2, 1), (2, 2), (2, 3), (2, 13), (3, 2), (4, 8), (8, 4),
         (5, 1), (7, 13), (13, 7), (13, 1), (31, 97), (97, 31), (101, 3), (3, 101),
         (64, 16), (16, 64), (97, 97), (257, 2)]


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else 'weight_tables.txt'
    with open(path, 'w') as out:
        for kernel in sorted(KERNELS):
            for src, dst in SIZES:
                for i, entries in enumerate(lists(kernel, src, dst)):
                    pairs = ' '.join('%08x:%d' % (f32_bits(wt), p) for wt, p in entries)
                    out.write('%d %d %d %d %d %s\n' % (kernel, src, dst, i, len(entries), pairs))


if __name__ == '__main__':
    main()
