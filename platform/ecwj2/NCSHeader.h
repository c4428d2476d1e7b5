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
    kTruncated, // a box or marker runs past the bytes present
    kCorrupt, // inconsistent fields
    kTooLarge, // sizes, tile or component counts beyond what the layer decodes
};

struct Component {
    std::uint32_t precision = 8; // 1 .. 31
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
    std::uint32_t width = 0; // Xsiz - XOsiz
    std::uint32_t height = 0; // Ysiz - YOsiz
    std::uint32_t x0 = 0;
    std::uint32_t y0 = 0;
    std::uint32_t tileWidth = 0;
    std::uint32_t tileHeight = 0;
    std::uint32_t tileY0 = 0; // YTOsiz, the tile grid's first row
    std::uint64_t tilesAcross = 0;
    std::uint64_t tilesDown = 0;
    std::vector<Component> components;
    // Resolution levels of the default coding style (decomposition levels + 1), 0 when unknown.
    std::uint32_t resolutionLevels = 0;
    // JP2 only: the first colour box's method (1 enumerated, 2 and 3 ICC profiles, 0 when
    // absent) and enumerated space (16 sRGB, 17 grey, 18 sYCC, 14 CIELab, 24 e-sYCC, ...).
    std::uint32_t colourMethod = 0;
    std::uint32_t enumeratedColourSpace = 0;
    // CIELab: the ranges and offsets of L, a, b and the illuminant, when the box gives them.
    bool hasLabParameters = false;
    std::uint32_t labRange[3] = {0, 0, 0};
    std::uint32_t labOffset[3] = {0, 0, 0};
    std::uint32_t labIlluminant = 0;
    // The image header box's size and component count (0 when absent).
    std::uint32_t ihdrWidth = 0, ihdrHeight = 0, ihdrComponents = 0;
    // The palette: entries x columns values, each column's precision and signedness.
    bool hasPalette = false;
    std::uint32_t paletteEntries = 0;
    std::vector<Component> paletteColumns;
    std::vector<std::int32_t> paletteValues; // entry-major
    // The component mapping: each channel's component, and its palette column (-1 direct).
    struct Mapping {
        std::uint32_t component = 0;
        std::int32_t column = -1;
    };
    std::vector<Mapping> mapping;
    // The channel definitions: channel, type (0 colour, 1 opacity, 2 premultiplied opacity),
    // association (0 the whole image, 1.. the colour, 65535 none).
    struct Definition {
        std::uint32_t channel = 0, type = 0, association = 0;
    };
    std::vector<Definition> definitions;
    // JP2 only: the payloads of the georeferencing boxes (a GeoTIFF in a UUID box, GML text in
    // an XML box), empty when absent.
    std::vector<unsigned char> geoTiff;
    std::string gml;
    // What was wrong, in words, when the walk did not answer kOk (empty: the status's text).
    std::string problem;
};

// The largest component count, tile count and georeferencing box payload the layer accepts.
inline constexpr std::uint32_t kMaxComponents = 16384;
inline constexpr std::uint64_t kMaxTiles = 65535;
inline constexpr std::uint64_t kMaxGeoBoxBytes = std::uint64_t(4) << 20;
// The decoder's largest component precision.
inline constexpr std::uint32_t kMaxPrecision = 31;

// Which kind the first bytes say (at least 12 for a JP2 signature, 4 otherwise).
Kind kindOf(const unsigned char* bytes, std::size_t size) noexcept;

// Walks the header of a file of fileLength bytes. Never throws for bad data.
Status readHeader(const ReadAt& read, std::uint64_t fileLength, Header& out);

// The text of a status, for error messages.
const char* statusText(Status s) noexcept;

} // namespace NCSHeader
