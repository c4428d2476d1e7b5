/*
 * Moves finished codec output onto its target by rename, once: publish may do it early and be
 * repeated, and commit then ends the stream.
 */
#include "codecs/framework/streams/SafeOutputFile.h"

#include "core/base/Exceptions.h"
#include "core/platform/FileSystem.h"

namespace FA = Ivra::FileSystem;

SafeOutputFile::SafeOutputFile(const Ivra::FileSpecifier& target)
{
    const int fd = FA::createReplacement(target.path().toUtf8(), mTemporary, mFinal);
    if (fd < 0)
        throw Ivra::IVRAException(Ivra::AsciiStringBuffer("Bad File name. Cannot open file."));
    mStream.adoptForWriting(fd);
}

SafeOutputFile::~SafeOutputFile()
{
    if (mCommitted)
        return;
    if (mPublished) {
        mStream.close();
        return;
    }
    mStream.close();
    FA::removeFile(mTemporary);
}

bool SafeOutputFile::commit()
{
    if (mCommitted)
        return true;
    if (mStream.mode() != 2)
        return false;
    // Flushing comes before the sync, which would otherwise miss bytes still in the stream's
    // buffer.
    const bool written = mStream.flushPending() && !mStream.mWriteFailed && FA::syncFile(mStream.mFd);
    // After publishing, the temporary name is gone, so there is nothing left to rename.
    if (mPublished) {
        mCommitted = mStream.close() && written;
        return mCommitted;
    }
    // close() stands first so that it runs even when written is false.
    if (!mStream.close() || !written || !FA::renameFile(mTemporary, mFinal))
        return false;
    mCommitted = true;
    return true;
}

bool SafeOutputFile::publish()
{
    if (mCommitted || mStream.mode() != 2)
        return false;
    if (!mStream.flushPending() || mStream.mWriteFailed || !FA::syncFile(mStream.mFd))
        return false;
    // A repeated publish only flushes and syncs.
    if (!mPublished) {
        if (!FA::renameFile(mTemporary, mFinal))
            return false;
        mPublished = true;
    }
    return true;
}
