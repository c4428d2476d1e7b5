#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/jpeg/JfifProperties.h"
#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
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
class JfifFormatCodec : public Ivra::ImageFormatCodec, public Ivra::ImageFormatCodecStreamingInterface {
public:
    JfifFormatCodec();

    std::int32_t capabilities() override { return 17; }
    bool supportsCapability(std::int32_t capability) override { return capability == 1 || capability == 6; }
    bool supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name) override;
    std::int32_t extensionCount() override { return 2; }
    bool extension(std::int32_t index, Ivra::StringBuffer& out) override;
    bool formatName(Ivra::StringBuffer& out) override;
    bool formatDescription(Ivra::StringBuffer& out) override;
    bool legalNotice(Ivra::StringBuffer& out) override;
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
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
};

// The API version the codec was built against (6, 0).
extern const Ivra::FormatCodecApiVersion JfifFormatCodecApiVersion;

class JfifReadFile : public Ivra::ReadImageFileInterface {
public:
    // File mode; takes over the correlation set (may be null).
    JfifReadFile(JfifFormatCodec* codec, const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Stream mode over the caller's stream (not owned).
    JfifReadFile(JfifFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~JfifReadFile() override;

    Ivra::ImageFormatCodec* formatCodec() override;
    const Ivra::FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    std::int32_t frameCount() override { return 1; }
    Ivra::ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

private:
    JfifFormatCodec* mCodec; // borrowed
    Ivra::FileSpecifier mFile;
    std::unique_ptr<CorrelationPropertySetIterator> mCorrelations;
    Ivra::SeekableDataStreamInterface* mStream = nullptr; // borrowed, stream mode only
};

class JfifReadFileFrame : public Ivra::ReadImageFileFrameInterface {
public:
    // File mode: opens the path; throws IVRAException "Bad File name. Cannot open file." when it
    // cannot. correlations is borrowed (may be null).
    JfifReadFileFrame(const Ivra::StringBuffer& path, CorrelationPropertySetIterator* correlations);
    // Stream mode: the stream (borrowed) stands at the start of the JPEG data.
    explicit JfifReadFileFrame(Ivra::SeekableDataStreamInterface* stream);
    ~JfifReadFileFrame() override;

    bool supports(std::int32_t capability) override { return capability == 0; }
    std::int32_t frameIndex() override { return 0; }
    void dimensions(std::int32_t& height, std::int32_t& width) override;
    std::int32_t modelKind() override { return mModelKind; }
    std::int32_t dataType() override { return mDataType; }
    std::int32_t bitsPerPixel() override { return mBitsPerPixel; }
    std::int32_t colorSpaceCode() override { return 3; }
    std::int32_t layoutCode() override { return 0; }
    std::int32_t orientation() override { return 0; }
    std::int32_t paletteSize() override { return 0; }
    void copyPalette(std::int32_t, unsigned char*) override {}
    // The first iterator takes the decompressor that read the header; later ones read the file
    // again (file mode: over a stream of their own).
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;

private:
    void describeFromHeader();

    Ivra::StringBuffer mPath;
    CorrelationPropertySetIterator* mCorrelations = nullptr; // borrowed from the read file
    std::int32_t mHeight = -1;
    std::int32_t mWidth = -1;
    std::int32_t mModelKind = 0;
    std::int32_t mDataType = 0;
    std::int32_t mBitsPerPixel = 0;
    JfifPropertySetIterator mProperties;
    Ivra::SeekableDataStreamInterface* mStream = nullptr; // the own stream or the caller's
    std::unique_ptr<FormatStreamIo> mOwnStream;
    std::int64_t mStart = 0; // where the JPEG data starts in the stream
    JfifDecoderPtr mDecoder;
};

class JfifRowIterator : public Ivra::RowIteratorInterface {
public:
    // Takes over the decoder, which has read the header, and the stream it reads (may be null).
    JfifRowIterator(JfifDecoderPtr decoder, std::unique_ptr<FormatStreamIo> stream);
    ~JfifRowIterator() override;

    std::int32_t rowBytes() override { return mRowBytes; }
    // Rows past the height are zero bytes. A library error while decoding throws
    // FormatCodecException "Corrupt image file" (8) here and on every later call.
    void readRow(Ivra::DataBuffer& out) override;
    bool nextRow() override;
    std::int32_t height() override { return mHeight; }
    std::int32_t width() override { return mWidth; }
    void begin() override;
    void end() override;

private:
    void readNextRows();

    std::int32_t mWidth;
    std::int32_t mHeight;
    std::int32_t mCurrentRow = 0;
    std::int32_t mRowBytes;
    std::int32_t mIndex = 0;
    std::int32_t mRowsInBatch = 0;
    Ivra::DataBuffer mBatch;
    bool mCmyk = false;
    bool mStarted = false;
    bool mFailed = false;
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
