#!/usr/bin/python3
"""Writes the DTED seeds of fuzz/corpus/dted/: a small valid cell and hostile variants."""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "dted")


def field(record, position, text):
    record[position:position + len(text)] = text.encode("ascii")


def cell(profiles=3, points=4, dsi_counts=None, records=None, labels=(), checksum_delta=0):
    out = bytearray()
    for label in labels:
        rec = bytearray(b" " * 80)
        field(rec, 0, label)
        out += rec
    uhl = bytearray(b" " * 80)
    field(uhl, 0, "UHL11230000W0450000N06000300")
    field(uhl, 47, "%04d%04d" % (profiles, points))
    dsi = bytearray(b" " * 648)
    field(dsi, 0, "DSIU")
    field(dsi, 59, "DTED0")
    field(dsi, 141, "MSLWGS84")
    field(dsi, 185, "450000.0N1230000.0W")
    field(dsi, 273, "03000600")
    field(dsi, 281, dsi_counts or "%04d%04d" % (points, profiles))
    field(dsi, 289, "00")
    acc = bytearray(b" " * 2700)
    field(acc, 0, "ACC0020001000300015")
    field(acc, 55, "00")
    out += uhl + dsi + acc
    for p in range(profiles if records is None else records):
        rec = bytearray(8 + 2 * points)
        rec[0] = 0xAA
        rec[3] = p
        for k in range(points):
            v = (p * 37 + k * 11) % 900 - 300
            word = 0xFFFF if (p + k) % 5 == 0 else (0x8000 | -v if v < 0 else v)
            rec[8 + 2 * k:10 + 2 * k] = struct.pack(">H", word)
        rec += struct.pack(">I", (sum(rec) + checksum_delta) & 0xFFFFFFFF)
        out += rec
    return bytes(out)


SEEDS = {
    "small-cell.dt0": cell(),
    "labels-before-uhl.dt1": cell(labels=("VOL1", "HDR1")),
    "hostile-counts-past-end.dt2": cell(profiles=9999, points=9999, records=1),
    "hostile-zero-profiles.dt1": cell(dsi_counts="00040000"),
    "hostile-bad-checksum.dt1": cell(checksum_delta=1),
    "hostile-last-record-cut.dt1": cell()[:-7],
}

if __name__ == "__main__":
    os.makedirs(HERE, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
