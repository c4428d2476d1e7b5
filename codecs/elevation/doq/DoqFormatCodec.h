#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/elevation/doq/DoqProperties.h"
#include "codecs/framework/kit/FileReadingCodec.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"

// USGS digital orthophoto quadrangles with the keyword header: one frame of 8-bit gray or
// pixel-interleaved RGB rows after the header. Read only; stateless.
class DoqReadFile;

class DoqFormatCodec : public Ivra::FileReadingCodec<DoqReadFile> {
public:
    static constexpr int kGenericNames = 17;

    DoqFormatCodec() noexcept;

    // One of the generic property names.
    bool isGenericPropertyName(const Ivra::StringBuffer* name) override;
    // The generic property name of index 1 to 17; false otherwise.
    bool propertyName(std::int32_t index, Ivra::StringBuffer& out);

protected:
    // 0 for a valid keyword header, else 2.
    std::int32_t identifyStream(Ivra::SeekableDataStreamInterface& stream) override;
};

// Owns the stream its frames and iterators share.
class DoqReadFile : public Ivra::ReadFileBase {
public:
    DoqReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles);
    ~DoqReadFile() override;

protected:
    // Null when the file is no longer a DOQ.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<Ivra::SeekableDataStreamInterface> mStream;
};

class DoqReadFileFrame : public Ivra::ReadFrameBase {
public:
    // stream: the read file's, borrowed.
    DoqReadFileFrame(Ivra::SeekableDataStreamInterface& stream, std::int32_t index,
                     CorrelationPropertySetIterator* sideFiles);

    bool supports(std::int32_t capability) override { return capability == 0 || capability == 2; }
    // Gray of 8 bits, or pixel-interleaved RGB of 8 bits a sample (BITS_PER_PIXEL counts one band);
    // null for anything else.
    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

    std::int32_t headerBitsPerPixel() const noexcept { return mBits; }
    std::int32_t bandOrganization() const noexcept { return mOrganization; }
    std::int64_t dataOffset() const noexcept { return mDataOffset; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    Ivra::SeekableDataStreamInterface& mStream; // borrowed from the read file
    std::int32_t mBits = 0;
    std::int32_t mOrganization = 0;
    std::int64_t mDataOffset = 0;
};

// Rows of a region read straight from the file (one seek a row). Bytes the file does not hold
// are delivered as 0 and reported as a codec warning.
class DoqRowIterator : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    DoqRowIterator(Ivra::SeekableDataStreamInterface& stream, std::int32_t height, std::int32_t width,
                   std::int64_t dataOffset, std::int32_t filePixelBytes, std::int32_t deliveredPixelBytes);

protected:
    // The region's bytes of the file row, or false when the file ends before them (the rest is 0).
    bool readFileRow(std::int32_t sourceRow, unsigned char* out);
    std::int32_t filePixelBytes() const noexcept { return mFilePixel; }

private:
    Ivra::SeekableDataStreamInterface& mStream; // borrowed
    std::int64_t mDataOffset;
    std::int64_t mLineBytes;
    std::int32_t mFilePixel;
};

class DoqRowIteratorGray : public DoqRowIterator {
public:
    DoqRowIteratorGray(Ivra::SeekableDataStreamInterface& stream, std::int32_t height, std::int32_t width,
                       std::int64_t dataOffset);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
};

// Red, green, blue in the file; red, green, blue, 255 delivered.
class DoqRowIteratorRgbPixelInterleaved : public DoqRowIterator {
public:
    DoqRowIteratorRgbPixelInterleaved(Ivra::SeekableDataStreamInterface& stream, std::int32_t height,
                                      std::int32_t width, std::int64_t dataOffset);

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onEnd() override;

private:
    std::vector<unsigned char> mRead;
};
