#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/geoimagery/fast/FASTHeaders.h"

class InternalFormatStreamIo;

// An open FAST product: one frame per usable band. Owns the data set; frames borrow it and must
// not outlive the read file. Construction throws IVRAException "This frame can't be opened."
// when no header is found for the file or the product is not readable.
class FASTReadFile : public Ivra::ReadFileBase {
public:
    FASTReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file);
    ~FASTReadFile() override;

    // The header and every usable band file.
    std::int32_t fileCount() override { return frameCount() + 1; }
    // 0 the header, 1 .. frameCount() the band files, else an empty path of kind 0.
    Ivra::FileSpecifier fileSpecifierAt(std::int32_t index) override;

    const FASTDataSet& dataSet() const noexcept { return *mData; }

protected:
    // Null when the band file no longer opens.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    std::unique_ptr<FASTDataSet> mData;
};

// One band: 8-bit gray, top-down, rows straight from the band file.
class FASTReadFileFrame : public Ivra::ReadFrameBase {
public:
    // Opens the band file of the usable band; throws IVRAException "This frame can't be opened."
    // when it does not open. data is borrowed from the read file.
    FASTReadFileFrame(const FASTDataSet& data, std::int32_t usableIndex);
    ~FASTReadFileFrame() override;

    // Sequential rows and cheap re-reading of any row.
    bool supports(std::int32_t capability) override { return capability == 0 || capability == 2; }
    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertySetIterator* propertySet() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;
    Ivra::FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) override;

private:
    const FASTDataSet& mData; // borrowed
    std::int32_t mBand;
    std::unique_ptr<InternalFormatStreamIo> mStream;
};

// Rows of a band file: row r starts at r × pixels per line. Iterators of one frame share its
// stream and seek before every row; a row the file no longer holds fails as a corrupt file.
class FASTRowIterator_8_8 : public Ivra::RowIteratorBase<Ivra::SubRegionRowIteratorInterface> {
public:
    // The stream is the frame's, borrowed.
    FASTRowIterator_8_8(InternalFormatStreamIo& stream, std::int32_t height, std::int32_t width,
                        std::int32_t recordLength);

protected:
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    InternalFormatStreamIo& mStream;
    std::int32_t mRecordLength;
};
