#!/usr/bin/python3
"""Writes the FAST seeds of fuzz/corpus/fast/: products of the tests' generator
(tests/codecs/geoimagery/fast/data/make_fast.py), each packed as one archive whose first member is
the file the codec is asked about."""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.join(ROOT, "fuzz", "corpus", "fast")
GENERATOR = os.path.join(ROOT, "tests", "codecs", "geoimagery", "fast", "data", "make_fast.py")
PACK = os.path.join(ROOT, "fuzz", "pack_archive.py")

# seed name: (product folder, the files in archive order)
SEEDS = {
    "utm-from-band.fast": ("utm", ["L71abc_B20.FST", "L71abc_HRF.FST", "L71abc_B10.FST", "L71abc_B30.FST"]),
    "crlf-header.fast": ("crlf", ["L71abc_HRF.FST", "L71abc_B10.FST", "L71abc_B20.FST", "L71abc_B30.FST"]),
    "thermal.fast": ("thermal", ["scene_B61.FST", "scene_HTM.FST", "scene_B62.FST"]),
    "pan-from-metadata.fast": ("pan", ["scene_MTL.txt", "scene_HPN.FST", "scene_B80.FST"]),
    "nine-bands.fast": ("nine", ["scene_HRF.FST"] + ["scene_B%s0.FST" % c for c in "12345LH78"]),
    "missing-band.fast": ("missing2", ["scene_HRF.FST", "scene_B10.FST"]),
    "hostile-short-band.fast": ("short2", ["scene_HRF.FST", "scene_B10.FST", "scene_B20.FST"]),
    "hostile-lines-past-band.fast": ("lines2big", ["scene_HRF.FST", "scene_B10.FST"]),
    "hostile-name-leaves-folder.fast": ("escape", ["scene_HRF.FST"]),
}


def main():
    os.makedirs(HERE, exist_ok=True)
    with tempfile.TemporaryDirectory() as out:
        subprocess.run([sys.executable, GENERATOR, out], check=True)
        for seed, (product, files) in SEEDS.items():
            paths = [os.path.join(out, product, f) for f in files]
            subprocess.run([sys.executable, PACK, os.path.join(HERE, seed)] + paths, check=True)


if __name__ == "__main__":
    main()
