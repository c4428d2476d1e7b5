#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/bmp/BmpLayout.h"
#include "core/contracts/FileSpecifier.h"
#include "core/contracts/ReadImageFileFrameInterface.h"

namespace Ivra {
class FormatCodecPropertySetIterator;
class SeekableDataStreamInterface;
}
class BmpPropertySetIterator;
class CorrelationPropertySetIterator;

// The one frame of a BMP file. Its headers are read and checked when it is made: a file that
// is not a BMP this reader decodes, or whose sizes do not fit its bytes, throws
// FormatCodecException "Corrupt image file" (code 8).
class BmpReadFileFrame : public Ivra::ReadImageFileFrameInterface {
public:
    // Over a file: opens its own stream (the stream's exception passes when it cannot).
    // correlations is borrowed from the read file (may be null).
    BmpReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Over a caller's stream, open for reading and borrowed.
    explicit BmpReadFileFrame(Ivra::SeekableDataStreamInterface* stream);
    ~BmpReadFileFrame() override;

    bool supports(std::int32_t capability) override;
    std::int32_t frameIndex() override { return 1; }
    void dimensions(std::int32_t& height, std::int32_t& width) override;
    std::int32_t modelKind() override { return mLayout.modelKind; }
    std::int32_t dataType() override { return mLayout.dataType; }
    std::int32_t bitsPerPixel() override { return mLayout.reportedBits; }
    std::int32_t colorSpaceCode() override { return mLayout.colorSpaceCode; }
    std::int32_t layoutCode() override { return mLayout.layoutCode; }
    std::int32_t orientation() override;
    std::int32_t paletteSize() override { return mLayout.paletteCount; }
    // Copies min(count, palette size) red, green, blue triples.
    void copyPalette(std::int32_t count, unsigned char* rgb) override;
    // A new iterator (caller owns) over the frame's stream; null for a bit count it cannot read.
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;

    const BmpLayout& layout() const { return mLayout; }

private:
    void construct();
    Ivra::FormatCodecPropertyInterface* newDensity() const;
    Ivra::FormatCodecPropertyInterface* firstValidCorrelationClone() const;

    std::unique_ptr<Ivra::SeekableDataStreamInterface> mOwnedStream;
    Ivra::SeekableDataStreamInterface* mStream; // mOwnedStream's, or the caller's (borrowed)
    CorrelationPropertySetIterator* mCorrelations = nullptr; // borrowed from the read file
    Ivra::FileSpecifier mFile;
    BmpLayout mLayout;
};
