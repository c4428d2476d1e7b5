#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "codecs/document/ig4/Ig4Properties.h"
#include "codecs/framework/kit/ByteSource.h"
#include "codecs/framework/kit/ReadFileBase.h"
#include "codecs/framework/kit/RowIteratorBase.h"
#include "codecs/framework/kit/StreamReadFrameBase.h"

class CCITTDecoder;

// Where the coded strips of an IG4 file lie. Usable only when every strip has a positive size
// inside the file and the strips hold every row of the image.
struct Ig4StripLayout {
    std::int32_t rowsPerStrip = 0;
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> sizes;
    bool usable = false;

    // From the trailer: the strip table (type 3) and the end of the coded data (type 1; without
    // one, the start of the trailer).
    static Ig4StripLayout read(Ivra::ByteSource& file, std::int32_t height);
};

// An open IG4 file: one frame.
class Ig4ReadFile : public Ivra::ReadFileBase {
public:
    Ig4ReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                std::unique_ptr<CorrelationPropertySetIterator> sideFiles);

protected:
    // None when the file did not open for reading.
    Ivra::ReadImageFileFrameInterface* makeFrame(std::int32_t index) override;

private:
    bool mReadable = false;
};

class Ig4ReadFileFrame : public Ivra::StreamReadFrameBase {
public:
    Ig4ReadFileFrame(const Ivra::FileSpecifier& file, CorrelationPropertySetIterator* sideFiles);

    // Rows of an image whose strips are not usable fail with "Corrupt image file".
    Ivra::RowIteratorInterface* createRowIterator() override;
    Ivra::FormatCodecPropertyInterface* propertyByName(const Ivra::StringBuffer* name) override;

    const Ig4StripLayout& strips() const noexcept { return mStrips; }

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;

private:
    Ig4StripLayout mStrips;
};

// Rows of a strip at a time: the strip holding the asked row is decoded as one Group 4 stream
// (first coded bit in the least significant bit of a byte) when it is not the one decoded last.
class Ig4RowIteratorUC_1_1 : public Ivra::RowIteratorBase<Ivra::RowIteratorInterface> {
public:
    // source and strips: the frame's, borrowed.
    Ig4RowIteratorUC_1_1(Ivra::ByteSource& source, std::int32_t height, std::int32_t width,
                         const Ig4StripLayout& strips);
    ~Ig4RowIteratorUC_1_1() override;

protected:
    void onBegin() override;
    void decodeRow(std::int32_t sourceRow, unsigned char* out) override;

private:
    Ivra::ByteSource& mSource;
    const Ig4StripLayout& mStrips;
    std::size_t mRowBytes;
    std::int32_t mStripRows = 0; // rows of a strip that lie in the image
    std::vector<unsigned char> mCoded;
    std::vector<unsigned char> mStrip;
    std::unique_ptr<CCITTDecoder> mDecoder;
    std::int32_t mDecodedStrip = -1;
};
