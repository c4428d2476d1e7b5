#!/usr/bin/python3
"""Makes the IG4 fixtures of this folder: Group 4 strips coded by libtiff, wrapped in the IG4
layout (height and width big-endian at 0, strips, records, the 344-byte trailer).

For each image a 1-bit raster is drawn with Pillow and saved as an uncompressed TIFF; tiffcp
codes it with Group 4 in strips of the wanted rows, least significant bit first (FillOrder 2,
the IG4 bit order); the strips are lifted from that TIFF and written after the 4-byte header.
The Group 4 TIFF stays beside the IG4 file: the tests decode it with libtiff as the reference.

  page.ig4    203 x 100, 16 rows a strip (the last strip 4 rows), image record, edit block.
  noise.ig4   1728 x 40, 8 rows a strip, random pixels, no end entry (data ends at the trailer).
"""
import os
import random
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'rlc', 'data'))
import raster_trailer as rt  # noqa: E402


def text_page(width, height):
    im = Image.new('1', (width, height), 0)
    d = ImageDraw.Draw(im)
    for y in range(2, height - 10, 12):
        d.text((3, y), 'IG4 strip %d: the quick brown fox' % (y // 12), fill=1)
    d.rectangle((0, 0, width - 1, height - 1), outline=1)
    d.line((0, height - 1, width - 1, 0), fill=1)
    return im


def noise(width, height, seed):
    rnd = random.Random(seed)
    im = Image.new('1', (width, height), 0)
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = 1 if rnd.random() < 0.3 else 0
    return im


def g4_strips(im, rows_per_strip, tif_path):
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, 'raw.tif')
        im.save(raw, compression='raw')
        subprocess.run(['tiffcp', '-c', 'g4', '-f', 'lsb2msb', '-r', str(rows_per_strip), raw, tif_path],
                       check=True)
    t = Image.open(tif_path)
    offsets, counts = t.tag_v2[273], t.tag_v2[279]
    assert t.tag_v2[266] == 2 and t.tag_v2[259] == 4
    with open(tif_path, 'rb') as f:
        data = f.read()
    return [data[o:o + n] for o, n in zip(offsets, counts)]


def ig4(im, rows_per_strip, name, with_end=True, extra=()):
    strips = g4_strips(im, rows_per_strip, os.path.join(HERE, name + '_g4.tif'))
    layout = rt.Layout(bytes([im.height >> 8, im.height & 255, im.width >> 8, im.width & 255]))
    offsets = []
    for s in strips:
        offsets.append(len(layout.data))
        layout.data += s
    end = len(layout.data)
    for etype, payload, records in extra:
        layout.record(etype, payload, records=records)
    layout.record(3, rt.strip_table(rows_per_strip, offsets))
    if with_end:
        layout.entry(1, length=end)
    with open(os.path.join(HERE, name + '.ig4'), 'wb') as f:
        f.write(layout.finish(5))


def main():
    edits = [rt.edit_record(0, 4, [1, 2, 3, 4]), rt.edit_record(3, 0, [5, 6, 7, 8])]
    ig4(text_page(203, 100), 16, 'page', extra=[
        (2, rt.image_record(100, 203, 10.0, 20.0, 2.0, 300.0, 90.0, 1, 1), 0),
        (5, b''.join(edits), len(edits)),
        (2, rt.image_record(100, 203, 30.0, 40.0, 1.0, 0.0, 0.0, 0, 258), 0),
    ])
    ig4(noise(1728, 40, 7), 8, 'noise', with_end=False)


if __name__ == '__main__':
    main()
