# The hdr codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME hdr CLASS HDRFormatCodec HEADER HdrFormatCodec.h)
