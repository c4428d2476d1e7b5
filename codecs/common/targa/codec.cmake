# The targa codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME targa CLASS TargaFormatCodec HEADER TargaFormatCodec.h)
