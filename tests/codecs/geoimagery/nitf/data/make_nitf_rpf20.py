#!/usr/bin/python3
"""Writes NITF 2.0 raster product frames (scanned-map style: one VQ-compressed band, IMODE B,
IREP RGB/LUT) into the folder given as the only argument, byte by byte from the field tables of
NITF 2.0 and of the raster product format, with no other writer involved.

What a real 2.0 frame carries and the 2.1 builder does not: FSDWNG "999998" followed by the
40-byte FSDEVT in the file header and ISDWNG "999998" with ISDEVT in the image subheader, one
symbol and one label segment (NUMS and NUML, which 2.1 no longer has), RPFHDR as a registered
extension in the user-defined header data (after its 3-digit overflow field) and RPFIMG in the
image's user-defined data (UDID), with the location section, coverage, compression lookup,
colour/grey and colour map sections, the mask subsection and the spatial data the location table
points at. Beside the frames, rpf20.raw holds the pixels numpy's decode of the codes gives and
rpf20.lut the 216 colours (red, green, blue).

Variants, each read by GDAL: an ICAT outside the category table (blank, or a producer's own
code), IDLVL 000 and a blank PVTYPE.
"""
import os
import sys

import numpy as np

ROWS = COLS = 512  # 2 x 2 blocks of 256 x 256
NBPR = NBPC = 2


def a(value, width):
    """A text field: left-justified, blank-filled."""
    s = str(value).encode()
    assert len(s) <= width, (value, width)
    return s + b' ' * (width - len(s))


def n(value, width):
    """A numeric field: right-justified, zero-filled."""
    s = str(value).encode()
    assert len(s) <= width, (value, width)
    return b'0' * (width - len(s)) + s


def be(value, width):
    return int(value).to_bytes(width, 'big')


def security20(prefix_class=b'U', devt=None):
    """CLAS 1, CODE 40, CTLH 40, REL 40, CAUT 20, CTLN 20, DWNG 6 [, DEVT 40]."""
    s = prefix_class + b' ' * 40 + b' ' * 40 + b' ' * 40 + a('CAUTION', 20) + a('CTLN', 20)
    if devt is not None:
        s += b'999998' + a(devt, 40)
    else:
        s += b' ' * 6
    return s


def tre(tag, body):
    return a(tag, 6) + n(len(body), 5) + body


def tables_and_codes(seed):
    rng = np.random.default_rng(seed)
    tables = rng.integers(0, 216, (4, 4096, 4), dtype=np.uint8)  # table t: pixel row t of a 4 x 4 cell
    codes = rng.integers(0, 4096, (NBPC * NBPR, 64, 64), dtype=np.uint16)
    lut = rng.integers(0, 256, (3, 216), dtype=np.uint8)
    return tables, codes, lut


def decode(tables, codes):
    """numpy's decode: code j of code row i covers rows 4i..4i+3, columns 4j..4j+3; pixel row
    4i + t is entry code of table t."""
    full = np.zeros((NBPC * 256, NBPR * 256), dtype=np.uint8)
    for b in range(NBPC * NBPR):
        br, bc = divmod(b, NBPR)
        cell = tables[:, codes[b], :]  # 4 x 64 x 64 x 4
        full[br * 256:(br + 1) * 256, bc * 256:(bc + 1) * 256] = cell.transpose(1, 0, 2, 3).reshape(256, 256)
    return full[:ROWS, :COLS]


def pack_codes(codes):
    out = b''
    for b in range(codes.shape[0]):
        c = codes[b].reshape(-1, 2).astype(np.uint32)
        three = np.stack([(c[:, 0] >> 4) & 0xFF, ((c[:, 0] & 0x0F) << 4) | (c[:, 1] >> 8), c[:, 1] & 0xFF], axis=1)
        out += three.astype(np.uint8).tobytes()
    return out


def rpfimg_body(base, tables, lut, spatial_at, spatial_length):
    """The RPFIMG data placed at file offset base: location section, then coverage, compression,
    compression lookup, colour/grey, colour map and mask sections. Offsets in the location table
    are file offsets; the spatial data follows the image subheader (spatial_at)."""
    ids = [130, 131, 132, 134, 135, 138, 140]
    location_bytes = 14 + 10 * len(ids)
    coverage = be(0, 8) * 8 + be(0, 8) * 4  # corner latitudes/longitudes and sizes: not read here
    compression = be(1, 2) + be(4, 2) + be(0, 2)  # algorithm 1 (VQ), 4 lookup records, no parameters
    lookup = be(6, 4) + be(14, 2)
    for t in range(4):
        lookup += be(t + 1, 2) + be(4096, 4) + be(4, 2) + be(8, 2) + be(6 + 4 * 14 + t * 16384, 4)
    lookup += tables.tobytes()
    colour_grey = be(1, 1) + be(0, 1) + b'00000010' + be(0, 1)  # one offset record, no converter, ...
    colour_map = be(6, 4) + be(17, 2) + be(2, 2) + be(216, 4) + be(4, 2) + be(6 + 17, 4) + be(0, 4)
    colour_map += bytes(np.stack([lut[0], lut[1], lut[2], np.full(216, 255, np.uint8)], axis=1).reshape(-1))
    mask = be(0, 2) + be(0, 2) + be(0, 2)  # no block mask, no transparency mask, no pad code
    parts = [coverage, compression, lookup, colour_grey, colour_map, mask]
    at = base + location_bytes
    records = []
    for ident, part in zip(ids[:-1], parts):
        records.append((ident, len(part), at))
        at += len(part)
    records.append((140, spatial_length, spatial_at))
    section = be(location_bytes, 2) + be(14, 4) + be(len(ids), 2) + be(10, 2) + be(at - base + spatial_length, 4)
    for ident, length, offset in records:
        section += be(ident, 2) + be(length, 4) + be(offset, 4)
    assert len(section) == location_bytes
    return section + b''.join(parts)


def rpfhdr_body(location_at):
    body = b'\xff' + be(48, 2) + a('0000M011.GN2', 12) + b'0' + a('MIL-C-89038', 15) + a('19941006', 8) + \
        b'U' + b'US' + b'  ' + be(location_at, 4)
    assert len(body) == 48
    return body


IGEOLO = '300030N0450000W300030N0445905W300000N0445905W300000N0450000W'


def image_subheader(rpfimg, lut, icat='MAP', idlvl=1, pvtype='INT'):
    h = b'IM' + a('0000M011GN', 10) + a('19941006120000', 14) + a('TGT', 17) + a('Frame of a scanned map', 80)
    h += security20(devt='IMAGE DOWNGRADE EVENT')
    h += b'0'  # ENCRYP
    h += a('Scanned chart 1:250,000', 42)  # ISORCE
    h += n(ROWS, 8) + n(COLS, 8) + a(pvtype, 3) + a('RGB/LUT', 8) + a(icat, 8) + n(8, 2) + b'R'
    h += b'G' + IGEOLO.encode()
    h += b'0'  # NICOM
    h += b'C4' + a('0.75', 4)
    h += b'1'  # NBANDS
    h += a('LU', 2) + b' ' * 6 + b'N' + b' ' * 3 + b'3' + n(216, 5) + lut.astype(np.uint8).tobytes()
    h += b'0' + b'B' + n(NBPR, 4) + n(NBPC, 4) + n(256, 4) + n(256, 4) + n(8, 2)
    h += n(idlvl, 3) + n(0, 3) + n(0, 10) + a('1.0', 4)
    h += n(len(rpfimg) + 3, 5) + n(0, 3) + rpfimg  # UDIDL, UDOFL, UDID
    h += n(0, 5)  # IXSHDL
    return h


def symbol_segment():
    """A 2.0 bitmap symbol of 8 x 4 pixels, 1 bit each (subheader, then 4 bytes of data)."""
    h = b'SY' + a('SYM1', 10) + a('North arrow', 20) + security20(devt='SYMBOL DOWNGRADE') + b'0'
    h += b'B' + n(4, 4) + n(8, 4) + n(8, 4) + b'1' + n(2, 3) + n(1, 3) + n(0, 10) + n(0, 10) + b'0'
    h += n(0, 6) + n(0, 3) + n(0, 3) + n(0, 5)
    return h, bytes([0x18, 0x3C, 0x7E, 0xFF])


def label_segment():
    h = b'LA' + a('LAB1', 10) + security20() + b'0' + b' ' + n(0, 2) + n(0, 2) + n(3, 3) + n(1, 3)
    h += n(10, 5) + n(10, 5) + bytes([0, 0, 0]) + bytes([255, 255, 255]) + n(0, 5)
    return h, b'Label'


def file_header(image_lengths, symbol_lengths, label_lengths, udhd, total_after_header):
    h = b'NITF02.00' + b'01' + b'BF01' + a('RPFWRITER', 10) + a('19941006120000', 14) + a('0000M011.GN2', 80)
    h += security20(devt='FILE DOWNGRADE EVENT')
    h += n(0, 5) + n(0, 5) + b'0' + a('Map producer', 27) + a('555 0199', 18)
    assert len(h) == 394 - 12
    tail = n(len(image_lengths), 3) + b''.join(n(s, 6) + n(d, 10) for s, d in image_lengths)
    tail += n(len(symbol_lengths), 3) + b''.join(n(s, 4) + n(d, 6) for s, d in symbol_lengths)
    tail += n(len(label_lengths), 3) + b''.join(n(s, 4) + n(d, 3) for s, d in label_lengths)
    tail += n(0, 3) + n(0, 3) + n(0, 3)  # texts, data extensions, reserved extensions
    tail += n(len(udhd) + 3, 5) + n(0, 3) + udhd  # UDHDL, UDHOFL, UDHD
    tail += n(0, 5)  # XHDL
    hl = len(h) + 12 + 6 + len(tail)
    return h + n(hl + total_after_header, 12) + n(hl, 6) + tail, hl


def frame(tables, codes, lut, **image_options):
    """The frame file's bytes."""
    spatial = pack_codes(codes)
    others = [symbol_segment(), label_segment()]
    # Built twice: the offsets of the first pass are known in the second.
    location_at = spatial_at = 0
    for _ in range(2):
        rpfimg = tre('RPFIMG', rpfimg_body(location_at, tables, lut, spatial_at, len(spatial)))
        sub = image_subheader(rpfimg, lut, **image_options)
        udhd = tre('RPFHDR', rpfhdr_body(location_at))
        after = len(sub) + len(spatial) + sum(len(h) + len(d) for h, d in others)
        lengths = [(len(h), len(d)) for h, d in others]
        head, hl = file_header([(len(sub), len(spatial))], lengths[:1], lengths[1:], udhd, after)
        location_at = hl + sub.index(b'RPFIMG') + 11
        spatial_at = hl + len(sub)
    data = head + sub + spatial + b''.join(h + d for h, d in others)
    assert data[location_at:location_at + 2] == be(14 + 70, 2) and data[spatial_at:].startswith(spatial)
    return data


def main(out):
    os.makedirs(out, exist_ok=True)
    tables, codes, lut = tables_and_codes(81)
    decode(tables, codes).tofile(os.path.join(out, 'rpf20.raw'))
    lut.T.copy().tofile(os.path.join(out, 'rpf20.lut'))
    for name, options in (('rpf20_frame.ntf', {}), ('rpf20_icat_blank.ntf', {'icat': ''}),
                          ('rpf20_icat_own.ntf', {'icat': 'CHART'}), ('rpf20_idlvl0.ntf', {'idlvl': 0}),
                          ('rpf20_pvtype_blank.ntf', {'pvtype': ''})):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(frame(tables, codes, lut, **options))


if __name__ == '__main__':
    main(sys.argv[1])
