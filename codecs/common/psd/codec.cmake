# The psd codec: its library, its class and header (the codec tables make it by name).
find_package(ZLIB REQUIRED)
ivra_add_codec(NAME psd CLASS PsdFormatCodec HEADER PsdFormatCodec.h DEPS ZLIB::ZLIB)
