#pragma once

#include <cstdint>
#include <memory>

#include "codecs/framework/FileSpecifier.h"
#include "core/base/Geometry.h"

class CorrelationPropertySetIterator;
class CorrelationSearchContext;

namespace Ivra {

class FormatCodecPropertyInterface;
class FormatCodecPropertySetIterator;
class ImageFormatCodec;

// The side-file steps of readers and writers (world, resource and tab files beside an image).
// A read file owns the reading set; its frames borrow it. A write frame owns the writing set of
// its file and the correlations handed to it, and writes them once the image is written.
namespace SideFileSet {

// The reading set of a file, or null when it holds no correlation (the read file then has none).
std::unique_ptr<CorrelationPropertySetIterator> forReading(ImageFormatCodec* codec, const FileSpecifier& file,
                                                           CorrelationSearchContext* context);
// The writing set named after an output file; null before an output file is set (kind 1).
std::unique_ptr<CorrelationPropertySetIterator> forWriting(ImageFormatCodec* codec, const FileSpecifier& output);

// Geometry a frame tells its side files before they are read. scale is the size of a pixel in
// units (0 none, 4 metres, ... as the correlations count them); a frame without a resolution
// passes (1, 1) and 0.
struct ImageGeometry {
    std::int32_t rows = 0;
    std::int32_t columns = 0;
    bool hasScale = true; // false: only the size is told (the side files keep their scale)
    Vector2d scale{1.0, 1.0};
    std::int32_t units = 0;
};
// Tells every external correlation of the set the geometry, then lets it read its side file.
// A null set does nothing.
void applyGeometryAndRead(CorrelationPropertySetIterator* set, const ImageGeometry& geometry);

// Adds a copy of every valid correlation of the set to the property set (a frame's propertySet).
void addValidMembers(FormatCodecPropertySetIterator& to, const FormatCodecPropertySetIterator* set);
// A new copy of the first valid correlation of the set (propertyByKind 7), or null.
FormatCodecPropertyInterface* firstValidClone(const FormatCodecPropertySetIterator* set);
// A new copy of the first correlation of the set, valid or not (write frames), or null.
FormatCodecPropertyInterface* firstClone(const FormatCodecPropertySetIterator* set);
// Adds a copy of every correlation of the set, valid or not (a write frame's propertySet).
void addAllMembers(FormatCodecPropertySetIterator& to, const FormatCodecPropertySetIterator* set);

// After an image was written: tells every valid external correlation of the set the image's
// size and bits per pixel and writes its side file.
void writeAll(const FormatCodecPropertySetIterator& set, std::int32_t rows, std::int32_t columns,
              std::int32_t bitsPerPixel);

} // namespace SideFileSet
} // namespace Ivra
