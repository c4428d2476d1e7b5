#!/usr/bin/python3
"""Builds Landsat 7 Fast Format (L7A) products from the header layout, for the FAST codec tests.

    make_fast.py OUTDIR

Writes one folder per product below OUTDIR (see PRODUCTS at the end): a header file of three
1536-byte text records (administrative, radiometric, geometric; a line feed ends every 80-byte
line) and one raw 8-bit file per band. Band k (its place in the band list) holds
pixel(k, row, column) below, so tests can recompute every sample.
"""
import math
import os
import sys

RECORD = 1536

# Offsets of the band file names in the administrative record, one per band character.
NAME_OFFSETS = [1130, 1169, 1210, 1249, 1290, 1329, 1370, 1409, 1450]
# Offsets of the 15 projection parameters in the geometric record.
PARAM_OFFSETS = [109, 134, 160, 185, 210, 240, 265, 290, 320, 345, 370, 400, 425, 450, 480]
BAND_CHARS = "1234578LH"


def pixel(band, row, column):
    return (band * 50 + row * 7 + column * 3) % 256


def band_chars(listed):
    out = []
    for c in listed:
        if c in BAND_CHARS and c not in out:
            out.append(c)
    return out


class Record:
    def __init__(self):
        self.b = bytearray(b" " * RECORD)
        for k in range(1, 20):
            if 80 * k - 1 < RECORD:
                self.b[80 * k - 1] = 0x0A

    def put(self, offset, text, width=None):
        data = text.encode("latin-1")
        if width is not None:
            if len(data) > width:
                raise SystemExit(f"{text!r} is wider than {width}")
            data = data.ljust(width)
        self.b[offset:offset + len(data)] = data


def dms(value, degree_digits):
    a = abs(value)
    d = int(a)
    m = int((a - d) * 60)
    s = (a - d - m / 60.0) * 3600.0
    return f"{d:0{degree_digits}d}", f"{m:02d}", f"{s:07.4f}"


def put_point(rec, label_at, label, lon, lat, easting, northing, shift=0, hemispheres=None):
    rec.put(label_at, label)
    at = label_at + shift
    deg, mi, se = dms(lon, 3)
    rec.put(at + 5, deg, 3)
    rec.put(at + 8, mi, 2)
    rec.put(at + 10, se, 7)
    rec.put(at + 17, hemispheres[0] if hemispheres else ("W" if lon < 0 else "E"))
    deg, mi, se = dms(lat, 2)
    rec.put(at + 19, deg, 2)
    rec.put(at + 21, mi, 2)
    rec.put(at + 23, se, 7)
    rec.put(at + 30, hemispheres[1] if hemispheres else ("S" if lat < 0 else "N"))
    rec.put(at + 32, f"{easting:13.3f}", 13)
    rec.put(at + 46, f"{northing:13.3f}", 13)


def product(folder, header, bands="123", names=None, name_slots=None, label_offsets=None, width=37, lines=23,
            lines2=None,
            satellite="LANDSAT7", output_bits="8", rev="REV         L7A", product_type="MAP ORIENTED",
            projection="UTM", ellipsoid="WGS84", datum="WGS84", zone="33", gains_first=False,
            pixel_size=30.0, crlf=False, pad_to=None, sizes=None, missing=(), ul=(500000.0, 4600000.0),
            ul_lonlat=(-74.503429333, 41.5), hemispheres=None, rotation=0.0):
    """sizes: band character -> byte count of its file (default width * lines).
    name_slots: the name field of each name (default: the first ones, in order); label_offsets:
    where each name's "FILENAME =" label stands instead (the name follows it)."""
    os.makedirs(folder, exist_ok=True)
    chars = band_chars(bands)
    stem = header[:-len("_HRF.FST")]
    if names is None:
        names = [f"{stem}_B{c}0.FST" for c in chars]
    lines2 = lines if lines2 is None else lines2

    adm = Record()
    adm.put(0, "REQ ID =")
    adm.put(8, "0123456789012345678", 20)
    adm.put(28, " LOC =")
    adm.put(34, "014/032", 17)
    adm.put(51, " ACQUISITION DATE =")
    adm.put(70, "20010623")
    adm.put(80, f"SATELLITE ={satellite}")
    adm.put(101, " SENSOR =ETM+")
    adm.put(120, " SENSOR MODE =NORMAL")
    adm.put(140, " LOOK ANGLE =")
    adm.put(153, "  1.25", 6)
    adm.put(183, " LOCATION =")
    adm.put(194, "014/033", 17)
    adm.put(640, "PRODUCT TYPE =")
    adm.put(654, product_type, 18)
    adm.put(672, " PRODUCT SIZE =")
    adm.put(687, "FULL SCENE", 10)
    adm.put(720, "TYPE OF PROCESSING =")
    adm.put(740, "SYSTEMATIC", 11)
    adm.put(751, " RESAMPLING =")
    adm.put(764, "CC", 2)
    adm.put(824, " PIXELS PER LINE =")
    adm.put(842, f"{width:5d}", 5)
    adm.put(847, " LINES PER BAND =")
    adm.put(864, f"{lines:5d}", 5)
    adm.put(869, "/")
    adm.put(870, f"{lines2:5d}", 5)
    adm.put(919, " REC SIZE  =")
    adm.put(931, f"{width * lines:9d}", 9)
    adm.put(940, " PIXEL SIZE =")
    adm.put(953, f"{pixel_size:6.2f}", 6)
    adm.put(960, "OUTPUT BITS PER PIXEL =")
    adm.put(983, f"{output_bits:>2}", 2)
    adm.put(985, " ACQUIRED BITS PER PIXEL =")
    adm.put(1011, " 8", 2)
    adm.put(1040, "BANDS PRESENT =")
    adm.put(1055, bands, 32)
    for k, name in enumerate(names):
        slot = label_offsets[k] + 10 if label_offsets else NAME_OFFSETS[name_slots[k] if name_slots else k]
        adm.put(slot - 10, "FILENAME =")
        adm.put(slot, name, 29)
    adm.put(1520, rev)

    radio = Record()
    radio.put(0, ("GAINS AND BIASES" if gains_first else "BIASES AND GAINS") +
              " IN ASCENDING BAND NUMBER ORDER   ")
    for k in range(8):
        bias, gain = -6.2 + k * 0.5, 0.775 + k * 0.125
        first, second = (gain, bias) if gains_first else (bias, gain)
        radio.put(80 * (k + 1), f"{first:24.15f}", 24)
        radio.put(80 * (k + 1) + 25, f"{second:24.15f}", 24)

    geo = Record()
    geo.put(0, "GEOMETRIC DATA")
    geo.put(14, " MAP PROJECTION =")
    geo.put(31, projection, 4)
    geo.put(35, " ELLIPSOID =")
    geo.put(47, ellipsoid, 18)
    geo.put(65, " DATUM =")
    geo.put(73, datum, 6)
    geo.put(79 + 1, "USGS PROJECTION PARAMETERS =")
    for k, at in enumerate(PARAM_OFFSETS):
        geo.put(at, f"{(k + 1) * 1.5:24.15E}", 24)
    geo.put(505, "USGS MAP ZONE =")
    geo.put(520, f"{zone:>6}", 6)
    # Corner points are pixel centres; rows run along (cos t, sin t), columns down (sin t, -cos t).
    t = math.radians(rotation)
    along = (pixel_size * math.cos(t), pixel_size * math.sin(t))
    down = (pixel_size * math.sin(t), -pixel_size * math.cos(t))
    def at(column, row):
        return ul[0] + column * along[0] + row * down[0], ul[1] + column * along[1] + row * down[1]
    lon0, lat0 = ul_lonlat
    dlon, dlat = 0.3, -0.2
    put_point(geo, 560, "UL =", lon0, lat0, *at(0, 0), hemispheres=hemispheres)
    put_point(geo, 640, "UR =", lon0 + dlon, lat0, *at(width - 1, 0), hemispheres=hemispheres)
    put_point(geo, 720, "LR =", lon0 + dlon, lat0 + dlat, *at(width - 1, lines2 - 1), hemispheres=hemispheres)
    put_point(geo, 800, "LL =", lon0, lat0 + dlat, *at(0, lines2 - 1), hemispheres=hemispheres)
    put_point(geo, 880, "CENTER =", lon0 + dlon / 2, lat0 + dlat / 2, *at((width - 1) / 2, (lines2 - 1) / 2),
              shift=4, hemispheres=hemispheres)
    geo.put(944, f"{width // 2:5d}", 5)
    geo.put(950, f"{lines2 // 2:5d}", 5)
    geo.put(960, "OFFSET =")
    geo.put(968, f"{-12:6d}", 6)
    geo.put(974, " ORIENTATION ANGLE =")
    geo.put(994, "  8.25", 6)
    geo.put(1040, "SUN ELEVATION ANGLE =")
    geo.put(1061, "61.5", 4)
    geo.put(1065, " SUN AZIMUTH ANGLE =")
    geo.put(1085, "122.7", 5)

    text = bytes(adm.b + radio.b + geo.b)
    if crlf:
        text = text.replace(b"\n", b"\r\n")
    if pad_to is not None:
        text = text.ljust(pad_to, b" ")
    with open(os.path.join(folder, header), "wb") as f:
        f.write(text)

    for k, (c, name) in enumerate(zip(chars, names)):
        if c in missing or "/" in name or name.startswith(".."):
            continue
        data = bytearray(pixel(k, r, col) for r in range(lines) for col in range(width))
        size = (sizes or {}).get(c, len(data))
        data = data[:size] if size <= len(data) else data + bytes(size - len(data))
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, stem + "_MTL.txt"), "w") as f:
        f.write("GROUP = L1_METADATA_FILE\nEND_GROUP = L1_METADATA_FILE\nEND\n")


def build(out):
    p = lambda name, header="L71abc_HRF.FST", **kw: product(os.path.join(out, name), header, **kw)
    # Readable products.
    p("utm")
    # Names of the same product: another extension, and a band name in the wrong case.
    utm = os.path.join(out, "utm")
    with open(os.path.join(utm, "L71abc_B10.FST"), "rb") as f:
        band1 = f.read()
    for other in ("L71abc_B10.tif", "L71abc_b10.FST"):
        with open(os.path.join(utm, other), "wb") as f:
            f.write(band1)
    p("lowerext", "scene_HRF.FST", bands="1")
    os.rename(os.path.join(out, "lowerext", "scene_HRF.FST"), os.path.join(out, "lowerext", "scene_HRF.fst"))
    p("crlf", crlf=True)
    p("gainsfirst", gains_first=True)
    p("nine", "scene_HRF.FST", bands="123456L6H78", width=5, lines=4)
    p("missing2", "scene_HRF.FST", bands="12", missing=("2",))
    p("slack", "scene_HRF.FST", bands="1", width=6, lines=5, sizes={"1": 6 * 5 + 4})
    p("swap", "L72xyz_HRF.FST", bands="2", names=["L71xyz_B20.FST"])
    p("thermal", "scene_HTM.FST", bands="LH", names=["scene_B61.FST", "scene_B62.FST"])
    p("pan", "scene_HPN.FST", bands="8", names=["scene_B80.FST"])
    # The pan band's name in the last name field, the thermal bands' in their own.
    p("panlast", "scene_HPN.FST", bands="8", names=["scene_B80.FST"], name_slots=[8])
    # A full pan line (5-digit pixel count) of 15 m pixels under the L72 header name.
    p("panwide", "L72014032_03220010623_HPN.FST", bands="8", names=["L72014032_03220010623_B80.FST"],
      width=16322, lines=3, pixel_size=15.0)
    # The pan band's label and name outside the nine name fields, a name the header's does not give.
    p("panlabel", "scene_HPN.FST", bands="8", names=["pan_band.dat"], label_offsets=[1480])
    p("thermalown", "scene_HTM.FST", bands="LH", names=["scene_B61.FST", "scene_B62.FST"], name_slots=[5, 6])
    p("stpl", "scene_HRF.FST", bands="1", projection="STPL", datum="NAD83", zone="3101")
    p("som", "scene_HRF.FST", bands="1", projection="SOM", datum="NAD27")
    # Transverse Mercator eastings with the zone in front, in millions.
    p("tm", "scene_HRF.FST", bands="1", projection="TM", zone="3", ul=(3528432.25, 5600000.0))
    p("south", "scene_HRF.FST", bands="1", zone="-23", ul=(300000.0, 7400000.0),
      ul_lonlat=(-46.5, -23.5))
    p("limit", "scene_HRF.FST", bands="1", pad_to=5000)
    # An orbit-oriented scene: rows turned 12.5 degrees counter-clockwise from east.
    p("orbit", "scene_HRF.FST", bands="1", product_type="ORBIT ORIENTED", rotation=12.5)
    # A band file of the wrong size: verdict 3.
    p("short2", "scene_HRF.FST", bands="12", sizes={"2": 37 * 23 - 1})
    p("slackplus", "scene_HRF.FST", bands="1", width=6, lines=5, sizes={"1": 6 * 5 + 5})
    p("lines2big", "scene_HRF.FST", bands="1", lines=23, lines2=24)
    # No usable band: verdict 1.
    p("nofiles", "scene_HRF.FST", bands="12", missing=("1", "2"))
    p("escape", "scene_HRF.FST", bands="1", names=["../utm/L71abc_B10.FST"])
    p("slash", "scene_HRF.FST", bands="1", names=["sub/scene_B10.FST"])
    # Not a readable header: verdict 2.
    p("landsat5", "scene_HRF.FST", satellite="LANDSAT5")
    p("bits16", "scene_HRF.FST", output_bits="16")
    p("norev", "scene_HRF.FST", rev="REV         L7B")
    p("badtype", "scene_HRF.FST", product_type="SIDEWAYS")
    p("noband", "scene_HRF.FST", bands="69")
    p("big", "scene_HRF.FST", bands="1", pad_to=5001)
    p("zerowidth", "scene_HRF.FST", bands="1", width=0)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build(sys.argv[1])
