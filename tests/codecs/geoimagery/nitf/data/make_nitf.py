#!/usr/bin/python3
"""Writes the NITF test files into the folder given as the only argument.

GDAL writes the NITF 2.1 files it can (uncompressed, blocked, georeferenced, with TREs, RPC00B and
text segments); the builder below writes what GDAL does not: NITF 2.0 headers (with the 40-character
FSDEVT and ISDEVT fields), pixel, row and band-sequential images, masked images with a block mask and
a pad value, several images in one file, and MGRS corner coordinates.
"""
import os
import sys

import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()


def srs(epsg):
    s = osr.SpatialReference()
    s.ImportFromEPSG(epsg)
    return s.ExportToWkt()


def mem(width, height, bands, dtype, values):
    ds = gdal.GetDriverByName('MEM').Create('', width, height, bands, dtype)
    for b in range(bands):
        ds.GetRasterBand(b + 1).WriteArray(values[b])
    return ds


def pattern(width, height, bands, kind, seed):
    rng = np.random.default_rng(seed)
    if kind == 'u8':
        return [rng.integers(0, 256, (height, width), dtype=np.uint8) for _ in range(bands)]
    if kind == 'u16':
        return [rng.integers(0, 65536, (height, width), dtype=np.uint16) for _ in range(bands)]
    if kind == 'i16':
        return [rng.integers(-32768, 32768, (height, width), dtype=np.int16) for _ in range(bands)]
    if kind == 'f32':
        return [(rng.standard_normal((height, width)) * 1000).astype(np.float32) for _ in range(bands)]
    if kind == 'f64':
        return [(rng.standard_normal((height, width)) * 1e6).astype(np.float64) for _ in range(bands)]
    raise ValueError(kind)


def use00a():
    # 107 characters: angle to north, mean GSD, dynamic range, obliquity, roll, ... sun angles.
    t = '090' + '012.5' + ' ' + '02047' + ' ' * 7 + '45.10' + '+10.25' + ' ' * 37 + '02' + '01234' + '003' + \
        '004096' + ' ' * 12 + '035.5' + '120.0'
    assert len(t) == 107, len(t)
    return t


def stdidc():
    t = '20190102030405' + 'MISSIONNAME123' + '07' + '123' + 'AA' + '05' + 'P01' + ' ' + '012' + '00034' + \
        'BB' + '056' + '00078' + 'US' + '1234' + '12345678901' + ' ' * 13
    assert len(t) == 89, len(t)
    return t


def gdal_files(out):
    drv = gdal.GetDriverByName('NITF')
    # Three 8-bit RGB bands in 16 x 16 blocks (partial blocks at the right and bottom), corner
    # coordinates in degrees, minutes and seconds, two TREs and file header texts.
    ds = mem(40, 30, 3, gdal.GDT_Byte, pattern(40, 30, 3, 'u8', 1))
    for b, ci in enumerate((gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand)):
        ds.GetRasterBand(b + 1).SetColorInterpretation(ci)
    ds.SetGeoTransform((10.0, 0.01, 0, 50.0, 0, -0.01))
    ds.SetProjection(srs(4326))
    drv.CreateCopy(os.path.join(out, 'rgb_blocked.ntf'), ds, options=[
        'IC=NC', 'BLOCKSIZE=16', 'FTITLE=Blocked RGB test', 'ONAME=Ivra tests', 'OPHONE=555 0100',
        'OSTAID=STATION1', 'FDT=20230405060708', 'IID1=FIRSTID', 'IID2=Second identifier',
        'TGTID=TARGET', 'IDATIM=20221231235959', 'TRE=USE00A=' + use00a(), 'TRE=STDIDC=' + stdidc(),
        'TEXT=DATA_0=First text segment', 'TEXT=DATA_1=Second one'])
    # The whole world in 10-degree pixels: corner longitudes 175 west and 175 east.
    ds = mem(36, 18, 1, gdal.GDT_Byte, pattern(36, 18, 1, 'u8', 28))
    ds.SetGeoTransform((-180.0, 10.0, 0, 90.0, 0, -10.0))
    ds.SetProjection(srs(4326))
    drv.CreateCopy(os.path.join(out, 'world.ntf'), ds, options=['IC=NC'])
    # 16-bit samples in UTM zone 33 north.
    ds = mem(33, 21, 1, gdal.GDT_UInt16, pattern(33, 21, 1, 'u16', 2))
    ds.SetGeoTransform((500000.0, 30.0, 0, 4500000.0, 0, -30.0))
    ds.SetProjection(srs(32633))
    drv.CreateCopy(os.path.join(out, 'gray16_utm.ntf'), ds, options=['IC=NC'])
    # Signed 16-bit samples in UTM zone 56 south.
    ds = mem(17, 13, 1, gdal.GDT_Int16, pattern(17, 13, 1, 'i16', 3))
    ds.SetGeoTransform((300000.0, 10.0, 0, 6200000.0, 0, -10.0))
    ds.SetProjection(srs(32756))
    drv.CreateCopy(os.path.join(out, 'int16_utm_south.ntf'), ds, options=['IC=NC'])
    # Four 8-bit bands in decimal degrees: four frames.
    ds = mem(12, 9, 4, gdal.GDT_Byte, pattern(12, 9, 4, 'u8', 4))
    ds.SetGeoTransform((-75.5, 0.125, 0, -12.25, 0, -0.0625))
    ds.SetProjection(srs(4326))
    drv.CreateCopy(os.path.join(out, 'multi_decimal.ntf'), ds, options=['IC=NC', 'ICORDS=D', 'IREP=MULTI'])
    # Floating-point samples.
    ds = mem(11, 7, 1, gdal.GDT_Float32, pattern(11, 7, 1, 'f32', 5))
    drv.CreateCopy(os.path.join(out, 'float32.ntf'), ds, options=['IC=NC'])
    ds = mem(6, 5, 1, gdal.GDT_Float64, pattern(6, 5, 1, 'f64', 6))
    drv.CreateCopy(os.path.join(out, 'float64.ntf'), ds, options=['IC=NC'])
    # A rational polynomial model, without corner coordinates.
    ds = mem(50, 40, 1, gdal.GDT_Byte, pattern(50, 40, 1, 'u8', 7))
    ds.SetMetadata(rpc_metadata(), 'RPC')
    drv.CreateCopy(os.path.join(out, 'rpc.ntf'), ds, options=['IC=NC'])
    # UTM corners, rewritten below as MGRS references.
    ds = mem(20, 16, 1, gdal.GDT_Byte, pattern(20, 16, 1, 'u8', 8))
    ds.SetGeoTransform((323000.0, 50.0, 0, 4307000.0, 0, -50.0))
    ds.SetProjection(srs(32618))
    drv.CreateCopy(os.path.join(out, 'mgrs.ntf'), ds, options=['IC=NC'])
    to_mgrs(os.path.join(out, 'mgrs.ntf'))
    # A rational polynomial model beside UTM corners, and beside geographic corners.
    ds = mem(50, 40, 1, gdal.GDT_Byte, pattern(50, 40, 1, 'u8', 9))
    ds.SetMetadata(rpc_metadata(), 'RPC')
    ds.SetGeoTransform((500000.0, 30.0, 0, 4000000.0, 0, -30.0))
    ds.SetProjection(srs(32617))
    drv.CreateCopy(os.path.join(out, 'rpc_utm.ntf'), ds, options=['IC=NC'])
    ds = mem(50, 40, 1, gdal.GDT_Byte, pattern(50, 40, 1, 'u8', 10))
    ds.SetMetadata(rpc_metadata(), 'RPC')
    ds.SetGeoTransform((-80.3, 0.0025, 0, 35.55, 0, -0.0025))
    ds.SetProjection(srs(4326))
    drv.CreateCopy(os.path.join(out, 'rpc_geo.ntf'), ds, options=['IC=NC'])
    # JPEG blocks (one stream a block, found by scanning for start-of-image markers) and a
    # JPEG 2000 code stream; the broken copy's stream cannot be decoded.
    ds = mem(37, 21, 1, gdal.GDT_Byte, pattern(37, 21, 1, 'u8', 11))
    drv.CreateCopy(os.path.join(out, 'jpeg_gray.ntf'), ds, options=['IC=C3', 'BLOCKSIZE=16'])
    ds = mem(19, 10, 3, gdal.GDT_Byte, pattern(19, 10, 3, 'u8', 12))
    for b, ci in enumerate((gdal.GCI_RedBand, gdal.GCI_GreenBand, gdal.GCI_BlueBand)):
        ds.GetRasterBand(b + 1).SetColorInterpretation(ci)
    drv.CreateCopy(os.path.join(out, 'jpeg_rgb.ntf'), ds, options=['IC=C3', 'BLOCKSIZE=8'])
    drv.CreateCopy(os.path.join(out, 'j2k_rgb.ntf'), ds, options=['IC=C8'])
    data = bytearray(open(os.path.join(out, 'j2k_rgb.ntf'), 'rb').read())
    siz = data.find(b'\xff\x4f\xff\x51')
    assert siz > 0
    data[siz + 2:siz + 40] = b'\x00' * 38
    open(os.path.join(out, 'j2k_broken.ntf'), 'wb').write(bytes(data))


def rpc_metadata():
    num = ['0'] * 20
    den = ['0'] * 20
    line_num = list(num)
    samp_num = list(num)
    line_den = list(den)
    samp_den = list(den)
    line_den[0] = samp_den[0] = '1'
    # line ~ -latitude, sample ~ longitude, with small cross and quadratic terms
    line_num[1] = '0.01'
    line_num[2] = '-1.02'
    line_num[8] = '0.003'
    samp_num[1] = '0.98'
    samp_num[2] = '0.02'
    samp_num[7] = '-0.004'
    return {
        'LINE_OFF': '20', 'SAMP_OFF': '25', 'LAT_OFF': '35.5', 'LONG_OFF': '-80.25', 'HEIGHT_OFF': '100',
        'LINE_SCALE': '20', 'SAMP_SCALE': '25', 'LAT_SCALE': '0.05', 'LONG_SCALE': '0.06', 'HEIGHT_SCALE': '500',
        'LINE_NUM_COEFF': ' '.join(line_num), 'LINE_DEN_COEFF': ' '.join(line_den),
        'SAMP_NUM_COEFF': ' '.join(samp_num), 'SAMP_DEN_COEFF': ' '.join(samp_den),
        'ERR_BIAS': '1.5', 'ERR_RAND': '0.5',
    }


# MGRS from UTM by the grid's definition: 100 km column letters repeat every three zones (A-H,
# J-R, S-Z), row letters A-V (no I, O) repeat every 2000 km, shifted by 500 km in even zones.
def utm_to_mgrs(zone, band, easting, northing):
    sets = ['ABCDEFGH', 'JKLMNPQR', 'STUVWXYZ']
    col = sets[(zone - 1) % 3][int(easting // 100000) - 1]
    rows = 'ABCDEFGHJKLMNPQRSTUV'
    offset = 5 if zone % 2 == 0 else 0
    row = rows[(int(northing // 100000) + offset) % 20]
    return '%02d%s%s%s%05d%05d' % (zone, band, col, row, int(easting % 100000), int(northing % 100000))


def to_mgrs(path):
    data = bytearray(open(path, 'rb').read())
    at = data.find(b'IM', 350)
    icords = at + 371
    assert data[icords:icords + 1] == b'N', data[icords:icords + 1]
    igeolo = data[icords + 1:icords + 61].decode()
    refs = ''
    for k in range(4):
        c = igeolo[15 * k:15 * k + 15]
        zone, e, n = int(c[0:2]), int(c[2:8]), int(c[8:15])
        refs += utm_to_mgrs(zone, 'S', e, n)
    data[icords:icords + 1] = b'U'
    data[icords + 1:icords + 61] = refs.encode()
    open(path, 'wb').write(bytes(data))


# --- the builder ----------------------------------------------------------------------------

def f(value, width, number=False):
    t = ('%0*d' % (width, value)) if number else str(value)
    assert len(t) <= width, (t, width)
    return (t.ljust(width)).encode() if not number else t.encode()


def image_subheader(version, rows, cols, nbpp, bands, imode, nppbh, nppbv, irep='MONO', irepbands=None,
                    pvtype='INT', ic='NC', icords=' ', igeolo='', devt=False, comments=(), tres=b'',
                    iid1='BUILT', title='Built image', ialvl=0, imag='1.0 '):
    nbpr = -(-cols // nppbh)
    nbpc = -(-rows // nppbv)
    h = b'IM' + f(iid1, 10) + f('20000101000000', 14) + f('TGT', 17) + f(title, 80)
    if version == '2.0':
        h += b'U' + b' ' * 40 * 3 + b' ' * 20 * 2
        h += (b'999998' + f('DOWNGRADE EVENT', 40)) if devt else b' ' * 6
    else:
        h += b'U' + b' ' * 166
    h += b'0' + f('SOURCE', 42)
    h += f(rows, 8, True) + f(cols, 8, True) + f(pvtype, 3) + f(irep, 8) + f('VIS', 8) + f(nbpp, 2, True) + b'R'
    h += icords.encode()
    if icords not in (' ',) and not (version == '2.0' and icords == 'N'):
        assert len(igeolo) == 60
        h += igeolo.encode()
    h += f(len(comments), 1, True) + b''.join(f(c, 80) for c in comments)
    h += ic.encode()
    if not ic.startswith('N'):
        h += b'00.0'
    h += f(bands, 1, True)
    for b in range(bands):
        h += f((irepbands or [''] * bands)[b], 2) + b' ' * 6 + b'N' + b'   ' + b'0'
    h += b'0' + imode.encode() + f(nbpr, 4, True) + f(nbpc, 4, True) + f(nppbh, 4, True) + f(nppbv, 4, True)
    h += f(nbpp, 2, True) + b'001' + f(ialvl, 3, True) + b'0000000000' + imag.encode()
    h += b'00000'
    if tres:
        h += f(len(tres) + 3, 5, True) + b'000' + tres
    else:
        h += b'00000'
    return h, nbpr, nbpc


def tre(tag, body):
    return tag.encode() + f(len(body), 5, True) + body


def pack_image(values, nbpp, imode, nppbh, nppbv):
    """values: list of 2-D arrays (bands). Big-endian samples, whole blocks padded with 0."""
    bands = len(values)
    rows, cols = values[0].shape
    nbpr = -(-cols // nppbh)
    nbpc = -(-rows // nppbv)
    dt = {8: '>u1', 16: '>u2', 32: '>u4'}[nbpp]
    padded = []
    for v in values:
        p = np.zeros((nbpc * nppbv, nbpr * nppbh), dtype=dt)
        p[:rows, :cols] = v
        padded.append(p)
    out = b''
    if imode == 'S':
        for p in padded:
            for r in range(nbpc):
                for c in range(nbpr):
                    out += p[r * nppbv:(r + 1) * nppbv, c * nppbh:(c + 1) * nppbh].tobytes()
        return out
    for r in range(nbpc):
        for c in range(nbpr):
            blocks = [p[r * nppbv:(r + 1) * nppbv, c * nppbh:(c + 1) * nppbh] for p in padded]
            if imode == 'B':
                out += b''.join(b.tobytes() for b in blocks)
            elif imode == 'P':
                out += np.stack(blocks, axis=-1).tobytes()
            elif imode == 'R':
                out += np.stack(blocks, axis=1).tobytes()
    return out


def text_subheader(version, textid, title, devt=False):
    if version == '2.0':
        h = b'TE' + f(textid, 10) + f('20000101000000', 14) + f(title, 80) + b'U' + b' ' * 160
        h += (b'999998' + f('TEXT DOWNGRADE', 40)) if devt else b' ' * 6
    else:
        h = b'TE' + f(textid, 7) + b'000' + f('20000101000000', 14) + f(title, 80) + b'U' + b' ' * 166
    h += b'0' + b'STA' + b'00000'
    return h


def build(path, version, images, texts=(), devt=False, udhd=b'', xhd=b''):
    """images: list of (subheader bytes, data bytes); texts: list of (subheader, data)."""
    fv = b'NITF02.00' if version == '2.0' else b'NITF02.10'
    h = fv + b'03' + b'BF01' + f('BUILDER', 10) + f('20240102030405', 14) + f('Built by the test script', 80)
    if version == '2.0':
        h += b'U' + b' ' * 40 * 3 + b' ' * 20 * 2
        h += (b'999998' + f('FILE DOWNGRADE EVENT', 40)) if devt else b' ' * 6
        h += b'00000' + b'00000' + b'0' + f('Script', 27) + f('555 0199', 18)
    else:
        h += b'U' + b' ' * 166 + b'00000' + b'00000' + b'0' + bytes([0, 128, 255]) + f('Script', 24) + \
            f('555 0199', 18)
    tail = f(len(images), 3, True) + b''.join(f(len(s), 6, True) + f(len(d), 10, True) for s, d in images)
    tail += b'000'  # graphics (2.1) or symbols (2.0)
    if version == '2.0':
        tail += b'000'  # labels
    else:
        tail += b'000'  # NUMX
    tail += f(len(texts), 3, True) + b''.join(f(len(s), 4, True) + f(len(d), 5, True) for s, d in texts)
    tail += b'000' + b'000'
    if udhd:
        tail += f(len(udhd) + 3, 5, True) + b'000' + udhd
    else:
        tail += b'00000'
    if xhd:
        # An overflow field before the extensions, for either version (as GDAL reads them).
        tail += f(len(xhd) + 3, 5, True) + b'000' + xhd
    else:
        tail += b'00000'
    hl = len(h) + 12 + 6 + len(tail)
    body = b''.join(s + d for s, d in images) + b''.join(s + d for s, d in texts)
    fl = hl + len(body)
    data = h + f(fl, 12, True) + f(hl, 6, True) + tail + body
    assert len(h) == (394 if devt and version == '2.0' else 354) - 12, len(h)
    open(path, 'wb').write(data)


def built_files(out):
    # NITF 2.0 with FSDEVT and ISDEVT, geographic corners and two text segments.
    v = pattern(12, 7, 1, 'u8', 20)
    # Pixel centres 5 arc-seconds apart; the last corner is 300000N0450000W.
    igeolo = '300030N0450000W' + '300030N0445905W' + '300000N0445905W' + '300000N0450000W'
    sub, _, _ = image_subheader('2.0', 7, 12, 8, 1, 'B', 12, 7, icords='G', igeolo=igeolo, devt=True,
                                comments=('A first comment', 'A second comment'), title='Title of 2.0')
    texts = [(text_subheader('2.0', 'TEXTONE', 'First title', devt=True), b'Text of the first segment'),
             (text_subheader('2.0', 'TEXTTWO', 'Second title'), b'Second text\r\nwith two lines')]
    build(os.path.join(out, 'v20_text.ntf'), '2.0', [(sub, pack_image(v, 8, 'B', 12, 7))], texts, devt=True)
    # NITF 2.0 without FSDEVT, "N" meaning no coordinates.
    sub, _, _ = image_subheader('2.0', 7, 12, 8, 1, 'B', 8, 4, icords='N')
    build(os.path.join(out, 'v20_plain.ntf'), '2.0', [(sub, pack_image(v, 8, 'B', 8, 4))])
    # One 3-band RGB image in each interleave mode, blocks of 8 x 4.
    rgb = pattern(19, 10, 3, 'u8', 21)
    for mode in 'BPRS':
        sub, _, _ = image_subheader('2.1', 10, 19, 8, 3, mode, 8, 4, irep='RGB', irepbands=['R', 'G', 'B'])
        build(os.path.join(out, 'rgb_imode_%s.ntf' % mode), '2.1', [(sub, pack_image(rgb, 8, mode, 8, 4))])
    # Bands tagged out of order: blue, red, green.
    sub, _, _ = image_subheader('2.1', 10, 19, 8, 3, 'P', 8, 4, irep='RGB', irepbands=['B', 'R', 'G'])
    build(os.path.join(out, 'rgb_tagged_brg.ntf'), '2.1', [(sub, pack_image(rgb, 8, 'P', 8, 4))])
    # A map across the antimeridian: pixel centres 0.05 degrees apart, longitudes 179.525 east to
    # 179.525 west (180.475), latitudes 9.975 to 9.225; in decimal degrees and in DMS.
    am = pattern(20, 16, 1, 'u8', 27)
    corners = {'D': '+09.975+179.525' + '+09.975-179.525' + '+09.225-179.525' + '+09.225+179.525',
               'G': '095830N1793130E' + '095830N1793130W' + '091330N1793130W' + '091330N1793130E',
               # Round the north pole: 20 columns 18 degrees apart from 180 west to 180 east.
               'D_polar': '+89.975-180.000' + '+89.975+180.000' + '+89.225+180.000' + '+89.225-180.000',
               # Longitudes a number parser reads as infinite and as far beyond a turn.
               'D_hostile': '+09.975+179.525' + '+09.975+inf    ' + '+09.225-1e+300 ' + '+09.225nan     '}
    for icords, igeolo in corners.items():
        sub, _, _ = image_subheader('2.1', 16, 20, 8, 1, 'B', 20, 16, icords=icords[0], igeolo=igeolo)
        build(os.path.join(out, 'antimeridian_%s.ntf' % icords), '2.1', [(sub, pack_image(am, 8, 'B', 20, 16))])
    # IREP spelled as the 8-byte field holds it.
    sub, _, _ = image_subheader('2.1', 7, 12, 8, 1, 'B', 8, 4, irep='NODISPLY')
    build(os.path.join(out, 'nodisply.ntf'), '2.1', [(sub, pack_image(v, 8, 'B', 8, 4))])
    # Two 16-bit bands interleaved by row.
    two = pattern(9, 6, 2, 'u16', 22)
    sub, _, _ = image_subheader('2.1', 6, 9, 16, 2, 'R', 4, 4, irep='MULTI')
    build(os.path.join(out, 'u16_imode_R.ntf'), '2.1', [(sub, pack_image(two, 16, 'R', 4, 4))])
    # Several images: an 8-bit one attached to a 16-bit one (IALVL = its segment index 1) and a
    # 4-band image under IREP RGB (four frames, no composite).
    a = pattern(10, 8, 1, 'u8', 23)
    b = pattern(6, 5, 1, 'u16', 24)
    c = pattern(5, 4, 4, 'u8', 25)
    s1, _, _ = image_subheader('2.1', 8, 10, 8, 1, 'B', 10, 8, ialvl=1, iid1='FIRST')
    s2, _, _ = image_subheader('2.1', 5, 6, 16, 1, 'B', 6, 5, iid1='SECOND', imag='/2.0')
    s3, _, _ = image_subheader('2.1', 4, 5, 8, 4, 'B', 5, 4, irep='RGB', iid1='THIRD')
    build(os.path.join(out, 'three_images.ntf'), '2.1',
          [(s1, pack_image(a, 8, 'B', 10, 8)), (s2, pack_image(b, 16, 'B', 6, 5)), (s3, pack_image(c, 8, 'B', 5, 4))])
    # A masked 16-bit image: 2 x 2 blocks, the second block missing, pad value 0x1234.
    m = pattern(8, 8, 1, 'u16', 26)
    sub, _, _ = image_subheader('2.1', 8, 8, 16, 1, 'B', 4, 4, ic='NM')
    blocks = pack_image(m, 16, 'B', 4, 4)
    block = 4 * 4 * 2
    kept = [0, 2, 3]
    mask = b''.join((kept.index(k) * block).to_bytes(4, 'big') if k in kept else b'\xff\xff\xff\xff'
                    for k in range(4))
    head = (10 + 2 + 16).to_bytes(4, 'big') + (4).to_bytes(2, 'big') + (0).to_bytes(2, 'big') + \
        (16).to_bytes(2, 'big') + (0x1234).to_bytes(2, 'big')
    data = head + mask + b''.join(blocks[k * block:(k + 1) * block] for k in kept)
    build(os.path.join(out, 'masked_u16.ntf'), '2.1', [(sub, data)])
    # Masked three-band images without a block mask (BMRLNTH 0) in each interleave mode: every
    # block is stored after the 10-byte mask header, in the unmasked layout.
    for mode in 'BPRS':
        sub, _, _ = image_subheader('2.1', 10, 19, 8, 3, mode, 8, 4, irep='MULTI', ic='NM')
        head = (10).to_bytes(4, 'big') + (0).to_bytes(2, 'big') * 3
        build(os.path.join(out, 'masked_nomask_%s.ntf' % mode), '2.1', [(sub, head + pack_image(rgb, 8, mode, 8, 4))])
    # Extensions in the user-defined image data and the extended subheader data: USE00A of 106
    # bytes (ignored), a lower-case rpc00b tag, an ICHIPB with transform flag 01, and an STDIDC in
    # both areas (the user-defined one wins).
    st = stdidc()
    ud = tre('STDIDC', st.replace('MISSIONNAME123', 'USERDEFINED123').encode()) + tre('USE00A', use00a()[:106].encode())
    ud += tre('ICHIPB', b'01' + b'0' * 222)
    xs = tre('STDIDC', st.encode()) + tre('rpc00b', rpc00b_record())
    sub, _, _ = image_subheader('2.1', 7, 12, 8, 1, 'B', 12, 7)
    sub = sub[:-10] + f(len(ud) + 3, 5, True) + b'000' + ud + f(len(xs) + 3, 5, True) + b'000' + xs
    build(os.path.join(out, 'tre_areas.ntf'), '2.1', [(sub, pack_image(v, 8, 'B', 12, 7))])


def rpc00b_record():
    m = rpc_metadata()

    def num(v, w, fmt):
        t = fmt % float(v)
        assert len(t) == w, (t, w)
        return t

    def coeff(v):
        t = '%+.6E' % float(v)
        return t[:10] + t[-3] + t[-1] if len(t) == 13 else t

    rec = '1' + num(m['ERR_BIAS'], 7, '%07.2f') + num(m['ERR_RAND'], 7, '%07.2f')
    rec += '%06d' % int(m['LINE_OFF']) + '%05d' % int(m['SAMP_OFF'])
    rec += '%+08.4f' % float(m['LAT_OFF']) + '%+09.4f' % float(m['LONG_OFF']) + '%+05d' % int(m['HEIGHT_OFF'])
    rec += '%06d' % int(m['LINE_SCALE']) + '%05d' % int(m['SAMP_SCALE'])
    rec += '%+08.4f' % float(m['LAT_SCALE']) + '%+09.4f' % float(m['LONG_SCALE']) + '%+05d' % int(m['HEIGHT_SCALE'])
    for key in ('LINE_NUM_COEFF', 'LINE_DEN_COEFF', 'SAMP_NUM_COEFF', 'SAMP_DEN_COEFF'):
        for v in m[key].split():
            c = coeff(v)
            assert len(c) == 12, c
            rec += c
    assert len(rec) == 1041, len(rec)
    return rec.encode()


def hostile_files(out):
    # Each breaks one length, count or offset of a small valid file; none may be read.
    v = pattern(12, 7, 1, 'u8', 30)
    pixels = pack_image(v, 8, 'B', 12, 7)

    def image(**kw):
        return image_subheader('2.1', 7, 12, 8, 1, 'B', 12, 7, **kw)[0]

    def write(name, data):
        open(os.path.join(out, 'hostile-' + name + '.ntf'), 'wb').write(data)

    path = os.path.join(out, 'hostile-base.ntf')
    build(path, '2.1', [(image(), pixels)])
    base = open(path, 'rb').read()
    os.remove(path)
    write('hl-past-end', base[:354] + b'999999' + base[360:])
    write('hl-below-field', base[:354] + b'000300' + base[360:])
    write('image-past-end', base[:369] + b'0000009999' + base[379:])
    write('truncated', base[:len(base) - 30])
    write('nsif', b'NSIF01.00' + base[9:])
    write('version-11', b'NITF01.10' + base[9:])
    for name, sub in (
            ('xbands-huge', image().replace(b'1' + b'  ' + b' ' * 6 + b'N   0', b'099999' + b'  ' + b' ' * 6 + b'N   0', 1)),
            ('nelut-huge', image().replace(b'N   0' + b'0B', b'N   1' + b'99999' + b'0B', 1)),
            ('udidl-past-subheader', image()[:-10] + b'99999' + b'00000'),
            ('nppbh-zero', image().replace(b'B0001000100120007', b'B0002000100000007', 1)),
            ('nbpr-short', image().replace(b'B0001000100120007', b'B0001000100050007', 1))):
        path = os.path.join(out, 'tmp.ntf')
        build(path, '2.1', [(sub, pixels)])
        data = open(path, 'rb').read()
        os.remove(path)
        assert data != base, name
        write(name, data)
    # A masked image whose block mask runs past the image data.
    sub, _, _ = image_subheader('2.1', 8, 8, 16, 1, 'B', 4, 4, ic='NM')
    head = (10 + 16).to_bytes(4, 'big') + (4).to_bytes(2, 'big') + (0).to_bytes(2, 'big') + (0).to_bytes(2, 'big')
    path = os.path.join(out, 'tmp.ntf')
    build(path, '2.1', [(sub, head + b'\0\0\0\0' * 2)])
    write('mask-past-data', open(path, 'rb').read())
    os.remove(path)
    # Uncompressed data shorter than its blocks.
    build(path, '2.1', [(image(), pixels[:40])])
    write('data-short', open(path, 'rb').read())
    os.remove(path)


if __name__ == '__main__':
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    gdal_files(out)
    built_files(out)
    hostile_files(out)
