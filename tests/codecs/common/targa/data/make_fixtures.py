#!/usr/bin/python3
"""Makes the Targa fixtures with independent tools (ImageMagick, Pillow, netpbm) and hand-built
variants of them, and stores each tool's decode as NAME.rgba (8-bit red, green, blue, alpha, top
row first, as ImageMagick displays the file). Run from this folder; needs imagemagick, python3-pil
and netpbm."""
import struct, subprocess, os
from PIL import Image

W, H = 13, 7

def base():
    im = Image.new("RGBA", (W, H))
    for y in range(H):
        for x in range(W):
            # runs of equal pixels for the run-length encoders, and gradients for the rest
            if y < 2:
                im.putpixel((x, y), (200, 30, 60, 255))
            else:
                im.putpixel((x, y), ((x * 19) % 256, (y * 37) % 256, (x * y * 11) % 256, (x * 20 + y * 3) % 256))
    return im

def run(*cmd, stdin=None):
    return subprocess.run(cmd, check=True, input=stdin, stdout=subprocess.PIPE).stdout

def reference(name):
    # ImageMagick keeps rows in stored order and records the origin; -auto-orient applies it.
    data = run("/usr/bin/convert", name, "-auto-orient", "-depth", "8", "rgba:-")
    assert len(data) == W * H * 4, (name, len(data))
    try:
        peer = Image.open(name).convert("RGBA").tobytes()
        if peer != data:
            print("Pillow differs from ImageMagick:", name)
    except Exception as e:
        print("Pillow cannot read", name, e)
    open(name + ".rgba", "wb").write(data)

b = base()
b.save("base-rgba.png")
b.convert("RGB").save("base-rgb.png")
b.convert("RGB").quantize(40).save("base-p.png")
b.convert("L").save("base-l.png")

made = []
def im(name, src, *opts):
    run("/usr/bin/convert", src, *opts, name); made.append(name)

im("im-rgb24.tga", "base-rgb.png", "-compress", "none")
im("im-rgb24-rle.tga", "base-rgb.png", "-compress", "RLE")
im("im-rgba32.tga", "base-rgba.png", "-compress", "none")
im("im-rgba32-rle.tga", "base-rgba.png", "-compress", "RLE")
im("im-mapped.tga", "base-p.png", "-type", "Palette", "-compress", "none")
im("im-mapped-rle.tga", "base-p.png", "-type", "Palette", "-compress", "RLE")
im("im-gray.tga", "base-l.png", "-type", "Grayscale", "-compress", "none")
im("im-gray-rle.tga", "base-l.png", "-type", "Grayscale", "-compress", "RLE")

def pil(name, mode, **kw):
    src = {"RGB": "base-rgb.png", "RGBA": "base-rgba.png", "P": "base-p.png", "L": "base-l.png"}[mode]
    Image.open(src).convert(mode).save(name, **kw); made.append(name)

pil("pil-rgb24-topleft.tga", "RGB", orientation=1)
pil("pil-rgba32-rle.tga", "RGBA", rle=True)
pil("pil-mapped-rle-topleft.tga", "P", rle=True, orientation=1)
pil("pil-gray-rle.tga", "L", rle=True)

def pnm(name, src, *opts):
    ppm = run("/usr/bin/convert", src, "ppm:-" if "gray" not in name else "pgm:-")
    open(name, "wb").write(run("/usr/bin/pamtotga", *opts, stdin=ppm)); made.append(name)

pnm("pnm-rgb24-rle.tga", "base-rgb.png", "-rgb")
pnm("pnm-mapped.tga", "base-p.png", "-cmap", "-norle")
pnm("pnm-gray-rle.tga", "base-l.png", "-mono")

# Hand-built from the RGB image: 16- and 15-bit pixels, a colour map of 16-bit entries, every
# origin, a packet that runs from one row into the next, an ID field and a footer with an
# extension area.
rgb = Image.open("base-rgb.png")
def header(idlen, cmtype, itype, cmlen, cmbits, depth, desc, w=W, h=H, first=0):
    return struct.pack("<BBBHHBHHHHBB", idlen, cmtype, itype, first, cmlen, cmbits, 0, 0, w, h, depth, desc)
def px16(p):
    r, g, b = (c >> 3 for c in p[:3])
    return struct.pack("<H", 0x8000 | (r << 10) | (g << 5) | b)
def rows(origin):
    ys = range(H) if origin & 2 else range(H - 1, -1, -1)
    xs = list(range(W - 1, -1, -1)) if origin & 1 else list(range(W))
    return [[rgb.getpixel((x, y)) for x in xs] for y in ys]
def footer(ext=0):
    return struct.pack("<II", ext, 0) + b"TRUEVISION-XFILE.\0"
def save(name, data):
    open(name, "wb").write(data); made.append(name)

for depth in (15, 16):
    body = b"".join(px16(p) for r in rows(0) for p in r)
    save("hand-rgb%d.tga" % depth, header(0, 0, 2, 0, 0, depth, 0) + body)
for origin in range(4):
    body = b"".join(bytes((p[2], p[1], p[0])) for r in rows(origin) for p in r)
    save("hand-rgb24-origin%d.tga" % origin, header(5, 0, 2, 0, 0, 24, origin << 4) + b"hello" + body + footer())

# 16-bit colour map, 8-bit indices; entries for the quantized palette
pimg = Image.open("base-p.png")
pal = pimg.getpalette()[:3 * 40]
cmap = b"".join(px16(pal[i:i + 3]) for i in range(0, len(pal), 3))
idx = bytes(pimg.getpixel((x, y)) for y in range(H - 1, -1, -1) for x in range(W))
save("hand-mapped16.tga", header(0, 1, 1, 40, 16, 8, 0) + cmap + idx)

# The same map as 15-bit entries (bit 15 clear), no footer.
def px15(p):
    r, g, b = (c >> 3 for c in p[:3])
    return struct.pack("<H", (r << 10) | (g << 5) | b)
save("hand-mapped15.tga", header(0, 1, 1, 40, 15, 8, 0) + b"".join(px15(pal[i:i + 3]) for i in range(0, len(pal), 3)) + idx)

# A 24-bit map whose first entry is 39: index 39 + i is entry i. Run-length, top-left.
cmap24 = b"".join(bytes((pal[i + 2], pal[i + 1], pal[i])) for i in range(0, len(pal), 3))
shifted = bytes(39 + pimg.getpixel((x, y)) for y in range(H) for x in range(W))
rle = b""
for i in range(0, len(shifted), 10):
    chunk = shifted[i:i + 10]
    rle += bytes((len(chunk) - 1,)) + chunk
save("hand-mapped-first39.tga", header(0, 1, 9, 40, 24, 8, 0x20, first=39) + cmap24 + rle)
# Not referenced by the tests' decode table: index 38 and index 79 lie outside that map (every
# reader flags them; ImageMagick warns "invalid colormap index").
for bad in (38, 79):
    data = bytearray(header(0, 1, 1, 40, 24, 8, 0x20, first=39) + cmap24 + shifted)
    data[-1] = bad
    open("hand-mapped-first39-index%d.tga" % bad, "wb").write(data)

# Run-length 24-bit, top-left: packets of 5 pixels that cross row ends (width 13).
flat = [p for r in rows(2) for p in r]
body = b""
i = 0
while i < len(flat):
    n = min(5, len(flat) - i)
    chunk = flat[i:i + n]
    if all(c == chunk[0] for c in chunk):
        body += bytes((0x80 | (n - 1),)) + bytes((chunk[0][2], chunk[0][1], chunk[0][0]))
    else:
        body += bytes((n - 1,)) + b"".join(bytes((c[2], c[1], c[0])) for c in chunk)
    i += n
save("hand-rgb24-rle-crossing.tga", header(0, 0, 10, 0, 0, 24, 0x20) + body)

# 32-bit with a footer and an extension area declaring alpha; descriptor alpha bits 0
rgba = Image.open("base-rgba.png")
body = b"".join(bytes((p[2], p[1], p[0], p[3])) for y in range(H - 1, -1, -1) for x in range(W)
                for p in [rgba.getpixel((x, y))])
ext = bytearray(495); ext[0:2] = struct.pack("<H", 495); ext[494] = 4
data = header(0, 0, 2, 0, 0, 32, 0) + body
save("hand-rgba32-extension.tga", data + bytes(ext) + footer(len(data)))

# 16-bit with one attribute bit declared (descriptor 1): bit 15 is alpha. One file with the bit
# following the RGBA image's alpha, one with every bit 0 (which readers show opaque).
def px16a(p, a):
    r, g, b = (c >> 3 for c in p[:3])
    return struct.pack("<H", (0x8000 if a else 0) | (r << 10) | (g << 5) | b)
body = b"".join(px16a(rgba.getpixel((x, y)), rgba.getpixel((x, y))[3] >= 128)
                for y in range(H - 1, -1, -1) for x in range(W))
save("hand-rgba16-alphabit.tga", header(0, 0, 2, 0, 0, 16, 1) + body)
body = b"".join(px16a(rgba.getpixel((x, y)), False) for y in range(H - 1, -1, -1) for x in range(W))
save("hand-rgba16-alphazero.tga", header(0, 0, 2, 0, 0, 16, 1) + body)

for name in made:
    reference(name)
for f in ("base-rgba.png", "base-rgb.png", "base-p.png", "base-l.png"):
    os.remove(f)

