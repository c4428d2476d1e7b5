#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/psd/PsdDocument.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"

class InternalFormatStreamIo;

// An open Photoshop document: frame 0 is the merged image, frame i the layer i - 1. Owns the
// document and its stream, open until the read file is destroyed; frames and iterators borrow
// both and must be destroyed first.
class PsdReadFile : public Ivra::ReadFileBase {
public:
    // Parses the document: one that does not parse throws "Corrupt image file" (code 8).
    PsdReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~PsdReadFile() override;

    const PsdDocument& document() const noexcept { return mDocument; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<InternalFormatStreamIo> mStream;
    PsdDocument mDocument;
};

// The data model of a frame, decided by the document's colour mode, channel count and depth.
struct PsdFrameModel {
    std::int32_t modelKind = 0; // 0: not readable
    std::int32_t dataType = 1;
    std::int32_t bitsPerPixel = 8;
    bool color = false;         // RGB rows (four samples a pixel)

    static PsdFrameModel of(const PsdHeader& header);
};

class PsdReadFileFrame : public Ivra::ReadFrameBase {
public:
    // document is borrowed from the read file, as is sideFiles (may be null).
    PsdReadFileFrame(const PsdDocument& document, std::int32_t index, CorrelationPropertySetIterator* sideFiles);

    // A new iterator (caller owns), or null for a frame of an unreadable mode or of no pixels.
    Ivra::RowIteratorInterface* createRowIterator() override;

private:
    const PsdDocument& mDocument; // borrowed
    std::int32_t mLayer;          // -1 for the merged image
    PsdFrameModel mModel;
};

// Rows of one frame: the whole frame is decoded on begin, then rows are handed out from memory
// for any region and sub-sampling. A short or damaged channel fails begin with "Corrupt image
// file".
class PsdRowIterator : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    PsdRowIterator(const PsdDocument& document, std::int32_t layer, std::int32_t rows, std::int32_t columns,
                   bool color);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    void decodeMerged();
    void decodeLayer();

    const PsdDocument& mDocument; // borrowed
    std::int32_t mLayer;
    std::int64_t mColumns;
    std::int64_t mRows;
    int mSampleBytes;
    int mPixelBytes;
    std::vector<unsigned char> mPixels; // interleaved frame rows
};
