#!/usr/bin/python3
"""MGRS grid references to UTM, computed from the grid's definition, independently of the codec.

The 100 km column letter gives the easting (letters A-H, J-R, S-Z in turn for zones 1, 2, 3, ...),
the row letter the northing modulo 2000 km (A-V without I and O, starting 500 km later in even
zones). The latitude band (8 degrees from 80 S) decides the 2000 km cycle: the northing is the first
one of its residue class at or above the northing of the band's southern edge on the zone's central
meridian (computed by GDAL's UTM projection), less a margin for the edge's curvature.

Prints one line per reference: "<ref> <easting> <northing> <N|S>", or "<ref> refused".
"""
import sys

from osgeo import osr

BANDS = 'CDEFGHJKLMNPQRSTUVWX'
COLUMNS = ['ABCDEFGH', 'JKLMNPQR', 'STUVWXYZ']
ROWS = 'ABCDEFGHJKLMNPQRSTUV'


def edge_northing(zone, band):
    lat = -80 + 8 * BANDS.index(band)
    south = band < 'N'
    wgs = osr.SpatialReference()
    wgs.ImportFromEPSG(4326)
    wgs.SetAxisMappingStrategy(osr.OAMS_TRADITIONAL_GIS_ORDER)
    utm = osr.SpatialReference()
    utm.ImportFromEPSG((32700 if south else 32600) + zone)
    t = osr.CoordinateTransformation(wgs, utm)
    _, n, _ = t.TransformPoint(-183 + 6 * zone, lat)
    return n, south


def convert(ref):
    ref = ref.strip()
    zone = int(ref[:2])
    band, col, row = ref[2].upper(), ref[3].upper(), ref[4].upper()
    digits = ref[5:]
    if not 1 <= zone <= 60 or band not in BANDS or len(digits) % 2 or len(digits) > 10:
        return None
    if band == 'X' and zone in (32, 34, 36):
        return None
    columns = COLUMNS[(zone - 1) % 3]
    if col not in columns or row not in ROWS:
        return None
    p = len(digits) // 2
    e = int(digits[:p]) * 10 ** (5 - p) if p else 0
    n = int(digits[p:]) * 10 ** (5 - p) if p else 0
    easting = (columns.index(col) + 1) * 100000 + e
    residue = ((ROWS.index(row) - (5 if zone % 2 == 0 else 0)) % 20) * 100000 + n
    minimum, south = edge_northing(zone, band)
    northing = residue
    while northing < minimum - 50000:
        northing += 2000000
    return easting, northing, 'S' if south else 'N'


for ref in sys.argv[1:]:
    r = convert(ref)
    print(ref, 'refused' if r is None else '%d %d %s' % r)
