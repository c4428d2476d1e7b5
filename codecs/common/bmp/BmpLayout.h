#pragma once

#include "codecs/framework/contracts/CodecAnswers.h"
#include "core/models/DataModel.h"
#include <cstdint>

namespace Ivra {
class SeekableDataStreamInterface;
}

// What the headers of a BMP file say, checked against the bytes the file holds.
struct BmpLayout {
    enum Status {
        kOk = Ivra::IdentifyAnswer::kReadable,
        kUnsupported = Ivra::IdentifyAnswer::kUnsupportedVariant, // a BMP this reader does not decode
        kNotBmp = Ivra::IdentifyAnswer::kNotThisFormat,
        kCorrupt = Ivra::IdentifyAnswer::kUnreadable, // a BMP whose headers or sizes do not fit the file
    };

    std::int64_t fileSize = 0;
    std::uint32_t pixelOffset = 0;
    std::uint32_t headerSize = 0;
    bool coreHeader = false;
    std::int32_t width = 0;
    std::int32_t height = 0; // magnitude
    bool topDown = false;
    std::int32_t fileBits = 0;
    std::uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit fields with alpha
    std::uint32_t redMask = 0x7C00, greenMask = 0x3E0, blueMask = 0x1F;
    // A bit-field file's alpha mask, from a header of 56 bytes or more or after a 40-byte header
    // of compression 6 (0: none). The pixels carry alpha only when alphaInUse is set
    // (bmpAlphaInUse: not 0 in every pixel).
    std::uint32_t alphaMask = 0;
    bool alphaInUse = false;
    // Masks other than 5:5:5, 5:6:5 and 8:8:8 (with alpha 0 or the whole fourth byte): each
    // channel is taken from its mask and widened to 8 bits (BmpRowIterator_masked).
    bool maskedPixels = false;

    // Pixels per metre, or -1 when the file gives none.
    double xResolution = -1.0;
    double yResolution = -1.0;

    // Entries as stored (red, green, blue), padded with black to 256 so any index is safe.
    std::int32_t paletteCount = 0;
    unsigned char palette[256 * 3] = {};

    // The frame's data model codes.
    std::int32_t modelKind = 1;
    std::int32_t dataType = 3;
    std::int32_t reportedBits = 0;
    std::int32_t colorSpaceCode = 3;
    std::int32_t layoutCode = 0;
    bool invertedBitonal = false;
    // A two-colour file whose colours are not black and white: delivered as 8-bit indexes.
    bool expandOneBit = false;

    std::int64_t stride = 0; // stored row bytes
    std::int64_t dataEnd = 0; // pixel offset + height × stride
    std::int64_t outputRowBytes = 0; // 4 × ceil(data type bits × width / 32)

    bool runLength() const { return compression == 1 || compression == 2; }
    bool bitFields() const { return compression == 3 || compression == 6; }
    bool isGray() const { return modelKind == Ivra::ModelKind::kGray; }
};

// Reads and checks the headers, palette and masks from the start of the stream (open for
// reading). Never throws for bad data: the status says what was found. Stream failures of the
// IVRAException family pass.
BmpLayout::Status readBmpLayout(Ivra::SeekableDataStreamInterface& stream, BmpLayout& out);

// For a layout with an alpha mask: true when some pixel's alpha bits are not 0 (writers that
// leave the fourth byte zero make files whose alpha means nothing). Reads the pixel data up to
// the first such pixel; false on a short read (the rows' own reads report it).
bool bmpAlphaInUse(Ivra::SeekableDataStreamInterface& stream, const BmpLayout& layout);

// Makes a layout whose alpha is in use report 32 bits, and one without 24: its fourth byte is
// then filler, like a 24-bit file's.
void setBmpAlphaInUse(BmpLayout& layout, bool inUse);
