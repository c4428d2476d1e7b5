#!/usr/bin/python3
# Makes the DOQ fixtures: a keyword header of 80-byte records ('*' and a line feed end each
# record), then the image rows. Writes each file's pixels beside it as raw bytes (.raw: gray
# bytes, or red, green, blue per pixel) for the tests to compare with.
# Usage: make_doq.py [folder]: the small files in this folder are the committed ones; the tests
# make the large ones (GDAL reads DOQ files of at least 500 x 500 pixels only) in a folder of
# their own.
import os
import random
import sys


def record(text):
    assert len(text) <= 78, text
    return (text.ljust(78) + "*\n").encode("ascii")


def header(fields, pad_records=0):
    body = [record("BEGIN_USGS_DOQ_HEADER")] + [record(f) for f in fields]
    # BYTE_COUNT gives the header's length (the END record and any padding included).
    length = (len(body) + 2 + pad_records) * 80
    body.append(record("BYTE_COUNT %d" % length))
    body.append(record("END_USGS_HEADER"))
    body += [record("") for _ in range(pad_records)]
    data = b"".join(body)
    assert len(data) == length
    return data


def common(samples, lines, bands):
    f = [
        'QUADRANGLE_NAME "SPRING VALLEY"',
        "QUADRANT SE",
        "WEST_LONGITUDE -122 7 30.000000",
        "EAST_LONGITUDE -122 0 0.000000",
        "NORTH_LATITUDE 37 52 30.000000",
        "SOUTH_LATITUDE 37 45 0.000000",
        "PRODUCTION_DATE 1998 7 14",
        "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM",
        "BAND_ORGANIZATION %s" % ("BIP" if bands == 3 else '"SINGLE FILE"'),
    ]
    f += ["BAND_CONTENT %s" % b for b in (["RED", "GREEN", "BLUE"] if bands == 3 else ["BLACK&WHITE"])]
    f += [
        "BITS_PER_PIXEL 8",
        "SAMPLES_AND_LINES %d %d" % (samples, lines),
        "HORIZONTAL_DATUM NAD83",
        "HORIZONTAL_COORDINATE_SYSTEM UTM",
        "COORDINATE_ZONE 10",
        "HORIZONTAL_UNITS METERS",
        "HORIZONTAL_RESOLUTION 2.000000",
        "SECONDARY_HORIZONTAL_DATUM NAD27",
        "XY_ORIGIN 5000.000000 9000.000000",
        "SECONDARY_XY_ORIGIN 4900.000000 8800.000000",
        "NATION US",
        "STATE CA",
        "STATE NV",
        "NW_QUAD_CORNER_XY 5010.000000 8990.000000",
        "NE_QUAD_CORNER_XY 5050.000000 8990.000000",
        "SE_QUAD_CORNER_XY 5050.000000 8960.000000",
        "SW_QUAD_CORNER_XY 5010.000000 8960.000000",
        "SECONDARY_NW_QUAD_XY 4910.000000 8790.000000",
        "SECONDARY_NE_QUAD_XY 4950.000000 8790.000000",
        "SECONDARY_SE_QUAD_XY 4950.000000 8760.000000",
        "SECONDARY_SW_QUAD_XY 4910.000000 8760.000000",
        "RMSE_XY 1.250000",
        "IMAGE_SOURCE COLOR_INFRARED",
        "SOURCE_IMAGE_ID 1234-56",
        "SOURCE_IMAGE_ID 1234-57",
        "SOURCE_IMAGE_DATE 1997 6 2",
        "SOURCE_DEM_DATE 1995 1 30",
        'AGENCY "U.S. GEOLOGICAL SURVEY"',
        "PRODUCER USGS",
        "PRODUCTION_SYSTEM DOQ-V1",
        "STANDARD_VERSION 1996 12",
        "METADATA_DATE 1999 3 4",
    ]
    return f


def make(name, samples, lines, bands, pad_records, seed):
    rnd = random.Random(seed)
    pixels = rnd.randbytes(samples * lines * bands)
    with open(name, "wb") as out:
        out.write(header(common(samples, lines, bands), pad_records))
        out.write(pixels)
    with open(name[:-4] + ".raw", "wb") as out:
        out.write(pixels)


folder = sys.argv[1] if len(sys.argv) > 1 else "."
if folder == ".":
    make("gray.doq", 37, 23, 1, 0, 1)
    make("rgb.doq", 29, 17, 3, 3, 2)
else:
    make(os.path.join(folder, "gray_large.doq"), 600, 520, 1, 0, 3)
    make(os.path.join(folder, "rgb_large.doq"), 510, 505, 3, 3, 4)
