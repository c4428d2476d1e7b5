#!/usr/bin/env python3
"""Writes the PNG test fixtures of this folder with a small PNG writer of its own (zlib + CRC).

Every colour type and bit depth, stored plain and Adam7-interlaced, with the ancillary chunks
the codec reads, plus a few damaged files. Run from anywhere; files land beside this script.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
WIDTH, HEIGHT = 13, 11  # odd sizes leave Adam7 passes partly empty

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def channels_of(color):
    return {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[color]


def sample(x, y, c, depth, color):
    """A deterministic pattern that reaches 0 and the maximum."""
    top = (1 << depth) - 1
    if color == 3:
        top = min(top, 5 if depth >= 4 else top)  # palette of 6 entries (fewer at 1 and 2 bits)
    v = (x * 7 + y * 5 + c * 3 + (x * y) % 4) % (top + 1)
    if depth == 16:
        v = (v * 2654435761 + x * 977 + y * 131 + c) & 0xFFFF
    return v


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    out, acc, bits = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s
        bits += depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def pixels(color, depth, width, height):
    ch = channels_of(color)
    return [[[sample(x, y, c, depth, color) for c in range(ch)] for x in range(width)] for y in range(height)]


def raw_rows(img, xs, ys, depth):
    data = bytearray()
    for y in ys:
        row = [s for x in xs for s in img[y][x]]
        data += b"\x00" + pack_row(row, depth)  # filter type 0
    return bytes(data)


def image_data(img, depth, width, height, interlaced):
    if not interlaced:
        return raw_rows(img, range(width), range(height), depth)
    data = b""
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, width, dx))
        ys = list(range(y0, height, dy))
        if xs and ys:
            data += raw_rows(img, xs, ys, depth)
    return data


def png(color, depth, interlaced, extra=b"", after_idat=b"", ihdr_override=None, width=WIDTH, height=HEIGHT):
    img = pixels(color, depth, width, height)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, color, 0, 0, 1 if interlaced else 0)
    if ihdr_override:
        ihdr = ihdr_override(ihdr)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
    out += chunk(b"IDAT", zlib.compress(image_data(img, depth, width, height, interlaced), 9))
    return out + after_idat + chunk(b"IEND", b"")


def ancillary(color, depth):
    """gAMA, sBIT, pHYs, PLTE + tRNS and bKGD as the colour type allows, and text."""
    top = (1 << depth) - 1
    out = chunk(b"gAMA", struct.pack(">I", 45455))
    sig = min(depth, 8) if depth < 16 else 12
    sbit = {0: [sig], 2: [sig] * 3, 3: [8] * 3, 4: [sig] * 2, 6: [sig] * 4}[color]
    out += chunk(b"sBIT", bytes(sbit))
    if color == 3:
        entries = min(6, 1 << depth)
        palette = bytes(v for i in range(entries) for v in (i * 40 % 256, 255 - i * 30, (i * 97) % 256))
        out += chunk(b"PLTE", palette)
        out += chunk(b"tRNS", bytes([0, 128, 255][: min(3, entries)]))
        out += chunk(b"bKGD", bytes([1]))
    elif color == 0:
        out += chunk(b"tRNS", struct.pack(">H", sample(2, 1, 0, depth, 0)))
        out += chunk(b"bKGD", struct.pack(">H", top // 3))
    elif color == 2:
        key = [sample(3, 2, c, depth, 2) for c in range(3)]
        out += chunk(b"tRNS", struct.pack(">HHH", *key))
        out += chunk(b"bKGD", struct.pack(">HHH", top, top // 2, 0))
    else:
        out += chunk(b"bKGD", struct.pack(">H" if color == 4 else ">HHH", *([top // 2] * (1 if color == 4 else 3))))
    out += chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    out += chunk(b"tEXt", b"Author\x00Test author")
    out += chunk(b"zTXt", b"Comment\x00\x00" + zlib.compress(b"A compressed comment"))
    out += chunk(b"tEXt", b"Unlisted key\x00Goes to the title")
    return out


COMBOS = [(0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16), (3, 1), (3, 2), (3, 4), (3, 8),
          (4, 8), (4, 16), (6, 8), (6, 16)]
NAMES = {0: "gray", 2: "rgb", 3: "palette", 4: "grayalpha", 6: "rgba"}


def main():
    written = []

    def save(name, data):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)
        written.append(name)

    for color, depth in COMBOS:
        for interlaced in (False, True):
            name = "%s%d%s.png" % (NAMES[color], depth, "-adam7" if interlaced else "")
            save(name, png(color, depth, interlaced, ancillary(color, depth)))
    # A palette whose tRNS holds a single entry: index 0 clear, every other index opaque.
    palette = bytes(v for i in range(6) for v in (i * 40 % 256, 255 - i * 30, (i * 97) % 256))
    save("palette8-trns1.png", png(3, 8, False, chunk(b"PLTE", palette) + chunk(b"tRNS", b"\x00")))
    # Without any ancillary chunk.
    save("plain-rgb8.png", png(2, 8, False))
    save("plain-rgb16.png", png(2, 16, False))
    save("plain-gray8.png", png(0, 8, False))
    # 1-bit grey without a key: rows stay packed, 13 pixels leave 3 padding bits a row.
    save("plain-gray1.png", png(0, 1, False))
    # Chunk placement and lookups: Source is not the first text; sRGB, sCAL and oFFs present.
    extra = (chunk(b"sRGB", bytes([2])) + chunk(b"sCAL", b"\x01" + b"0.5\x000.25") +
             chunk(b"oFFs", struct.pack(">iiB", 17, 23, 1)) + chunk(b"tEXt", b"Title\x00First") +
             chunk(b"tEXt", b"Warning\x00Careful") + chunk(b"tEXt", b"Source\x00A scanner"))
    save("chunks-rgb8.png", png(2, 8, False, extra))
    # Damaged and hostile files, named for what they break.
    good = png(2, 8, False)
    save("truncated-idat.png", good[: len(good) * 2 // 3])
    save("truncated-header.png", good[:20])
    bad_crc = bytearray(good)
    bad_crc[29] ^= 0xFF  # IHDR CRC
    save("bad-ihdr-crc.png", bytes(bad_crc))
    save("filter-method-1.png", png(2, 8, False, ihdr_override=lambda h: h[:11] + b"\x01" + h[12:]))
    save("bad-depth-3.png", png(0, 8, False, ihdr_override=lambda h: h[:8] + b"\x03" + h[9:]))
    save("not-png.png", b"GIF89a" + b"\x00" * 40)
    huge = png(0, 8, False, ihdr_override=lambda h: struct.pack(">II", 900000, 900000) + h[8:])
    save("huge-dimensions.png", huge)
    corrupt = bytearray(png(0, 8, False))
    idat = corrupt.find(b"IDAT")
    corrupt[idat + 8: idat + 14] = b"\xff" * 6  # zlib stream damaged; CRC fixed below
    length = struct.unpack(">I", corrupt[idat - 4: idat])[0]
    crc = zlib.crc32(bytes(corrupt[idat: idat + 4 + length])) & 0xFFFFFFFF
    corrupt[idat + 4 + length: idat + 8 + length] = struct.pack(">I", crc)
    save("corrupt-zlib.png", bytes(corrupt))
    # A text chunk that claims 1.9 GB in a file of a few hundred bytes.
    header = good[:33]
    save("oversized-ztxt.png", header + struct.pack(">I", 0x72000000) + b"zTXt" + b"Comment\x00\x00" + good[33:])
    print("\n".join(written))


if __name__ == "__main__":
    main()
