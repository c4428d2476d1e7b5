# The bmp codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME bmp CLASS BmpFormatCodec HEADER BmpFormatCodec.h)
