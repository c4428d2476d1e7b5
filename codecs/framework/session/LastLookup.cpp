#include "codecs/framework/session/LastLookup.h"

namespace Ivra {

bool LastLookup::recall(const FileSpecifier& file, std::int32_t& answer, ImageFormatCodec*& codec)
{
    {
        std::lock_guard<std::mutex> hold(mMutex);
        if (!mHeld || mFile != file)
            return false;
    }
    // The path is examined outside the lock; the entry is checked again afterwards.
    FileAccess::FileStatus now;
    if (!FileAccess::statusOf(file.path().toUtf8(), now))
        return false;
    std::lock_guard<std::mutex> hold(mMutex);
    if (!mHeld || mFile != file || !mStatus.sameVersion(now))
        return false;
    answer = mAnswer;
    codec = mCodec;
    return true;
}

void LastLookup::remember(const FileSpecifier& file, const FileAccess::FileStatus& status, std::int32_t answer,
                          ImageFormatCodec* codec)
{
    std::lock_guard<std::mutex> hold(mMutex);
    mHeld = true;
    mFile = file;
    mStatus = status;
    mAnswer = answer;
    mCodec = codec;
}

void LastLookup::forget()
{
    std::lock_guard<std::mutex> hold(mMutex);
    mHeld = false;
    mFile = FileSpecifier();
    mCodec = nullptr;
}

} // namespace Ivra
