#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/hdr/HdrLayout.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/properties/FormatCodecStructuredProperties.h"
#include "codecs/framework/streams/FormatStreamIo.h"

// Radiance RGBE images (".hdr", ".pic"): flat, old and new run-length scanlines, rows from the
// top or the bottom, delivered as float RGB. Read only; stateless.
class HDRReadFile;

class HDRFormatCodec : public Ivra::FileReadingCodec<HDRReadFile> {
public:
    HDRFormatCodec() noexcept;

    // 0 readable, 1 an XYZE or column-major file, 2 not Radiance, 3 damaged header or sizes.

    // The identification answer of a stream open for reading (throws nothing of its own).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class HDRFormatCodecApiVersion : public Ivra::FormatCodecApiVersion {};

class HDRReadFile : public Ivra::ReadFileBase {
public:
    using ReadFileBase::ReadFileBase;

protected:
    // Throws "Corrupt image file" when the header does not describe an image this codec reads.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};

class HDRReadFileFrame : public Ivra::ReadFrameBase {
public:
    HDRReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles);

    Ivra::RowIteratorInterface* createRowIterator() override;

    const HdrLayout& layout() const noexcept { return mLayout; }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    // Opened once for the header; every row iterator decodes from it (each begin reads the
    // whole image from the start, so iterators never share a position).
    std::shared_ptr<InternalFormatStreamIo> mStream;
    HdrLayout mLayout;
};

// Rows of four floats a pixel (red, green, blue, alpha 1.0). begin decodes the whole image from
// the frame's stream; a damaged image throws "Corrupt image file" there and from readRow.
class HDRRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    HDRRowIterator(std::shared_ptr<InternalFormatStreamIo> stream, const HdrLayout& layout);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onEnd() override;

private:
    std::shared_ptr<InternalFormatStreamIo> mStream;
    HdrLayout mLayout;
    std::vector<float> mImage;
};

class HdrChannelOrderProperty : public Ivra::FormatCodecChannelOrderProperty {
public:
    explicit HdrChannelOrderProperty(int order);
    HdrChannelOrderProperty* clone() const override { return new HdrChannelOrderProperty(*this); }
};
