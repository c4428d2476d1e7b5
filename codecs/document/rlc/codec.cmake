# The rlc codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME rlc CLASS RlcFormatCodec HEADER RlcFormatCodec.h)
