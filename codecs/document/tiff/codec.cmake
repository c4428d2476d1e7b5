# The tiff codec: its library, its class and header (the codec tables make it by name).
find_package(TIFF REQUIRED)
ivra_add_codec(NAME tiff CLASS TiffFormatCodec HEADER TiffFormatCodec.h MAKE makeTiffFormatCodec RELEASE releaseTiffFormatCodec DEPS ivra_libtiff ivra_ccitt ivra_geotiff)
