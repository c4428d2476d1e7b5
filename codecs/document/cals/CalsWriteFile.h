#pragma once

#include <cstdint>
#include <memory>

#include "codecs/document/cals/CalsHeader.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// What one CALS image will be written as: its header records (defaults until changed through
// the dimensions and the properties) and 1-bit rows.
class CalsWriteFileFrame : public Ivra::WriteFrameBase {
public:
    using WriteFrameBase::WriteFrameBase;

    // Stored and written into the "rpelcnt:" record, width first.
    void setDimensions(std::int32_t height, std::int32_t width) override;
    // Bitonal (4) only; others throw "Invalid Color Model" (6).
    void setModelKind(std::int32_t kind) override;
    // 1 only; others throw "Invalid Bits Per Pixel" (7).
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t) override {}
    void setPalette(const unsigned char*) override {}
    // The seven text records back to NONE and the density to its default.
    void resetProperties() override;
    std::int32_t bitsForSideFiles() const override { return 1; }

    const CalsHeader& header() const noexcept { return mHeader; }
    bool compatibility() const noexcept { return mCompatibility; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    CalsHeader mHeader;
    bool mCompatibility = false;
};

// One output CALS file: the frame's 2048-byte header, then the Group 4 code stream of all rows.
// A file path is written through a temporary file that replaces the target once the image is
// written; a caller's stream is written from where it stands and left open.
class CalsWriteFile : public Ivra::WriteFileTemplate<CalsWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    CalsWriteFile(Ivra::ImageFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);

    // False for a writer over a caller's stream, and for a specifier that is not a file path.
    bool setOutputFile(const Ivra::FileSpecifier& file) override;

protected:
    // Sizes beyond the header's six digits throw "Invalid RowIterator dimensions" (2).
    bool prepare(CalsWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::SeekableDataStreamInterface& out, CalsWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
