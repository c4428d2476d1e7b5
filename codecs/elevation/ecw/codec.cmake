# The ecw codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME ecw CLASS EcwFormatCodec HEADER EcwFormatCodec.h DEPS ivra_platform_ecwj2 ivra_elevation_common)
