# The doq codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME doq CLASS DoqFormatCodec HEADER DoqFormatCodec.h DEPS ivra_geotiff)
