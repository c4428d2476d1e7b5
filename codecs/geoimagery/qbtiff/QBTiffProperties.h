#pragma once
// The QuickBird codec's own properties: its GeoTIFF correlation and the text of the XML file
// beside the image. The TIFF tags come from the TIFF codec's property classes.

#include <memory>

#include "codecs/geotiff/GeoTiffCorrelation.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/properties/FormatCodecValueProperties.h"
#include "core/contracts/FileSpecifier.h"

namespace Ivra {
class FormatCodecPropertySetIterator;
}

class QBTiffFormatCodecPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    QBTiffFormatCodecPropertySetIterator() = default;
};

// The GeoTIFF georeferencing of the handle's current directory under the codec's own names and
// its own GeoTIFF lock (the framework's GeoTIFF queries are not held up by it). Valid only when
// the directory holds a georeference.
class QBGeoTiffCorrelation : public Ivra::GeoTiffCorrelation {
public:
    explicit QBGeoTiffCorrelation(TIFF* tif);
    QBGeoTiffCorrelation(const QBGeoTiffCorrelation&) = default;
    QBGeoTiffCorrelation* clone() const override { return new QBGeoTiffCorrelation(*this); }
};

// The whole side file of the image's name with the extension XML (then xml) as eight-bit text.
// Valid when the file was read whole; an empty file is an empty valid text.
class QBTIFFExternalMetaData : public Ivra::FormatCodecStringProperty {
public:
    // Side files at most this large are read.
    static constexpr std::int64_t kMaxBytes = std::int64_t(64) << 20;

    explicit QBTIFFExternalMetaData(const Ivra::FileSpecifier& image);
    QBTIFFExternalMetaData(const QBTIFFExternalMetaData&) = default;
    QBTIFFExternalMetaData* clone() const override { return new QBTIFFExternalMetaData(*this); }
    bool isValid() const noexcept { return valid; }

private:
    Ivra::FileSpecifier image;
    bool valid = false;
};

// The kind-1 byte-order text: whether the file's byte order differs from the machine's.
void addQBTiffByteOrder(TIFF* tif, Ivra::FormatCodecPropertySetIterator& set);
