#!/usr/bin/python3
# Makes the FLIC fixtures of the FLIC tests and Pillow's decode of every frame.
#   *.fli / *.flc: animations written here chunk by chunk (64- and 256-level colour, byte run,
#     byte delta, word delta with line skips and a last-pixel word, black, copy).
#   *.ref: Pillow's decode: per frame the palette indices, top row first, then (frame 0 only)
#     the 768-byte palette.
# Run with Debian's python3 (Pillow) from this folder: /usr/bin/python3 make_flic_fixtures.py
import struct
from PIL import Image

W, H = 40, 30


def chunk(kind, body):
    return struct.pack("<IH", len(body) + 6, kind) + body


def frame(*subs):
    body = struct.pack("<H", len(subs)) + b"\0" * 8 + b"".join(subs)
    return chunk(0xF1FA, body)


def colors(shift, packets):
    body = struct.pack("<H", len(packets))
    for skip, entries in packets:
        body += bytes([skip, len(entries) & 255])
        for rgb in entries:
            body += bytes(v >> shift for v in rgb)
    return chunk(11 if shift else 4, body)


def brun(img):
    body = b""
    for y in range(H):
        row = img[y * W:(y + 1) * W]
        line = bytearray([0])
        x = 0
        while x < W:
            run = 1
            while x + run < W and run < 127 and row[x + run] == row[x]:
                run += 1
            if run >= 3:
                line += bytes([run, row[x]])
                x += run
            else:
                n = min(5, W - x)
                line += bytes([256 - n]) + bytes(row[x:x + n])
                x += n
        body += line
    return chunk(15, body)


def lc(first, lines):
    body = struct.pack("<HH", first, len(lines))
    for packets in lines:
        body += bytes([len(packets)])
        for skip, data in packets:
            if isinstance(data, tuple):  # (count, value): a run
                body += bytes([skip, 256 - data[0], data[1]])
            else:
                body += bytes([skip, len(data)]) + bytes(data)
    return chunk(12, body)


def ss2(lines):
    body = struct.pack("<H", len(lines))
    for words, packets in lines:
        for w in words:
            body += struct.pack("<H", w)
        body += struct.pack("<H", len(packets))
        for skip, data in packets:
            if isinstance(data, tuple):  # (count, word bytes): a run of words
                body += bytes([skip, 256 - data[0]]) + bytes(data[1])
            else:
                body += bytes([skip, len(data) // 2]) + bytes(data)
    return chunk(7, body)


def flic(magic, frames, prefix=b""):
    data = prefix + b"".join(frames)
    header = struct.pack("<IHHHHHHI", 128 + len(data), magic, len(frames), W, H, 8, 0, 5)
    return header + b"\0" * (128 - len(header)) + data


gradient = [(i * 4 % 256, 255 - i, (i * 7) % 256) for i in range(256)]
image = [(x * 3 + y * 5) % 200 for y in range(H) for x in range(W)]

fli = flic(0xAF11, [
    frame(colors(2, [(0, [(v & 0xFC, (v * 2) & 0xFC, 252) for v in range(256)])]), brun(image)),
    frame(lc(3, [[(2, [9, 8, 7]), (4, (6, 77))], [], [(0, list(range(10, 30)))]])),
    frame(chunk(13, b""), lc(20, [[(5, (10, 33))]])),
    frame(chunk(16, bytes((i * 11) % 256 for i in range(W * H)))),
])
flc = flic(0xAF12, [
    frame(colors(0, [(0, gradient)]), brun(image)),  # Pillow reads one colour chunk per file
    frame(ss2([([], [(2, [1, 2]), (3, [3, 4])]),
               ([0xFFFE, 0x8005], [(0, (3, [9, 8]))]),
               ([], [(10, [5, 6, 7, 8])])])),
    frame(chunk(18, b"stamp"), ss2([([0xFFF0], [(0, list(range(40)))])])),
])

for name, data in (("own-brun-lc.fli", fli), ("own-ss2.flc", flc)):
    with open(name, "wb") as f:
        f.write(data)
    im = Image.open(name)
    out = b""
    for i in range(im.n_frames):
        if i > 0:  # Pillow's seek(0) would start at the prefix chunk
            im.seek(i)
        out += im.tobytes()
        if i == 0:
            out += bytes(im.getpalette()[:768])
    with open(name[:-4] + ".ref", "wb") as f:
        f.write(out)

# A header alone declaring 65535 x 16384 pixels and one frame, without any chunk: the reader must
# refuse it before it makes a canvas of a gigabyte.
hostile = struct.pack("<IHHHHHHI", 128, 0xAF12, 1, 65535, 16384, 8, 0, 5)
with open("hostile-header-only-65535x16384.flc", "wb") as f:
    f.write(hostile + b"\0" * (128 - len(hostile)))
