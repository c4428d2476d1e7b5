#!/usr/bin/env python3
"""Packs the files of a multi-file product into one fuzz input (see fuzzArchive in FuzzBody.h).

    pack_archive.py OUT FIRST [MORE ...]

FIRST is the file the codec is asked about; every member keeps its base name.
"""
import os
import struct
import sys


def pack(out_path, paths):
    with open(out_path, "wb") as out:
        for path in paths:
            name = os.path.basename(path).encode()
            if not 0 < len(name) < 256:
                raise SystemExit(f"{path}: name must be 1 to 255 bytes")
            with open(path, "rb") as f:
                data = f.read()
            out.write(bytes([len(name)]) + name + struct.pack("<I", len(data)) + data)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    pack(sys.argv[1], sys.argv[2:])
