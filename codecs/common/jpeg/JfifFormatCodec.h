#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/jpeg/JfifProperties.h"
#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/StringBuffer.h"

class CorrelationPropertySetIterator;
class FormatStreamIo;
class SafeOutputFile;
struct JfifDecoder;

struct JfifDecoderDelete {
    void operator()(JfifDecoder* decoder) const noexcept;
};
using JfifDecoderPtr = std::unique_ptr<JfifDecoder, JfifDecoderDelete>;

// The JPEG/JFIF codec: reads baseline and progressive Huffman-coded files as 8-bit gray or
// 32-bit RGB (R, G, B, 255; CMYK files converted), writes gray and RGB files.
class JfifFormatCodec : public Ivra::CodecBase, public Ivra::ImageFormatCodecStreamingInterface {
public:
    JfifFormatCodec();

    // Compression, density and correlations; of the generic properties only the comment.
    bool supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name) override;
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    using Ivra::ImageFormatCodec::openRead;
    Ivra::WriteImageFileInterface* createWriteFile() override;
    // Index 0 the comment's name, 1 the progressive output's; false for other indices.
    virtual bool propertyName(std::int32_t index, Ivra::StringBuffer& out);

    Ivra::ReadImageFileInterface* openRead(Ivra::SeekableDataStreamInterface* stream) override;
    Ivra::WriteImageFileInterface* createWriteFile(Ivra::DataStreamInterface* stream) override;

    // Most scans a progressive file may have.
    static inline int maxScans = 500;
    // Widest and highest image the writer accepts (the library's own limit).
    static constexpr std::int32_t kMaxWriteDimension = 65500;

    // Property names are equal when both are 8-bit texts (encoding 0 or 4) or both wide texts
    // (encoding 2) with equal characters up to their terminators.
    static bool namesEqual(const Ivra::StringBuffer& a, const Ivra::StringBuffer& b);

    // The identification answer for a stream at the start of a file: 2 without the JPEG start
    // bytes, 1 for a coding or component layout this codec does not read, else 0. A header the
    // library cannot parse throws "Corrupt image file".
    static std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream);
};

// The API version the codec was built against (6, 0).
extern const Ivra::FormatCodecApiVersion JfifFormatCodecApiVersion;

// One frame, over a file (with its side files) or over a caller's stream from where it stands.
class JfifReadFile : public Ivra::ReadFileBase {
public:
    // File mode; takes over the correlation set (may be null).
    JfifReadFile(JfifFormatCodec* codec, const Ivra::FileSpecifier& file,
                 std::unique_ptr<CorrelationPropertySetIterator> correlations);
    // Stream mode over the caller's stream (not owned).
    JfifReadFile(JfifFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);

protected:
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;
};

class JfifReadFileFrame : public Ivra::ReadFrameBase {
public:
    // File mode: opens the path; throws IVRAException "Bad File name. Cannot open file." when it
    // cannot. correlations is borrowed (may be null).
    JfifReadFileFrame(const Ivra::StringBuffer& path, CorrelationPropertySetIterator* correlations);
    // Stream mode: the stream (borrowed) stands at the start of the JPEG data.
    explicit JfifReadFileFrame(Ivra::SeekableDataStreamInterface* stream);
    ~JfifReadFileFrame() override;

    // The first iterator takes the decompressor that read the header; later ones read the file
    // again (file mode: over a stream of their own).
    Ivra::RowIteratorInterface* createRowIterator() override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    void describeFromHeader();

    Ivra::StringBuffer mPath;
    JfifPropertySetIterator mProperties;
    Ivra::SeekableDataStreamInterface* mStream = nullptr; // the own stream or the caller's
    std::unique_ptr<FormatStreamIo> mOwnStream;
    std::int64_t mStart = 0; // where the JPEG data starts in the stream
    JfifDecoderPtr mDecoder;
};

// Rows in order, decoded four at a time. Rows past the height are zero bytes. A library error
// while decoding throws FormatCodecException "Corrupt image file" (8) there and on every later
// call.
class JfifRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // Takes over the decoder, which has read the header, and the stream it reads (may be null).
    JfifRowIterator(JfifDecoderPtr decoder, std::unique_ptr<FormatStreamIo> stream);
    ~JfifRowIterator() override;

    void readRow(Ivra::DataBuffer& out) override;

protected:
    // The decoder runs once: a second begin continues where the first left off.
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void advance(std::int32_t sourceRow) override;
    void onEnd() override;

private:
    void readNextRows(std::int32_t firstRow);

    std::int32_t mBatchFirst = 0; // frame row of the batch's first row
    std::int32_t mRowsInBatch = 0;
    Ivra::DataBuffer mBatch;
    bool mCmyk = false;
    bool mStarted = false;
    bool mEnded = false;
    std::unique_ptr<FormatStreamIo> mOwnStream; // declared before the decoder: destroyed after it
    JfifDecoderPtr mDecoder;
};

class JfifWriteFileFrame : public Ivra::WriteImageFileFrameInterface {
public:
    // Takes over the correlation set (may be null).
    explicit JfifWriteFileFrame(CorrelationPropertySetIterator* correlations);
    ~JfifWriteFileFrame() override;

    void setDimensions(std::int32_t height, std::int32_t width) override;
    void setModelKind(std::int32_t kind) override;
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override;
    void resetProperties() override;
    bool isValid() override;

    std::int32_t width() const { return mWidth; }
    std::int32_t height() const { return mHeight; }
    // 0 none, 1 gray, 2 RGB (the library's colour-space codes).
    std::int32_t modelCode() const { return mModelCode; }
    const JfifPropertySetIterator& properties() const { return *mProperties; }

private:
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    std::int32_t mModelCode = 0;
    std::unique_ptr<CorrelationPropertySetIterator> mCorrelations;
    std::unique_ptr<JfifPropertySetIterator> mProperties;
};

class JfifWriteFile : public Ivra::WriteImageFileInterface {
public:
    explicit JfifWriteFile(JfifFormatCodec* codec);
    // Writes into the caller's stream (not owned; closed at the end of the write).
    JfifWriteFile(JfifFormatCodec* codec, Ivra::DataStreamInterface* stream);
    ~JfifWriteFile() override;

    Ivra::WriteImageFileFrameInterface* createFrame() override;
    Ivra::ImageFormatCodec* formatCodec() override;
    bool setOutputFile(const Ivra::FileSpecifier& file) override;
    const Ivra::FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    // Writes once; later calls, a foreign frame or a null iterator do nothing. A library error
    // throws FormatCodecException "Corrupt image file" (8). Answers 0.
    std::int32_t writeFrame(Ivra::WriteImageFileFrameInterface* frame, Ivra::RowIteratorInterface* rows) override;

private:
    Ivra::FileSpecifier mFile;
    Ivra::DataStreamInterface* mStream = nullptr; // the own output's stream or the caller's
    std::unique_ptr<SafeOutputFile> mOutput;       // replaces the target once the write is whole
    JfifFormatCodec* mCodec; // borrowed
    bool mWritten = false;
};
