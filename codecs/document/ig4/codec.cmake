# The ig4 codec: its library, its class and header (the codec tables make it by name).
ivra_add_codec(NAME ig4 CLASS Ig4FormatCodec HEADER Ig4FormatCodec.h DEPS ivra_codec_rlc ivra_ccitt)
