#!/usr/bin/python3
"""Hostile seeds for the Targa, GIF and PCX targets: each file breaks one size, count or code."""
import struct

def save(path, data):
    open(path, "wb").write(data)

def tga(idlen, cmtype, itype, cmlen, cmbits, depth, desc, w, h):
    return struct.pack("<BBBHHBHHHHBB", idlen, cmtype, itype, 0, cmlen, cmbits, 0, 0, w, h, depth, desc)
FOOTER = struct.pack("<II", 0, 0) + b"TRUEVISION-XFILE.\0"

# run-length data that stop after two packets of a 65534-square image
save("targa/hostile-rle-short.tga", tga(0, 0, 10, 0, 0, 24, 0, 65534, 65534) + bytes([0xFF, 1, 2, 3, 0x7F]) + FOOTER)
# a grey image of 16 bits, vouched for by the footer
save("targa/hostile-grey16-footer.tga", tga(0, 0, 3, 0, 0, 16, 0, 4, 4) + bytes(32) + FOOTER)
# a colour map of 300 entries behind the footer
save("targa/hostile-map-300.tga", tga(0, 1, 9, 300, 24, 8, 0, 4, 4) + bytes(900) + bytes([0x8F, 0]) + FOOTER)
# an ID field and a colour map that pass the end of the file
save("targa/hostile-map-past-end.tga", tga(255, 1, 1, 256, 32, 8, 0, 4, 4) + bytes(20))
# an extension offset pointing into the header
save("targa/hostile-extension-inside.tga", tga(0, 0, 2, 0, 0, 32, 8, 2, 2) + bytes(16) + struct.pack("<II", 3, 5) + b"TRUEVISION-XFILE.\0")
# 16-bit pixels with the attribute bit declared, raw data one byte short
save("targa/hostile-rgb16-short.tga", tga(0, 0, 2, 0, 0, 16, 1, 3, 3) + bytes(17))

def gif(w, h, body, gct=True, screen=(4, 4)):
    head = b"GIF89a" + struct.pack("<HHBBB", screen[0], screen[1], 0x80 if gct else 0, 0, 0)
    if gct:
        head += bytes([0, 0, 0, 255, 255, 255])
    return head + body
def image(w, h, mincode, data, left=0, top=0, packed=0):
    return b"\x2c" + struct.pack("<HHHHB", left, top, w, h, packed) + bytes([mincode]) + data
# minimum code size 12 (codes would pass 12 bits)
save("gif/hostile-code-size-12.gif", gif(4, 4, image(4, 4, 12, b"\x02\x00\x10\x00\x3b")))
# a code beyond the table right after the first
save("gif/hostile-code-beyond-table.gif", gif(4, 4, image(4, 4, 2, b"\x02\x44\xff\x00") + b"\x3b"))
# an image far outside the logical screen
save("gif/hostile-outside-screen.gif", gif(4, 4, image(8, 8, 2, b"\x02\x8c\x2d\x00", 60000, 60000) + b"\x3b"))
# the trailer before any image, then garbage
save("gif/hostile-trailer-first.gif", gif(4, 4, b"\x3b" + b"\x2c" * 20))
# an extension whose sub-blocks run past the end
save("gif/hostile-extension-past-end.gif", gif(4, 4, b"\x21\xfe\xff" + b"x" * 40))
# a 65535 by 65535 interlaced image with almost no data
save("gif/hostile-huge-interlaced.gif", gif(4, 4, image(65535, 65535, 8, b"\x01\x00\x00", packed=0x40)))
# data sub-blocks of clear codes only
save("gif/hostile-clear-codes.gif", gif(4, 4, image(4, 4, 2, b"\x04\x24\x49\x92\x24\x00\x3b")))

def pcx(version, bits, planes, w, h, bpl, data, encoding=1):
    hd = bytearray(128)
    hd[0:4] = bytes([10, version, encoding, bits])
    struct.pack_into("<HHHH", hd, 4, 0, 0, w - 1, h - 1)
    hd[65] = planes
    struct.pack_into("<HH", hd, 66, bpl, 1)
    return bytes(hd) + data
# bytes per line shorter than the width needs
save("pcx/hostile-short-lines.pcx", pcx(5, 8, 1, 100, 2, 10, bytes(200)))
# a run that passes the end of the file
save("pcx/hostile-run-past-end.pcx", pcx(5, 8, 1, 64, 64, 64, bytes([0xFF, 7]) * 2))
# Xmax below Xmin
hd = bytearray(pcx(5, 8, 1, 1, 1, 2, bytes(4)))
struct.pack_into("<HH", hd, 4, 10, 0)
save("pcx/hostile-xmax-below-xmin.pcx", bytes(hd))
# a 65535-square 24-bit image with a few bytes
save("pcx/hostile-bomb-rgb.pcx", pcx(5, 8, 3, 65535, 65535, 65535, bytes([0xFF, 0]) * 8))
# eight planes of one bit (not a layout the reader decodes)
save("pcx/hostile-eight-planes.pcx", pcx(5, 1, 8, 8, 8, 1, bytes(64)))
# a version 5 8-bit file shorter than its trailer palette
save("pcx/hostile-trailer-cut.pcx", pcx(5, 8, 1, 4, 4, 4, bytes([0xC4, 1]) * 4 + b"\x0c" + bytes(10)))
