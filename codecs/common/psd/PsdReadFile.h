#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/psd/PsdDocument.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "core/rows/PackedRgbRows.h"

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

// The data model of a frame, decided by the document's colour mode, channel count and depth,
// and whether the frame carries alpha (a fourth merged channel, a layer's transparency).
struct PsdFrameModel {
    std::int32_t modelKind = 0; // 0: not readable
    std::int32_t dataType = 1;
    std::int32_t bitsPerPixel = 8;
    bool color = false; // RGB rows (four samples a pixel)
    bool alpha = false; // RGB with a transparency channel

    static PsdFrameModel of(const PsdHeader& header, bool alpha);
};

class PsdReadFileFrame : public Ivra::ReadFrameBase {
public:
    // document is borrowed from the read file, as is sideFiles (may be null).
    PsdReadFileFrame(const PsdDocument& document, std::int32_t index, CorrelationPropertySetIterator* sideFiles);

    // A new iterator (caller owns), or null for a frame of an unreadable mode or of no pixels.
    Ivra::RowIteratorInterface* createRowIterator() override;

private:
    const PsdDocument& mDocument; // borrowed
    std::int32_t mLayer; // -1 for the merged image
    PsdFrameModel mModel;
};

// Rows of one frame: the frame's channel planes are decoded whole on begin, then each row is
// interleaved from them when it is read, for any region and sub-sampling. RGB rows carry four
// samples a pixel (alpha opaque without a transparency channel); 8-bit RGB rows without alpha
// are also offered as three bytes a pixel (PackedRgbRowSource). A short or damaged channel
// fails begin with "Corrupt image file".
class PsdRowIterator : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface>,
                       public Ivra::PackedRgbRowSource {
public:
    PsdRowIterator(const PsdDocument& document, std::int32_t layer, std::int32_t rows, std::int32_t columns,
                   const PsdFrameModel& model);

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    bool decodeMerged(int planes);
    bool decodeLayer(int planes);
    bool packs() const noexcept { return mColor && !mAlpha && mSampleBytes == 1; }

    const PsdDocument& mDocument; // borrowed
    std::int32_t mLayer;
    std::int64_t mColumns;
    int mSampleBytes;
    bool mColor;
    bool mAlpha;
    std::int64_t mPlaneBytes; // one channel of the frame
    // Gray; or red, green, blue (and alpha), one after the other. Not zeroed: every byte is
    // decoded before a row is read.
    struct FreePlanes {
        void operator()(unsigned char* p) const noexcept;
    };
    std::unique_ptr<unsigned char[], FreePlanes> mPlanes;
    int mPlaneCount = 0; // 0 until decoded
    bool mPackedRead = false; // decodeRow runs for readPackedRow
};
