#!/usr/bin/env python3
"""Digests of Python's own IEEE 754 binary16 conversions (struct format 'e'), used by HalfFloatTest.

decode: FNV-1a 64 over the little-endian float32 bits of every half pattern 0..65535 decoded,
        NaNs written as 0x7FC00000.
encode: FNV-1a 64 over the half bits (two bytes, little-endian) that struct 'e' gives for the
        midpoint of every pair of adjacent positive finite halves (bits k and k + 1, k < 0x7BFF),
        ties rounding to even.
"""
import math
import struct

FNV_OFFSET = 0xCBF29CE484222325
FNV_PRIME = 0x100000001B3


def fnv(h, data):
    for b in data:
        h = ((h ^ b) * FNV_PRIME) & 0xFFFFFFFFFFFFFFFF
    return h


decode = FNV_OFFSET
for bits in range(65536):
    v = struct.unpack('<e', struct.pack('<H', bits))[0]
    decode = fnv(decode, struct.pack('<I', 0x7FC00000) if math.isnan(v) else struct.pack('<f', v))

encode = FNV_OFFSET
for k in range(0x7BFF):
    lo = struct.unpack('<e', struct.pack('<H', k))[0]
    hi = struct.unpack('<e', struct.pack('<H', k + 1))[0]
    encode = fnv(encode, struct.pack('<e', (lo + hi) / 2))

print("decode 0x%016X" % decode)
print("encode 0x%016X" % encode)
