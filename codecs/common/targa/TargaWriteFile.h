#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// What one Targa image will be written as: uncompressed, bottom-left origin, true colour of 24 or
// 32 bits, grey of 8 bits or 8-bit indices into 256 colour-map entries, then the footer (and,
// with alpha, an extension area that declares it).
class TargaWriteFileFrame : public Ivra::WriteFrameOf<TargaPropertySetIterator> {
public:
    using WriteFrameOf::WriteFrameOf;

    // The header keeps each size in 1 .. 65534; others are stored but leave the header as it was.
    void setDimensions(std::int32_t height, std::int32_t width) override;
    // Kinds 1 (Rgb), 2 (Palette) and 3 (Gray); others throw "Invalid Color Model" (6).
    void setModelKind(std::int32_t kind) override;
    // Throw "Invalid Bits Per Pixel" (7) for what the model cannot hold.
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    void resetProperties() override {}
    std::int32_t bitsForSideFiles() const override { return 8; }

    // The header is complete: a model kind and a size in 1 .. 65534 on both axes.
    bool passesCheck() const;

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    // A transparency of mode 0 on a 32-bit frame turns the stored alpha on.
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    friend class TargaWriteFile;

    std::int32_t mHeaderWidth = 0;
    std::int32_t mHeaderHeight = 0;
    std::int32_t mPaletteSize = 256;
    bool mAlphaFlag = false; // 32 bits per pixel were asked for
    bool mHeaderAlpha = false; // and a transparency of mode 0 was set: the alpha is stored
    unsigned char mPalette[256 * 3] = {};
};

// One output Targa: a file path (through a temporary file that replaces the target once the
// image is written) or a caller's seekable stream (left open).
class TargaWriteFile : public Ivra::WriteFileTemplate<TargaWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    using WriteFileTemplate::WriteFileTemplate;

protected:
    bool encode(Ivra::SeekableDataStreamInterface& out, TargaWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
