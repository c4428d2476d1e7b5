# The baigrid codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME baigrid CLASS BAIGridFormatCodec HEADER BAIGridFormatCodec.h DEPS ivra_elevation_common ivra_ccitt ivra_geotiff)
