# The cals codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME cals CLASS CalsFormatCodec HEADER CalsFormatCodec.h DEPS ivra_ccitt)
