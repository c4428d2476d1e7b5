#pragma once

#include <cstdint>
#include <memory>

#include "codecs/common/dds/DDSProperties.h"
#include "core/contracts/SubSamplingInterface.h"
#include "codecs/framework/kit/CodecBase.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"
#include "codecs/framework/contracts/CompressedBlockInterfaces.h"

namespace Ivra {
class DataStreamInterface;
}
class CorrelationPropertySetIterator;
class DDSSurfaceFile;

// DirectDraw Surface files: one frame per mip level; cube faces and volume slices are
// delivered stacked one below the other.
class DDSFormatCodec : public Ivra::CodecBase, public Ivra::CompressedBlockCodecInterface {
public:
    DDSFormatCodec();

    // Compressed blocks passed through: a DDSImageTypeProperty and a DDSEncodedDataProperty.
    Ivra::FormatCodecPropertyInterface* newTextureKindProperty(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* newCompressedBlocksProperty(std::int32_t fourCC, std::int32_t width,
                                                                    std::int32_t height, std::int32_t depth,
                                                                    std::int32_t bytes, unsigned char* blocks) override;

    // 2 not DDS; 3 a DDS header with impossible sizes or a missing top level; 1 a pixel format
    // that no data model holds; else 0.
    bool isWritable(const Ivra::DataModel& model, std::int32_t width, std::int32_t height) override;
    Ivra::ReadImageFileInterface* openReadWithContext(const Ivra::FileSpecifier& file,
                                                      CorrelationSearchContext* context) override;
    Ivra::ReadImageFileInterface* openRead(const Ivra::FileSpecifier& file) override;
    Ivra::WriteImageFileInterface* createWriteFile() override;

    // The identification answer for a file that opened as DDS.
    static std::int32_t identifyAnswer(const DDSSurfaceFile& surface);

protected:
    // From the magic and the 124-byte header (the first 128 bytes) and the file's size.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

class DDSReadFile : public Ivra::ReadFileBase {
public:
    // Takes over the correlation set (may be null). Throws FormatCodecException when the file
    // does not open as a readable DDS file.
    DDSReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> correlations);
    ~DDSReadFile() override;

    DDSSurfaceFile& surfaceFile() { return *mSurface; }

protected:
    // One frame per mip level.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<DDSSurfaceFile> mSurface;
};

class DDSReadFileFrame : public Ivra::ReadFrameBase, public Ivra::SubSamplingInterface {
public:
    DDSReadFileFrame(CorrelationPropertySetIterator* correlations, std::int32_t level, DDSSurfaceFile* file);
    ~DDSReadFileFrame() override = default;

    bool supports(std::int32_t capability) override { return capability == 0 || capability == 3; }
    Ivra::RowIteratorInterface* createRowIterator() override;

    // Sizes (width, height); the coarser proposal in subSampling, the finer in delivered.
    bool chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                           Ivra::Size& subSampling) override;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;

private:
    DDSSurfaceFile* mFile; // borrowed from the read file
    std::int32_t mLevel;
};

// Rows of one mip level, from a block holding the whole level decoded between begin and end.
// Sub-sampled to a level's stacked size, the rows of that level are delivered whole.
class DDSRowIterator : public Ivra::RowIteratorBase<Ivra::SubSamplingRowIteratorInterface> {
public:
    DDSRowIterator(DDSSurfaceFile* file, std::int32_t rows, std::int32_t columns, std::int32_t level);
    ~DDSRowIterator() override;

protected:
    // Throws FormatCodecException "NULL data" (8) when the level cannot be read.
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onEnd() override;

private:
    struct BlockDeleter {
        void operator()(unsigned char* p) const noexcept;
    };
    std::int32_t pixelBytes() const;

    DDSSurfaceFile* mFile; // borrowed
    std::unique_ptr<unsigned char[], BlockDeleter> mLevelData;
    std::int32_t mFrameLevel;
    std::int32_t mLevel;
};

class DDSWriteFileFrame : public Ivra::WriteFrameBase {
public:
    DDSWriteFileFrame();
    ~DDSWriteFileFrame() override;

    // The size comes from the rows.
    void setDimensions(std::int32_t, std::int32_t) override {}
    void setModelKind(std::int32_t kind) override { mModelKind = kind; }
    // Kept to tell 24-bit RGB (written without alpha) from 32-bit RGBA.
    void setBitsPerPixel(std::int32_t bits) override { mBitsPerPixel = bits; }
    void setPaletteSize(std::int32_t) override {}
    void setPalette(const unsigned char*) override {}
    void resetProperties() override {}
    bool isValid() override { return true; }
    std::int32_t bitsForSideFiles() const override { return mBitsPerPixel; }

    std::int32_t modelKind() const { return mModelKind; }
    std::int32_t bitsPerPixelSet() const { return mBitsPerPixel; }
    DDSFormatCodecPropertySetIterator& properties() { return *mProperties; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    // Keeps a clone of every property.
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    std::int32_t mModelKind = 0;
    std::int32_t mBitsPerPixel = 0;
    std::unique_ptr<DDSFormatCodecPropertySetIterator> mProperties;
};

// Writes one single-level image: rows in the uncompressed format of the frame's model kind, or
// DXT data passed through from a DDSEncodedDataProperty. The file is written under a temporary
// name and replaces the output only when complete, so a failed write leaves no partial file and
// keeps any file that was there.
class DDSWriteFile : public Ivra::WriteFileTemplate<DDSWriteFileFrame, Ivra::DataStreamInterface> {
public:
    // writeFrame raises FormatCodecException for bad arguments ("NULL parameter" 0, "Invalid
    // Frame Attributes" 0, "Required Properties Not Set" 1, "Invalid RowIterator dimensions" 2,
    // "DDS does not support multiple frames" 5); answers 1 written, 0 failed.
    explicit DDSWriteFile(Ivra::ImageFormatCodec* codec);
    ~DDSWriteFile() override;

protected:
    // DDS writes no side files.
    std::unique_ptr<DDSWriteFileFrame> makeFrame(std::unique_ptr<CorrelationPropertySetIterator>) override
    {
        return std::make_unique<DDSWriteFileFrame>();
    }
    // The size comes from the rows.
    bool checksFrameSize() const override { return false; }
    bool prepare(DDSWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::DataStreamInterface& out, DDSWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;

private:
    struct Pending;
    std::unique_ptr<Pending> mPending;
};

// The 124-byte header a DDS write produces.
class DDSHeaderWriter {
public:
    // Fills the header (mip count 1 is the only count written by the codec).
    void build(std::int32_t imageType, std::int32_t formatCode, std::int32_t width, std::int32_t height,
               std::int32_t depth, std::int32_t mipCount, std::int64_t dataSize, std::int32_t rowBytes);
    // Writes magic, header and dataSize bytes of data; false when not built or any write fails.
    bool write(Ivra::DataStreamInterface& out, const unsigned char* data) const;
    // A compressed header's linear size: the bytes of one surface's top level.
    void setLinearSize(std::uint32_t bytes);
    const unsigned char* header() const { return mHeader; }

private:
    unsigned char mHeader[124] = {};
    bool mBuilt = false;
    std::int64_t mDataSize = 0;
};
