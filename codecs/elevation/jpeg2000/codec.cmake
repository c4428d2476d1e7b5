# The jpeg2000 codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME jpeg2000 CLASS Jpeg2000FormatCodec HEADER Jpeg2000FormatCodec.h DEPS ivra_platform_ecwj2 ivra_elevation_common)
