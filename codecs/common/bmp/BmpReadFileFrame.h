#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/framework/FileSpecifier.h"
#include "codecs/framework/kit/ReadFrameBase.h"

namespace Ivra {
class SeekableDataStreamInterface;
}
class CorrelationPropertySetIterator;

// The one frame of a BMP file. Its headers are read and checked when it is made: a file that
// is not a BMP this reader decodes, or whose sizes do not fit its bytes, throws
// FormatCodecException "Corrupt image file" (code 8).
class BmpReadFileFrame : public Ivra::ReadFrameBase {
public:
    // Over a file: opens its own stream (the stream's exception passes when it cannot).
    // correlations is borrowed from the read file (may be null).
    BmpReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Over a caller's stream, open for reading and borrowed.
    explicit BmpReadFileFrame(Ivra::SeekableDataStreamInterface* stream);
    ~BmpReadFileFrame() override;

    bool supports(std::int32_t capability) override;
    // A new iterator (caller owns) over the frame's stream; null for a bit count it cannot read.
    Ivra::RowIteratorInterface* createRowIterator() override;

    const BmpLayout& layout() const { return mLayout; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;

private:
    void construct();
    Ivra::FormatCodecPropertyInterface* newDensity() const;

    std::unique_ptr<Ivra::SeekableDataStreamInterface> mOwnedStream;
    Ivra::SeekableDataStreamInterface* mStream; // mOwnedStream's, or the caller's (borrowed)
    Ivra::FileSpecifier mFile;
    BmpLayout mLayout;
};
