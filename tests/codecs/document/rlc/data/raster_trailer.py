"""Writers of the trailer that ends RLC and IG4 files and of the records it points to.

Layouts: the trailer is the last 344 bytes (16-byte signature, entry count at 22, twenty
16-byte entries from 24, the first entry's second field the format code); records and trailer
are little-endian, doubles IEEE 754 binary64.
"""
import struct

SIGNATURE = bytes(8) + bytes([0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A])


def trailer(format_code, entries, count=None):
    """entries: (type, record_count, offset, length) tuples; count overrides the stored count."""
    out = bytearray(344)
    out[0:16] = SIGNATURE
    struct.pack_into('<h', out, 22, len(entries) if count is None else count)
    for i, (etype, records, offset, length) in enumerate(entries[:20]):
        struct.pack_into('<hhhhII', out, 24 + 16 * i, etype, format_code if i == 0 else 0, 0, records,
                         offset, length)
    if not entries:
        struct.pack_into('<h', out, 26, format_code)
    return bytes(out)


def image_record(height, width, x, y, pixel, density, rotation, quarter_turns, foreground):
    out = bytearray(208)
    struct.pack_into('<HH5d', out, 4, height, width, x, y, pixel, density, rotation)
    struct.pack_into('<h', out, 52, quarter_turns)
    struct.pack_into('<h', out, 56, foreground)
    return bytes(out)


def reference_record(name, x, y, pixel, density, rotation, quarter_turns, foreground):
    out = bytearray(200)
    struct.pack_into('<5d', out, 0, x, y, pixel, density, rotation)
    struct.pack_into('<h', out, 44, quarter_turns)
    struct.pack_into('<h', out, 48, foreground)
    raw = name.encode('latin-1')
    out[56:56 + len(raw)] = raw
    return bytes(out)


def strip_table(rows_per_strip, offsets, count=None):
    out = bytearray(1032)
    struct.pack_into('<hh', out, 0, len(offsets) if count is None else count, rows_per_strip)
    for k, o in enumerate(offsets[:256]):
        struct.pack_into('<I', out, 8 + 4 * k, o)
    return bytes(out)


def edit_record(shape, mode, values, points=0):
    out = bytearray(168)
    struct.pack_into('<bBh', out, 0, shape, mode, points)
    for k, v in enumerate(values[:20]):
        struct.pack_into('<d', out, 8 + 8 * k, v)
    return bytes(out)


class Layout:
    """A file built front to back: body first, then records, then the trailer."""

    def __init__(self, body):
        self.data = bytearray(body)
        self.entries = []

    def record(self, etype, payload, records=0, length=None):
        offset = len(self.data)
        self.data += payload
        self.entries.append((etype, records, offset, len(payload) if length is None else length))
        return offset

    def entry(self, etype, records=0, offset=0, length=0):
        self.entries.append((etype, records, offset, length))

    def finish(self, format_code):
        return bytes(self.data) + trailer(format_code, self.entries)
