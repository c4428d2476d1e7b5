# The nitf codec: its library, its class and header (the codec tables make it by name).
find_package(JPEG REQUIRED)
ivra_add_codec(NAME nitf CLASS NITFFormatCodec HEADER NITFFormatCodec.h DEPS ivra_platform_ecwj2 ivra_codec_jpeg JPEG::JPEG ivra_geotiff)
