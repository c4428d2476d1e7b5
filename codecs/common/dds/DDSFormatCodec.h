#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/dds/DDSProperties.h"
#include "codecs/framework/contracts/CompressedBlockInterfaces.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/contracts/ReadImageFileFrameInterface.h"
#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/contracts/SubSamplingInterface.h"
#include "codecs/framework/contracts/WriteImageFileInterface.h"

class CorrelationPropertySetIterator;
class DDSSurfaceFile;

// DirectDraw Surface files: one frame per mip level; cube faces and volume slices are
// delivered stacked one below the other.
class DDSFormatCodec : public Ivra::ImageFormatCodec, public Ivra::CompressedBlockCodecInterface {
public:
    DDSFormatCodec();

    // Compressed blocks passed through: a DDSImageTypeProperty and a DDSEncodedDataProperty.
    Ivra::FormatCodecPropertyInterface* newTextureKindProperty(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* newCompressedBlocksProperty(std::int32_t fourCC, std::int32_t width,
                                                                    std::int32_t height, std::int32_t depth,
                                                                    std::int32_t bytes, unsigned char* blocks) override;

    bool supportsCapability(std::int32_t capability) override { return capability == 2; }
    bool supportsProperty(std::int32_t kind, const Ivra::StringBuffer*) override { return kind == 7; }
    std::int32_t extensionCount() override { return 1; }
    bool extension(std::int32_t index, Ivra::StringBuffer& out) override;
    bool formatName(Ivra::StringBuffer& out) override;
    bool formatDescription(Ivra::StringBuffer& out) override;
    bool legalNotice(Ivra::StringBuffer& out) override;
    // 2 not DDS; 3 a DDS header with impossible sizes or a missing top level; 1 a pixel format
    // that no data model holds; else 0.
    std::int32_t identify(const Ivra::FileSpecifier& file, CorrelationSearchContext* context) override;
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    Ivra::ReadImageFileInterface* openRead(const Ivra::FileSpecifier& file) override;
    Ivra::WriteImageFileInterface* createWriteFile() override;
    Ivra::ReadImageFileInterface* reopenRead(const Ivra::ReadImageFileInterface* file) override;
};

class DDSReadFile : public Ivra::ReadImageFileInterface {
public:
    // Takes over the correlation set (may be null). Throws FormatCodecException when the file
    // does not open as a readable DDS file.
    DDSReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                CorrelationPropertySetIterator* correlations);
    ~DDSReadFile() override;

    Ivra::ImageFormatCodec* formatCodec() override { return mCodec; }
    const Ivra::FileSpecifier& fileSpecifier() override { return mFile; }
    std::int32_t fileCount() override { return 1; }
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t) override { return mFile; }
    // The mip levels.
    std::int32_t frameCount() override;
    Ivra::ReadImageFileFrameInterface* openFrame(std::int32_t index) override;

    DDSSurfaceFile& surfaceFile() { return *mSurface; }

private:
    Ivra::ImageFormatCodec* mCodec; // borrowed
    Ivra::FileSpecifier mFile;
    std::unique_ptr<CorrelationPropertySetIterator> mCorrelations;
    std::unique_ptr<DDSSurfaceFile> mSurface;
};

class DDSReadFileFrame : public Ivra::ReadImageFileFrameInterface, public Ivra::SubSamplingInterface {
public:
    DDSReadFileFrame(CorrelationPropertySetIterator* correlations, std::int32_t level, DDSSurfaceFile* file);
    ~DDSReadFileFrame() override = default;

    bool supports(std::int32_t capability) override { return capability == 0 || capability == 3; }
    std::int32_t frameIndex() override { return mLevel; }
    void dimensions(std::int32_t& height, std::int32_t& width) override;
    std::int32_t modelKind() override { return mModelKind; }
    std::int32_t dataType() override { return mDataType; }
    std::int32_t bitsPerPixel() override { return mBitsPerPixel; }
    std::int32_t colorSpaceCode() override { return mColorSpace; }
    std::int32_t layoutCode() override { return 0; }
    std::int32_t orientation() override { return 0; }
    std::int32_t paletteSize() override { return 0; }
    void copyPalette(std::int32_t, unsigned char*) override {}
    Ivra::RowIteratorInterface* createRowIterator() override;
    bool hasSquareTiles(std::int32_t, const std::int32_t*) override { return false; }
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer*) override { return nullptr; }
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t) override { return nullptr; }

    // Sizes (width, height); the coarser proposal in subSampling, the finer in delivered.
    bool chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                           Ivra::Size& subSampling) override;

private:
    DDSSurfaceFile* mFile;                   // borrowed from the read file
    std::int32_t mLevel;
    CorrelationPropertySetIterator* mCorrelations; // borrowed from the read file, may be null
    std::int32_t mHeight = 0;
    std::int32_t mWidth = 0;
    std::int32_t mBitsPerPixel = 0;
    std::int32_t mModelKind = 0;
    std::int32_t mDataType = 0;
    std::int32_t mColorSpace = 0;
};

// Rows of one mip level, from a block holding the whole level decoded between begin and end.
class DDSRowIterator : public Ivra::SubSamplingRowIteratorInterface {
public:
    DDSRowIterator(DDSSurfaceFile* file, std::int32_t rows, std::int32_t columns, std::int32_t level);
    ~DDSRowIterator() override;

    std::int32_t rowBytes() override;
    void readRow(Ivra::DataBuffer& out) override;
    bool nextRow() override;
    std::int32_t height() override;
    std::int32_t width() override;
    // Throws FormatCodecException "NULL data" (8) when the level cannot be read.
    void begin() override;
    void end() override;
    void resetRegion() override;
    void setRegionStart(std::int32_t row, std::int32_t column) override;
    void regionStart(std::int32_t& row, std::int32_t& column) override;
    void setRegionEnd(std::int32_t row, std::int32_t column) override;
    void regionEnd(std::int32_t& row, std::int32_t& column) override;
    void setSubSampling(const Ivra::Size& size) override;
    void clearSubSampling() override;

private:
    struct BlockDeleter {
        void operator()(unsigned char* p) const noexcept;
    };
    std::int32_t pixelBytes() const;

    DDSSurfaceFile* mFile; // borrowed
    const unsigned char* mLastRow = nullptr;
    std::unique_ptr<unsigned char[], BlockDeleter> mLevelData;
    std::int32_t mStartColumn = 0, mStartRow = 0, mEndColumn = 0, mEndRow = 0;
    std::int32_t mFrameLevel;
    std::int32_t mLevel;
    std::int32_t mRow = 0;
    std::int32_t mRows;
    std::int32_t mColumns;
    std::int32_t mSubWidth = 0;
    std::int32_t mSubHeight = 0;
    bool mSubSampling = false;
};

class DDSWriteFileFrame : public Ivra::WriteImageFileFrameInterface {
public:
    DDSWriteFileFrame();
    ~DDSWriteFileFrame() override;

    void setDimensions(std::int32_t, std::int32_t) override {}
    void setModelKind(std::int32_t kind) override { mModelKind = kind; }
    void setDataTypeBits(std::int32_t) override {}
    // Kept to tell 24-bit RGB (written without alpha) from 32-bit RGBA.
    void setBitsPerPixel(std::int32_t bits) override { mBitsPerPixel = bits; }
    void setPaletteSize(std::int32_t) override {}
    void setPalette(const unsigned char*) override {}
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer*) override { return nullptr; }
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t) override { return nullptr; }
    // Keeps a clone.
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override;
    void resetProperties() override {}
    bool isValid() override { return true; }

    std::int32_t modelKind() const { return mModelKind; }
    std::int32_t bitsPerPixelSet() const { return mBitsPerPixel; }
    DDSFormatCodecPropertySetIterator& properties() { return *mProperties; }

private:
    std::int32_t mModelKind = 0;
    std::int32_t mBitsPerPixel = 0;
    std::unique_ptr<DDSFormatCodecPropertySetIterator> mProperties;
};

// Writes one single-level image: rows in the uncompressed format of the frame's model kind, or
// DXT data passed through from a DDSEncodedDataProperty. The file is written under a temporary
// name and replaces the output only when complete, so a failed write leaves no partial file and
// keeps any file that was there.
class DDSWriteFile : public Ivra::WriteImageFileBase {
public:
    explicit DDSWriteFile(Ivra::ImageFormatCodec* codec) : WriteImageFileBase(codec) {}
    Ivra::WriteImageFileFrameInterface* createFrame() override { return new DDSWriteFileFrame(); }
    // Raises FormatCodecException for bad arguments ("NULL parameter" 0, "Invalid Frame
    // Attributes" 0, "Required Properties Not Set" 1, "Invalid RowIterator dimensions" 2,
    // "DDS does not support multiple frames" 5); answers 1 written, 0 failed.
    std::int32_t writeFrame(Ivra::WriteImageFileFrameInterface* frame, Ivra::RowIteratorInterface* rows) override;

private:
    bool mWritten = false;
};

// The 124-byte header a DDS write produces.
class DDSHeaderWriter {
public:
    // Fills the header (mip count 1 is the only count written by the codec).
    void build(std::int32_t imageType, std::int32_t formatCode, std::int32_t width, std::int32_t height,
               std::int32_t depth, std::int32_t mipCount, std::int64_t dataSize, std::int32_t rowBytes);
    // Writes magic, header and dataSize bytes of data; false when not built or any write fails.
    bool write(const Ivra::FileSpecifier& file, const unsigned char* data);
    // A compressed header's linear size: the bytes of one surface's top level.
    void setLinearSize(std::uint32_t bytes);
    const unsigned char* header() const { return mHeader; }

private:
    unsigned char mHeader[124] = {};
    bool mBuilt = false;
    std::int64_t mDataSize = 0;
};
