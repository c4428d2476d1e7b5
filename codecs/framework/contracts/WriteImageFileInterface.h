#pragma once

#include <cstdint>

#include "core/contracts/FileSpecifier.h"

namespace Ivra {

class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;
class RowIteratorInterface;
class StringBuffer;

// The description of an image to write. Sizes put rows first.
class WriteImageFileFrameInterface {
public:
    virtual ~WriteImageFileFrameInterface() = default;
    virtual void setDimensions(std::int32_t height, std::int32_t width) = 0;
    // Throws FormatCodecException for a kind the codec cannot write.
    virtual void setModelKind(std::int32_t kind) = 0;
    // 1, 8, 16, 32, 64 or 128.
    virtual void setDataTypeBits(std::int32_t bits) = 0;
    // May throw as setModelKind does.
    virtual void setBitsPerPixel(std::int32_t bits) = 0;
    virtual void setPaletteSize(std::int32_t count) = 0;
    // count RGB triples (red, green, blue).
    virtual void setPalette(const unsigned char* rgb) = 0;
    // A new iterator over the properties the frame accepts, with their current values (caller owns).
    virtual FormatCodecPropertySetIterator* propertySet() = 0;
    virtual FormatCodecPropertyInterface* propertyByName(const StringBuffer* name) = 0;
    virtual FormatCodecPropertyInterface* propertyByKind(std::int32_t kind) = 0;
    // Takes over the value of a property it knows; false when it refuses it or its value.
    virtual bool setProperty(const FormatCodecPropertyInterface* property) = 0;
    // Discards the properties set so far and restores the defaults.
    virtual void resetProperties() = 0;
    // Whether the required attributes are set.
    virtual bool isValid() = 0;
};

// An output file, made by a codec's createWriteFile; the caller owns it.
class WriteImageFileInterface {
public:
    virtual ~WriteImageFileInterface() = default;
    // A new frame to describe and write (caller owns, deleted after writeFrame); null when none
    // can be made.
    virtual WriteImageFileFrameInterface* createFrame() = 0;
    virtual ImageFormatCodec* formatCodec() = 0;
    // Takes a copy; false (and no change) unless the kind is 0.
    virtual bool setOutputFile(const FileSpecifier& file) = 0;
    // Kind 1 and empty until set.
    virtual const FileSpecifier& fileSpecifier() = 0;
    virtual std::int32_t fileCount() = 0;
    virtual FileSpecifier fileSpecifierAt(std::int32_t index) = 0;
    // Writes the described frame with the iterator's rows (begin, readRow / nextRow, end); stops
    // when nextRow answers false. The answer is the codec's own.
    virtual std::int32_t writeFrame(WriteImageFileFrameInterface* frame, RowIteratorInterface* rows) = 0;
};

// The output-file bookkeeping every write file shares.
class WriteImageFileBase : public WriteImageFileInterface {
public:
    explicit WriteImageFileBase(ImageFormatCodec* codec) noexcept : mCodec(codec) {}
    ImageFormatCodec* formatCodec() override { return mCodec; }
    bool setOutputFile(const FileSpecifier& file) override
    {
        if (file.kind() != FileSpecifier::kFilePath)
            return false;
        mOutput = file;
        return true;
    }
    const FileSpecifier& fileSpecifier() override { return mOutput; }
    std::int32_t fileCount() override { return 1; }
    FileSpecifier fileSpecifierAt(std::int32_t) override { return mOutput; }

private:
    ImageFormatCodec* mCodec; // borrowed: the codec outlives its write files
    FileSpecifier mOutput;
};

} // namespace Ivra
