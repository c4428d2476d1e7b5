# The jpeg codec: its library, its class and header (the codec tables make it by name).
find_package(JPEG REQUIRED)
ivra_add_codec(NAME jpeg CLASS JfifFormatCodec HEADER JfifFormatCodec.h DEPS JPEG::JPEG)
