# The ivx codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME ivx CLASS IvxFormatCodec HEADER IvxFormatCodec.h)
