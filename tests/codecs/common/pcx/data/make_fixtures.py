#!/usr/bin/python3
"""Makes the PCX fixtures with independent encoders (ImageMagick, Pillow, netpbm) and stores
ImageMagick's decode (netpbm's for one-bit files) as NAME.rgba (red, green, blue, alpha, top row first); each is checked
against Pillow's decode. Run from this folder; needs imagemagick, python3-pil and netpbm."""
import subprocess, os
from PIL import Image

W, H = 19, 9

def run(*cmd, stdin=None):
    return subprocess.run(cmd, check=True, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

im = Image.new("RGB", (W, H))
for y in range(H):
    for x in range(W):
        im.putpixel((x, y), (250, 250, 250) if x < 12 and y < 2 else ((x * 13) % 256, (y * 29) % 256, ((x + y) * 7) % 256))
im.save("base.png")
made = []
def save(name, data):
    open(name, "wb").write(data); made.append(name)

im.save("pil-rgb24.pcx"); made.append("pil-rgb24.pcx")
im.quantize(200).save("pil-8bit.pcx"); made.append("pil-8bit.pcx")
im.convert("1").save("pil-1bit.pcx"); made.append("pil-1bit.pcx")
im.convert("L").save("pil-gray.pcx"); made.append("pil-gray.pcx")
run("/usr/bin/convert", "base.png", "im-rgb24.pcx"); made.append("im-rgb24.pcx")
run("/usr/bin/convert", "base.png", "-colors", "100", "-type", "Palette", "im-8bit.pcx"); made.append("im-8bit.pcx")
ppm16 = run("/usr/bin/convert", "base.png", "-colors", "16", "ppm:-")
save("pnm-16colour-planes.pcx", run("/usr/bin/ppmtopcx", stdin=ppm16))
save("pnm-16colour-packed.pcx", run("/usr/bin/ppmtopcx", "-packed", stdin=ppm16))
save("pnm-4colour-planes.pcx", run("/usr/bin/ppmtopcx", "-planes=2", stdin=run("/usr/bin/convert", "base.png", "-colors", "4", "ppm:-")))
save("pnm-8bit.pcx", run("/usr/bin/ppmtopcx", "-8bit", stdin=run("/usr/bin/convert", "base.png", "-colors", "60", "ppm:-")))
save("pnm-rgb24.pcx", run("/usr/bin/ppmtopcx", "-24bit", stdin=run("/usr/bin/convert", "base.png", "ppm:-")))
save("pnm-1bit.pcx", run("/usr/bin/ppmtopcx", stdin=run("/usr/bin/convert", "base.png", "-monochrome", "pbm:-")))
os.remove("base.png")
for name in made:
    h = open(name, "rb").read(128)
    if h[3] == 1 and h[65] == 1:
        # ImageMagick paints set bits with the header palette even when it is all black; netpbm
        # and Pillow take a set bit as white, as the format's monochrome convention has it.
        data = run("/usr/bin/convert", "ppm:-", "-depth", "8", "rgba:-", stdin=run("/usr/bin/pcxtoppm", name))
    else:
        data = run("/usr/bin/convert", name, "-depth", "8", "rgba:-")
    try:
        peer = Image.open(name).convert("RGBA").tobytes()
        if peer != data:
            print("Pillow differs from ImageMagick:", name)
    except OSError as e:
        print("Pillow cannot read", name, e)
    open(name + ".rgba", "wb").write(data)
for name in made:
    h = open(name, "rb").read(128)
    print(name, "version", h[1], "bits", h[3], "planes", h[65], "bpl", h[66] | h[67] << 8)
