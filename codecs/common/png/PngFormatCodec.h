#pragma once
// PNG codec over libpng: identification, reading one frame through libpng's row transforms,
// and writing one image, sequential or Adam7-interlaced.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/png/PngLibrary.h"
#include "codecs/common/png/PngProperties.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "core/rows/PackedRgbRows.h"
#include "codecs/framework/kit/WriteFrameBase.h"
#include "core/base/DataBuffer.h"

class CorrelationPropertySetIterator;
class FormatStreamIo;

class PngFormatCodec : public Ivra::CodecBase, public Ivra::ImageFormatCodecStreamingInterface {
public:
    PngFormatCodec() noexcept;

    // The names of the generic properties.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // libpng's notice about itself.
    bool legalNotice(Ivra::StringBuffer& out) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;

    // Streaming: the stream stays the caller's and must outlive the read or write file.
    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

    // The codec's own property index (0 to 16).
    bool supportsPropertyIndex(std::int32_t index) const;
    bool propertyName(std::int32_t index, Ivra::StringBuffer& name) const;

protected:
    // 0 readable, 1 unknown compression or filter method, 2 not PNG, 3 damaged or truncated header.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class PngReadFile : public Ivra::ReadFileBase {
public:
    // Over a file: opens it (the stream's exception when it cannot) and reads the header
    // ("Corrupt image file" when libpng refuses it). Takes over the side-file set (may be null).
    PngReadFile(PngFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Over a caller's stream, from its current position; the reader's specifier has kind 1.
    PngReadFile(PngFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~PngReadFile() override;

    // Each row iterator reads the image data with a decoder of its own from here.
    PngStreamShare* streamShare() { return &mShare; }
    std::int64_t startPosition() const { return mStart; }

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    void readHeader();

    std::unique_ptr<FormatStreamIo> mOwnStream;
    PngStreamShare mShare;
    std::int64_t mStart = 0;
    PngFrameInfo mInfo;
    std::vector<unsigned char> mPalette;
};

class PngReadFileFrame0 : public Ivra::ReadFrameBase {
public:
    // The file and the side-file set are borrowed; the frame must not outlive the file.
    PngReadFileFrame0(PngReadFile* file, const PngFrameInfo& info, const std::vector<unsigned char>& palette,
                      CorrelationPropertySetIterator* correlations);

    Ivra::RowIteratorInterface* createRowIterator() override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    PngReadFile* mFile; // borrowed
    PngFrameInfo mInfo;
};

// Sequential rows. Each iterator decodes the file again with its own libpng structures, so
// iterators of one frame are independent passes. After a failure readRow and nextRow throw
// until the next begin.
// Plain RGB rows are also offered as libpng stores them, three bytes a pixel (PackedRgbRowSource).
class PngRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface>, public Ivra::PackedRgbRowSource {
public:
    PngRowIterator(PngReadFile* file, const PngFrameInfo& info);
    ~PngRowIterator() override;

    bool packedRgbOrder(Ivra::PackedRgbOrder& order) override;
    void readPackedRow(Ivra::DataBuffer& row) override;

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void advance(std::int32_t sourceRow) override;
    void onEnd() override;

    // Opens a decoder on the image data with the row transforms in place.
    void startDecoder();
    // Drops the decoder and latches the failure.
    [[noreturn]] void failDecoding();
    // Whether rows are decoded as three bytes a pixel and widened to four.
    bool widens() const;

    PngReadFile* mFile; // borrowed
    PngFrameInfo mInfo;
    PngRowLayout mLayout;
    std::unique_ptr<PngDecoder> mDecoder;
    std::vector<unsigned char> mRow; // rows passed over without being read
    bool mRowPending = false; // the current row is not decoded yet
    bool mPackedRead = false; // decodeRow runs for readPackedRow
};

// Adam7 rows: begin decodes the whole image into one buffer.
class PngInterlacedRowIterator : public PngRowIterator {
public:
    PngInterlacedRowIterator(PngReadFile* file, const PngFrameInfo& info);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void advance(std::int32_t) override {}
    void onEnd() override;

private:
    std::vector<unsigned char> mImage;
    std::vector<unsigned char*> mRowPointers;
};

class PngWriteFileFrame : public Ivra::WriteFrameOf<PngPropertySetIterator> {
public:
    // Takes over the write file's side-file set (may be null).
    explicit PngWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~PngWriteFileFrame() override;

    // A model change drops the properties set so far.
    void setModelKind(std::int32_t kind) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    void resetProperties() override;
    bool isValid() override;
    std::int32_t bitsForSideFiles() const override { return mBitsPerPixel; }

    // Decides the header and hands header and properties to libpng; false when libpng refuses
    // them.
    bool prepare();
    // Writes the file after prepare; false when libpng or the stream failed.
    bool writeRows(Ivra::DataStreamInterface* stream, Ivra::RowIteratorInterface* rows);
    std::int32_t colorType() const { return mColorType; }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    // The PNG properties the colour type takes; correlations go to the base.
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    std::unique_ptr<PngEncoder> mEncoder;
    std::int32_t mBitsPerPixel = 0;
    std::int32_t mColorType = -1;
    std::int32_t mPaletteCount = 0;
    std::int32_t mWrittenColorType = 0;
    std::int32_t mWrittenDepth = 8;
    unsigned char mPalette[256 * 3] = {};
    std::unique_ptr<PngPropertySetIterator> mProperties;
};

// One output PNG, to a path (a file beside the target replaces it once the whole image is
// written) or into a caller's stream (neither opened nor closed). writeFrame answers 0: when
// written, and without writing for a null frame or iterator, another codec's frame or a second
// frame; -1 when there is no output file to write (none set). A path that cannot be written
// throws the stream's exception; a frame that is not valid and library and stream errors throw
// "Corrupt image file" (8).
class PngWriteFile : public Ivra::WriteFileTemplate<PngWriteFileFrame> {
public:
    // stream: the caller's (not owned), or null to write to the output file.
    PngWriteFile(PngFormatCodec* codec, Ivra::DataStreamInterface* stream);

protected:
    bool prepare(PngWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::DataStreamInterface& out, PngWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
};
