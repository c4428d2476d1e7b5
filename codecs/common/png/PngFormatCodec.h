#pragma once
// PNG codec over libpng: identification, reading one frame through libpng's row transforms,
// and writing one image, sequential or Adam7-interlaced.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/common/png/PngLibrary.h"
#include "codecs/common/png/PngProperties.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"
#include "core/base/DataBuffer.h"

class CorrelationPropertySetIterator;
class FormatStreamIo;

class PngFormatCodec : public Ivra::ImageFormatCodec, public Ivra::ImageFormatCodecStreamingInterface {
public:
    PngFormatCodec() noexcept;

    std::int32_t capabilities() override { return 17; }
    bool supportsCapability(std::int32_t capability) override;
    bool supportsProperty(std::int32_t kind, const Ivra::StringBuffer* name) override;
    std::int32_t extensionCount() override { return 1; }
    bool extension(std::int32_t index, Ivra::StringBuffer& out) override;
    bool formatName(Ivra::StringBuffer& out) override;
    bool formatDescription(Ivra::StringBuffer& out) override;
    bool legalNotice(Ivra::StringBuffer& out) override;
    // 0 readable, 1 unknown compression or filter method, 2 not PNG, 3 damaged or truncated header.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    std::int32_t identifyFromProbe(const Ivra::FileProbe& probe, CorrelationSearchContext* context) override;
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
};

class PngReadFile : public Ivra::ReadImageFileInterface {
public:
    // Over a file: opens it (the stream's exception when it cannot). The correlation set, when
    // given, is taken over.
    PngReadFile(PngFormatCodec* codec, const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* correlations);
    // Over a caller's stream, from its current position; the reader's specifier has kind 1.
    PngReadFile(PngFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream);
    ~PngReadFile() override;

    Ivra::ImageFormatCodec* formatCodec() override;
    const Ivra::FileSpecifier& fileSpecifier() override { return specifier_; }
    std::int32_t fileCount() override { return 1; }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t) override { return specifier_; }
    std::int32_t frameCount() override { return 1; }
    Ivra::ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

    // Each row iterator reads the image data with a decoder of its own from here.
    PngStreamShare* streamShare() { return &share_; }
    std::int64_t startPosition() const { return start_; }

private:
    void readHeader();

    PngFormatCodec* codec_; // borrowed
    Ivra::FileSpecifier specifier_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
    std::unique_ptr<FormatStreamIo> ownStream_;
    PngStreamShare share_;
    std::int64_t start_ = 0;
    std::unique_ptr<PngDecoder> header_;
    PngFrameInfo info_;
    std::vector<unsigned char> palette_;
};

class PngReadFileFrame0 : public Ivra::ReadImageFileFrameInterface {
public:
    // The file and the correlation set are borrowed; the frame must not outlive the file.
    PngReadFileFrame0(PngReadFile* file, const PngFrameInfo& info, std::vector<unsigned char> palette,
                      CorrelationPropertySetIterator* correlations);

    bool supports(std::int32_t capability) override { return capability == Ivra::FrameCapability::kSequentialRows; }
    std::int32_t frameIndex() override { return 0; }
    void dimensions(std::int32_t& height, std::int32_t& width) override;
    std::int32_t modelKind() override { return info_.modelKind; }
    std::int32_t dataType() override;
    std::int32_t bitsPerPixel() override;
    std::int32_t colorSpaceCode() override { return 3; }
    std::int32_t layoutCode() override { return 0; }
    std::int32_t orientation() override { return 0; }
    std::int32_t paletteSize() override { return std::int32_t(palette_.size() / 3); }
    void copyPalette(std::int32_t count, unsigned char* rgb) override;
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;

private:
    PngReadFile* file_;                            // borrowed
    PngFrameInfo info_;
    std::vector<unsigned char> palette_;
    CorrelationPropertySetIterator* correlations_; // borrowed from the file
};

// Sequential rows. Each iterator decodes the file again with its own libpng structures, so
// iterators of one frame are independent passes. After a failure every later call throws.
class PngRowIterator : public Ivra::RowIteratorInterface {
public:
    PngRowIterator(PngReadFile* file, const PngFrameInfo& info);
    ~PngRowIterator() override;

    std::int32_t rowBytes() override { return std::int32_t(rowBytes_); }
    void readRow(Ivra::DataBuffer& out) override;
    bool nextRow() override;
    std::int32_t height() override { return std::int32_t(info_.height); }
    std::int32_t width() override { return std::int32_t(info_.width); }
    void begin() override;
    void end() override;

protected:
    // Opens a decoder on the image data with the row transforms in place.
    void startDecoder();
    [[noreturn]] void fail();
    void checkUsable() const;
    const unsigned char* currentRow() const;

    PngReadFile* file_; // borrowed
    PngFrameInfo info_;
    PngRowLayout layout_;
    std::int64_t rowBytes_ = 0;
    std::uint32_t current_ = 0;
    bool failed_ = false;
    std::unique_ptr<PngDecoder> decoder_;
    std::vector<unsigned char> row_;
};

// Adam7 rows: begin decodes the whole image into one buffer.
class PngInterlacedRowIterator : public PngRowIterator {
public:
    PngInterlacedRowIterator(PngReadFile* file, const PngFrameInfo& info);

    void readRow(Ivra::DataBuffer& out) override;
    bool nextRow() override;
    void begin() override;
    void end() override;

private:
    std::vector<unsigned char> image_;
    std::vector<unsigned char*> rowPointers_;
};

class PngWriteFileFrame : public Ivra::WriteImageFileFrameInterface {
public:
    // Takes over the correlation set (may be null).
    explicit PngWriteFileFrame(CorrelationPropertySetIterator* correlations);
    ~PngWriteFileFrame() override;

    void setDimensions(std::int32_t height, std::int32_t width) override;
    void setModelKind(std::int32_t kind) override;
    void setDataTypeBits(std::int32_t bits) override { dataTypeBits_ = bits; }
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override;
    void resetProperties() override;
    bool isValid() override;

    // Decides the header, writes the side files and hands header and properties to libpng;
    // false when libpng refuses them.
    bool prepare();
    // Writes the file after prepare; false when libpng or the stream failed.
    bool writeRows(Ivra::DataStreamInterface* stream, Ivra::RowIteratorInterface* rows);
    std::int32_t colorType() const { return colorType_; }

private:
    std::unique_ptr<PngEncoder> encoder_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t dataTypeBits_ = 0;
    std::int32_t bitsPerPixel_ = 0;
    std::int32_t colorType_ = -1;
    std::int32_t paletteCount_ = 0;
    std::int32_t writtenColorType_ = 0;
    std::int32_t writtenDepth_ = 8;
    unsigned char palette_[256 * 3] = {};
    std::unique_ptr<PngPropertySetIterator> properties_;
    std::unique_ptr<CorrelationPropertySetIterator> correlations_;
};

class PngWriteFile : public Ivra::WriteImageFileBase {
public:
    explicit PngWriteFile(PngFormatCodec* codec);
    // Writes into the caller's stream, which must outlive the writer.
    PngWriteFile(PngFormatCodec* codec, Ivra::DataStreamInterface* stream);

    Ivra::WriteImageFileFrameInterface* createFrame() override;
    // 0 (also when nothing is written: another codec's frame, no rows, a second frame); -1 when
    // the output file cannot be opened. Library and stream errors throw "Corrupt image file".
    std::int32_t writeFrame(Ivra::WriteImageFileFrameInterface* frame, Ivra::RowIteratorInterface* rows) override;

private:
    Ivra::DataStreamInterface* stream_ = nullptr; // borrowed, or none for a file writer
    bool written_ = false;
};
