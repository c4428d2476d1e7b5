#!/usr/bin/env python3
"""Makes the DDS fixtures of the DDS tests and their reference decodes.

ImageMagick's convert writes the uncompressed, DXT1 and DXT5 files. It writes DXT1 without
alpha, and no DXT3 or cube maps, so a small encoder below writes those. Every reference is
ImageMagick's own decode: of the file itself for the top level of a plain texture, and of a
one-level file cut out of the fixture (offsets worked out here) for mip levels and cube faces.
A reference file holds all levels, top first; each level holds its faces stacked, +X first,
absent faces as zero bytes, 8-bit RGBA.

Run from this folder: python3 make_fixtures.py (needs ImageMagick's convert).
"""
import os
import struct
import subprocess
import tempfile

CONVERT = "convert"


def pattern(w, h, seed, alpha="ramp"):
    px = bytearray()
    for y in range(h):
        for x in range(w):
            r = (x * 255 // max(1, w - 1) + seed * 40) & 0xFF
            g = (y * 255 // max(1, h - 1) + seed * 70) & 0xFF
            b = ((x ^ y) * 16 + seed * 90) & 0xFF
            if alpha == "ramp":
                a = (x + y) * 255 // max(1, w + h - 2)
            elif alpha == "binary":
                a = 0 if ((x // 3 + y // 5) % 3 == 0) else 255
            else:
                a = 255
            px += bytes((r, g, b, a))
    return px


def write_raw(path, px):
    with open(path, "wb") as f:
        f.write(px)


def im_write(px, w, h, out, compression, mipmaps):
    with tempfile.NamedTemporaryFile(suffix=".rgba", delete=False) as t:
        t.write(px)
    try:
        subprocess.run([CONVERT, "-size", f"{w}x{h}", "-depth", "8", f"rgba:{t.name}", "-define",
                        f"dds:compression={compression}", "-define", f"dds:mipmaps={mipmaps}", out], check=True)
    finally:
        os.unlink(t.name)


def im_decode(path):
    return subprocess.run([CONVERT, path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout


# ---- header and layout, worked out independently of the code under test ----

def header(w, h, mips, pixel_format, pitch_or_linear, flags_extra, caps2=0):
    flags = 0x1 | 0x2 | 0x4 | 0x1000 | flags_extra
    caps1 = 0x1000
    if mips > 1:
        flags |= 0x20000
        caps1 |= 0x400008
    if caps2:
        caps1 |= 0x8
    hdr = struct.pack("<7I", 124, flags, h, w, pitch_or_linear, 0, mips if mips > 1 else 0)
    hdr += b"\0" * 44 + pixel_format + struct.pack("<5I", caps1, caps2, 0, 0, 0)
    assert len(hdr) == 124
    return b"DDS " + hdr


def fourcc_format(code):
    return struct.pack("<2I", 32, 4) + code + b"\0" * 20


ARGB = struct.pack("<8I", 32, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)


def level_size(w, h, level, kind):
    lw, lh = max(1, w >> level), max(1, h >> level)
    if kind == "argb":
        return lw * lh * 4
    block = 8 if kind == b"DXT1" else 16
    return max(1, (lw + 3) // 4) * max(1, (lh + 3) // 4) * block


def parse(path):
    data = open(path, "rb").read()
    f = struct.unpack_from("<31I", data, 4)
    h, w, mips = f[2], f[3], f[6] if f[1] & 0x20000 else 1
    pflags, fourcc = f[19], data[84:88]
    kind = fourcc if pflags & 4 else "argb"
    caps2 = f[27]
    faces = [i for i in range(6) if caps2 & (0x400 << i)] if caps2 & 0x200 else None
    return data, w, h, max(1, mips), kind, faces


def cut_level(data, w, h, mips, kind, surface, level):
    chain = sum(level_size(w, h, k, kind) for k in range(mips))
    off = 128 + surface * chain + sum(level_size(w, h, k, kind) for k in range(level))
    size = level_size(w, h, level, kind)
    lw, lh = max(1, w >> level), max(1, h >> level)
    if kind == "argb":
        hdr = header(lw, lh, 1, ARGB, lw * 4, 0x8)
    else:
        hdr = header(lw, lh, 1, fourcc_format(kind), size, 0x80000)
    return hdr + data[off:off + size]


def reference(path):
    data, w, h, mips, kind, faces = parse(path)
    out = bytearray()
    for level in range(mips):
        lw, lh = max(1, w >> level), max(1, h >> level)
        slots = list(range(6)) if faces is not None else [0]
        for slot in slots:
            if faces is not None and slot not in faces:
                out += bytes(lw * lh * 4)
                continue
            surface = faces.index(slot) if faces is not None else 0
            if faces is None and level == 0:
                decoded = im_decode(path)
            else:
                with tempfile.NamedTemporaryFile(suffix=".dds", delete=False) as t:
                    t.write(cut_level(data, w, h, mips, kind, surface, level))
                try:
                    decoded = im_decode(t.name)
                finally:
                    os.unlink(t.name)
            assert len(decoded) == lw * lh * 4, (path, level, slot, len(decoded))
            out += decoded
    write_raw(path + ".rgba", out)


# ---- a small block encoder for what ImageMagick does not write ----

def to565(p):
    return ((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3)


def from565(c):
    r, g, b = (c >> 11) & 31, (c >> 5) & 63, c & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))


def block_pixels(px, w, h, bx, by):
    pixels = []
    for y in range(4):
        for x in range(4):
            sx, sy = min(w - 1, bx * 4 + x), min(h - 1, by * 4 + y)
            i = (sy * w + sx) * 4
            pixels.append(tuple(px[i:i + 4]))
    return pixels


def colour_part(pixels, transparent_mode):
    opaque = [p for p in pixels if not transparent_mode or p[3] >= 128] or pixels
    luma = lambda p: p[0] * 3 + p[1] * 6 + p[2]
    hi, lo = to565(max(opaque, key=luma)), to565(min(opaque, key=luma))
    if transparent_mode:
        c0, c1 = min(hi, lo), max(hi, lo)  # c0 <= c1: three colours and transparent
    else:
        c0, c1 = max(hi, lo), min(hi, lo)
    p0, p1 = from565(c0), from565(c1)
    if transparent_mode:
        palette = [p0, p1, tuple((a + b) // 2 for a, b in zip(p0, p1))]
    else:
        palette = [p0, p1, tuple((2 * a + b) // 3 for a, b in zip(p0, p1)),
                   tuple((a + 2 * b) // 3 for a, b in zip(p0, p1))]
    bits = 0
    for i, p in enumerate(pixels):
        if transparent_mode and p[3] < 128:
            index = 3
        else:
            index = min(range(len(palette)), key=lambda k: sum((p[c] - palette[k][c]) ** 2 for c in range(3)))
        bits |= index << (2 * i)
    return struct.pack("<HHI", c0, c1, bits)


def encode(px, w, h, kind):
    out = bytearray()
    for by in range(max(1, (h + 3) // 4)):
        for bx in range(max(1, (w + 3) // 4)):
            pixels = block_pixels(px, w, h, bx, by)
            if kind == b"DXT1":
                out += colour_part(pixels, any(p[3] < 128 for p in pixels))
            else:
                alpha = 0
                for i, p in enumerate(pixels):
                    alpha |= ((p[3] + 8) // 17) << (4 * i)
                out += struct.pack("<Q", alpha) + colour_part(pixels, False)
    return out


def box_down(px, w, h):
    nw, nh = max(1, w // 2), max(1, h // 2)
    out = bytearray()
    for y in range(nh):
        for x in range(nw):
            for c in range(4):
                s = [px[((min(h - 1, 2 * y + dy)) * w + min(w - 1, 2 * x + dx)) * 4 + c] for dy in (0, 1) for dx in (0, 1)]
                out.append(sum(s) // 4)
    return out, nw, nh


def chain(px, w, h, mips, kind):
    out = bytearray()
    for _ in range(mips):
        out += px if kind == "argb" else encode(px, w, h, kind)
        px, w, h = box_down(px, w, h)
    return out


def argb_bytes(px):
    out = bytearray()
    for i in range(0, len(px), 4):
        r, g, b, a = px[i:i + 4]
        out += bytes((b, g, r, a))
    return out


def write_python(path, w, h, mips, kind, surfaces, caps2=0):
    body = bytearray()
    for seed, px in surfaces:
        body += chain(argb_bytes(px) if kind == "argb" else px, w, h, mips, kind) if kind != "argb" else \
            chain_argb(px, w, h, mips)
    if kind == "argb":
        hdr = header(w, h, mips, ARGB, w * 4, 0x8, caps2)
    else:
        hdr = header(w, h, mips, fourcc_format(kind), level_size(w, h, 0, kind), 0x80000, caps2)
    with open(path, "wb") as f:
        f.write(hdr + body)


def chain_argb(px, w, h, mips):
    out = bytearray()
    for _ in range(mips):
        out += argb_bytes(px)
        px, w, h = box_down(px, w, h)
    return out


def main():
    im_write(pattern(64, 32, 0), 64, 32, "im-none-64x32-mips.dds", "none", 6)
    im_write(pattern(37, 29, 1, "opaque"), 37, 29, "im-dxt1-37x29.dds", "dxt1", 0)
    im_write(pattern(64, 32, 2, "opaque"), 64, 32, "im-dxt1-64x32-mips.dds", "dxt1", 6)
    im_write(pattern(64, 32, 3), 64, 32, "im-dxt5-64x32-mips.dds", "dxt5", 6)
    im_write(pattern(37, 29, 4), 37, 29, "im-dxt5-37x29.dds", "dxt5", 0)
    write_python("py-dxt1a-37x29.dds", 37, 29, 1, b"DXT1", [(5, pattern(37, 29, 5, "binary"))])
    write_python("py-dxt3-64x32-mips.dds", 64, 32, 7, b"DXT3", [(6, pattern(64, 32, 6))])
    faces = [(s, pattern(16, 16, 10 + s, "opaque")) for s in range(6)]
    write_python("py-cube-dxt1-16-mips.dds", 16, 16, 5, b"DXT1", faces, 0xFE00)
    # Only +X and -Z present: -Z is the second stored surface.
    write_python("py-cube-argb-partial.dds", 8, 8, 2, "argb",
                 [(20, pattern(8, 8, 20)), (21, pattern(8, 8, 21))], 0x200 | 0x400 | 0x8000)
    for name in sorted(os.listdir(".")):
        if name.endswith(".dds"):
            reference(name)


if __name__ == "__main__":
    main()
