#pragma once
// A TIFF directory as its property set, private tags by name and the ZQK georeferencing record.

#include <memory>
#include <string>

#include "codecs/document/tiff/TiffProperties.h"

class TiffFormatCodecPropertySetIterator : public Ivra::FormatCodecPropertySetIterator {
public:
    TiffFormatCodecPropertySetIterator() = default;
};

// The properties of the handle's current directory, appended to set. Read mode describes the
// directory of an existing file; write mode lists what a writer may set, with its defaults.
// withGeoTiff false leaves the GeoTIFF correlation out (a codec that adds its own).
void addTiffProperties(TIFF* tif, bool lzwAllowed, bool writeMode, Ivra::FormatCodecPropertySetIterator& set,
                       bool withGeoTiff = true);
// The kind-1 byte-order text: the resource text swappedId when the file's byte order differs from
// the machine's, else nativeId (the TIFF codec's ids by default).
void addTiffByteOrder(TIFF* tif, Ivra::FormatCodecPropertySetIterator& set, unsigned swappedId = 14173,
                      unsigned nativeId = 14174);
// The same as a new set; null for a null handle.
std::unique_ptr<TiffFormatCodecPropertySetIterator> buildTiffPropertySet(TIFF* tif, bool lzwAllowed, bool writeMode);

// "$TIFF_Private_Tag#" followed by exactly five decimal digits, as eight-bit text.
bool isPrivateTagName(const Ivra::StringBuffer& name, int* tagOut = nullptr);
std::string privateTagName(int tag);
Ivra::StringBuffer privateTagNameBuffer(int tag);

// The tag of that name in the current directory, or null when the name is not a private-tag
// name, libtiff does not know the tag as a custom one, or the directory does not hold it.
std::unique_ptr<TiffPrivateTag> readPrivateTag(TIFF* tif, const Ivra::StringBuffer& name);
std::unique_ptr<TiffPrivateTag> readPrivateTag(TIFF* tif, int tag);

// The ZQK record that tag 33535 of the current directory points to (frames ask with the file's
// first directory current), read through the handle's own client procedures. Null when the tag
// is missing or malformed, or the record is short or lies outside the file.
std::unique_ptr<TiffZqkCorrelation> readZqkCorrelation(TIFF* tif);

// Georeferencing from GeoTIFF keys; null until the GeoTIFF correlation is available.
std::unique_ptr<Ivra::FormatCodecPropertyInterface> makeTiffGeoCorrelation(TIFF* tif, const char* tableDir,
                                                                           bool readMode);
