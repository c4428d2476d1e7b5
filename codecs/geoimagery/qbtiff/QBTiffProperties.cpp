/*
 * Supplies the properties that the TIFF codec's classes lack, mostly by handing this codec's own
 * resource numbers to shared code. The georeference and the byte order are read from an open TIFF
 * handle, while the XML text is looked up by the image's path and read from disk inside the
 * constructor. Callers check isValid before using the text.
 */
#include "codecs/geoimagery/qbtiff/QBTiffProperties.h"

#include <tiffio.h>

#include <algorithm>
#include <string>

#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/lock/CodecLock.h"
#include "codecs/framework/resources/CodecResourceStrings.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/AllocationCap.h"

namespace {

constexpr unsigned kCorrelationName = 23177;
constexpr unsigned kCorrelationDescription = 23178;
constexpr unsigned kUnknownSystem = 23179;
constexpr unsigned kByteOrderSwapped = 23173;
constexpr unsigned kByteOrderNative = 23174;

} // namespace

QBGeoTiffCorrelation::QBGeoTiffCorrelation(TIFF* tif)
    : GeoTiffCorrelation(
          tif, Ivra::AsciiStringBuffer(), false,
          Flavour{kCorrelationName, kCorrelationDescription, kUnknownSystem, &InternalFormats::qbGeoTiffLockSlot()})
{
}

QBTIFFExternalMetaData::QBTIFFExternalMetaData(const Ivra::FileSpecifier& file)
    : FormatCodecStringProperty(Ivra::AsciiStringBuffer(), 0), image(file)
{
    kind = 0;
    valueType = 5;
    flagWord = 1;
    // Each early return from here on leaves valid false. Only a specifier of kind 0 is searched
    // for by path.
    if (image.kind() != 0)
        return;
    // For scene.tif this looks for scene.XML in the same folder; found receives the path that
    // exists.
    const Ivra::PathParts parts = Ivra::splitFilePath(image.path().toUtf16());
    std::u16string found;
    if (!Ivra::SideFiles::findExisting(Ivra::makeCodecPath(u"", parts.folder, parts.name, u".XML"), found))
        return;
    std::string text;
    // The lower of 64 MiB (67108864 bytes) and the allocation cap, so the size also fits the int
    // below.
    const std::int64_t limit = std::min(kMaxBytes, Ivra::allocationCap());
    if (!Ivra::SideFiles::readWholeFile(found, 0, limit, text))
        return;
    value = Ivra::StringBuffer::fromUtf8(text, 0);
    maxLength = int(text.size());
    valid = true;
}

void addQBTiffByteOrder(TIFF* tif, Ivra::FormatCodecPropertySetIterator& set)
{
    addTiffByteOrder(tif, set, kByteOrderSwapped, kByteOrderNative);
}
