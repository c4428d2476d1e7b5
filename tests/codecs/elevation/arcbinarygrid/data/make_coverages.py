#!/usr/bin/python3
# Makes the ArcInfo binary grid coverages of the tests (run from this folder with
# /usr/bin/python3). GDAL reads these coverages but cannot write them, so they are assembled
# here from the file layouts: hdr.adf, dblbnd.adf, sta.adf, the tile index w001001x.adf and the
# tiles of w001001.adf, all big-endian. CCITT-coded tiles are made by libtiff (through Pillow).
import io
import os
import shutil
import struct

from PIL import Image

MAGIC = b"\x00\x00\x27\x0a\xff\xff"


def be32(v):
    return struct.pack(">i", v)


def hdr(cell_type, cell, tiles_per_row, tiles_per_column, tile_w, tile_h):
    b = bytearray(308)
    b[0:8] = b"GRID1.2\0"
    b[16:20] = be32(cell_type)
    b[20:24] = be32(0)  # compressed tiles
    b[256:264] = struct.pack(">d", cell[0])
    b[264:272] = struct.pack(">d", cell[1])
    b[288:292] = be32(tiles_per_row)
    b[292:296] = be32(tiles_per_column)
    b[296:300] = be32(tile_w)
    b[304:308] = be32(tile_h)
    return bytes(b)


def adf_header(length_bytes):
    b = bytearray(100)
    b[0:6] = MAGIC
    b[24:28] = be32(length_bytes // 2)
    return b


def tiles_file(tiles):
    """tiles: payload bytes (after the 2-byte length) or None per index entry. Answers the data
    file and the index file."""
    data = bytearray(100)
    entries = []
    for t in tiles:
        if t is None:
            entries.append((0, 0))
            continue
        if len(t) % 2:
            t = t + b"\0"  # tiles are counted in 16-bit words
        entries.append((len(data) // 2, len(t) // 2))
        data += struct.pack(">H", len(t) // 2) + t
    index = bytearray(100)
    for off, size in entries:
        index += struct.pack(">II", off, size)
    data[0:100] = adf_header(len(data))
    index[0:100] = adf_header(len(index))
    return bytes(data), bytes(index)


def minimum_bytes(v, n):
    return (v & ((1 << (8 * n)) - 1)).to_bytes(n, "big") if n else b""


def int_tile(block_type, minimum, n, body):
    return bytes([block_type, n]) + minimum_bytes(minimum, n) + body


def packed_bits(values, bits):
    out = bytearray()
    acc = 0
    count = 0
    for v in values:
        acc = (acc << bits) | (v & ((1 << bits) - 1))
        count += bits
        while count >= 8:
            out.append((acc >> (count - 8)) & 0xFF)
            count -= 8
    if count:
        out.append((acc << (8 - count)) & 0xFF)
    return bytes(out)


def ccitt_strip(bits, width, height, compression):
    """The strip libtiff writes for a 1-bit image of width x height (most significant bit
    first); a set bit is a black pixel. compression: "group3" (one-dimensional T.4 with
    end-of-line codes) or "tiff_ccitt" (modified Huffman runs, each row byte-aligned)."""
    image = Image.new("1", (width, height))
    image.putdata([255 if b else 0 for b in bits])
    buf = io.BytesIO()
    image.save(buf, format="TIFF", compression=compression)
    tif = Image.open(io.BytesIO(buf.getvalue()))
    offsets = tif.tag_v2[273]
    counts = tif.tag_v2[279]
    raw = buf.getvalue()
    return b"".join(raw[o:o + c] for o, c in zip(offsets, counts))


def write_coverage(folder, cell_type, columns, rows, tile_w, tile_h, tiles, stats, cell=(2.0, 3.0),
                   origin=(1000.0, 5000.0), upper=False, sta_size=32, side=None, index_stride=None):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    tiles_per_row = (columns + tile_w - 1) // tile_w
    tiles_per_column = (rows + tile_h - 1) // tile_h
    stride = index_stride or tiles_per_row
    files = {}
    files["hdr.adf"] = hdr(cell_type, cell, stride, tiles_per_column, tile_w, tile_h)
    files["dblbnd.adf"] = struct.pack(">4d", origin[0], origin[1], origin[0] + columns * cell[0],
                                      origin[1] + rows * cell[1])
    files["sta.adf"] = struct.pack(">4d", *stats)[:sta_size]
    files["w001001.adf"], files["w001001x.adf"] = tiles_file(tiles)
    for name, data in (side or {}).items():
        files[name] = data
    for name, data in files.items():
        real = name.upper() if upper and name.endswith(".adf") else name
        with open(os.path.join(folder, real), "wb") as f:
            f.write(data)


def int_coverage_all_types():
    """8 x 8 tiles, 3 x 2 tiles (20 x 12 cells: partial tiles at the right and bottom), one tile
    of each block type, values from -200 up so the grid is 16-bit (data class 2)."""
    w, h = 8, 8
    n = w * h
    tiles = []
    tiles.append(int_tile(0x00, -200, 2, b""))                                   # constant
    tiles.append(int_tile(0x01, 7, 1, packed_bits([(k * 7 // 3) % 2 for k in range(n)], 1)))
    tiles.append(int_tile(0x04, -3, 1, packed_bits([k % 16 for k in range(n)], 4)))
    tiles.append(int_tile(0x08, 100, 1, bytes((k * 37) % 256 for k in range(n))))
    tiles.append(int_tile(0x10, -100, 1, b"".join(struct.pack(">H", k * 300) for k in range(n))))
    tiles.append(int_tile(0x20, 0, 0, b"".join(struct.pack(">i", k * 101 - 3000) for k in range(n))))
    return w, h, tiles


def int_coverage_run_types():
    """Run-coded block types and the CCITT bitmap, 8 x 4 tiles, 4 x 2 tiles (32 x 8 cells)."""
    w, h = 8, 4
    n = w * h
    tiles = []
    # 224: count byte, 32-bit value
    tiles.append(int_tile(0xE0, 100, 1, bytes([5]) + be32(16) + bytes([27]) + be32(-50)))
    # 240: count byte, 16-bit value
    tiles.append(int_tile(0xF0, 10, 1, bytes([16]) + struct.pack(">H", 900) + bytes([16]) +
                          struct.pack(">H", 3)))
    # 248 and 252: count byte, one value byte
    tiles.append(int_tile(0xF8, -20, 1, bytes([10, 200, 22, 1])))
    tiles.append(int_tile(0xFC, 0, 0, bytes([31, 9, 1, 255])))
    # 223: counts only; 3 of the minimum, 0x81 (127) no-data, ...
    tiles.append(int_tile(0xDF, 55, 1, bytes([3, 0xFC, 25])))                    # 3, 4 no-data, 25
    # 215: literal bytes and no-data runs
    tiles.append(int_tile(0xD7, 5, 1, bytes([4, 1, 2, 3, 4, 0xFE, 26]) + bytes(range(26))))
    # 207: literal 16-bit values and no-data runs
    tiles.append(int_tile(0xCF, -9, 1, bytes([2]) + struct.pack(">HH", 1000, 2000) + bytes([0xE2]) +
                          bytes([0])))
    # 255: CCITT bitmap of the tile
    bits = [1 if (k % 5 == 0 or k // w == 2) else 0 for k in range(n)]
    tiles.append(int_tile(0xFF, 40, 1, ccitt_strip(bits, w, h, "tiff_ccitt")))
    return w, h, tiles


def ccitt_wide_tile():
    """One 256 x 4 tile coded as one CCITT row of 1024 pixels: bit 256 is cell (1, 0)."""
    w, h = 256, 4
    bits = [1 if k in (0, 255, 256, 700, 1023) or 300 <= k < 340 else 0 for k in range(w * h)]
    return w, h, [int_tile(0xFF, -1, 1, ccitt_strip(bits, w, h, "tiff_ccitt"))]


def float_tiles(w, h, count):
    tiles = []
    for t in range(count):
        values = [(t * 1000 + k) * 0.25 - 17.5 for k in range(w * h)]
        values[3] = -3.4028234663852886e38  # no-data
        tiles.append(b"".join(struct.pack(">f", v) for v in values))
    return tiles


def byte_tiles(w, h, count):
    return [int_tile(0x08, 0, 0, bytes(((t * 50 + k) % 250) for k in range(w * h))) for t in range(count)]


PRJ_UTM = b"Projection    UTM\nZone          10\nDatum         NAD83\nZunits        NO\n" \
          b"Units         METERS\nSpheroid      GRS80\nXshift        0.0000000000\n" \
          b"Yshift        0.0000000000\nParameters\n"

CLR = b"# colours\n0 255 0 0\n1 0 255 0\n2 0 0 255\n300 1 1 1\n5 256 7 8\n1 2 3\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    os.chdir(here)
    w, h, tiles = int_coverage_all_types()
    write_coverage("int_blocks", 1, 20, 12, w, h, tiles, (-200.0, 32000.0, 10.0, 2.0), side={"prj.adf": PRJ_UTM})
    w, h, tiles = int_coverage_run_types()
    write_coverage("int_runs", 1, 32, 8, w, h, tiles, (-2000.0, 2000.0, 1.0, 1.0))
    w, h, tiles = int_coverage_run_types()
    write_coverage("int_runs_upper", 1, 32, 8, w, h, tiles, (-2000.0, 2000.0, 1.0, 1.0), upper=True)
    w, h, tiles = ccitt_wide_tile()
    write_coverage("ccitt_wide", 1, 256, 4, w, h, tiles, (-1.0, 0.0, 0.0, 0.0))
    # 32-bit integers (data class 3), one empty tile among them
    tiles = [int_tile(0x20, 70000, 4, b"".join(struct.pack(">i", k * 40000) for k in range(16))), None,
             int_tile(0x00, -70000, 4, b""), int_tile(0x08, 1, 1, bytes(range(16)))]
    write_coverage("int32", 1, 7, 7, 4, 4, tiles, (-70000.0, 700000.0, 0.0, 0.0))
    write_coverage("float", 2, 10, 6, 4, 4, float_tiles(4, 4, 6), (-17.5, 1500.0, 3.0, 1.0),
                   cell=(0.5, 0.5), origin=(-120.0, 35.0), sta_size=24,
                   side={"prj.adf": b"Projection GEOGRAPHIC\nDatum NAD27\nUnits DD\n"})
    write_coverage("byte_clr", 1, 9, 5, 4, 4, byte_tiles(4, 4, 6), (0.0, 249.0, 100.0, 5.0),
                   side={"colours.clr": CLR})
    tiles = byte_tiles(4, 4, 6)
    tiles[5] = int_tile(0xDF, 3, 1, bytes([5, 0xFB, 6]))  # 5 cells of 3, 5 no-data, 6 of 3
    write_coverage("byte_grey", 1, 9, 5, 4, 4, tiles, (0.0, 249.0, 100.0, 5.0), sta_size=24)


if __name__ == "__main__":
    main()
