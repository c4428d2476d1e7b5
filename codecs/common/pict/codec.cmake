# The pict codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME pict CLASS PictFormatCodec HEADER PictFormatCodec.h)
