#!/usr/bin/python3
"""Writes the QuickBird TIFF fuzz seeds: products of tests/codecs/geoimagery/qbtiff/data/make_qbtiff.py
packed with their XML side files as archives (fuzz/pack_archive.py)."""
import glob
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "qbtiff")
pack = os.path.join(here, "..", "pack_archive.py")
make = os.path.join(here, "..", "..", "tests", "codecs", "geoimagery", "qbtiff", "data", "make_qbtiff.py")

os.makedirs(out, exist_ok=True)
for case in ("u16x4", "u16x4be", "u8x3", "flipxy", "passfailpass", "truncated", "chunky", "shortstrips"):
    with tempfile.TemporaryDirectory() as tmp:
        image = subprocess.run(["/usr/bin/python3", make, tmp, case], check=True, capture_output=True,
                               text=True).stdout.strip()
        sides = sorted(glob.glob(os.path.join(tmp, case + ".XML")))
        subprocess.run([sys.executable, pack, os.path.join(out, case), image] + sides, check=True)
