#!/usr/bin/env python3
"""The ivra command line as a user meets it: exit codes, messages, info and its JSON, the README job.

Run as: ivra_cli_test.py GROUP, with IVRA_BIN (the built binary) and IVRA_SOURCE_DIR set.
Fixtures are written here with the standard library (zlib, struct) and decoded back with it.
"""
import ctypes
import ctypes.util
import json
import os
import pty
import re
import resource
import shlex
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

IVRA = os.environ.get("IVRA_BIN", "build/bin/ivra")
SOURCE = os.environ.get("IVRA_SOURCE_DIR", os.getcwd())
SAMPLE = os.path.join(SOURCE, "samples", "sample.bmp")


def run(*args, env=None):
    p = subprocess.run([IVRA, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def png_bytes(width, height, rows, colour_type, bit_depth=8, palette=None, trns=None):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + r for r in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if trns is not None:
        out += chunk(b"tRNS", trns)
    return out + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def read_bmp(path):
    """Width, height (positive), bits per pixel and rows top down as lists of (b, g, r)."""
    data = open(path, "rb").read()
    assert data[:2] == b"BM", "not a BMP"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height, _, bpp = struct.unpack_from("<iiHH", data, 18)
    stride = (width * bpp // 8 + 3) // 4 * 4
    rows = []
    for r in range(abs(height)):
        base = offset + r * stride
        rows.append([tuple(data[base + x * bpp // 8: base + x * bpp // 8 + 3]) for x in range(width)])
    if height > 0:
        rows.reverse()
    return width, abs(height), bpp, rows


def linear(byte):
    c = byte / 255.0
    s = c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return int(4095.0 * s) / 4095.0


class Fixture(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def assertOneLineFailure(self, result, pattern):
        rc, out, err = result
        self.assertEqual(rc, 1, err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("ivra: "), lines[0])
        self.assertRegex(lines[0], pattern)


class Mistakes(Fixture):
    """Each mistake exits 1 with one line naming the file (or option) and the cause."""

    def test_table(self):
        text = self.write("notes.png", b"just some text, not an image\n")
        good = self.write("good.png", png_bytes(4, 2, [bytes(range(12))] * 2, 2))
        truncated = self.write("cut.png", open(good, "rb").read()[:40])
        small_raw = self.write("small.raw", b"\0" * 10)
        blocker = self.write("afile", b"x")
        # BC5 blocks under FourCC "ATI2", numerically between "DXT1" and "DXT5" (data/make_refused.py).
        ati2 = os.path.join(SOURCE, "tests", "codecs", "common", "dds", "data", "hand-ati2-8x8.dds")
        out = self.path("out.png")
        cases = [
            (["info", ati2], re.escape(ati2) + r": Unsupported format!$"),
            (["load", ati2, out], re.escape(ati2) + r": Unsupported format!$"),
            # (arguments, pattern of the one line)
            (["info", self.path("missing.png")], re.escape(self.path("missing.png")) + r": .+: No such file or directory$"),
            (["info", self.dir], re.escape(self.dir) + r": .+: Is a directory$"),
            (["info", text], re.escape(text) + r": (Unreadable file!|Unsupported format!)"),
            (["load", truncated, out], re.escape(truncated) + r": \S"),
            (["load", SAMPLE, out, "--size", "0x5"], r"--size: '0x5' is not a size"),
            (["load", SAMPLE, out, "--size", "-3x5"], r"--size: '-3x5' is not a size"),
            (["load", SAMPLE, out, "--size", "5x5junk"], r"--size: '5x5junk' is not a size"),
            (["load", SAMPLE, out, "--size", "5x"], r"--size: '5x' is not a size"),
            (["load", SAMPLE, out, "--size"], r"--size: needs WxH"),
            (["load", SAMPLE, out, "--frame", "two"], r"--frame: 'two' is not a frame number"),
            (["load", SAMPLE, out, "--frame", "-1"], r"--frame: '-1' is not a frame number"),
            (["load", SAMPLE, out, "--frame", "1"], re.escape(SAMPLE) + r" has 1 frame: --frame 1 is out of range"),
            (["load", SAMPLE, out, "--format", "RGB8"], r"--format: unknown format 'RGB8'; valid names: R8G8B8A8, B8G8R8A8, .*DXT5$"),
            (["load", SAMPLE, self.path("out.xyz")], re.escape(self.path("out.xyz")) + r": no codec writes \.xyz files \(written: .*\.bmp.*\.png"),
            (["load", SAMPLE, self.path("noext")], r"noext: has no extension"),
            (["load", SAMPLE, os.path.join(blocker, "out.png")], re.escape(os.path.join(blocker, "out.png")) + r": .+: Not a directory$"),
            (["save", small_raw, out, "--raw", "4x4"], re.escape(small_raw) + r": holds 10 bytes, fewer than the 64"),
            (["average", small_raw, "--raw", "1x1", "--format", "R16"], re.escape(small_raw) + r": cannot average FormatR16"),
            (["info", SAMPLE, "--memory-limit", "lots"], r"--memory-limit: 'lots' is not a size in MiB"),
            (["info", SAMPLE, "--memory-limit", "-1"], r"--memory-limit: '-1' is not a size in MiB"),
            (["resize", SAMPLE, out], r"resize: needs --size WxH"),
            (["resize", SAMPLE, out, "--size", "65536x65536"], re.escape(SAMPLE) + r": resize failed: 65536x65536 "
             r"FormatR8G8B8A8 pixels take 17179869184 bytes, more than a texture block holds"),
            (["load", SAMPLE], r"load: needs 2 files"),
            (["frobnicate", SAMPLE], r"unknown command 'frobnicate'"),
            (["info", SAMPLE, "--colour"], r"--colour: unknown option"),
        ]
        for args, pattern in cases:
            with self.subTest(args=args):
                self.assertOneLineFailure(run(*args), pattern)
                self.assertFalse(os.path.exists(out), "a failed command left its output")

    def test_format_names_ignore_case_and_prefix(self):
        for name in ["b8g8r8a8", "FormatB8G8R8A8", "formatb8g8r8a8", "B8G8R8A8"]:
            with self.subTest(name=name):
                rc, out, err = run("load", SAMPLE, self.path("x.raw"), "--size", "8x4", "--format", name)
                self.assertEqual((rc, err), (0, ""))
                self.assertEqual(out.split(), ["8", "4", "32", "FormatB8G8R8A8"])

    def test_a_load_says_when_it_delivers_another_size(self):
        for size, warning in [("1000x1000", "delivered 256x192, not the 1000x1000 asked for"),
                              ("65536x65536", "delivered 256x192, not the 65536x65536 asked for"),
                              ("128x96", None)]:
            with self.subTest(size):
                rc, out, err = run("load", SAMPLE, self.path("x.raw"), "--size", size)
                self.assertEqual(rc, 0, err)
                delivered = out.split()[:2]
                if warning is None:
                    self.assertEqual((err, delivered), ("", ["128", "96"]))
                else:
                    self.assertEqual(err, "ivra: " + SAMPLE + ": warning: " + warning + " (a load never enlarges)\n")
                    self.assertEqual(delivered, ["256", "192"])

    def test_output_extension_case(self):
        rc, _, err = run("load", SAMPLE, self.path("UPPER.PNG"))
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(open(self.path("UPPER.PNG"), "rb").read()[:8], b"\x89PNG\r\n\x1a\n")


class SaveFailures(Fixture):
    """A save that writes nothing exits 1 naming the path and the system's reason, and leaves no file."""

    def limited(self, limit):
        def apply():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        return apply

    def run_limited(self, args, limit):
        p = subprocess.run([IVRA, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=self.limited(limit))
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")

    def entries(self):
        return sorted(os.listdir(self.dir))

    def test_table(self):
        dxt = self.path("in.dds")
        have_dxt = subprocess.run(["convert", SAMPLE, "-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0",
                                   dxt], stderr=subprocess.DEVNULL).returncode == 0
        blocker = self.write("afile", b"x")
        for ext in ["bmp", "dds", "png", "jpg", "dxt1.dds"]:
            source, extra = (dxt, ["--format", "DXT1"]) if ext == "dxt1.dds" else (SAMPLE, [])
            if ext == "dxt1.dds" and not have_dxt:
                continue
            name = "out." + ext
            folder = self.path(name)
            os.mkdir(folder)
            cases = [
                # (target, file-size limit or None, reason)
                (os.path.join(blocker, name), None, "Not a directory"),
                (folder, None, "Is a directory"),
                (self.path("big." + ext), 512, "File too large"),
            ]
            for target, limit, reason in cases:
                with self.subTest(ext=ext, reason=reason):
                    before = self.entries()
                    args = ["load", source, target, *extra]
                    result = run(*args) if limit is None else self.run_limited(args, limit)
                    self.assertOneLineFailure(result, re.escape(target) + r": fail to \S.*: " + re.escape(reason) + "$")
                    self.assertEqual(self.entries(), before)
            os.rmdir(folder)

    def test_file_size_limit_with_the_signal_left_as_it_is(self):
        # The default disposition of SIGXFSZ ends a process; the tool ignores it, so the write
        # fails with EFBIG and the save removes its temporary.
        def apply():
            signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1024, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        for ext in ["bmp", "tif", "png"]:
            with self.subTest(ext):
                target = self.path("big." + ext)
                p = subprocess.run([IVRA, "save", SAMPLE, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=apply)
                self.assertOneLineFailure((p.returncode, "", p.stderr.decode()), re.escape(target) + r": .*File too large$")
                self.assertEqual(self.entries(), [])

    def test_stale_temporaries_of_the_target_are_removed(self):
        import fcntl
        old = os.path.getmtime(SAMPLE) - 3600
        def temporary(name, age=True):
            path = self.write(name, b"left by a save that died")
            if age:
                os.utime(path, (old, old))
            return name
        stale = [temporary(".out.png.0123456789ab.tmp"), temporary(".out.png.ffffffff0000.tmp")]
        kept = [temporary(".other.png.0123456789ab.tmp"),       # another target's
                temporary(".out.png.0123456789ab.tmp.keep"),    # not a temporary's name
                temporary(".out.png.0123456789AB.tmp"),         # nor this
                temporary(".out.png.00000000cafe.tmp", False)]  # brand new: its writer may not hold it yet
        # One whose writer still lives (holds its lock) stays.
        live = temporary(".out.png.aaaaaaaaaaaa.tmp")
        holder = open(self.path(live), "rb")
        fcntl.flock(holder, fcntl.LOCK_EX)
        try:
            rc, _, err = run("save", SAMPLE, self.path("out.png"))
            self.assertEqual((rc, err), (0, ""))
        finally:
            holder.close()
        self.assertEqual(self.entries(), sorted(kept + [live, "out.png"]))
        for name in stale:
            self.assertNotIn(name, self.entries())

    def test_a_killed_save_leaves_a_temporary_the_next_save_removes(self):
        # A big save killed once its temporary exists; the next save of that target, a little
        # later, removes what the dead one left.
        target = self.path("big.bmp")
        p = subprocess.Popen([IVRA, "resize", SAMPLE, target, "--size", "5000x5000", "--filter", "point"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(3000):
                if any(n.endswith(".tmp") for n in self.entries()) or p.poll() is not None:
                    break
                time.sleep(0.01)
        finally:
            p.kill()
            p.wait()
        left = [n for n in self.entries() if n.endswith(".tmp")]
        if not left:
            self.skipTest("the save ended before a temporary was seen")
        old = time.time() - 60
        for n in left:
            os.utime(self.path(n), (old, old))
        rc, _, err = run("save", SAMPLE, target)
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(self.entries(), ["big.bmp"])

    def test_full_disk(self):
        # A small private tmpfs, where a mount namespace of our own is allowed.
        mount = self.path("mnt")
        os.mkdir(mount)
        probe = subprocess.run(["unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=16k tmpfs " + shlex.quote(mount)],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            self.skipTest("no private tmpfs here")
        for ext in ["bmp", "dds", "png", "jpg"]:
            with self.subTest(ext=ext):
                target = os.path.join(mount, "full." + ext)
                # The disk is filled up first, so even a small file cannot be written.
                script = ("mount -t tmpfs -o size=16k tmpfs {m} && (cat /dev/zero > {m}/filler) 2>/dev/null; "
                          "{ivra} load {src} {t}; echo rc=$?; ls -A {m}").format(
                    m=shlex.quote(mount), ivra=shlex.quote(IVRA), src=shlex.quote(SAMPLE), t=shlex.quote(target))
                p = subprocess.run(["unshare", "-rm", "sh", "-c", script], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                out, err = p.stdout.decode(), p.stderr.decode()
                self.assertEqual(out, "rc=1\nfiller\n", "no file may be left: " + out)
                self.assertRegex(err, r"^ivra: " + re.escape(target) + r": fail to \S.*: No space left on device\n$")


class Info(Fixture):
    def info(self, *args):
        rc, out, err = run("info", *args)
        self.assertEqual((rc, err), (0, ""))
        return out

    def test_text_names_codec_model_and_frames(self):
        out = self.info(SAMPLE)
        for line in ["width: 256", "height: 192", "codec: Windows Bitmap", "frame 0:", "  size: 256x192",
                     "  model: RGB", "  channels: 3", "  bits per sample: 8", "  palette entries: 0",
                     "  transparency: none"]:
            self.assertIn(line + "\n", out)
        self.assertRegex(out, r"\n  resolution: [0-9.]+ x [0-9.]+ ")
        self.assertRegex(out, r"\n  properties:\n(    [^:\n]+: .*\n)+")

    def test_palette_and_transparency(self):
        palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (9, 9, 9)]
        png = self.write("pal.png", png_bytes(4, 2, [bytes([0, 1, 2, 3])] * 2, 3, palette=palette, trns=bytes([0, 255])))
        rgba = self.write("rgba.png", png_bytes(2, 2, [bytes(8)] * 2, 6))
        doc = json.loads(run("info", "--json", png)[1])
        frame = doc["frames"][0]
        self.assertEqual(doc["codec"], "PNG")
        self.assertEqual((frame["width"], frame["height"]), (4, 2))
        self.assertEqual(frame["model"], "palette")
        self.assertEqual(frame["paletteEntries"], 4)
        self.assertNotEqual(frame["transparency"], "none")
        doc = json.loads(run("info", "--json", rgba)[1])
        self.assertEqual((doc["frames"][0]["channels"], doc["frames"][0]["transparency"]), (4, "alpha channel"))

    def test_bmp_alpha_mask(self):
        # A declared alpha mask is an alpha channel, unless every pixel's alpha is 0.
        fixtures = os.path.join(SOURCE, "tests", "codecs", "common", "bmp", "fixtures")
        for name, channels, transparency in [("magick-32bit-alpha-v5.bmp", 4, "alpha channel"),
                                             ("own-32bit-alpha-v4.bmp", 4, "alpha channel"),
                                             ("own-32bit-alpha-zero-v4.bmp", 3, "none"),
                                             ("pil-32bit.bmp", 3, "none")]:
            frame = json.loads(self.info("--json", os.path.join(fixtures, name)))["frames"][0]
            self.assertEqual((frame["channels"], frame["transparency"]), (channels, transparency), name)

    def test_grey_transparency_reaches_the_texture(self):
        # 2-bit grey with the key 1 (pixel 1), and 8-bit grey + alpha: both load with alpha.
        key = self.write("key.png", png_bytes(4, 1, [bytes([0b00011011])], 0, bit_depth=2, trns=struct.pack(">H", 1)))
        alpha = self.write("ga.png", png_bytes(2, 1, [bytes([10, 0, 200, 128])], 4))
        for src, transparency, pixels in [(key, "alpha per gray level", [(0, 255), (85, 0), (170, 255), (255, 255)]),
                                          (alpha, "alpha channel", [(10, 0), (200, 128)])]:
            with self.subTest(src):
                frame = json.loads(self.info("--json", src))["frames"][0]
                self.assertEqual((frame["model"], frame["channels"], frame["transparency"]), ("RGB", 4, transparency))
                rc, out, err = run("load", src, self.path("t.raw"), "--format", "R8G8B8A8")
                self.assertEqual((rc, err), (0, ""))
                raw = open(self.path("t.raw"), "rb").read()
                self.assertEqual([(raw[4 * i], raw[4 * i + 3]) for i in range(len(pixels))], pixels)

    def test_psd_frames_load_at_their_own_size(self):
        # Layer 0 (frame 1) is 31 x 17 in a 13 x 9 document and has a transparency channel; the
        # merged image and layer 1 have none. References: each frame as ImageMagick decodes it.
        fixtures = os.path.join(SOURCE, "tests", "codecs", "common", "psd", "fixtures")
        src = os.path.join(fixtures, "own-rgb8-padded-rle.psd")
        frames = json.loads(self.info("--json", src))["frames"]
        self.assertEqual([(f["width"], f["height"], f["channels"], f["transparency"]) for f in frames],
                         [(13, 9, 3, "none"), (31, 17, 4, "alpha channel"), (6, 4, 3, "none")])
        for n, f in enumerate(frames):
            with self.subTest(frame=n):
                rc, out, err = run("load", src, self.path("f.raw"), "--format", "R8G8B8A8", "--frame", str(n))
                self.assertEqual((rc, err), (0, ""))
                width, height, pitch = (int(v) for v in out.split()[:3])
                self.assertEqual((width, height), (f["width"], f["height"]))
                raw = open(self.path("f.raw"), "rb").read()
                rows = b"".join(raw[y * pitch:y * pitch + 4 * width] for y in range(height))
                with open(os.path.join(fixtures, "own-rgb8-padded-rle.%d.rgba" % n), "rb") as reference:
                    self.assertEqual(rows, reference.read())

    def test_world_file_georeference(self):
        image = self.write("geo.bmp", open(SAMPLE, "rb").read())
        # Pixel centres at x = 2 c + 500000.5, y = -2 r + 4000000.5 (world file of a.bmp: a.bpw).
        self.write("geo.bpw", b"2.0\n0.0\n0.0\n-2.0\n500001.0\n4000000.0\n")
        out = self.info(image)
        self.assertIn("  pixel size: ", out)
        doc = json.loads(run("info", "--json", image)[1])
        geo = doc["frames"][0]["georeference"]
        self.assertIsNotNone(geo)
        self.assertEqual([abs(v) for v in geo["pixelSize"]], [2.0, 2.0])
        # The lower-left corner: the first pixel's left edge, the last row's bottom edge.
        self.assertAlmostEqual(geo["origin"][0], 500000.0)
        self.assertAlmostEqual(geo["origin"][1], 4000000.0 + 1.0 - 192 * 2.0)
        self.assertIsNone(json.loads(run("info", "--json", SAMPLE)[1])["frames"][0]["georeference"])

    def gdal_made(self, name, *options):
        grid = self.write("grid.asc", ASC_GRID)
        out = self.path(name)
        subprocess.run(["gdal_translate", "-q", *options, grid, out], check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return out

    def geospatial_fixtures(self):
        return [
            # (file, its EPSG code, whether our raster type is GDAL's)
            (self.gdal_made("utm.tif", "-ot", "Int16", "-a_srs", "EPSG:32633"), 32633, True),
            (self.gdal_made("geographic.tif", "-ot", "Float32", "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "10.004",
                            "49.997"), 4326, True),
            (self.gdal_made("point.tif", "-ot", "Int16", "-a_srs", "EPSG:32633", "-mo", "AREA_OR_POINT=Point"), 32633,
             True),
            # DTED and DEM posts are points to GDAL; their codecs say area today.
            (self.gdal_made("n50.dt0", "-of", "DTED", "-ot", "Int16", "-a_srs", "EPSG:4326", "-a_ullr", "10", "51",
                            "11", "50", "-outsize", "121", "121"), 4326, False),
        ]

    def test_geospatial_facts_agree_with_gdal(self):
        for path, code, same_raster_type in self.geospatial_fixtures():
            with self.subTest(os.path.basename(path)):
                want = gdal_info(path)
                frame = json.loads(self.info("--json", path))["frames"][0]
                geo = frame["georeference"]
                gt = want["geoTransform"]
                point = geo["rasterType"] == "point"
                if same_raster_type:
                    self.assertEqual(geo["rasterType"], want["metadata"][""]["AREA_OR_POINT"].lower())
                # The upper-left pixel's corner (its centre for a point raster) is GDAL's origin.
                expected = [gt[0] + gt[1] / 2, gt[3] + gt[5] / 2] if point else [gt[0], gt[3]]
                for got, value in zip(geo["upperLeft"], expected):
                    self.assertAlmostEqual(got, value, places=9)
                self.assertEqual(geo["epsg"], code)
                self.assertEqual(epsg_of(want), str(code))
                wkt = subprocess.run(["gdalsrsinfo", "-o", "wkt2_2019", "--single-line", "EPSG:%d" % code],
                                     stdout=subprocess.PIPE, check=True).stdout.decode().strip()
                self.assertEqual(geo["wkt"], wkt)
                self.assertEqual(geo["bands"], len(want["bands"]))
                self.assertEqual(frame["noData"], want["bands"][0]["noDataValue"])
                text = self.info(path)
                self.assertIn("\n  EPSG: %d\n" % code, text)
                self.assertIn("\n  coordinate system WKT: " + wkt + "\n", text)
                self.assertRegex(text, r"\n  origin: \S+ \S+ \((the lower-left corner of the lower-left pixel|raster "
                                       r"position 0, height: pixels are points)\)\n")
                self.assertIn("\n  no-data value: %g\n" % want["bands"][0]["noDataValue"], text)

    def test_properties_print_values_and_json_keys_are_unique(self):
        def no_repeats(pairs):
            keys = [k for k, _ in pairs]
            self.assertEqual(len(keys), len(set(keys)), keys)
            return dict(pairs)
        dem = self.path("grid.dem")
        subprocess.run(["gdal_translate", "-q", "-of", "USGSDEM", self.geospatial_fixtures()[0][0], dem], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for path in [SAMPLE, dem] + [f for f, _, _ in self.geospatial_fixtures()]:
            with self.subTest(os.path.basename(path)):
                text = self.info(path)
                self.assertNotIn("(value type", text)
                json.loads(self.info("--json", path), object_pairs_hook=no_repeats)
                # Nothing in it changes from run to run.
                self.assertEqual(self.info(path), text)
                self.assertIn("\nmemory limit: automatic\n", text)

    def test_many_frames_are_listed_in_part(self):
        # 21,806 samples a pixel, each a frame of its own.
        maker = os.path.join(SOURCE, "tests", "tools", "data", "make_many_samples.py")
        path = self.path("many.tif")
        subprocess.run([sys.executable, maker, path, "21806"], check=True)
        text = self.info(path)
        self.assertLess(text.count("\n"), 100)
        self.assertIn("frames: 21806\n", text)
        self.assertEqual(text.count("\nframe "), 4)
        self.assertIn("\n... 21802 more frames (ivra info --json lists them all)\n", text)
        self.assertEqual(len(json.loads(self.info("--json", path))["frames"]), 21806)

    def test_json_matches_text_and_escapes_any_name(self):
        names = ['quote"back\\slash.bmp', "tab\tand\nnewline.bmp", "ünïcode €.bmp", "ctrl\x01.bmp"]
        for name in names:
            with self.subTest(name=name):
                path = self.write(name, open(SAMPLE, "rb").read())
                rc, out, err = run("info", "--json", path)
                self.assertEqual((rc, err), (0, ""))
                doc = json.loads(out)
                self.assertEqual(doc["file"], path)
                self.assertEqual((doc["width"], doc["height"], doc["frameCount"]), (256, 192, 1))
                self.assertEqual(len(doc["frames"]), 1)
                text = self.info(path)
                for key, value in doc["frames"][0]["properties"].items():
                    self.assertIn("    %s: %s\n" % (key, value), text)

    def test_names_that_are_not_utf8_are_read_and_written(self):
        # Host paths are UTF-16: bytes that are not UTF-8 go through as lone surrogates and come
        # back as the same bytes, so such a file is read, and written under its own name.
        folder = os.path.join(self.dir.encode(), b"dir\xe9")  # Latin-1
        os.mkdir(folder)
        for name in [b"bad\xff.bmp", b"caf\xe9.bmp", b"cut\xe2\x82.bmp", b"\xed\xa0\x80surrogate.bmp"]:
            with self.subTest(name=name):
                source = os.path.join(folder, name)
                with open(source, "wb") as f:
                    f.write(open(SAMPLE, "rb").read())
                p = subprocess.run([IVRA, "info", source], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual((p.returncode, p.stderr), (0, b""))
                self.assertIn(b"file: " + source + b"\n", p.stdout)
                self.assertIn(b"width: 256\n", p.stdout)
                doc = json.loads(subprocess.run([IVRA, "info", "--json", source], stdout=subprocess.PIPE).stdout)
                self.assertEqual(doc["width"], 256)
                for command in ["load", "save"]:
                    target = os.path.join(folder, b"out-" + name[:-4] + b".png")
                    p = subprocess.run([IVRA, command, source, target], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    self.assertEqual((p.returncode, p.stderr), (0, b""), command)
                    self.assertEqual(open(target, "rb").read()[:8], b"\x89PNG\r\n\x1a\n")
                    os.remove(target)
                # A failure names the file with its own bytes.
                missing = os.path.join(folder, b"gone\xff.png")
                p = subprocess.run([IVRA, "info", missing], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(p.returncode, 1)
                self.assertTrue(p.stderr.startswith(b"ivra: " + missing + b": "), p.stderr)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted([b"bad\xff.bmp", b"caf\xe9.bmp", b"cut\xe2\x82.bmp", b"\xed\xa0\x80surrogate.bmp"]))


# A small grid in GDAL's reading of an ArcInfo ASCII grid: a void cell, a negative value.
ASC_GRID = (b"ncols 4\nnrows 3\nxllcorner 500000\nyllcorner 4000000\ncellsize 30\nNODATA_value -9999\n"
            b"1 2 3 -9999\n-5 6 700 8\n9 10 11 12\n")


def gdal_info(path):
    p = subprocess.run(["gdalinfo", "-json", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    return json.loads(p.stdout)


def gdal_cells(path):
    """Every cell as (x, y, value) in GDAL's reading."""
    p = subprocess.run(["gdal_translate", "-q", "-of", "XYZ", path, "/vsistdout/"], stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, check=True)
    return [tuple(float(v) for v in line.split()) for line in p.stdout.decode().splitlines()]


def epsg_of(info):
    found = re.findall(r'ID\["EPSG",(\d+)\]\]$', info.get("coordinateSystem", {}).get("wkt", ""))
    return found[-1] if found else None


class SaveAsHeld(Fixture):
    """save writes a frame as the file holds it; GDAL reads the output back as it reads the source."""

    def translate(self, name, *args, source=None):
        out = self.path(name)
        subprocess.run(["gdal_translate", "-q", *args, source or self.grid, out], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return out

    def setUp(self):
        super().setUp()
        self.grid = self.write("grid.asc", ASC_GRID)

    def save(self, source, target, warning=""):
        rc, out, err = run("save", source, target)
        self.assertEqual((rc, err), (0, warning), source)
        return gdal_info(target)

    def assertSameAsGdal(self, source, target, info):
        want = gdal_info(source)
        self.assertEqual(info["size"], want["size"])
        for got, expected in zip(info["geoTransform"], want["geoTransform"]):
            self.assertAlmostEqual(got, expected, places=9)
        self.assertEqual([b["type"] for b in info["bands"]], [b["type"] for b in want["bands"]])
        self.assertEqual([b.get("noDataValue") for b in info["bands"]], [b.get("noDataValue") for b in want["bands"]])
        if epsg_of(want):
            self.assertEqual(epsg_of(info), epsg_of(want))
            point = want.get("metadata", {}).get("", {}).get("AREA_OR_POINT")
            self.assertEqual(info.get("metadata", {}).get("", {}).get("AREA_OR_POINT"), point)
        self.assertEqual(gdal_cells(target), gdal_cells(source))

    def test_grids_to_geotiff(self):
        cases = [
            # (name, gdal_translate options making the source)
            ("int16-utm.tif", ["-ot", "Int16", "-a_srs", "EPSG:32633"]),
            ("uint16.tif", ["-ot", "UInt16", "-a_srs", "EPSG:32633", "-a_nodata", "none"]),
            ("int32-geographic.tif", ["-ot", "Int32", "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "10.004", "49.997"]),
            ("float32.tif", ["-ot", "Float32", "-a_srs", "EPSG:32633"]),
            ("pixel-is-point.tif", ["-ot", "Int16", "-a_srs", "EPSG:32633", "-mo", "AREA_OR_POINT=Point"]),
            ("deflate-mercator.tif", ["-ot", "Float32", "-a_srs", "EPSG:3857", "-co", "COMPRESS=DEFLATE"]),
        ]
        for name, options in cases:
            with self.subTest(name):
                source = self.translate(name, *options)
                target = self.path("out-" + name + ".tif")
                self.assertSameAsGdal(source, target, self.save(source, target))

    def test_grid_without_units_goes_to_a_world_file(self):
        # The ASCII grid names no coordinate system, so its model units are unknown: GeoTIFF keys
        # state units, and the TIFF writer refuses a correlation without them; the world file
        # beside the output holds the georeference, as GDAL reads it.
        target = self.path("grid.tif")
        self.assertSameAsGdal(self.grid, target, self.save(self.grid, target))
        self.assertTrue(os.path.exists(self.path("grid.tfw")))

    def test_grid_to_dem(self):
        source = self.translate("geo.tif", "-ot", "Float32", "-a_srs", "EPSG:4326", "-a_ullr", "10", "50", "10.004",
                                "49.997")
        target = self.path("out.dem")
        info = self.save(source, target)
        want = gdal_info(source)
        self.assertEqual(info["size"], want["size"])
        for got, expected in zip(info["geoTransform"], want["geoTransform"]):
            self.assertAlmostEqual(got, expected, places=9)
        void = info["bands"][0]["noDataValue"]
        for (x, y, got), (wx, wy, expected) in zip(gdal_cells(target), gdal_cells(source)):
            self.assertAlmostEqual(x, wx, places=6)
            self.assertAlmostEqual(y, wy, places=6)
            self.assertEqual(got, void if expected == -9999 else expected)

    def test_georeference_in_colour_formats(self):
        source = self.translate("rgb.tif", "-a_srs", "EPSG:32633", "-a_ullr", "500000", "4000096", "500128", "4000000",
                                source=SAMPLE)
        want = gdal_info(source)
        # JPEG 2000 carries the coordinate system; a PNG's world file only the transform, and says so.
        for ext, warning in [("tif", ""), ("jp2", ""),
                             ("png", r"^ivra: .*\.png: warning: PNG cannot carry the input's coordinate system")]:
            with self.subTest(ext):
                target = self.path("rgb." + ext)
                rc, out, err = run("save", source, target)
                self.assertEqual(rc, 0, err)
                self.assertRegex(err, warning) if warning else self.assertEqual(err, "")
                info = gdal_info(target)
                self.assertEqual(info["geoTransform"], want["geoTransform"])
                if not warning:
                    self.assertEqual(epsg_of(info), "32633")

    def test_resolution_is_kept(self):
        # The sample's BMP header gives pixels per metre; the TIFF states pixels per centimetre.
        x, y = struct.unpack_from("<ii", open(SAMPLE, "rb").read(), 38)
        target = self.path("res.tif")
        metadata = self.save(SAMPLE, target)["metadata"][""]
        self.assertEqual(metadata["TIFFTAG_RESOLUTIONUNIT"], "3 (pixels/cm)")
        self.assertAlmostEqual(float(metadata["TIFFTAG_XRESOLUTION"]), x / 100, places=6)
        self.assertAlmostEqual(float(metadata["TIFFTAG_YRESOLUTION"]), y / 100, places=6)

    def test_refusals_say_why_and_how(self):
        int16 = self.translate("int16.tif", "-ot", "Int16", "-a_srs", "EPSG:32633")
        cases = [
            (SAMPLE, "out.pcx", r"ZSoft PCX stores palette, gray, bitonal images, not FormatR8G8B8A8 textures: "
                                r"add --format L8$"),
            (SAMPLE, "out.dem", r"USGS DEM stores 32-bit float samples images, not FormatR8G8B8A8 textures: no "
                                r"texture format reaches it"),
            (int16, "out.png", r"PNG stores RGB, .*images, not the frame's 16-bit signed samples; written as they "
                               r"are to \.tif \(TIFF\)"),
            (int16, "out.jp2", r"JPEG 2000 stores .*not the frame's 16-bit signed samples"),
            (os.path.join(SOURCE, "tests", "codecs", "common", "psd", "fixtures", "own-rgba16-rle.psd"), "out.png",
             r"PNG stores RGB, palette, gray, bitonal images, not FormatR16G16B16A16 textures: add --format "
             r"R8G8B8A8$"),
        ]
        for source, name, pattern in cases:
            with self.subTest(name, source=source):
                target = self.path(name)
                self.assertOneLineFailure(run("save", source, target), re.escape(target) + ": " + pattern)
                self.assertFalse(os.path.exists(target))
        # The way the message gives works, and ImageMagick reads what it wrote.
        target = self.path("gray.pcx")
        rc, _, err = run("save", SAMPLE, target, "--format", "L8")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(subprocess.run(["convert", target, "-format", "%wx%h", "info:"], stdout=subprocess.PIPE,
                                        check=True).stdout, b"256x192")

    def test_gray_page_to_cals_is_thresholded(self):
        # An 8-bit gray page: CALS stores black and white, so levels above 127 become white.
        levels = [0, 255, 100, 200, 127, 128, 255, 0] * 4
        rows = [bytes(levels[(x + y) % len(levels)] for x in range(32)) for y in range(9)]
        source = self.write("page.png", png_bytes(32, 9, rows, 0))
        target = self.path("page.cal")
        rc, _, err = run("save", source, target)
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "ivra: " + target + ": warning: CALS Raster cannot carry the input's gray levels "
                              "(thresholded at 128: it stores black and white only)\n")
        decoded = subprocess.run(["convert", target, "-depth", "8", "gray:-"], stdout=subprocess.PIPE,
                                 check=True).stdout
        self.assertEqual(decoded, b"".join(bytes(255 if v > 127 else 0 for v in r) for r in rows))

    def test_a_load_of_such_a_frame_points_to_save(self):
        grid = self.translate("int16.tif", "-ot", "Int16")
        self.assertOneLineFailure(run("load", grid, self.path("x.png")),
                                  re.escape(grid) + r": Currently not supported \(no texture format holds this "
                                  r"frame's samples; ivra save " + re.escape(grid) + r" OUT\.tif writes them")

    def test_bitonal_tiff_to_cals(self):
        source = self.path("bw.tif")
        subprocess.run(["convert", "-size", "64x32", "pattern:checkerboard", "-monochrome", "-compress", "group4",
                        source], check=True)
        target = self.path("bw.cal")
        rc, _, err = run("save", source, target)
        self.assertEqual((rc, err), (0, ""))
        decode = lambda p: subprocess.run(["convert", p, "-depth", "8", "gray:-"], stdout=subprocess.PIPE,
                                          check=True).stdout
        self.assertEqual(decode(target), decode(source))


class SaveTransparency(Fixture):
    """Transparency survives a save wherever the output format has alpha, and is never lost silently."""

    def rgba(self, path):
        if not path.endswith(".tga"):
            return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True, capture_output=True).stdout
        # ImageMagick 6 reads a Targa file's rows in stored order whatever its origin says;
        # netpbm's reader honours it (colour on standard output, alpha through --alphaout).
        alpha = path + ".alpha.pgm"
        colour = subprocess.run(["tgatoppm", "--alphaout=" + alpha, path], check=True, capture_output=True).stdout
        rgb = subprocess.run(["convert", "ppm:-", "rgb:-"], input=colour, check=True, capture_output=True).stdout
        a = subprocess.run(["convert", alpha, "gray:-"], check=True, capture_output=True).stdout
        return b"".join(rgb[3 * i:3 * i + 3] + a[i:i + 1] for i in range(len(a)))

    def test_transparency_is_kept_or_its_loss_is_said(self):
        # ImageMagick writes a palette PNG with an alpha table (two colours, one half transparent)
        # and a truecolour PNG with an alpha channel (many colours).
        palette = self.path("palette.png")
        subprocess.run(["convert", "-size", "6x4", "xc:red", "-fill", "blue", "-draw", "point 0,0", "-alpha", "set",
                        "-channel", "A", "-fx", "i==1?0.5:1", palette], check=True)
        rgba = self.path("rgba.png")
        subprocess.run(["convert", "-size", "6x4", "gradient:red-blue", "-alpha", "set", "-channel", "A", "-fx",
                        "i/5", "PNG32:" + rgba], check=True)
        lost = r"^ivra: .*: warning: the input's transparency is lost: {} stores the pixels without alpha\n$"
        for source in (palette, rgba):
            for ext, warning in [("tif", None), ("png", None), ("tga", None), ("bmp", "Windows Bitmap"),
                                 ("jpg", "JPEG"), ("jp2", "JPEG 2000")]:
                with self.subTest(os.path.basename(source), ext=ext):
                    target = self.path("out." + ext)
                    rc, out, err = run("save", source, target)
                    self.assertEqual(rc, 0, err)
                    if warning is None:
                        self.assertEqual(err, "")
                        self.assertEqual(self.rgba(target), self.rgba(source))
                    else:
                        self.assertRegex(err, lost.format(re.escape(warning)))


class DdsSave(Fixture):
    def test_five_bit_textures_read_back_by_imagemagick(self):
        # The host's R5G6B5 holds red in the low field, B5G5R5A1 blue; a DDS file declares red in
        # the high one. ImageMagick must see the colours saved, opaque.
        cases = [
            ("R5G6B5", (31, 63, 31), lambda r, g, b: r | g << 5 | b << 11, (0x40, 0xF800, 0x7E0, 0x1F, 0)),
            ("B5G5R5A1", (31, 31, 31), lambda r, g, b: b | g << 5 | r << 10 | 0x8000,
             (0x41, 0x7C00, 0x3E0, 0x1F, 0x8000)),
        ]
        for fmt, top, pack, header in cases:
            with self.subTest(format=fmt):
                pixels = [(top[0], 0, 0), (0, top[1], 0), (0, 0, top[2]), top, (10, 20, 5), (0, 0, 0), (16, 17, 16),
                          (3, 29, 29)]
                raw = self.write(fmt + ".raw", b"".join(struct.pack("<H", pack(*p)) for p in pixels))
                out = self.path(fmt + ".dds")
                rc, _, err = run("save", raw, out, "--raw", "4x2", "--format", fmt)
                self.assertEqual((rc, err), (0, ""))
                with open(out, "rb") as f:
                    flags, _, bits, *masks = struct.unpack("<IIIIIII", f.read(108)[80:108])
                self.assertEqual((flags, bits, *masks), (header[0], 16, *header[1:]))
                decoded = subprocess.run(["/usr/bin/convert", out, "-depth", "8", "rgba:-"],
                                         stdout=subprocess.PIPE, check=True).stdout
                self.assertEqual(len(decoded), 4 * len(pixels))
                for i, p in enumerate(pixels):
                    expected = [p[c] * 255 / top[c] for c in range(3)] + [255]
                    got = list(decoded[4 * i:4 * i + 4])
                    self.assertTrue(all(abs(g - e) <= 1 for g, e in zip(got, expected)), (i, got, expected))


class Version(unittest.TestCase):
    def test_module_and_library_versions(self):
        rc, out, err = run("--version")
        self.assertEqual((rc, err), (0, ""))
        project = re.search(r"project\(Ivra VERSION ([0-9.]+)", open(os.path.join(SOURCE, "CMakeLists.txt")).read())
        self.assertIn("module PelkIvraIntegration-2_5 " + project.group(1) + "\n", out)
        # Run-time versions agree with the libraries asked directly.
        self.assertRegex(out, r"\n  zlib: [0-9.]+; " + re.escape(zlib.ZLIB_RUNTIME_VERSION) + r" \(libz\.so")
        png = ctypes.CDLL(ctypes.util.find_library("png16") or "libpng16.so.16")
        png.png_get_header_ver.restype = ctypes.c_char_p
        running = png.png_get_header_ver(None).decode().strip()
        self.assertRegex(out, r"\n  libpng: [0-9.]+; " + re.escape(running) + r" \(libpng16")
        self.assertRegex(out, r"\n  libjpeg: .+ \(libjpeg\.so")
        # Only libraries the module links: each listed one is a dependency of the module file.
        needed = subprocess.run(["ldd", IVRA], stdout=subprocess.PIPE).stdout.decode()
        files = {"libpng": "libpng", "zlib": "libz.so", "libjpeg": "libjpeg", "libtiff": "libtiff",
                 "OpenJPEG": "libopenjp2", "OpenEXR": "libOpenEXR", "Imath": "libImath", "pugixml": "libpugixml"}
        for name in re.findall(r"\n  ([A-Za-z]+): ", out):
            self.assertIn(files[name], needed, name)


class Help(unittest.TestCase):
    def test_help_explains_and_lists_codec_tables(self):
        rc, out, err = run("--help")
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("linear light", out)
        self.assertRegex(out, r"mitchell[^\n]*point-samples")
        self.assertIn("0.4545", out)
        for text in ["10 %", "0.38", "1.5", "--memory-limit MIB", "--quiet"]:
            self.assertIn(text, out)
        table = out[out.index("Formats"):]
        for ext in [".bmp", ".png", ".jpg", ".jpeg", ".dds"]:
            self.assertRegex(table, r"\n  w .*" + re.escape(ext) + r"\b")
        # What each writer stores, and the environment the module reads.
        stores = out[out.index("What each writer stores"):]
        self.assertIn("\n  ZSoft PCX: palette, gray, bitonal; textures L8\n", stores)
        self.assertIn("\n  CALS Raster: bitonal; no texture format\n", stores)
        self.assertRegex(stores, r"\n  TIFF: RGB, .*16-bit signed samples.*32-bit float samples; textures ")
        for name in ["PELK_SWAP_FOLDER", "IVRA_PROGRESS_DELAY_MS", "IVRALOGGING", "creates the missing folders"]:
            self.assertIn(name, out)
        readme = open(os.path.join(SOURCE, "README.md")).read()
        for name in ["PELK_SWAP_FOLDER", "IVRA_PROGRESS_DELAY_MS", "IVRALOGGING"]:
            self.assertIn(name, readme)

    def test_missing_output_folders_are_made(self):
        with tempfile.TemporaryDirectory() as folder:
            target = os.path.join(folder, "a", "b", "out.png")
            rc, _, err = run("load", SAMPLE, target)
            self.assertEqual((rc, err), (0, ""))
            self.assertEqual(open(target, "rb").read()[:8], b"\x89PNG\r\n\x1a\n")

    def test_no_arguments_is_a_failure_with_usage(self):
        rc, out, err = run()
        self.assertEqual(rc, 1)
        self.assertIn("usage:", err)


class ReadmeJob(Fixture):
    def test_readme_command(self):
        readme = open(os.path.join(SOURCE, "README.md")).read()
        lines = [l.strip() for l in readme.splitlines() if l.strip().startswith("build/bin/ivra load")]
        self.assertEqual(len(lines), 1)
        args = shlex.split(lines[0])[1:]
        args = [os.path.join(SOURCE, a) if a.startswith("samples/") else a for a in args]
        args = [self.path("readme.png") if a.startswith("build/") else a for a in args]
        rc, out, err = run(*args)
        self.assertEqual((rc, err), (0, ""))
        # A gray PNG (colour type 0) of half the size, as ImageMagick decodes it.
        png = open(self.path("readme.png"), "rb").read()
        self.assertEqual(struct.unpack(">IIBB", png[16:26]), (128, 96, 8, 0))
        gray = subprocess.run(["convert", self.path("readme.png"), "-depth", "8", "gray:-"], stdout=subprocess.PIPE,
                              check=True).stdout
        self.assertEqual(len(gray), 128 * 96)
        # Halving keeps the mean over the picture of the colours' Rec. 601 luma.
        _, _, _, source = read_bmp(SAMPLE)
        luma = sum(0.299 * r + 0.587 * g + 0.114 * b for row in source for (b, g, r) in row) / (256 * 192)
        self.assertLess(abs(sum(gray) / len(gray) - luma), 1.0)


class Average(Fixture):
    def test_solid_block_gives_linear_value(self):
        raw = self.write("solid.raw", bytes([200, 100, 30, 255]) * 12)
        rc, out, err = run("average", raw, "--raw", "4x3")
        self.assertEqual((rc, err), (0, ""))
        values = [float(v) for v in out.split()]
        for got, byte in zip(values, [200, 100, 30]):
            self.assertAlmostEqual(got, linear(byte) ** 0.4545, places=5)
        self.assertEqual(values[3], 0.0)

    def test_formats_it_cannot_average_fail(self):
        for fmt in ["R16", "R32F", "R5G6B5", "R16G16B16A16F"]:
            with self.subTest(fmt=fmt):
                raw = self.write("block.raw", b"\x10" * 64)
                rc, out, err = run("average", raw, "--raw", "2x2", "--format", fmt)
                self.assertEqual((rc, out), (1, ""))
                self.assertRegex(err, r"cannot average Format" + fmt + r" .*only 2-D L8, R8G8B8A8 and B8G8R8A8")


class MemoryLimit(Fixture):
    def test_limit_reaches_the_session(self):
        rc, out, err = run("info", SAMPLE, "--memory-limit", "64")
        self.assertEqual((rc, err), (0, ""))
        self.assertIn("memory limit: 65536 KiB\n", out)
        doc = json.loads(run("info", "--json", "--memory-limit", "3", SAMPLE)[1])
        self.assertEqual(doc["memoryLimitKiB"], 3072)
        # The automatic limit depends on the machine's free memory: info says only that.
        self.assertIsNone(json.loads(run("info", "--json", SAMPLE)[1])["memoryLimitKiB"])
        self.assertIn("\nmemory limit: automatic\n", run("info", SAMPLE, "--memory-limit", "0")[1])

    def test_small_limit_still_loads_the_same_pixels(self):
        run("load", SAMPLE, self.path("a.raw"))
        rc, _, err = run("load", SAMPLE, self.path("b.raw"), "--memory-limit", "1")
        self.assertEqual((rc, err), (0, ""))
        self.assertEqual(open(self.path("a.raw"), "rb").read(), open(self.path("b.raw"), "rb").read())


class Progress(Fixture):
    def run_on_terminal(self, *args):
        master, slave = pty.openpty()
        env = dict(os.environ, IVRA_PROGRESS_DELAY_MS="0")
        p = subprocess.run([IVRA, *args], stdout=subprocess.PIPE, stderr=slave, env=env)
        os.close(slave)
        seen = b""
        try:
            while True:
                chunk = os.read(master, 65536)
                if not chunk:
                    break
                seen += chunk
        except OSError:
            pass
        os.close(master)
        return p.returncode, seen.decode("utf-8", "replace")

    def test_progress_on_a_terminal_only(self):
        out = self.path("p.bmp")
        rc, seen = self.run_on_terminal("load", SAMPLE, out)
        self.assertEqual(rc, 0)
        # Both the load and the save are shown, each up to 100 %, and the line is blanked after.
        for label in ["loading " + SAMPLE, "saving " + out]:
            line = label + ": 100%"
            self.assertRegex(seen, r"\r" + re.escape(label) + r": +\d+%.*\r" + re.escape(line) + r"\r" +
                             " " * len(line) + r"\r")
        self.assertNotIn("\n", seen)
        # A load alone (a .raw output is written by the tool itself).
        rc, seen = self.run_on_terminal("load", SAMPLE, self.path("p.raw"), "--size", "128x96")
        self.assertEqual(rc, 0)
        steps = [int(p) for p in re.findall(r"\rloading " + re.escape(SAMPLE) + r": +(\d+)%", seen)]
        self.assertGreater(len(steps), 10, seen)
        self.assertEqual(steps, sorted(steps))
        self.assertEqual(steps[-1], 100)
        self.assertNotIn("saving", seen)
        rc, seen = self.run_on_terminal("load", SAMPLE, out, "--quiet")
        self.assertEqual((rc, seen), (0, ""))
        # Not a terminal: nothing, even with no delay.
        rc, _, err = run("load", SAMPLE, out, env=dict(os.environ, IVRA_PROGRESS_DELAY_MS="0"))
        self.assertEqual((rc, err), (0, ""))


class LibraryWarnings(Fixture):
    """A damaged file that still decodes loads with exit 0, the library's warning on standard error."""

    def test_table(self):
        jpeg = open(os.path.join(SOURCE, "tests/codecs/common/jpeg/data/baseline.jpg"), "rb").read()
        good = png_bytes(4, 2, [bytes(range(12))] * 2, 2)
        text = b"tEXtk\0val"
        bad_crc = good[:33] + struct.pack(">I", len(text) - 4) + text + b"\0\0\0\0" + good[33:]
        gif = open(os.path.join(SOURCE, "tests/codecs/common/gif/data/pil-8bit.gif"), "rb").read()
        flc = open(os.path.join(SOURCE, "tests/codecs/common/flic/data/own-ss2.flc"), "rb").read()
        for name, data, warning, size in [
                ("cut.jpg", jpeg[:len(jpeg) // 2], "Premature end of JPEG file", (67, 45)),
                ("crc.png", bad_crc, "tEXt: CRC error", (4, 2)),
                ("cut.gif", gif[:1000], "GIF image data end before the image is complete: the missing pixels are "
                 "index 255", (21, 17)),
                ("cut.flc", flc[:700], "FLIC frame data cut short or damaged: the frame shows what the file holds",
                 (40, 30))]:
            with self.subTest(name):
                src = self.write(name, data)
                rc, out, err = run("load", src, self.path(name + ".bmp"))
                self.assertEqual(rc, 0, err)
                self.assertIn("ivra: " + src + ": warning: library warning (" + warning + ")\n", err)
                self.assertEqual(read_bmp(self.path(name + ".bmp"))[:2], size)
                # What loads is described too.
                rc, out, err = run("info", src)
                self.assertEqual(rc, 0, err)


class OnDemandLibraries(Fixture):
    """Libraries few files need are opened by the first file that needs them: neither the tool nor
    the module links them, such a file still reads, and one that cannot be opened is named."""

    def needed(self, path):
        dynamic = subprocess.run(["readelf", "-d", path], stdout=subprocess.PIPE, check=True).stdout.decode()
        return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic)

    def test_table(self):
        module = re.search(r"=> (\S*libPelkIvraIntegration\S*)",
                           subprocess.run(["ldd", IVRA], stdout=subprocess.PIPE, check=True).stdout.decode()).group(1)
        linked = self.needed(IVRA) + self.needed(module)
        tiff = self.path("plain.tif")
        subprocess.run(["convert", SAMPLE, tiff], check=True)
        grid = self.write("grid.asc", ASC_GRID)
        geo = self.path("utm.tif")
        subprocess.run(["gdal_translate", "-q", "-ot", "Int16", "-a_srs", "EPSG:32633", grid, geo], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for library, command, image in [("tiff", "load", tiff), ("geotiff", "info", geo), ("proj", "info", geo)]:
            soname = ctypes.util.find_library(library)
            with self.subTest(soname):
                self.assertIsNotNone(soname)
                self.assertNotIn(soname, linked)
                args = [command, image] + ([self.path(library + ".bmp")] if command == "load" else [])
                rc, out, err = run(*args)
                self.assertEqual((rc, err), (0, ""))
                # A file of that name which is no library stands first in the search path.
                broken = self.path("broken-" + library)
                os.mkdir(broken)
                self.write(os.path.join(broken, soname), b"not a library\n")
                rc, out, err = run(*args, env=dict(os.environ, LD_LIBRARY_PATH=broken))
                self.assertEqual(rc, 1, err)
                self.assertIn(soname, err)
                self.assertIn("cannot be opened", err)


if __name__ == "__main__":
    group = sys.argv[1] if len(sys.argv) > 1 else None
    suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[__name__]) if group else \
        unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
