#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/bmp/BmpProperties.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// What one BMP image will be written as: a 40-byte info header, up to 256 palette entries and
// uncompressed rows, bottom row first.
class BmpWriteFileFrame : public Ivra::WriteFrameOf<BmpPropertySetIterator> {
public:
    // Takes over the write file's correlation set (may be null).
    using WriteFrameOf::WriteFrameOf;

    // Throw FormatCodecException "Invalid Bits Per Pixel" (code 7) for what BMP cannot hold.
    void setModelKind(std::int32_t kind) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    void resetProperties() override;

    // Whether BMP can hold an image of that model and size.
    static bool isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits, std::int32_t width,
                                std::int32_t height);
    // The settings form an image BMP can hold (palette and file size included).
    bool passesCheck() const;

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    friend class BmpWriteFile;

    // Bits a stored pixel takes: 2-bit images are stored as 4-bit, which every reader knows.
    std::int32_t storedBits() const { return mBits == 2 ? 4 : mBits == 32 ? 24 : mBits; }
    std::int64_t stride() const { return ((std::int64_t(storedBits()) * mWidth + 31) >> 5) * 4; }
    void setGrayPalette(std::int32_t bits);
    BmpDensityProperty density() const;

    std::int32_t mPaletteSize = 0;
    std::int32_t mFilled = 0;
    std::int32_t mXResolution = 0; // pixels per metre
    std::int32_t mYResolution = 0;
    unsigned char mPalette[256 * 4] = {}; // blue, green, red, 255
};

// One output BMP: a file path (written through a temporary file that replaces the target only
// once the whole image is written) or a caller's seekable stream (left open).
class BmpWriteFile : public Ivra::WriteFileTemplate<BmpWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    // writeFrame answers 1 written; 0 when the output could not be opened or written (no file
    // is left behind). It throws FormatCodecException (codes 0 to 5) for bad arguments.
    using WriteFileTemplate::WriteFileTemplate;

protected:
    bool encode(Ivra::SeekableDataStreamInterface& out, BmpWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
