#!/usr/bin/python3
"""Writes the SPOT/BIL fuzz seeds: small products packed as archives (fuzz/pack_archive.py)."""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
out = os.path.join(here, "spot")
pack = os.path.join(here, "..", "pack_archive.py")

seeds = {
    "bil8x3": ("p.bil", bytes(range(2 * 3 * 4)), {"p.hdr": "NCOLS 4\nNROWS 2\nNBANDS 3\nBAND_RGB 321\n",
                                                  "p.pal": "0 1 2 3\n5 50 60 70\n",
                                                  "p.blw": "30\n0\n0\n-30\n15\n315\n"}),
    "bip16be": ("p.bip", bytes(range(3 * 2 * 2 * 3)), {"p.hdr": "BYTEORDER M\nLAYOUT BIP\nNCOLS 3\nNROWS 2\n"
                                                                 "NBANDS 3\nNBITS 16\nPIXELTYPE SIGNEDINT\n"
                                                                 "ULXMAP 10.5\nULYMAP 20.5\n",
                                                       "p.prj": "Projection UTM\nDatum NAD27\nZone 33\nUnits meters\n",
                                                       "p.rep": "PIXEL_ROTATION_SIN 0.5\n"}),
    "bsq8gap": ("p.bsq", bytes(4 + 3 * 2 * 5 + 2 * 16), {"p.hdr": "LAYOUT BSQ\nNCOLS 3\nNROWS 2\nNBANDS 3\n"
                                                                    "SKIPBYTES 4\nRECORDSKIPBYTES 2\nBANDGAPBYTES 16\n"}),
    "pal8": ("p.bil", bytes(range(16)), {"p.hdr": "NCOLS 4\nNROWS 4\n", "p.clr": "0 255 0 0\n1 0 255 0\n"}),
    "float32": ("p.bil", bytes(32), {"p.hdr": "NCOLS 2\nNROWS 4\nNBITS 32\nPIXELTYPE FLOAT\n",
                                     "p.wld": "1\n0.5\n-0.5\n-1\n0\n0\n"}),
    "lying": ("p.bil", bytes(10), {"p.hdr": "NCOLS 100\nNROWS 100\nBANDROWBYTES 1\nTOTALROWBYTES 1\n"}),
}

os.makedirs(out, exist_ok=True)
with tempfile.TemporaryDirectory() as tmp:
    for name, (raster, data, sides) in seeds.items():
        paths = [os.path.join(tmp, raster)]
        with open(paths[0], "wb") as f:
            f.write(data)
        for side, text in sides.items():
            paths.append(os.path.join(tmp, side))
            with open(paths[-1], "w") as f:
                f.write(text)
        subprocess.run([sys.executable, pack, os.path.join(out, name)] + paths, check=True)
        for p in paths:
            os.remove(p)
