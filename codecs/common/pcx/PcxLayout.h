#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include <cstddef>
#include <cstdint>

#include "codecs/framework/kit/ByteSource.h"

// What the 128-byte header and the trailer palette of a PCX file say, checked against the file.
struct PcxLayout {
    static constexpr std::size_t kHeaderSize = 128;
    static constexpr std::size_t kTrailerSize = 769; // marker 12, then 256 × red, green, blue

    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kUnsupported =
            Ivra::IdentifyAnswer::kUnsupportedVariant, // a PCX whose planes × bits this reader does not decode
        kNotPcx = Ivra::IdentifyAnswer::kNotThisFormat,
        kCorrupt = Ivra::IdentifyAnswer::kUnreadable, // sizes that do not fit the file or each other
    };
    // How rows are laid out in the file.
    enum Rows {
        kOneBit, // 1 plane of 1 bit
        kFourBit, // 1 plane of 4 bits, two pixels a byte
        kEightBit, // 1 plane of 8 bits
        kRgb, // 3 planes of 8 bits: red, green and blue lines
        kBitPlanes, // 2 or 4 planes of 1 bit: bit p of a pixel's index in plane p
    };

    std::uint8_t version = 0;
    bool runLength = false;
    std::uint8_t bitsPerPlane = 0;
    std::uint8_t planes = 0;
    std::uint16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t xResolution = 0, yResolution = 0; // dots per inch
    std::uint16_t bytesPerLine = 0; // of one plane
    std::uint16_t paletteType = 0;
    unsigned char headerPalette[48] = {};

    std::int64_t fileSize = 0;
    std::int64_t dataEnd = 0; // the image data stop before the trailer palette
    Rows rows = kEightBit;
    std::int32_t width = 0;
    std::int32_t height = 0;
    int totalBits = 0; // planes × bits per plane

    // The frame's model: data type 0 (1-bit), 1 (8-bit) or 3 (32-bit); model kind 4 Bitonal,
    // 2 Palette, 3 Gray or 1 Rgb.
    int paletteSize = 0;
    int dataType = 0;
    int modelKind = 0;
    bool gray = false;
    bool trailerPalette = false;
    // Palette entries as red, green, blue; 256 entries so any index is safe (unused ones black).
    unsigned char palette[256 * 3] = {};
    // One-bit rows are delivered inverted when the file's entry 1 is the darker one, so that a set
    // bit is always the lighter colour.
    bool invertOneBit = false;

    int reportedBits() const { return totalBits == 1 ? 1 : totalBits >= 16 ? 24 : totalBits; }
    // A delivered row: packed bits for one bit, red, green, blue, 255 for Rgb, one byte otherwise.
    std::int64_t decodedRowBytes() const
    {
        return rows == kOneBit ? (std::int64_t(width) + 7) / 8 : rows == kRgb ? 4 * std::int64_t(width) : width;
    }
};

// Identification from the first bytes of the file (IdentifyAnswer): kNotThisFormat unless 128
// bytes of a PCX header are there, kReadable when the encoding and the planes and bits are a
// layout the row decoder reads, else kUnsupportedVariant.
int identifyPcx(const unsigned char* bytes, std::size_t n);
// The row layout of planes × bits per plane; false for one the decoder does not read.
bool pcxRowsFor(int planes, int bits, PcxLayout::Rows& rows);

// Reads and checks the header and the palette. Never throws for bad data.
PcxLayout::Status readPcxLayout(Ivra::ByteSource& source, PcxLayout& out);
