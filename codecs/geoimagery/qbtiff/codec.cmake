# The qbtiff codec: its library, its class and header (the codec tables make it by name).
find_package(TIFF REQUIRED)
ivra_add_codec(NAME qbtiff CLASS QBTiffFormatCodec HEADER QBTiffFormatCodec.h DEPS ivra_codec_tiff ivra_libtiff ivra_geotiff)
