# The spot codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME spot CLASS GeospotFormatCodec HEADER GeospotFormatCodec.h DEPS ivra_geotiff)
