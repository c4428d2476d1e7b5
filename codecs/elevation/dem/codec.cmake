# The dem codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME dem CLASS DemFormatCodec HEADER DemFormatCodec.h DEPS ivra_geotiff)
