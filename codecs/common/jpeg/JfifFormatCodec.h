#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/jpeg/JfifProperties.h"
#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"
#include "core/base/DataBuffer.h"
#include "core/base/StringBuffer.h"

class CorrelationPropertySetIterator;
class FormatStreamIo;
struct JfifDecoder;

struct JfifDecoderDelete {
    void operator()(JfifDecoder* decoder) const noexcept;
};
using JfifDecoderPtr = std::unique_ptr<JfifDecoder, JfifDecoderDelete>;

class JfifReadFile;

// The JPEG/JFIF codec: reads baseline and progressive Huffman-coded files as 8-bit gray or
// 32-bit RGB (R, G, B, 255; CMYK files converted), writes gray and RGB files.
class JfifFormatCodec : public Ivra::FileReadingCodec<JfifReadFile, JfifFormatCodec>,
                        public Ivra::ImageFormatCodecStreamingInterface {
public:
    JfifFormatCodec();

    // Of the generic properties only the comment (the traits: compression, density, correlations).
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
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

protected:
    // The identification answer for a stream at the start of a file: 2 without the JPEG start
    // bytes, 1 for a coding or component layout this codec does not read, else 0. A header the
    // library cannot parse throws "Corrupt image file" (out of identify too).
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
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
    // Rows firstRow .. endRow - 1 (four at most) into the batch buffer.
    void readNextRows(std::int32_t firstRow, std::int32_t endRow);
    // The library's next row straight into out.
    void readRowInto(unsigned char* out);

    std::int32_t mBatchFirst = 0; // frame row of the batch's first row
    std::int32_t mRowsInBatch = 0;
    Ivra::DataBuffer mBatch;
    bool mCmyk = false;
    bool mStarted = false;
    bool mEnded = false;
    std::unique_ptr<FormatStreamIo> mOwnStream; // declared before the decoder: destroyed after it
    JfifDecoderPtr mDecoder;
};

// The palette setters throw "Invalid parameter" (6): JPEG has no palette.
class JfifWriteFileFrame : public Ivra::WriteFrameOf<JfifPropertySetIterator> {
public:
    // Takes over the write file's correlation set (may be null).
    using WriteFrameOf::WriteFrameOf;

    // A model change drops the properties set so far.
    void setModelKind(std::int32_t kind) override;
    // Throw FormatCodecException "Invalid bits used per pixel" (7) for what the model cannot hold.
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void resetProperties() override;
    bool isValid() override;
    std::int32_t bitsForSideFiles() const override { return 8; }

    // 0 none, 1 gray, 2 RGB (the library's colour-space codes).
    std::int32_t modelCode() const { return mModelCode; }
    const JfifPropertySetIterator& properties() const { return *mProperties; }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    // Density, quality and the codec's own generic properties; correlations go to the base.
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    std::int32_t mModelCode = 0;
    std::unique_ptr<JfifPropertySetIterator> mProperties = std::make_unique<JfifPropertySetIterator>();
};

// One output JPEG, to a path (the output file is made when it is set and replaces the target
// only once the whole image is written) or into a caller's stream (closed at the end of the
// write). writeFrame answers 0: when written, and without writing for a null frame or
// iterator, another codec's frame or a second frame. A frame that is not valid, or a file
// writer without an output, throws "Invalid parameter" (6); a library or output error throws
// "Corrupt image file" (8).
class JfifWriteFile : public Ivra::WriteFileTemplate<JfifWriteFileFrame> {
public:
    // stream: the caller's (not owned), or null to write to the output file.
    JfifWriteFile(JfifFormatCodec* codec, Ivra::DataStreamInterface* stream);

protected:
    bool prepare(JfifWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::DataStreamInterface& out, JfifWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
};
