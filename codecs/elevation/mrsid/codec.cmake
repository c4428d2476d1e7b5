# The mrsid codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME mrsid CLASS MrSidFormatCodec HEADER MrSidFormatCodec.h DEPS ivra_platform_mrsid)
