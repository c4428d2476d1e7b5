#pragma once
// Writing TIFF files: one directory a frame, strips or tiles, through libtiff.

#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "codecs/framework/kit/WriteFileTemplate.h"
#include "codecs/framework/kit/WriteFrameBase.h"

typedef struct tiff TIFF;
class TiffHandle;
class TiffFormatCodec;
class CorrelationPropertySetIterator;
namespace Ivra {
class GeoTiffCorrelation;
class SeekableDataStreamInterface;
} // namespace Ivra

// What one directory will hold. The frame keeps its description and the properties it took;
// the directory is set up from them in the output handle when the frame is written, and in a
// scratch handle of its own to answer the property set and to test each property.
class TiffWriteFileFrame : public Ivra::WriteFrameOf<TiffFormatCodecPropertySetIterator> {
public:
    TiffWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles, bool lzwWrite);
    ~TiffWriteFileFrame() override;

    void setDimensions(std::int32_t height, std::int32_t width) override;
    void setModelKind(std::int32_t kind) override;
    void setDataTypeBits(std::int32_t bits) override;
    void setBitsPerPixel(std::int32_t bits) override;
    void setPaletteSize(std::int32_t count) override;
    void setPalette(const unsigned char* rgb) override;
    bool setProperty(const Ivra::FormatCodecPropertyInterface* property) override;
    void resetProperties() override;

    // Bits of one stored pixel (the packed row's).
    std::int32_t storedBits() const;
    // Bytes of one row as the iterator must deliver it.
    std::int64_t sourceRowBytes() const;
    // Rewrites a source row in place into the stored layout.
    void pack(unsigned char* row) const;
    // Sets the whole directory into the handle's current directory; false when libtiff
    // refused a tag.
    bool applyTo(TIFF* tif) const;

protected:
    void addOwnProperties(Ivra::FormatCodecPropertySetIterator& set) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByKind(std::int32_t kind) override;
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;
    bool setOwnProperty(const Ivra::FormatCodecPropertyInterface* property) override;

private:
    bool applyShape(TIFF* tif) const;
    // The scratch directory with everything set so far; null when libtiff refused it.
    TIFF* scratch();
    void descriptionChanged();

    bool mLzwWrite;
    std::int32_t mPaletteSize = 0;
    std::vector<unsigned char> mPalette; // RGB triples
    int mSampleFormat = 0; // 0 unsigned, 1 signed, 2 floating point
    bool mAlpha = false; // the extra sample is unassociated alpha
    std::vector<std::unique_ptr<Ivra::FormatCodecPropertyInterface>> mTaken; // TiffProperty each
    std::unique_ptr<Ivra::GeoTiffCorrelation> mGeo;
    std::unique_ptr<TiffHandle> mScratch;
};

// One output file of any number of directories. Each written frame ends its directory; the
// file replaces the target once the first frame is written (no file when none was).
class TiffWriteFile : public Ivra::WriteFileTemplate<TiffWriteFileFrame, Ivra::SeekableDataStreamInterface> {
public:
    explicit TiffWriteFile(TiffFormatCodec* codec);
    ~TiffWriteFile() override;

protected:
    std::unique_ptr<TiffWriteFileFrame> makeFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles) override;
    bool prepare(TiffWriteFileFrame& frame, Ivra::RowIteratorInterface& rows) override;
    bool encode(Ivra::SeekableDataStreamInterface& out, TiffWriteFileFrame& frame,
                Ivra::RowIteratorInterface& rows) override;

private:
    bool writeRows(TIFF* tif, TiffWriteFileFrame& frame, Ivra::RowIteratorInterface& rows);

    TiffFormatCodec* mTiffCodec;
    std::unique_ptr<TiffHandle> mHandle;
    bool mBroken = false; // a frame failed after the file was begun: nothing more is written
};
