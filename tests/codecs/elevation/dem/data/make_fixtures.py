#!/usr/bin/python3
# Makes the USGS DEM fixtures with GDAL and records what GDAL reads from them
# (<name>.txt: width height, geotransform, no-data, then the elevations row by row, north first).
import numpy as np
from osgeo import gdal, osr

gdal.UseExceptions()


def make(name, epsg, origin, step, values, nodata):
    h, w = values.shape
    mem = gdal.GetDriverByName('MEM').Create('', w, h, 1, gdal.GDT_Float32)
    mem.SetGeoTransform((origin[0], step[0], 0, origin[1], 0, -step[1]))
    srs = osr.SpatialReference()
    srs.ImportFromEPSG(epsg)
    mem.SetProjection(srs.ExportToWkt())
    band = mem.GetRasterBand(1)
    band.SetNoDataValue(nodata)
    band.WriteArray(values)
    gdal.Translate(name + '.dem', mem, format='USGSDEM', creationOptions=['PRODUCT=DEFAULT'])
    ds = gdal.Open(name + '.dem')
    b = ds.GetRasterBand(1)
    a = b.ReadAsArray().astype(np.float64)
    with open(name + '.txt', 'w') as out:
        out.write('%d %d\n' % (ds.RasterXSize, ds.RasterYSize))
        out.write(' '.join(repr(v) for v in ds.GetGeoTransform()) + '\n')
        out.write(repr(b.GetNoDataValue()) + '\n')
        for row in a:
            out.write(' '.join(repr(v) for v in row) + '\n')


rng = np.random.default_rng(7)
utm = rng.integers(-50, 3000, size=(9, 7)).astype(np.float32)
utm[2, 3] = -32767
utm[8, 0] = -32767
# GDAL's reader snaps a UTM grid's northern edge to a multiple of the resolution (adding a void
# row otherwise), so the cell centres of this grid sit on multiples of 30 m.
make('utm-nad83-z10-7x9', 26910, (500000.0, 4200105.0), (30.0, 30.0), utm, -32767)

geo = rng.integers(0, 800, size=(6, 5)).astype(np.float32)
geo[0, 4] = -32767
make('geo-wgs84-5x6', 4326, (-120.0 - 1.0 / 1200, 45.0 + 5.5 / 1200), (1.0 / 1200, 1.0 / 1200), geo, -32767)
