#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/document/cals/CalsHeader.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/StreamReadFrameBase.h"

class CCITTDecoder;

// The one frame of a CALS file: 1-bit rows, the header's records as properties.
class CalsReadFileFrame : public Ivra::StreamReadFrameBase {
public:
    explicit CalsReadFileFrame(const Ivra::StreamOrigin& origin);

    Ivra::RowIteratorInterface* createRowIterator() override;

    const CalsHeader& header() const noexcept { return mHeader; }
    // Whether the header's sizes fit the file (checked before the frame is handed out).
    bool sizesFit() const noexcept { return mSizesFit; }
    // The orientation code of the "rorient:" angles.
    static std::int32_t orientationOf(std::int32_t a, std::int32_t b) noexcept;

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;

private:
    CalsHeader mHeader;
    bool mSizesFit = false;
};

// An open CALS file or stream: one frame. A header whose sizes cannot be an image of the file's
// code bytes throws FormatCodecException "Corrupt image file" at openFrame.
class CalsReadFile : public Ivra::StreamReadFile<CalsReadFileFrame> {
public:
    using StreamReadFile::StreamReadFile;

protected:
    Ivra::ReadImageFileFrameInterface* admit(std::unique_ptr<CalsReadFileFrame> frame) override;
};

// Rows of the Group 4 code stream after the header, decoded one ahead; each begin starts a new
// pass at the first code byte. Rows hold 1 for white (the decoder's black bits inverted), pad
// bits 0. A bad code word, or code data that ends before the last row, makes nextRow answer
// false at the row that cannot be decoded.
class CalsRowIterator : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    CalsRowIterator(Ivra::ByteSource& source, std::int32_t width, std::int32_t height);
    ~CalsRowIterator() override;

    bool nextRow() override;

protected:
    void onBegin() override;
    void advance(std::int32_t sourceRow) override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;
    void onEnd() override;

private:
    class CodeStream;

    void decodeNext();

    Ivra::ByteSource& mSource; // borrowed from the frame
    std::int32_t mWidth;
    std::unique_ptr<CodeStream> mCodes;
    std::unique_ptr<CCITTDecoder> mDecoder;
    std::vector<unsigned char> mRow;
    bool mDataEnded = false;
};
