#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Ivra {
class ImageFormatCodec;
class PropertyStringProviderInterface;
} // namespace Ivra

// LZW support of the TIFF reader (level 1 or more) and writer (level 2); also whether table 1
// registers the GIF codec (level other than 0).
inline constexpr int lzwSupportLevel = 2;

// Built-in codec table 1: the common raster and document codecs, in lookup order. Built on the
// first count; the codecs are owned by the table until released.
class FormatCodecTable {
public:
    static std::int32_t count();
    static Ivra::ImageFormatCodec* codecAt(std::int32_t index);
    static void release(std::int32_t index);
    // Passes the provider to the resource-string lookup of this table's codecs.
    static void setStringProvider(Ivra::PropertyStringProviderInterface* provider);
};

// Built-in codec table 2: the geospatial, elevation and wavelet codecs and the rest.
class InternalFormatCodecTable {
public:
    static std::int32_t count();
    static Ivra::ImageFormatCodec* get(std::int32_t index);
    static void release(std::int32_t index);
    static void setStringProvider(Ivra::PropertyStringProviderInterface* provider);
};

// The codecs the build declared (every folder's codec.cmake), and the names in the lookup order
// (codecs/tables/LookupOrder.inc), tables 1 and 2 in order: each declared codec stands there once.
std::span<const std::string_view> declaredCodecNames();
std::span<const std::string_view> lookupOrderCodecNames();
