#pragma once

#include <cstdint>
#include <memory>

#include "core/base/Geometry.h"

namespace Ivra {

class DataModel;
class RowProviderInterface;
class TiledImageFileSource;

// Access kinds of a read descriptor.
namespace DescriptorAccess {
inline constexpr std::int32_t kRows = 0;
inline constexpr std::int32_t kDirectTiles = 1;
inline constexpr std::int32_t kSubSampling = 2;
inline constexpr std::int32_t kStream = 5;
} // namespace DescriptorAccess

// What an image needs of the read descriptor it is built from and of the copy of it that a tiled
// image keeps: the current frame as a file source, an independent copy, and region reads from the
// file. The descriptor implements it (FileReadDescriptor).
class ImageSourceFile {
public:
    virtual ~ImageSourceFile() = default;
    // The current frame as construction of a tiled image reads it; it borrows this object.
    virtual std::unique_ptr<TiledImageFileSource> frameSource() = 0;
    // An independent reader of the same file and frame.
    virtual std::unique_ptr<ImageSourceFile> openCopy() = 0;
    // A DescriptorAccess code.
    virtual std::int32_t accessKind() = 0;
    // Releases the open file; what needs it later re-opens it.
    virtual void close() = 0;
    // The current frame's model as the file gives it (owned by the source), or null.
    virtual DataModel* fileDataModel() = 0;
    // A TiledImageFileSource capability code of the current frame.
    virtual bool fileCapability(int capability) = 0;
    // A region (size, origin) of the frame read from the file at full resolution (caller owns);
    // null when the frame's rows cannot be restricted.
    virtual RowProviderInterface* readRegion(const Size& size, const Offset& origin) = 0;
};

} // namespace Ivra
