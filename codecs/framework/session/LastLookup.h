#pragma once

#include <cstdint>
#include <mutex>

#include "core/contracts/FileSpecifier.h"
#include "platform/posix/FileAccess.h"

namespace Ivra {

class ImageFormatCodec;

// The session's last codec lookup: the file, the status it had when it was probed, the answer
// and the codec found (null when the lookup left its out codec untouched). A lookup of the
// same file with the same size, modification time and inode takes that answer instead of
// reading the file again.
class LastLookup {
public:
    // True, with the answer and codec, when the file is the remembered one and unchanged (one
    // status query of the path; none for another file).
    bool recall(const FileSpecifier& file, std::int32_t& answer, ImageFormatCodec*& codec);
    void remember(const FileSpecifier& file, const FileAccess::FileStatus& status, std::int32_t answer,
                  ImageFormatCodec* codec);
    void forget();

private:
    std::mutex mMutex;
    bool mHeld = false;
    FileSpecifier mFile;
    FileAccess::FileStatus mStatus;
    std::int32_t mAnswer = 2;
    ImageFormatCodec* mCodec = nullptr;
};

} // namespace Ivra
