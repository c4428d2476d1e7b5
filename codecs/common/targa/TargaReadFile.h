#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/targa/TargaLayout.h"
#include "codecs/common/targa/TargaRowDecoder.h"
#include "codecs/common/targa/TargaProperties.h"
#include "codecs/framework/kit/OwnPropertyKinds.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/rows/PackedRgbRows.h"

// The one frame of a Targa file, its header, footer, extension area and colour map read and
// checked when it is made. Rows come in stored order; the orientation code says how they show.
class TargaReadFileFrame : public Ivra::OwnPropertyKindsFrame<TargaPropertySetIterator,
                                                              Ivra::OwnPropertyKind{Ivra::kPropertyKindTransparency}> {
public:
    explicit TargaReadFileFrame(const Ivra::StreamOrigin& origin);

    // A new independent pass over the image data (caller owns).
    Ivra::RowIteratorInterface* createRowIterator() override;

    const TargaLayout& layout() const { return mLayout; }

protected:
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    TargaLayout mLayout;
};

// An open Targa file or stream: one frame. Owns its side-file correlations; frames borrow them.
// A file that is not a Targa this reader decodes throws FormatCodecException "Corrupt image file".
class TargaReadFile : public Ivra::StreamReadFile<TargaReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;
};

// Rows of the whole frame, stored order. Run-length rows are read one ahead: begin reads row 0,
// each nextRow the next one (a packet may run on from one row into the next); readRow converts
// the row read. Raw rows are read by readRow, each with one read at its place. 24-bit rows are
// also offered as stored, blue, green, red (PackedRgbRowSource).
class TargaRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface>, public Ivra::PackedRgbRowSource {
public:
    // Layout and source are the frame's, which outlives its iterators.
    TargaRowIterator(const TargaLayout& layout, Ivra::ByteSource& source);

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    void onBegin() override;
    void advance(std::int32_t sourceRow) override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    TargaRowDecoder mDecoder;
    bool mPackable; // 24-bit true colour
    bool mRunLength;
    bool mPackedRead = false; // decodeRow runs for readPackedRow
};
