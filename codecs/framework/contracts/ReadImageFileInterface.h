#pragma once

#include <cstdint>

#include "core/contracts/FileSpecifier.h"

namespace Ivra {

class ImageFormatCodec;
class ReadImageFileFrameInterface;

// A codec's opened file. The codec makes it and the caller owns it; the caller deletes the
// frames (and their iterators) before the file.
class ReadImageFileInterface {
public:
    // Closes the file.
    virtual ~ReadImageFileInterface() = default;
    // The codec that made it.
    virtual ImageFormatCodec* formatCodec() = 0;
    // The specifier it was opened with.
    virtual const FileSpecifier& fileSpecifier() = 0;
    // Files that make up the image: 1, or the main file plus its companions.
    virtual std::int32_t fileCount() = 0;
    // File 0 is the main file; where a codec checks the range, an index out of range gives an
    // empty specifier.
    virtual FileSpecifier fileSpecifierAt(std::int32_t index) = 0;
    virtual std::int32_t frameCount() = 0;
    // A new frame (caller owns) for index 0 .. frameCount() - 1; null otherwise.
    virtual ReadImageFileFrameInterface* openFrame(std::int32_t index) = 0;
};

} // namespace Ivra
