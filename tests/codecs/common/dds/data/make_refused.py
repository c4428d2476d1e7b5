#!/usr/bin/python3
"""Makes hand-ati2-8x8.dds: an 8 by 8 BC5 (FourCC "ATI2") texture, a block format no reader
here decodes. Its header is written by hand; the blocks are two BC4 halves per 4 by 4 block
(red then green: two end points, then sixteen 3-bit indexes).

Run from this folder: /usr/bin/python3 make_refused.py
"""
import struct

W, H = 8, 8


def header(fourcc, linear_size):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | 0x80000
    pf = struct.pack("<II4sIIIII", 32, 0x4, fourcc, 0, 0, 0, 0, 0)
    h = struct.pack("<IIIIIII", 124, flags, H, W, linear_size, 0, 1) + b"\0" * 44 + pf
    h += struct.pack("<IIIII", 0x1000, 0, 0, 0, 0)
    assert len(h) == 124
    return b"DDS " + h


def bc4(e0, e1, seed):
    bits = 0
    for i in range(16):
        bits |= ((i + seed) % 8) << (3 * i)
    return struct.pack("<BB", e0, e1) + bits.to_bytes(6, "little")


blocks = b"".join(bc4(200 + 10 * b, 20 + 5 * b, b) + bc4(30 + 40 * b, 250 - 20 * b, b + 3) for b in range(4))
with open("hand-ati2-8x8.dds", "wb") as f:
    f.write(header(b"ATI2", len(blocks)) + blocks)
