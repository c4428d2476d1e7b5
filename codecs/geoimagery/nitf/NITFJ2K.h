#pragma once

#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "platform/ecwj2/NCSFile.h"

// The JPEG 2000 code stream of a "C8" image segment, opened as a file of its own: the
// wavelet layer's file view over the segment's data (offset and length in the NITF file).
class NITFJ2K : public CNCSFile {
public:
    NITFJ2K() = default;

    // Opens the stream of length bytes at offset of the file; NCS_SUCCESS on success.
    NCSError openSegment(const Ivra::FileSpecifier& file, std::uint64_t offset, std::uint64_t length);
    NCSError close(bool freeCache) { return Close(freeCache); }

    const Ivra::FileSpecifier& fileSpecifier() const noexcept { return mFile; }

    // The iterator whose view is set: iterators of one frame share the file and its view.
    const void* viewOwner() const noexcept { return mViewOwner; }
    void setViewOwner(const void* owner) noexcept { mViewOwner = owner; }

private:
    Ivra::FileSpecifier mFile;
    const void* mViewOwner = nullptr;
};
