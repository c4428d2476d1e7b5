# The png codec: its library, its class and header (the codec tables make it by name).
find_package(PNG REQUIRED)
ivra_add_codec(NAME png CLASS PngFormatCodec HEADER PngFormatCodec.h DEPS PNG::PNG)
