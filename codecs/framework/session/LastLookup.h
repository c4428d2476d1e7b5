#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "core/platform/FileSystem.h"

namespace Ivra {

class ImageFormatCodec;

// The session's last codec lookup: the file, the status it had when it was probed, every other
// path the identification examined (companion files, present or absent) with what it found
// there, the answer and the codec found (null when the lookup left its out codec untouched). A
// lookup of the same file takes that answer instead of reading the file again while the file
// and every such path are unchanged (same size, modification time and inode, or still absent).
class LastLookup {
public:
    // True, with the answer and codec, when the file is the remembered one and neither it nor any
    // path the identification examined changed (one status query a path; none for another file).
    bool recall(const FileSpecifier& file, std::int32_t& answer, ImageFormatCodec*& codec);
    // companions: the other paths the identification examined, with what it found there (the
    // file's own path is skipped).
    void remember(const FileSpecifier& file, const FileSystem::FileStatus& status,
                  const std::vector<FileSystem::PathRecord::Entry>& companions, std::int32_t answer,
                  ImageFormatCodec* codec);
    void forget();

private:
    using Companion = FileSystem::PathRecord::Entry;
    static Companion examine(const std::string& path);

    std::mutex mMutex;
    bool mHeld = false;
    FileSpecifier mFile;
    FileSystem::FileStatus mStatus;
    std::vector<Companion> mCompanions;
    std::int32_t mAnswer = 2;
    ImageFormatCodec* mCodec = nullptr;
};

} // namespace Ivra
