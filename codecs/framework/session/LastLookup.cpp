/*
 * Holds one remembered answer under a mutex and checks it against the disk before giving it out
 * again. remember() replaces the whole entry, recall() copies the companion paths out, queries
 * them unlocked and compares, and forget() empties the entry. No file status is queried while the
 * mutex is held, so a slow disk does not block other callers.
 */
#include "codecs/framework/session/LastLookup.h"

namespace Ivra {

LastLookup::Companion LastLookup::examine(const std::string& path)
{
    Companion c;
    c.path = path;
    c.present = FileSystem::statusOf(path, c.status);
    return c;
}

bool LastLookup::recall(const FileSpecifier& file, std::int32_t& answer, ImageFormatCodec*& codec)
{
    std::vector<Companion> companions;
    {
        std::lock_guard<std::mutex> hold(mMutex);
        if (!mHeld || mFile != file)
            return false;
        companions = mCompanions;
    }
    // The paths are examined outside the lock; the entry is checked again afterwards.
    FileSystem::FileStatus now;
    if (!FileSystem::statusOf(file.path().toUtf8(), now))
        return false;
    for (const Companion& before : companions) {
        const Companion after = examine(before.path);
        // Statuses are compared only when the path is present both times; absent then and absent
        // now counts as unchanged.
        if (after.present != before.present || (after.present && !after.status.sameVersion(before.status)))
            return false;
    }
    std::lock_guard<std::mutex> hold(mMutex);
    if (!mHeld || mFile != file || !mStatus.sameVersion(now) || mCompanions.size() != companions.size())
        return false;
    // Each return of false comes before these assignments, so the caller's variables change only
    // on true.
    answer = mAnswer;
    codec = mCodec;
    return true;
}

void LastLookup::remember(const FileSpecifier& file, const FileSystem::FileStatus& status,
                          const std::vector<Companion>& companions, std::int32_t answer, ImageFormatCodec* codec)
{
    // The file's own path is dropped because recall() compares that file with mStatus separately.
    const std::string own = file.path().toUtf8();
    std::vector<Companion> examined;
    examined.reserve(companions.size());
    for (const Companion& c : companions)
        if (c.path != own)
            examined.push_back(c);
    std::lock_guard<std::mutex> hold(mMutex);
    mHeld = true;
    mFile = file;
    mStatus = status;
    mCompanions = std::move(examined);
    mAnswer = answer;
    mCodec = codec;
}

void LastLookup::forget()
{
    std::lock_guard<std::mutex> hold(mMutex);
    // mStatus and mAnswer keep old values, which recall() cannot reach because it tests mHeld
    // first.
    mHeld = false;
    mFile = FileSpecifier();
    mCompanions.clear();
    mCodec = nullptr;
}

} // namespace Ivra
