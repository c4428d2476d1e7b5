#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/pcx/PcxLayout.h"
#include "codecs/common/pcx/PcxRowDecoder.h"
#include "codecs/common/pcx/PcxProperties.h"
#include "codecs/framework/kit/OwnPropertyKinds.h"
#include "codecs/framework/kit/RowIteratorBase.h"

class PcxReadFileFrame : public Ivra::OwnPropertyKindsFrame<PcxPropertySetIterator,
                                                            Ivra::OwnPropertyKind{Ivra::kPropertyKindDensity, 8103}> {
public:
    explicit PcxReadFileFrame(const Ivra::StreamOrigin& origin);

    Ivra::RowIteratorInterface* createRowIterator() override;

    PcxLayout::Status status() const { return mStatus; }
    const PcxLayout& layout() const { return mLayout; }

protected:
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    Ivra::FormatCodecPropertyInterface* newDensity() const;

    PcxLayout mLayout;
    PcxLayout::Status mStatus = PcxLayout::kNotPcx;
};

// An open PCX file or stream: one frame. Owns its side-file correlations; frames borrow them.
class PcxReadFile : public Ivra::StreamReadFile<PcxReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;

protected:
    // Null when the first bytes are not a PCX header; a PCX this reader does not decode, or whose
    // sizes do not fit the file, throws FormatCodecException "Corrupt image file".
    Ivra::ReadImageFileFrameInterface* admit(std::unique_ptr<PcxReadFileFrame> frame) override;
};

// Rows top row first, decoded one ahead (begin decodes row 0, each nextRow the next).
class PcxRowIterator : public Ivra::AheadRowIterator<PcxRowDecoder> {
public:
    PcxRowIterator(const PcxLayout& layout, Ivra::ByteSource& source);
};
