# The pcx codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME pcx CLASS PcxFormatCodec HEADER PcxFormatCodec.h)
