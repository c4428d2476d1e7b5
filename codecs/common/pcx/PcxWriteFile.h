#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// What one PCX image will be written as: a version 5 header, run-length rows of one plane (8-bit
// indices or gray levels, or 1-bit rows), and the 256-entry palette trailer.
class PcxWriteFileFrame : public Ivra::WriteFrameOf<PcxPropertySetIterator> {
public:
    explicit PcxWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations);

    // Sizes 1 .. 65536; others throw "Invalid Bits Per Pixel" (9).
    void setDimensions(std::int32_t height, std::int32_t width) override;
    // Kinds 2 and 3 (8 bits) and 4 (1 bit); others throw "Invalid Bits Per Pixel" (6).
    void setModelKind(std::int32_t kind) override;
    // Throws "Invalid Bits Per Pixel" (7) for bits the model cannot hold.
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    void resetProperties() override;

    // The settings form an image PCX can hold (the header's fields included).
    bool passesCheck() const;
    static bool isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits, std::int32_t width,
                                std::int32_t height);

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    friend class PcxWriteFile;

    std::int32_t mPaletteCount = 256;
    bool mDimensionsSet = false;
    std::uint16_t mXResolution = 0;
    std::uint16_t mYResolution = 0;
    unsigned char mPalette[256 * 3]; // a gray ramp until set
};

// One output PCX: a file path (through a temporary file that replaces the target once the image
// is written) or a caller's seekable stream (left open).
class PcxWriteFile : public Ivra::WriteFileTemplate<PcxWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    using WriteFileTemplate::WriteFileTemplate;

protected:
    bool encode(Ivra::SeekableDataStreamInterface& out, PcxWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
