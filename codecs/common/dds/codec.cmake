# The dds codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME dds CLASS DDSFormatCodec HEADER DDSFormatCodec.h)
