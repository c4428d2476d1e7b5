#!/usr/bin/python3
# Makes the Radiance fixtures of the HDR tests and their reference decodes.
#   own-*.hdr: RGBE files written here (flat, new and old run-length scanlines, four
#     orientations, refused variants); own-*.f32 the float RGB of each pixel in display order
#     (top row first, left to right), decoded here with numpy: (m + 0.5) * 2^(e - 136).
#   magick-*.hdr: files ImageMagick writes; magick-*.f32 ImageMagick's own float decode (which
#     leaves out the half step: within half a mantissa step of ours).
# Run with Debian's python3 (numpy) from this folder: /usr/bin/python3 make_hdr_fixtures.py
import subprocess
import numpy as np

rng = np.random.default_rng(17)


def header(res, extra=b"FORMAT=32-bit_rle_rgbe\n"):
    return b"#?RADIANCE\n# made by make_hdr_fixtures.py\n" + extra + b"\n" + res + b"\n"


def rgbe_image(h, w):
    """Random RGBE pixels with runs, values up to about 64 and some black."""
    px = np.zeros((h, w, 4), np.uint8)
    px[..., :3] = rng.integers(0, 256, (h, w, 3))
    px[..., 3] = rng.integers(120, 135, (h, w))
    px[:, 3:9] = px[:, 3:4]          # runs in every component
    px[::3, -4:] = (200, 10, 10, 0)  # exponent 0 is black
    return px


def decode(px):
    m = px[..., :3].astype(np.float64) + 0.5
    f = np.ldexp(1.0, px[..., 3].astype(np.int64) - 136)
    out = (m * f[..., None]).astype(np.float32)
    out[px[..., 3] == 0] = 0
    return out


def new_rle_component(values):
    out = bytearray()
    i, n = 0, len(values)
    while i < n:
        run = 1
        while i + run < n and run < 127 and values[i + run] == values[i]:
            run += 1
        if run >= 3:
            out += bytes([128 + run, values[i]])
            i += run
            continue
        j = i
        while j < n and j - i < 128 and not (j + 2 < n and values[j] == values[j + 1] == values[j + 2]):
            j += 1
        out += bytes([j - i]) + bytes(values[i:j])
        i = j
    return bytes(out)


def new_rle(px):
    out = bytearray()
    for row in px:
        w = len(row)
        out += bytes([2, 2, w >> 8, w & 255])
        for c in range(4):
            out += new_rle_component(list(row[:, c]))
    return bytes(out)


def flat(px):
    return px.tobytes()


def old_rle(px):
    """Old-form run markers; long runs use two markers in a row (count + 256 * next)."""
    out = bytearray()
    for row in px:
        x = 0
        while x < len(row):
            out += bytes(row[x])
            run = 0
            while x + 1 + run < len(row) and (row[x + 1 + run] == row[x]).all():
                run += 1
            x += 1
            if run >= 2:
                if run >= 256:
                    out += bytes([1, 1, 1, run & 255, 1, 1, 1, run >> 8])
                else:
                    out += bytes([1, 1, 1, run])
                x += run
    return bytes(out)


def write(name, data, ref=None):
    with open(name, "wb") as f:
        f.write(data)
    if ref is not None:
        ref.astype("<f4").tofile(name[:-4] + ".f32")


# Stored order to display order for the four row-major forms.
def display(px, code):
    if code in (1, 3):
        px = px[:, ::-1]
    if code in (2, 3):
        px = px[::-1]
    return px


px = rgbe_image(23, 37)
write("own-newrle-37x23.hdr", header(b"-Y 23 +X 37") + new_rle(px), decode(px))
write("own-bottomup-37x23.hdr", header(b"+Y 23 +X 37") + new_rle(px), decode(display(px, 2)))
write("own-mirror-37x23.hdr", header(b"-Y 23 -X 37") + new_rle(px), decode(display(px, 1)))
write("own-rotated-37x23.hdr", header(b"+Y 23 -X 37") + flat(px), decode(display(px, 3)))
write("own-flat-37x23.hdr", header(b"-Y 23 +X 37", b"") + flat(px), decode(px))

small = rgbe_image(5, 7)  # below 8 columns: always the old form
write("own-flat-7x5.hdr", header(b"-Y 5 +X 7") + flat(small), decode(small))

runs = rgbe_image(6, 300)
runs[1, 10:290] = runs[1, 9]   # 281 equal pixels: two markers in a row
runs[4, 0:200] = (90, 80, 70, 129)
write("own-oldrle-300x6.hdr", header(b"-Y 6 +X 300") + old_rle(runs), decode(runs))

write("own-xyze.hdr", header(b"-Y 5 +X 7", b"FORMAT=32-bit_rle_xyze\n") + flat(small))
write("own-columns.hdr", header(b"+X 7 -Y 5") + flat(small))

# ImageMagick's writer (run-length scanlines) and its decode, values within 0..1.
# "-set colorspace sRGB" keeps ImageMagick from converting the values it read.
subprocess.run(["/usr/bin/convert", "-size", "17x61", "gradient:#ff2000-#0040c0", "-rotate", "90",
                "magick-rle-61x17.hdr"], check=True)
raw = subprocess.run(["/usr/bin/convert", "magick-rle-61x17.hdr", "-set", "colorspace", "sRGB", "-depth", "32", "-define",
                      "quantum:format=floating-point", "rgb:-"], check=True, capture_output=True).stdout
np.frombuffer(raw, "<f4").tofile("magick-rle-61x17.f32")
