#pragma once

#include <cstdint>
#include <memory>

#include "codecs/elevation/jpeg2000/Jpeg2000Properties.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"
#include "platform/ecwj2/NCSFile.h"

class CorrelationPropertySetIterator;

// What one JPEG 2000 image will be written as: 8-bit gray (model 3) or RGB (model 1, 24 or 32
// bits a pixel, the fourth byte dropped), a compression choice, a georeferencing and the datum
// and projection texts.
// The palette setters throw "Invalid parameter" (code 6): JPEG 2000 files carry no palette here.
class Jpeg2000WriteFileFrame : public Ivra::WriteFrameOf<Jpeg2000PropertySetIterator> {
public:
    using WriteFrameOf::WriteFrameOf;

    // Throw FormatCodecException "Unsupported data model" / "Invalid bits used per pixel" (code 7).
    void setModelKind(std::int32_t kind) override;
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void resetProperties() override;
    // Always true: what the writer does not take is ignored.
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override
    {
        WriteFrameBase::setProperty(property);
        return true;
    }

    // The compressor's file information from the frame and its accepted properties.
    NCSFileViewFileInfoEx fileInfo() const;

    // Whether the writer takes an image of that model and size.
    static bool isWritableModel(std::int32_t kind, std::int32_t dataType, std::int32_t bits, std::int32_t width,
                                std::int32_t height);

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    Jpeg2000Correlation mDefaultCorrelation;
    std::unique_ptr<Jpeg2000Compression> mCompression;
    std::unique_ptr<Jpeg2000StringProperty> mDatum;
    std::unique_ptr<Jpeg2000StringProperty> mProjection;
};

// One output JPEG 2000 (JP2) file, written through a temporary file that replaces the target
// only once the whole image is compressed. writeFrame answers 0; a null or foreign frame and a
// second frame write nothing; a compression that fails throws FormatCodecException with the
// compressor's message and leaves no file.
class Jpeg2000WriteFile : public Ivra::WriteFileTemplate<Jpeg2000WriteFileFrame> {
public:
    explicit Jpeg2000WriteFile(Ivra::ImageFormatCodec* codec);

protected:
    bool encode(Ivra::DataStreamInterface& out, Jpeg2000WriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;
};
