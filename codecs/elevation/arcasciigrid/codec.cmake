# The aaigrid codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME aaigrid CLASS AAIGridFormatCodec HEADER AAIGridFormatCodec.h DEPS ivra_elevation_common)
