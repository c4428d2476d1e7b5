#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The header walk of the wavelet-file layer: identifies JPEG 2000 code streams, JP2 files and
// ECW files from their first bytes, and reads the image size marker, the JP2 header boxes and
// the georeferencing boxes with checked arithmetic, before any decoder sees the file. No
// third-party header.
namespace NCSHeader {

// Reads up to size bytes at offset into buffer and answers how many it read (fewer at the end).
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* buffer, std::size_t size)>;

enum class Kind { kUnknown, kEcw, kJ2k, kJp2 };

enum class Status {
    kOk,
    kNotThisFormat,
    kTruncated,  // a box or marker runs past the bytes present
    kCorrupt,    // inconsistent fields
    kTooLarge,   // sizes, tile or component counts beyond what the layer decodes
};

struct Component {
    std::uint32_t precision = 8; // 1 .. 38
    bool isSigned = false;
    std::uint32_t dx = 1;
    std::uint32_t dy = 1;
};

struct Header {
    Kind kind = Kind::kUnknown;
    // The code stream: the whole file for a raw stream, the contiguous code stream box of a JP2.
    std::uint64_t codeStreamOffset = 0;
    std::uint64_t codeStreamLength = 0;
    // From the image size marker.
    std::uint32_t width = 0;  // Xsiz - XOsiz
    std::uint32_t height = 0; // Ysiz - YOsiz
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::uint64_t tilesAcross = 0;
    std::uint64_t tilesDown = 0;
    std::vector<Component> components;
    // Resolution levels of the default coding style (decomposition levels + 1), 0 when unknown.
    std::uint32_t resolutionLevels = 0;
    // JP2 only: the colour box's enumerated space (16 sRGB, 17 grey, 18 sYCC), 0 when
    // absent; whether a palette box is present.
    std::uint32_t enumeratedColourSpace = 0;
    bool hasPalette = false;
    // JP2 only: the payloads of the georeferencing boxes (a GeoTIFF in a UUID box, GML text in
    // an XML box), empty when absent.
    std::vector<unsigned char> geoTiff;
    std::string gml;
};

// The largest component count, tile count and georeferencing box payload the layer accepts.
inline constexpr std::uint32_t kMaxComponents = 16384;
inline constexpr std::uint64_t kMaxTiles = 65535;
inline constexpr std::uint64_t kMaxGeoBoxBytes = std::uint64_t(4) << 20;

// Which kind the first bytes say (at least 12 for a JP2 signature, 4 otherwise).
Kind kindOf(const unsigned char* bytes, std::size_t size) noexcept;

// Walks the header of a file of fileLength bytes. Never throws for bad data.
Status readHeader(const ReadAt& read, std::uint64_t fileLength, Header& out);

// The text of a status, for error messages.
const char* statusText(Status s) noexcept;

} // namespace NCSHeader
