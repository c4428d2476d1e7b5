#!/usr/bin/python3
"""Writes the NITF test files of compressed and bit-packed images into the folder given as the
only argument.

GDAL writes JPEG ("C3", "M3") and JPEG 2000 ("C8") images and files of several images; the builder
of make_nitf.py writes what GDAL does not: vector-quantised images with their lookup tables and a
colour table, 1-bit and 12-bit samples, masked blocks, and JPEG blocks without tables of their own,
cut short, of the wrong size or with the wrong number of components. Beside some files a .raw file
holds the pixels an independent decode gives (numpy for VQ, djpeg for JPEG streams, the script's
own values for bit-packed samples: GDAL reads 12-bit samples in another bit order).
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_nitf import build, f, image_subheader  # noqa: E402

gdal.UseExceptions()


def smooth(width, height, bands, seed):
    """Photograph-like bands: waves and some noise, so that JPEG blocks are not trivial."""
    y, x = np.mgrid[0:height, 0:width]
    rng = np.random.default_rng(seed)
    return [(np.sin(x / 7.0 + k) * 60 + np.cos(y / 5.0 + 2 * k) * 50 + 128 + rng.normal(0, 10, (height, width)))
            .clip(0, 255).astype(np.uint8) for k in range(bands)]


def mem(values, rgb=False):
    h, w = values[0].shape
    ds = gdal.GetDriverByName('MEM').Create('', w, h, len(values), gdal.GDT_Byte)
    for i, v in enumerate(values):
        ds.GetRasterBand(i + 1).WriteArray(v)
        if rgb:
            ds.GetRasterBand(i + 1).SetColorInterpretation((gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand)[i])
    return ds


def gdal_files(out):
    drv = gdal.GetDriverByName('NITF')
    drv.CreateCopy(os.path.join(out, 'jpeg_gray.ntf'), mem(smooth(200, 150, 1, 1)),
                   options=['IC=C3', 'QUALITY=60', 'BLOCKXSIZE=64', 'BLOCKYSIZE=64'])
    drv.CreateCopy(os.path.join(out, 'jpeg_rgb.ntf'), mem(smooth(150, 100, 3, 2), rgb=True),
                   options=['IC=C3', 'QUALITY=90', 'BLOCKSIZE=64'])
    # Three bands that are not a colour triplet: three frames of one three-component stream.
    drv.CreateCopy(os.path.join(out, 'jpeg_three_bands.ntf'), mem(smooth(100, 70, 3, 9)),
                   options=['IC=C3', 'BLOCKSIZE=64'])
    drv.CreateCopy(os.path.join(out, 'jpeg_masked.ntf'), mem(smooth(150, 100, 1, 3)), options=['IC=M3', 'BLOCKSIZE=64'])
    # Blocks of 256 x 256, partial at the right and bottom: rows are read from one open stream
    # per block column.
    drv.CreateCopy(os.path.join(out, 'jpeg_rgb_256.ntf'), mem(smooth(600, 300, 3, 12), rgb=True),
                   options=['IC=C3', 'QUALITY=80', 'BLOCKSIZE=256'])
    drv.CreateCopy(os.path.join(out, 'jpeg_gray_256.ntf'), mem(smooth(520, 270, 1, 13)),
                   options=['IC=C3', 'QUALITY=80', 'BLOCKSIZE=256'])
    drv.CreateCopy(os.path.join(out, 'j2k_gray.ntf'), mem(smooth(150, 100, 1, 4)),
                   options=['IC=C8', 'JPEG2000_DRIVER=JP2OpenJPEG'])
    drv.CreateCopy(os.path.join(out, 'j2k_rgb.ntf'), mem(smooth(130, 90, 3, 5), rgb=True),
                   options=['IC=C8', 'JPEG2000_DRIVER=JP2OpenJPEG', 'BLOCKSIZE=64'])
    # Four bands in one code stream, the first three under the colour transform, and 257 bands
    # (no transform): every band is a frame of its own.
    drv.CreateCopy(os.path.join(out, 'j2k_four_bands.ntf'), mem(smooth(70, 45, 4, 30)),
                   options=['IC=C8', 'JPEG2000_DRIVER=JP2OpenJPEG'])
    drv.CreateCopy(os.path.join(out, 'j2k_257_bands.ntf'), mem(smooth(9, 7, 257, 31)),
                   options=['IC=C8', 'JPEG2000_DRIVER=JP2OpenJPEG'])
    # Three images of three codings in one file.
    path = os.path.join(out, 'three_codings.ntf')
    drv.CreateCopy(path, mem(smooth(70, 50, 1, 6)), options=['IC=C3', 'NUMI=3', 'BLOCKSIZE=32'])
    drv.CreateCopy(path, mem(smooth(40, 30, 1, 7)), options=['IC=C8', 'APPEND_SUBDATASET=YES',
                                                              'JPEG2000_DRIVER=JP2OpenJPEG'])
    drv.CreateCopy(path, mem(smooth(33, 20, 3, 8), rgb=True), options=['IC=NC', 'APPEND_SUBDATASET=YES'])


def ycbcr_to_rgb(y, cb, cr):
    """Full-range BT.601 (the JPEG definition), rounded half up: pixels of 3 bytes."""
    y, cb, cr = (np.asarray(v, dtype=np.float64) for v in (y, cb, cr))
    cb, cr = cb - 128.0, cr - 128.0
    rgb = [y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb]
    return np.stack([np.clip(np.floor(v + 0.5), 0, 255) for v in rgb], axis=-1).astype(np.uint8)


def ycbcr_files(out):
    """YCbCr601 images: the composite frame holds red, green, blue converted from the bands
    their IREPBANDs name. GDAL reads the bands unconverted; the .raw files hold the conversion."""
    y, cb, cr = smooth(45, 30, 3, 70)
    # Uncompressed, stored Cr, Cb, Y.
    sub, _, _ = image_subheader('2.1', 30, 45, 8, 3, 'B', 16, 16, irep='YCbCr601', irepbands=['Cr', 'Cb', 'Y'])
    from make_nitf import pack_image
    build(os.path.join(out, 'ycc_cr_cb_y.ntf'), '2.1', [(sub, pack_image([cr, cb, y], 8, 'B', 16, 16))])
    ycbcr_to_rgb(y, cb, cr).tofile(os.path.join(out, 'ycc_cr_cb_y.raw'))
    # A JPEG 2000 stream of Y, Cb, Cr: the conversion of what GDAL decodes.
    path = os.path.join(out, 'ycc_j2k.ntf')
    gdal.GetDriverByName('NITF').CreateCopy(path, mem([y, cb, cr]), options=[
        'IC=C8', 'IREP=YCbCr601', 'IREPBAND=Y,Cb,Cr', 'JPEG2000_DRIVER=JP2OpenJPEG'])
    d = gdal.Open(path).ReadAsArray()
    ycbcr_to_rgb(d[0], d[1], d[2]).tofile(os.path.join(out, 'ycc_j2k.raw'))
    # One JPEG stream (Pillow, 4:4:4) whose three components are Cr, Cb and Y, as the IREPBANDs
    # say: the components as Pillow decodes them unconverted, then the formula.
    import io
    from PIL import Image
    y, cb, cr = smooth(64, 64, 3, 71)
    buffer = io.BytesIO()
    Image.merge('YCbCr', [Image.fromarray(v) for v in (cr, cb, y)]).save(buffer, 'JPEG', quality=90, subsampling=0)
    stream = buffer.getvalue()
    sub, _, _ = image_subheader('2.1', 64, 64, 8, 3, 'P', 64, 64, irep='YCbCr601', irepbands=['Cr', 'Cb', 'Y'],
                                ic='C3')
    build(os.path.join(out, 'jpeg_ycc_cr_cb_y.ntf'), '2.1', [(sub, stream)])
    decoded = Image.open(io.BytesIO(stream))
    decoded.draft('YCbCr', decoded.size)
    planes = np.asarray(decoded)
    assert decoded.mode == 'YCbCr' and planes.shape == (64, 64, 3)
    ycbcr_to_rgb(planes[:, :, 2], planes[:, :, 1], planes[:, :, 0]).tofile(os.path.join(out, 'jpeg_ycc_cr_cb_y.raw'))


def lut_band(nelut, lut):
    """A band with a three-table lookup: IREPBAND LU, no subcategory, NLUTS 3."""
    assert lut.shape == (3, nelut)
    return b'LU' + b' ' * 6 + b'N' + b'   ' + b'3' + f(nelut, 5, True) + lut.astype(np.uint8).tobytes()


def vq_file(out):
    """A 300 x 260 image of 256 x 256 VQ blocks (two block columns and rows), its four tables in
    the raster product sections the file header's RPFHDR points at, and a 216-entry colour table."""
    rows, cols = 260, 300
    rng = np.random.default_rng(40)
    tables = rng.integers(0, 216, (4, 4096, 4), dtype=np.uint8)  # table t: row t of each 4 x 4 cell
    nbpr = nbpc = 2
    codes = rng.integers(0, 4096, (nbpc * nbpr, 64, 64), dtype=np.uint16)
    # Independent decode: cell (i, j) of a block is the 4 x 4 pixels tables[t][code][0..3], t = row.
    full = np.zeros((nbpc * 256, nbpr * 256), dtype=np.uint8)
    for b in range(nbpc * nbpr):
        br, bc = divmod(b, nbpr)
        cell = tables[:, codes[b], :]  # 4 x 64 x 64 x 4
        block = cell.transpose(1, 0, 2, 3).reshape(64 * 4, 64, 4).reshape(256, 256)
        full[br * 256:(br + 1) * 256, bc * 256:(bc + 1) * 256] = block
    full[:rows, :cols].tofile(os.path.join(out, 'vq.raw'))

    def spatial():
        data = b''
        for b in range(nbpc * nbpr):
            c = codes[b].reshape(-1, 2).astype(np.uint32)
            three = np.stack([(c[:, 0] >> 4) & 0xFF, ((c[:, 0] & 0x0F) << 4) | (c[:, 1] >> 8), c[:, 1] & 0xFF], axis=1)
            data += three.astype(np.uint8).tobytes()
        return data

    lut = rng.integers(0, 256, (3, 216), dtype=np.uint8)
    blocks = spatial()
    # The location section and the lookup subsection with its tables are the image subheader's
    # RPFIMG extension; RPFHDR in the file header points at it. Offsets are file offsets.
    lookup_bytes = 6 + 4 * 14 + 4 * 4096 * 4

    def rpfimg(loc, data_at, mask_at=None):
        # Records: lookup tables (132), the mask subsection (138) when given, spatial data (140).
        count = 3 if mask_at is not None else 2
        location_bytes = 14 + count * 10
        lookup = loc + location_bytes
        section = (location_bytes).to_bytes(2, 'big') + (14).to_bytes(4, 'big') + count.to_bytes(2, 'big') + \
            (10).to_bytes(2, 'big') + (lookup_bytes + len(blocks)).to_bytes(4, 'big')
        section += (132).to_bytes(2, 'big') + lookup_bytes.to_bytes(4, 'big') + lookup.to_bytes(4, 'big')
        if mask_at is not None:
            section += (138).to_bytes(2, 'big') + (data_at - mask_at).to_bytes(4, 'big') + mask_at.to_bytes(4, 'big')
        section += (140).to_bytes(2, 'big') + len(blocks).to_bytes(4, 'big') + data_at.to_bytes(4, 'big')
        sub_lookup = (6).to_bytes(4, 'big') + (14).to_bytes(2, 'big')
        for t in range(4):
            sub_lookup += (t + 1).to_bytes(2, 'big') + (4096).to_bytes(4, 'big') + (4).to_bytes(2, 'big') + \
                (8).to_bytes(2, 'big') + (6 + 4 * 14 + t * 16384).to_bytes(4, 'big')
        sub_lookup += tables.tobytes()
        assert len(section) == location_bytes and len(sub_lookup) == lookup_bytes
        return b'RPFIMG' + f(location_bytes + lookup_bytes, 5, True) + section + sub_lookup

    def rpfhdr(loc):
        body = b'\xff' + (48).to_bytes(2, 'big') + f('00000010.CA2', 12) + b'0' + f('MIL-C-89038', 15) + \
            f('19941006', 8) + b'U' + b'US' + b'  ' + loc.to_bytes(4, 'big')
        assert len(body) == 48
        return b'RPFHDR' + f(len(body), 5, True) + body

    def write(path, ic, prefix=b'', mask_offset=None, version='2.1'):
        """prefix: the image data before the blocks; mask_offset: where in it the mask
        subsection starts (a location 138 record), or None for no such record."""
        # Built twice: the second time with the offsets the first one found.
        loc = data_at = 0
        for _ in range(2):
            mask_at = max(data_at - len(prefix) + mask_offset, 0) if mask_offset is not None else None
            # NITF 2.0 frames carry geographic corners and RPFHDR in the extended header data.
            corners = dict(icords='G', igeolo='300030N0450000W300030N0445905W300000N0445905W300000N0450000W') \
                if version == '2.0' else {}
            sub, _, _ = image_subheader(version, rows, cols, 8, 1, 'B', 256, 256, irep='RGB/LUT', ic=ic,
                                        tres=rpfimg(loc, data_at, mask_at), **corners)
            sub = sub.replace(b'  ' + b' ' * 6 + b'N   0', lut_band(216, lut), 1)
            if version == '2.0':
                build(path, version, [(sub, prefix + blocks)], xhd=rpfhdr(loc))
            else:
                build(path, version, [(sub, prefix + blocks)], udhd=rpfhdr(loc))
            raw = open(path, 'rb').read()
            loc = raw.index(b'RPFIMG') + 11
            data_at = len(raw) - len(blocks)
        assert raw[loc:loc + 2] == (14 + (3 if mask_offset is not None else 2) * 10).to_bytes(2, 'big')
        return sub

    sub = write(os.path.join(out, 'vq.ntf'), 'C4')
    # Masked VQ as raster product files store it: IMDATOFF, then the mask subsection the location
    # table points at (BMRLNTH 4, TMRLNTH 0, TPXCDLNTH 0, four block entries counted from the
    # spatial data), 4 bytes, then the blocks. IMDATOFF counts from the mask subsection, 4 bytes
    # short of the spatial data when taken from the start of the image data.
    mask = (4).to_bytes(2, 'big') + (0).to_bytes(2, 'big') * 2 + b''.join((6144 * k).to_bytes(4, 'big') for k in range(4))
    prefix = (4 + len(mask) + 4 - 4).to_bytes(4, 'big') + mask + b'\0' * 4
    write(os.path.join(out, 'vq_masked.ntf'), 'M4', prefix, mask_offset=4)
    write(os.path.join(out, 'vq_v20.ntf'), 'C4', version='2.0')
    # Without the file header's RPFHDR there are no lookup tables to decode with.
    build(os.path.join(out, 'vq_no_tables.ntf'), '2.1', [(sub, blocks)])


def pack_bits(values, nbits, nppbh, nppbv):
    """Blocks of big-endian nbits samples packed without row padding; each block starts on a byte."""
    rows, cols = values.shape
    nbpr, nbpc = -(-cols // nppbh), -(-rows // nppbv)
    p = np.zeros((nbpc * nppbv, nbpr * nppbh), dtype=np.uint32)
    p[:rows, :cols] = values
    out = b''
    for r in range(nbpc):
        for c in range(nbpr):
            block = p[r * nppbv:(r + 1) * nppbv, c * nppbh:(c + 1) * nppbh].reshape(-1)
            bits = ((block[:, None] >> np.arange(nbits - 1, -1, -1)) & 1).astype(np.uint8).reshape(-1)
            out += np.packbits(bits).tobytes()
    return out


def bit_files(out):
    rng = np.random.default_rng(50)
    v = rng.integers(0, 2, (30, 45), dtype=np.uint32)
    sub, _, _ = image_subheader('2.1', 30, 45, 1, 1, 'B', 45, 30, pvtype='B')
    build(os.path.join(out, 'bits1.ntf'), '2.1', [(sub, pack_bits(v, 1, 45, 30))])
    # GDAL reads 1-bit images of one block only: the blocked one is checked against these values.
    sub, _, _ = image_subheader('2.1', 30, 45, 1, 1, 'B', 20, 12, pvtype='B')
    build(os.path.join(out, 'bits1_blocked.ntf'), '2.1', [(sub, pack_bits(v, 1, 20, 12))])
    v.astype(np.uint8).tofile(os.path.join(out, 'bits1.raw'))
    # Square blocks 12 pixels wide: whole-block reads start each row on a byte.
    sub, _, _ = image_subheader('2.1', 30, 45, 1, 1, 'B', 12, 12, pvtype='B')
    build(os.path.join(out, 'bits1_square.ntf'), '2.1', [(sub, pack_bits(v, 1, 12, 12))])
    v = rng.integers(0, 4096, (21, 37), dtype=np.uint32)
    sub, _, _ = image_subheader('2.1', 21, 37, 12, 1, 'B', 13, 8)
    build(os.path.join(out, 'bits12.ntf'), '2.1', [(sub, pack_bits(v, 12, 13, 8))])
    v.astype('<u2').tofile(os.path.join(out, 'bits12.raw'))
    sub, _, _ = image_subheader('2.1', 21, 37, 12, 1, 'B', 9, 9)
    build(os.path.join(out, 'bits12_square.ntf'), '2.1', [(sub, pack_bits(v, 12, 9, 9))])
    # Written byte by byte: 12-bit pixels stored contiguously, most significant bit first, so
    # AB CD EF 12 34 56 hold 0xABC, 0xDEF, 0x123, 0x456 (one 4 x 1 block).
    sub, _, _ = image_subheader('2.1', 1, 4, 12, 1, 'B', 4, 1)
    build(os.path.join(out, 'bits12_literal.ntf'), '2.1', [(sub, bytes.fromhex('ABCDEF123456'))])


def masked_file(out):
    """An 8-bit NM image of 2 x 2 blocks whose block mask leaves out the second block."""
    rng = np.random.default_rng(60)
    v = rng.integers(1, 256, (16, 16), dtype=np.uint8)
    blocks = [v[r * 8:(r + 1) * 8, c * 8:(c + 1) * 8].tobytes() for r in range(2) for c in range(2)]
    stored = [blocks[0], blocks[2], blocks[3]]
    mask = [0, 0xFFFFFFFF, 64, 128]
    head = (10 + 16).to_bytes(4, 'big') + (4).to_bytes(2, 'big') + (0).to_bytes(2, 'big') + (0).to_bytes(2, 'big')
    head += b''.join(m.to_bytes(4, 'big') for m in mask)
    sub, _, _ = image_subheader('2.1', 16, 16, 8, 1, 'B', 8, 8, ic='NM')
    build(os.path.join(out, 'masked_u8.ntf'), '2.1', [(sub, head + b''.join(stored))])
    # A mask entry that puts the second block past the image data, inside the text segment's
    # bytes that follow it: the block must not be read.
    mask = [0, 200, 64, 128]
    head = head[:10] + b''.join(m.to_bytes(4, 'big') for m in mask)
    from make_nitf import text_subheader
    build(os.path.join(out, 'masked_entry_past_data.ntf'), '2.1', [(sub, head + b''.join(stored))],
          [(text_subheader('2.1', 'TEXT', 'After the image'), bytes(range(256)) * 2)])


def jpeg_stream(values, extra=()):
    """A baseline stream of a gray image made by cjpeg with table 2 (scaled by 100 %)."""
    with tempfile.TemporaryDirectory() as tmp:
        pgm = os.path.join(tmp, 'in.pgm')
        h, w = values.shape
        open(pgm, 'wb').write(b'P5 %d %d 255\n' % (w, h) + values.tobytes())
        cmd = ['cjpeg', '-baseline', '-quality', '50'] + list(extra) + [pgm]
        return subprocess.run(cmd, check=True, capture_output=True).stdout


TABLE2 = [8, 36, 36, 36, 39, 45, 53, 65, 36, 36, 36, 37, 41, 47, 56, 68, 36, 36, 38, 42, 47, 54, 64, 78,
          36, 37, 42, 50, 59, 69, 81, 98, 39, 41, 47, 59, 73, 89, 108, 130, 45, 47, 54, 69, 89, 115, 144, 178,
          53, 56, 64, 81, 108, 144, 190, 243, 65, 68, 78, 98, 130, 178, 243, 255]


def zigzag():
    order = sorted(((x + y, -y if (x + y) % 2 else y, y * 8 + x) for y in range(8) for x in range(8)))
    return [k for _, _, k in order]


def strip_tables(stream):
    """The stream without its DQT and DHT segments (an abbreviated stream)."""
    out, i = bytearray(stream[:2]), 2
    while i < len(stream):
        assert stream[i] == 0xFF
        marker = stream[i + 1]
        if marker == 0xDA:
            out += stream[i:]
            break
        length = int.from_bytes(stream[i + 2:i + 4], 'big')
        if marker not in (0xDB, 0xC4):
            out += stream[i:i + 2 + length]
        i += 2 + length
    return bytes(out)


def dqt_of(stream):
    i = stream.index(b'\xff\xdb')
    return list(stream[i + 5:i + 5 + 64])


def djpeg(stream, name, out):
    with tempfile.TemporaryDirectory() as tmp:
        j = os.path.join(tmp, 'in.jpg')
        open(j, 'wb').write(stream)
        pnm = subprocess.run(['djpeg', '-pnm', j], capture_output=True).stdout
    # "P5", width, height, 255, each followed by one white-space byte, then the samples.
    at = 0
    for _ in range(4):
        while at < len(pnm) and pnm[at:at + 1].isspace():
            at += 1
        while at < len(pnm) and not pnm[at:at + 1].isspace():
            at += 1
    assert at < len(pnm), 'djpeg gave no image'
    open(os.path.join(out, name), 'wb').write(pnm[at + 1:])


def jpeg_files(out):
    v = smooth(64, 64, 1, 70)[0]
    with tempfile.TemporaryDirectory() as tmp:
        q = os.path.join(tmp, 'q.txt')
        open(q, 'w').write('\n'.join(' '.join(str(t) for t in TABLE2[r * 8:(r + 1) * 8]) for r in range(8)) + '\n')
        full = jpeg_stream(v, ['-qtables', q])
    # cjpeg stores the table in zig-zag order: the table it wrote is exactly TABLE2.
    assert dqt_of(full) == [TABLE2[k] for k in zigzag()]
    djpeg(full, 'jpeg_abbrev.raw', out)
    abbreviated = strip_tables(full)
    assert b'\xff\xdb' not in abbreviated and b'\xff\xc4' not in abbreviated

    def one_block(name, stream, comrat, rows=64, cols=64, nppb=64, bands=1):
        sub, _, _ = image_subheader('2.1', rows, cols, 8, bands, 'B' if bands == 1 else 'P', nppb, nppb, ic='C3')
        sub = sub.replace(b'C300.0', b'C3' + comrat.encode(), 1)
        build(os.path.join(out, name), '2.1', [(sub, stream)])

    one_block('jpeg_abbrev_q2.ntf', abbreviated, '00.2')
    one_block('jpeg_abbrev_q0.ntf', abbreviated, '00.0')
    one_block('jpeg_abbrev_q9.ntf', abbreviated, '00.9')
    # Cut in the middle of its entropy-coded data: decodes to the end with a made-up end marker.
    scan = full.index(b'\xff\xda')
    cut = full[:scan + (len(full) - scan) // 2]
    one_block('jpeg_truncated.ntf', cut, '00.0')
    djpeg(cut, 'jpeg_truncated.raw', out)
    # A 128 x 128 stream in an image of 64 x 64 blocks.
    big = jpeg_stream(smooth(128, 128, 1, 71)[0])
    one_block('jpeg_wrong_size.ntf', big, '00.0', rows=128, cols=128)
    # A three-component stream in a single-band image.
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, 'in.ppm')
        rgb = np.stack(smooth(64, 64, 3, 72), axis=-1)
        open(ppm, 'wb').write(b'P6 64 64 255\n' + rgb.tobytes())
        colour = subprocess.run(['cjpeg', '-baseline', ppm], check=True, capture_output=True).stdout
    one_block('jpeg_three_components.ntf', colour, '00.0')
    # Band-sequential RGB: one single-component stream a band and block (two blocks a band).
    bands = smooth(128, 64, 3, 73)
    streams = b''
    decoded = np.zeros((64, 128, 3), dtype=np.uint8)
    for b in range(3):
        for c in range(2):
            stream = jpeg_stream(np.ascontiguousarray(bands[b][:, c * 64:(c + 1) * 64]))
            streams += stream
            djpeg(stream, 'block.raw', out)
            decoded[:, c * 64:(c + 1) * 64, b] = np.fromfile(os.path.join(out, 'block.raw'), np.uint8).reshape(64, 64)
    os.remove(os.path.join(out, 'block.raw'))
    decoded.tofile(os.path.join(out, 'jpeg_rgb_S.raw'))
    sub, _, _ = image_subheader('2.1', 64, 128, 8, 3, 'S', 64, 64, irep='RGB', irepbands=['R', 'G', 'B'], ic='C3')
    build(os.path.join(out, 'jpeg_rgb_S.ntf'), '2.1', [(sub, streams)])
    # The same streams as Y, Cb, Cr: one-component streams the JPEG decoder does not convert.
    sub, _, _ = image_subheader('2.1', 64, 128, 8, 3, 'S', 64, 64, irep='YCbCr601', irepbands=['Y', 'Cb', 'Cr'],
                                ic='C3')
    build(os.path.join(out, 'jpeg_ycc_S.ntf'), '2.1', [(sub, streams)])
    ycbcr_to_rgb(decoded[:, :, 0], decoded[:, :, 1], decoded[:, :, 2]).tofile(os.path.join(out, 'jpeg_ycc_S.raw'))


if __name__ == '__main__':
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    gdal_files(out)
    ycbcr_files(out)
    vq_file(out)
    bit_files(out)
    masked_file(out)
    jpeg_files(out)
