# The dted codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME dted CLASS DtedFormatCodec HEADER DtedFormatCodec.h DEPS ivra_geotiff)
