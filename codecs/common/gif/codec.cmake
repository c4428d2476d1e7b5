# The gif codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME gif CLASS GifFormatCodec HEADER GifFormatCodec.h)
