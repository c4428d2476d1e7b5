#!/usr/bin/python3
"""Writes the RLC and IG4 seeds of fuzz/corpus/rlc/ and fuzz/corpus/ig4/: the test fixtures
(tests/codecs/document/rlc/data, tests/codecs/document/ig4/data) and hostile variants of them."""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..')
RLC = os.path.join(ROOT, 'tests', 'codecs', 'document', 'rlc', 'data')
IG4 = os.path.join(ROOT, 'tests', 'codecs', 'document', 'ig4', 'data')


def write(folder, name, data):
    with open(os.path.join(HERE, folder, name), 'wb') as f:
        f.write(data)


def main():
    os.makedirs(os.path.join(HERE, 'rlc'), exist_ok=True)
    os.makedirs(os.path.join(HERE, 'ig4'), exist_ok=True)
    for name in ('page.rlc', 'sheet2.rlc', 'plain.rlc'):
        shutil.copy(os.path.join(RLC, name), os.path.join(HERE, 'rlc', name))
    for name in ('page.ig4', 'noise.ig4'):
        shutil.copy(os.path.join(IG4, name), os.path.join(HERE, 'ig4', name))

    page = open(os.path.join(RLC, 'page.rlc'), 'rb').read()
    write('rlc', 'truncated.rlc', page[:len(page) // 3] + page[-344:])  # runs cut, trailer kept
    write('rlc', 'manyruns.rlc', struct.pack('>HHH', 2, 16, 60000) + b'\x00\x01\x00\x03' * 60000 +
          struct.pack('>H', 0))

    g = open(os.path.join(IG4, 'page.ig4'), 'rb').read()
    t = len(g) - 344
    for i in range(struct.unpack_from('<h', g, t + 22)[0]):
        if struct.unpack_from('<h', g, t + 24 + 16 * i)[0] != 3:
            continue
        table = struct.unpack_from('<I', g, t + 24 + 16 * i + 8)[0]
        for name, at, fmt, value in (('zerorows.ig4', table + 2, '<h', 0),       # rows per strip 0
                                     ('backwards.ig4', table + 12, '<I', 3),     # second strip before the first
                                     ('negative.ig4', table, '<h', -7)):         # strip count below 1
            h = bytearray(g)
            struct.pack_into(fmt, h, at, value)
            write('ig4', name, h)
    h = bytearray(g)
    h[40:200] = b'\x40' * 160  # codes no decoder accepts
    write('ig4', 'badcodes.ig4', h)


if __name__ == '__main__':
    main()
