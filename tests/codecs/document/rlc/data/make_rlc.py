#!/usr/bin/python3
"""Makes the RLC fixtures of this folder from the format's layout, with the expected rasters.

Each image is a raster drawn here (text-like strokes and noise); its rows are coded as runs of
set pixels counted from the right edge (a pair (s, e) covers columns W - e .. W - s - 1), and the
raster itself is written as a P4 PBM (1 = set pixel) beside the RLC file: the tests compare our
decoding with it.

  page.rlc     75 x 37, trailer: image record, reference to "C:\\MAPS\\SHEET2.RLC" (on disk as
               sheet2.rlc), an edit block, a reference to a missing file, a reference that tries
               to leave the folder ("..\\outside.rlc").
  sheet2.rlc   33 x 20, trailer with its own image record.
  plain.rlc    200 x 64, no trailer.
"""
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raster_trailer as rt  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def raster(width, height, seed):
    rnd = random.Random(seed)
    rows = [[0] * width for _ in range(height)]
    for _ in range(width * height // 40):  # strokes
        x, y = rnd.randrange(width), rnd.randrange(height)
        length = rnd.randrange(1, 12)
        for k in range(length):
            if rnd.random() < 0.5:
                if x + k < width:
                    rows[y][x + k] = 1
            elif y + k < height:
                rows[y + k][x] = 1
    for y in range(height):  # a noisy band, whole rows and the edges
        for x in range(width):
            if y % 9 == 4 and rnd.random() < 0.5:
                rows[y][x] = 1
        rows[y][0] = y % 2
        rows[y][width - 1] = (y // 3) % 2
    rows[height // 2] = [1] * width
    rows[height // 2 + 1] = [0] * width
    return rows


def runs(row):
    """Pairs (s, e) counted from the right edge, in increasing s."""
    w = len(row)
    right = row[::-1]
    pairs, k = [], 0
    while k < w:
        if right[k]:
            s = k
            while k < w and right[k]:
                k += 1
            pairs.append((s, k))
        else:
            k += 1
    return pairs


def body(rows):
    out = bytearray(struct.pack('>HH', len(rows), len(rows[0])))
    for row in rows:
        pairs = runs(row)
        out += struct.pack('>H', len(pairs))
        for s, e in pairs:
            out += struct.pack('>HH', s, e)
    return bytes(out)


def pbm(rows):
    w, h = len(rows[0]), len(rows)
    out = bytearray(b'P4\n%d %d\n' % (w, h))
    for row in rows:
        bits = row + [0] * (-w % 8)
        for i in range(0, len(bits), 8):
            out.append(int(''.join(map(str, bits[i:i + 8])), 2))
    return bytes(out)


def write(name, data):
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(data)


def main():
    page = raster(75, 37, 1)
    layout = rt.Layout(body(page))
    layout.record(2, rt.image_record(37, 75, 1000.0, 2000.0, 0.5, 200.0, 0.0, 1, 257))
    layout.record(4, rt.reference_record('C:\\MAPS\\SHEET2.RLC', 10.0, 20.0, 2.0, 0.0, 270.0, 0, 3))
    edits = [
        rt.edit_record(0, 0, [1, 2, 3, 4]),                                  # rectangle
        rt.edit_record(1, 4, [float(v) for v in range(20)], points=10),      # polygon, 10 points
        rt.edit_record(1, 0, [float(v) for v in range(20)], points=11),      # 11 points: passed over
        rt.edit_record(2, 1, [5, 6, 7]),                                     # mode 1: passed over
        rt.edit_record(2, 4, [5, 6, 7]),                                     # circle
        rt.edit_record(3, 0, [8, 9, 10, 11]),                                # donut
        rt.edit_record(4, 4, [12, 13, 14, 15, 16, 17]),                      # arc
        rt.edit_record(7, 0, [1, 1, 1, 1]),                                  # shape 7: passed over
    ]
    layout.record(5, b''.join(edits), records=len(edits))
    layout.record(4, rt.reference_record('missing.rlc', 0, 0, 1, 0, 0, 0, 1))
    layout.record(4, rt.reference_record('..\\outside.rlc', 0, 0, 1, 0, 0, 0, 1))
    write('page.rlc', layout.finish(2))
    write('page.pbm', pbm(page))

    sheet = raster(33, 20, 2)
    layout = rt.Layout(body(sheet))
    layout.record(2, rt.image_record(20, 33, 5.0, 6.0, 1.0, 0.0, 0.0, 0, 1))
    write('sheet2.rlc', layout.finish(2))
    write('sheet2.pbm', pbm(sheet))

    plain = raster(200, 64, 3)
    write('plain.rlc', body(plain))
    write('plain.pbm', pbm(plain))


if __name__ == '__main__':
    main()
