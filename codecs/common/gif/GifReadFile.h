#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/gif/GifDecoder.h"
#include "codecs/common/gif/GifLayout.h"
#include "codecs/common/gif/GifProperties.h"
#include "codecs/framework/kit/OwnPropertyKinds.h"
#include "codecs/framework/kit/RowIteratorBase.h"

// The first image of a GIF file: its descriptor's size (the logical screen and the image's
// offsets on it are not used), palette indices one byte a pixel, the colour table in force.
class GifReadFileFrame
    : public Ivra::OwnPropertyKindsFrame<GifPropertySetIterator,
                                         Ivra::OwnPropertyKind{Ivra::kPropertyKindTransparency, 5104}> {
public:
    explicit GifReadFileFrame(const Ivra::StreamOrigin& origin);

    Ivra::RowIteratorInterface* createRowIterator() override;

    const GifImage& image() const { return mLayout.images.front(); }

protected:
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    GifLayout mLayout;
};

// An open GIF file or stream: one frame, the file's first image (later images of an animated
// file are not read). Owns its side-file correlations; frames borrow them.
// A file whose blocks end before an image, or whose first image does not fit the file,
// throws FormatCodecException "Corrupt image file".
class GifReadFile : public Ivra::StreamReadFile<GifReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;
};

// Rows in display order. An interlaced image is decoded whole by begin; others one row ahead.
// An image whose data end (or whose end code comes) before its last pixel is delivered with
// index 0xFF in the pixels missing, and a library warning says so once a pass.
class GifRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // Image and source are the frame's, which outlives its iterators.
    GifRowIterator(const GifImage& image, Ivra::ByteSource& source);

protected:
    void onBegin() override;
    void advance(std::int32_t sourceRow) override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onEnd() override { mDecoder.releaseImage(); }

private:
    void warnWhenCut();

    GifDecoder mDecoder;
    std::vector<unsigned char> mRow;
    bool mWarned = false;
};
