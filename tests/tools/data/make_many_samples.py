#!/usr/bin/env python3
"""Writes a 1 x 1 gray TIFF of N 8-bit samples a pixel (N - 1 of them extra samples), byte by byte
from the TIFF 6.0 layout: little-endian, one strip, chunky samples."""
import struct
import sys


def many_samples_tiff(samples):
    entries = []  # (tag, type, count, value bytes)
    short = lambda v: struct.pack("<H", v)
    def add(tag, kind, values):
        fmt = {3: "<H", 4: "<I"}[kind]
        entries.append((tag, kind, len(values), b"".join(struct.pack(fmt, v) for v in values)))
    pixel = bytes(i % 251 for i in range(samples))
    add(256, 4, [1])                     # ImageWidth
    add(257, 4, [1])                     # ImageLength
    add(258, 3, [8] * samples)           # BitsPerSample
    add(259, 3, [1])                     # Compression: none
    add(262, 3, [1])                     # PhotometricInterpretation: min-is-black
    add(273, 4, [0])                     # StripOffsets (patched below)
    add(277, 3, [samples])               # SamplesPerPixel
    add(278, 4, [1])                     # RowsPerStrip
    add(279, 4, [len(pixel)])            # StripByteCounts
    add(284, 3, [1])                     # PlanarConfiguration: chunky
    add(338, 3, [0] * (samples - 1))     # ExtraSamples: unspecified
    entries.sort()
    ifd_offset = 8
    ifd_size = 2 + 12 * len(entries) + 4
    data_offset = ifd_offset + ifd_size
    blobs = b""
    table = b""
    strip_entry = None
    for tag, kind, count, value in entries:
        if len(value) <= 4:
            field = value.ljust(4, b"\0")
        else:
            field = struct.pack("<I", data_offset + len(blobs))
            blobs += value + (b"\0" if len(value) % 2 else b"")
        if tag == 273:
            strip_entry = len(table)
        table += struct.pack("<HHI", tag, kind, count) + field
    pixel_offset = data_offset + len(blobs)
    table = table[:strip_entry + 8] + struct.pack("<I", pixel_offset) + table[strip_entry + 12:]
    return (b"II*\0" + struct.pack("<I", ifd_offset) + short(len(entries)) + table + struct.pack("<I", 0) + blobs
            + pixel)


if __name__ == "__main__":
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 21806
    with open(sys.argv[1], "wb") as f:
        f.write(many_samples_tiff(count))
