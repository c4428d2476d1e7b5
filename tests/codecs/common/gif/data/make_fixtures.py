#!/usr/bin/python3
"""Makes the GIF fixtures with independent encoders (Pillow, ImageMagick, netpbm) and stores
ImageMagick's decode of the first image as NAME.rgba (red, green, blue, alpha; alpha 0 where the
transparent index is). Each is checked against Pillow's decode. Run from this folder; needs
imagemagick, python3-pil and netpbm."""
import subprocess
from PIL import Image

W, H = 21, 17

def run(*cmd, stdin=None):
    return subprocess.run(cmd, check=True, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

def base(shift=0):
    im = Image.new("RGB", (W, H))
    for y in range(H):
        for x in range(W):
            im.putpixel((x, y), ((x * 12 + shift) % 256, (y * 15) % 256, ((x ^ y) * 9 + shift) % 256))
    return im

made = []
def save(name, img, **kw):
    img.save(name, **kw); made.append(name)

b = base()
for bits in range(1, 9):
    p = b.quantize(1 << bits)
    save("pil-%dbit.gif" % bits, p, interlace=False)
save("pil-8bit-interlaced.gif", b.quantize(256), interlace=True)
save("pil-transparent.gif", b.quantize(16), transparency=5, interlace=False)
frames = [base(s).quantize(32) for s in (0, 100, 200)]
frames[0].save("pil-animated.gif", save_all=True, append_images=frames[1:], duration=50, loop=0)
made.append("pil-animated.gif")

b.save("base.png")
run("/usr/bin/convert", "base.png", "-colors", "64", "-interlace", "GIF", "im-interlaced.gif"); made.append("im-interlaced.gif")
run("/usr/bin/convert", "base.png", "-colors", "16", "-transparent", "rgb(%d,%d,%d)" % Image.open("pil-4bit.gif").convert("RGB").getpixel((0, 0)), "im-transparent.gif")
made.append("im-transparent.gif")
base(50).save("base2.png")
run("/usr/bin/convert", "base.png", "-colors", "8", "(", "base2.png", "-colors", "128", ")", "-delay", "10", "im-animated.gif"); made.append("im-animated.gif")
ppm = run("/usr/bin/convert", "base.png", "-colors", "100", "ppm:-")
open("pnm-interlaced.gif", "wb").write(run("/usr/bin/pamtogif", "-interlace", stdin=ppm)); made.append("pnm-interlaced.gif")
open("pnm-transparent.gif", "wb").write(run("/usr/bin/pamtogif", "-transparent=" + "rgb:%02x/%02x/%02x" %
     Image.open("pil-5bit.gif").convert("RGB").getpixel((3, 3)), stdin=run("/usr/bin/convert", "pil-5bit.gif", "ppm:-"))); made.append("pnm-transparent.gif")

# The first image with a local colour table: Pillow's 16-colour file with its global table moved
# into the image descriptor, and a comment and an application extension of several sub-blocks
# put before the image.
g = bytearray(open("pil-4bit.gif", "rb").read())
packed = g[10]
size = 3 * (2 << (packed & 7))
table = g[13:13 + size]
rest = g[13 + size:]
at = rest.index(0x2C)
comment = b"\x21\xFE\x03abc\x05hello\x00"
app = b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x02zz\x00"
desc = rest[at:at + 10]
desc[9] = (desc[9] & 0x40) | 0x80 | (packed & 7)
open("hand-local-table.gif", "wb").write(bytes(g[:10]) + bytes((packed & 0x70,)) + bytes(g[11:13]) +
                                          comment + app + bytes(rest[:at]) + bytes(desc) + bytes(table) + bytes(rest[at + 10:]))
made.append("hand-local-table.gif")

import os
os.remove("base.png"); os.remove("base2.png")
for name in made:
    data = run("/usr/bin/convert", name + "[0]", "-depth", "8", "rgba:-")
    im = Image.open(name)
    peer = im.convert("RGBA").tobytes()
    if peer != data:
        print("Pillow differs from ImageMagick:", name, im.size)
    open(name + ".rgba", "wb").write(data)
