#pragma once

#include <cstdint>

namespace Ivra {

class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class RowIteratorInterface;
class StringBuffer;

// Frame capabilities asked with ReadImageFileFrameInterface::supports.
namespace FrameCapability {
inline constexpr std::int32_t kSequentialRows = 0; // every frame
inline constexpr std::int32_t kDirectTiles = 1; // DirectTileReadInterface
inline constexpr std::int32_t kRandomAccess = 2; // any row or region re-read cheaply
inline constexpr std::int32_t kSubSampling = 3; // SubSamplingInterface
} // namespace FrameCapability

// One frame (image) of an open read file. Sizes put rows first.
//
// Orientation codes, with H and W the displayed height and width: 0 stored row r is displayed
// row r, left to right; 1 row r, right to left; 2 row H-1-r, left to right; 3 row H-1-r, right to
// left; 4 displayed column r, top down; 5 column W-1-r, top down; 6 column r, bottom up; 7 column
// W-1-r, bottom up. 4 to 7 exchange width and height.
class ReadImageFileFrameInterface {
public:
    virtual ~ReadImageFileFrameInterface() = default;
    virtual bool supports(std::int32_t capability) = 0;
    virtual std::int32_t frameIndex() = 0;
    // The stored size.
    virtual void dimensions(std::int32_t& height, std::int32_t& width) = 0;
    // Model kind 0 to 12 (0 a generic model).
    virtual std::int32_t modelKind() = 0;
    // Data type 0 to 5.
    virtual std::int32_t dataType() = 0;
    virtual std::int32_t bitsPerPixel() = 0;
    // The colour-space code of the data model (7 for 16-bit RGB in 5-bit channels).
    virtual std::int32_t colorSpaceCode() = 0;
    // Channel layout of 5-bit RGB: 1 or 2.
    virtual std::int32_t layoutCode() = 0;
    // Orientation code 0 to 7.
    virtual std::int32_t orientation() = 0;
    // Palette entries, 0 when none; at most 256.
    virtual std::int32_t paletteSize() = 0;
    // Writes count RGB triples (red, green, blue).
    virtual void copyPalette(std::int32_t count, unsigned char* rgb) = 0;
    // A new iterator over the frame's rows (caller owns). A frame that answers capability 2 or 3
    // gives iterators that are also SubRegionRowIteratorInterface, and for 3 also
    // SubSamplingRowIteratorInterface.
    virtual RowIteratorInterface* createRowIterator() = 0;
    virtual bool hasSquareTiles(std::int32_t count, const std::int32_t* sizes) = 0;
    // A new iterator over copies of the frame's properties (caller owns).
    virtual FormatCodecPropertySetIterator* propertySet() = 0;
    // A new copy of the named property, or null.
    virtual FormatCodecPropertyInterface* propertyByName(const StringBuffer* name) = 0;
    // A new copy of the first property of the kind, or null.
    virtual FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) = 0;
};

} // namespace Ivra
