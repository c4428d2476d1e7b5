#pragma once

#include <cstdint>
#include <memory>

#include "codecs/document/tiff/TiffRowIterators.h"
#include "codecs/framework/kit/ReadFrameBase.h"
#include "core/contracts/FileSpecifier.h"

class QBTiffFormatCodec;
class TiffHandle;

// One band of a QuickBird TIFF directory: 8-bit gray, or 16-bit samples (11 significant bits)
// in the machine's byte order. Keeps its own libtiff handle, so bands read independently. A
// file that no longer opens, or a directory whose sizes or strips do not hold, throws
// FormatCodecException "Corrupt image file".
class QBTiffReadFileFrame : public Ivra::ReadFrameBase {
public:
    QBTiffReadFileFrame(QBTiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                        CorrelationPropertySetIterator* correlations, std::int32_t index, std::int32_t directory,
                        std::int32_t band);
    ~QBTiffReadFileFrame() override;

    // Sequential rows and cheap re-reads.
    bool supports(std::int32_t capability) override;
    // A new iterator over the frame's handle (caller owns; it must not outlive the frame).
    Ivra::RowIteratorInterface* createRowIterator() override;

    std::int32_t directory() const noexcept { return mDirectory; }
    std::int32_t band() const noexcept { return mBand; }

protected:
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> newPropertySet() override;
    // The directory's tags, the byte order, the GeoTIFF correlation and the XML side file.
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> ownPropertySet() override;
    // Private tags of the frame's directory; other names from the property set.
    Ivra::FormatCodecPropertyInterface* ownPropertyByName(const Ivra::StringBuffer* name) override;

private:
    void analyse();
    std::int32_t readOrientation();
    bool atDirectory();

    QBTiffFormatCodec* mCodec;
    Ivra::FileSpecifier mFile;
    std::unique_ptr<TiffHandle> mHandle;
    std::int32_t mDirectory;
    std::int32_t mBand;
    TiffPixelLayout mLayout;
};
