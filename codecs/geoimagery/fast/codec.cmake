# The fast codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME fast CLASS FASTFormatCodec HEADER FASTFormatCodec.h DEPS ivra_geotiff)
