#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/bmp/BmpLayout.h"
#include "codecs/common/bmp/BmpProperties.h"
#include "codecs/framework/kit/OwnPropertyKinds.h"
#include "core/contracts/FileSpecifier.h"

// The one frame of a BMP file. Its headers are read and checked when it is made: a file that
// is not a BMP this reader decodes, or whose sizes do not fit its bytes, throws
// FormatCodecException "Corrupt image file" (code 8).
class BmpReadFileFrame
    : public Ivra::OwnPropertyKindsFrame<BmpPropertySetIterator, Ivra::OwnPropertyKind{Ivra::kPropertyKindDensity, 106},
                                         Ivra::OwnPropertyKind{Ivra::kPropertyKindChannelOrder}> {
public:
    // Over a file the stream's exception passes when it cannot open.
    explicit BmpReadFileFrame(const Ivra::StreamOrigin& origin);
    BmpReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations)
        : BmpReadFileFrame(Ivra::StreamOrigin(file, correlations))
    {
    }

    bool supports(std::int32_t capability) override;
    // A new iterator (caller owns) over the frame's stream; null for a bit count it cannot read.
    Ivra::RowIteratorInterface* createRowIterator() override;

    const BmpLayout& layout() const { return mLayout; }

protected:
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    Ivra::FormatCodecPropertyInterface* newDensity() const;

    BmpLayout mLayout;
};
