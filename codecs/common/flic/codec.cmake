# The flic codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME flic CLASS FlicFormatCodec HEADER FlicFormatCodec.h)
