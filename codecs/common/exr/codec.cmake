# The exr codec: its library, its class and header (the codec tables make it by name).
find_package(OpenEXR CONFIG REQUIRED)
ivra_add_codec(NAME exr CLASS EXRFormatCodec HEADER ExrFormatCodec.h DEPS OpenEXR::OpenEXR)
