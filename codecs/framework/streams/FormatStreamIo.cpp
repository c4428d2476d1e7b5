/*
 * Buffers reads and writes over one file descriptor, which the stream owns and closes. mMode is 0
 * while no direction is set, 1 for reading and 2 for writing, and both directions share mBuffer.
 * While reading, the descriptor stands mAvailable bytes ahead of the caller's position; while
 * writing, the first kBufferSize - mFree bytes of the buffer wait to go out. A file is attached
 * with setFile() or adoptForWriting(), then used, and close() tells whether the writes succeeded.
 */
#include "codecs/framework/streams/FormatStreamIo.h"

#include "core/platform/FileSystem.h"
#include "core/base/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace FA = Ivra::FileSystem;

FormatStreamIo::FormatStreamIo() = default;

FormatStreamIo::FormatStreamIo(const Ivra::FileSpecifier& file) { setFile(file, false); }

// A failed flush cannot be reported from here, so a writer that needs the outcome calls close()
// first. After close() nothing is left to do.
FormatStreamIo::~FormatStreamIo()
{
    if (mMode == 2)
        flushPending();
    if (mFd >= 0)
        FA::closeFile(mFd);
}

void FormatStreamIo::setFile(Ivra::FileSpecifier file, bool forWriting)
{
    // A stream that already has a mode keeps its file and opens nothing; close() must come before
    // attaching another.
    if (mMode != 0)
        return;
    const std::string path = file.path().toUtf8();
    const int fd = forWriting ? FA::openForWriting(path) : FA::openForReading(path);
    if (fd < 0)
        throw Ivra::IVRAException(Ivra::AsciiStringBuffer("Bad File name. Cannot open file."));
    takeDescriptor(fd, forWriting ? 2 : 1);
}

void FormatStreamIo::adoptForWriting(int fd) { takeDescriptor(fd, 2); }

void FormatStreamIo::takeDescriptor(int fd, int mode)
{
    if (mFd >= 0)
        FA::closeFile(mFd);
    mFd = fd;
    // open() sets a mode only when none is set, so the old one has to be cleared before the call
    // below.
    mMode = 0;
    mCursor = 0;
    mAvailable = 0;
    mLastFill = 0;
    mFree = kBufferSize;
    mWriteFailed = false;
    open(mode);
}

bool FormatStreamIo::open(int mode)
{
    if (mode != 1 && mode != 2)
        return false;
    if (mMode == 0 && mFd >= 0) {
        mMode = mode;
        // For reading this goes to offset 0. For writing nothing is pending yet and the descriptor
        // is not moved, so an adopted one writes from where it stands.
        rewind();
    }
    return mMode == mode && mFd >= 0;
}

bool FormatStreamIo::rewind()
{
    if (mMode == 1 && mFd >= 0) {
        if (FA::seek(mFd, 0, 0) < 0)
            return false;
        mCursor = 0;
        mAvailable = 0;
        return true;
    }
    if (mMode == 2)
        flushPending();
    return false;
}

void FormatStreamIo::read(int count, void* buffer, int& bytesRead)
{
    // The read starts where the flush left the descriptor, so the caller must seek back to see
    // bytes just written.
    if (mMode == 2 && mFd >= 0 && count >= 0 && (count == 0 || buffer)) {
        // Reading back what was written: pending bytes go out first.
        const std::int64_t n = flushPending() ? FA::readFully(mFd, buffer, count) : -1;
        bytesRead = n < 1 ? -1 : int(n);
        return;
    }
    if (mMode != 1 || mFd < 0 || count < 0 || (count > 0 && !buffer)) {
        bytesRead = -1;
        return;
    }
    bytesRead = 0;
    auto* out = static_cast<unsigned char*>(buffer);

    if (count < kBufferSize) {
        int wanted = count;
        while (wanted > 0) {
            // With 3 bytes available and 10 wanted, the first pass copies 3, the buffer is
            // refilled, and the next pass copies the other 7.
            if (mAvailable >= wanted) {
                std::memcpy(out, mBuffer + mCursor, std::size_t(wanted));
                mCursor += wanted;
                mAvailable -= wanted;
                bytesRead += wanted;
                break;
            }
            if (mAvailable > 0) {
                std::memcpy(out, mBuffer + mCursor, std::size_t(mAvailable));
                out += mAvailable;
                bytesRead += mAvailable;
                wanted -= mAvailable;
            }
            mCursor = 0;
            mAvailable = 0;
            const std::int64_t n = FA::readSome(mFd, mBuffer, kBufferSize);
            // End of file and read errors both end the loop; an error is never retried.
            mLastFill = n > 0 ? int(n) : 0;
            if (n <= 0)
                break;
            mAvailable = mLastFill;
        }
        if (bytesRead < 1)
            bytesRead = -1;
        return;
    }

    // A large read goes straight into the caller's memory. Buffered bytes are copied first because
    // they lie before the descriptor's position in the file. With nothing left it answers 0, where
    // a small read answers -1.
    int fromBuffer = 0;
    if (mAvailable > 0) {
        fromBuffer = mAvailable;
        std::memcpy(out, mBuffer + mCursor, std::size_t(fromBuffer));
    }
    mCursor = 0;
    mAvailable = 0;
    const std::int64_t n = FA::readFully(mFd, out + fromBuffer, count - fromBuffer);
    bytesRead = n < 0 ? -1 : fromBuffer + int(n);
}

bool FormatStreamIo::write(int count, const void* data)
{
    if (mMode != 2 || mFd < 0 || count < 0 || (count > 0 && !data))
        return false;
    if (count <= mFree) {
        std::memcpy(mBuffer + mCursor, data, std::size_t(count));
        mCursor += count;
        mFree -= count;
        return true;
    }
    // Pending bytes precede the new data in the file, so they go out first; the data then bypasses
    // the buffer.
    if (!flushPending())
        return false;
    if (!FA::writeFully(mFd, data, count)) {
        // The mark outlasts later successful writes, so that close() still answers false.
        mWriteFailed = true;
        return false;
    }
    return true;
}

// Empties the buffer even on failure: the bytes are not retried, and mWriteFailed carries the loss
// to close(). Call it only in mode 2, since resetting mCursor would misplace unread bytes in a
// reading stream.
bool FormatStreamIo::flushPending()
{
    const int pending = kBufferSize - mFree;
    bool ok = true;
    if (pending > 0 && mFd >= 0)
        ok = FA::writeFully(mFd, mBuffer, pending);
    mCursor = 0;
    mFree = kBufferSize;
    if (!ok)
        mWriteFailed = true;
    return ok;
}

std::int64_t FormatStreamIo::logicalPosition() const
{
    const std::int64_t filePosition = FA::seek(mFd, 0, 2);
    // With the descriptor at 1000 and 300 bytes unread, the caller stands at 700.
    return filePosition < 0 ? -1 : filePosition - mAvailable;
}

std::int64_t FormatStreamIo::seek(std::int64_t offset, int origin)
{
    if (mFd < 0)
        return -1;
    // Pending bytes belong at the old position and must be written before the descriptor moves.
    if (mMode == 2)
        flushPending();
    if (origin == 2 && offset == 0)
        return logicalPosition();

    std::int64_t moved;
    if (origin == 0 || origin == 1) {
        moved = FA::seek(mFd, offset, origin);
    } else if (origin == 2) {
        if (mAvailable == 0) {
            moved = FA::seek(mFd, offset, 2);
        } else if (offset < 0 && std::int64_t(mLastFill - mAvailable) + offset >= 0) {
            // A short move back stays in the buffer: with mLastFill 100 and mAvailable 40 the
            // cursor is at 60, so offset -20 gives index 40 and mAvailable 60.
            const int index = int(std::int64_t(mLastFill - mAvailable) + offset);
            mCursor = index;
            mAvailable = mLastFill - index;
            return logicalPosition();
        } else if (offset > 0 && offset <= mAvailable) {
            mCursor += int(offset);
            mAvailable -= int(offset);
            return logicalPosition();
        } else {
            // The descriptor is already mAvailable bytes ahead: with 40 unread, a move of 50
            // advances it by only 10.
            moved = FA::seek(mFd, offset - mAvailable, 2);
        }
    } else {
        return logicalPosition();
    }
    // A failed move keeps the buffered bytes, so the position stays where it was.
    if (moved < 0)
        return logicalPosition();
    mCursor = 0;
    mAvailable = 0;
    return moved;
}

bool FormatStreamIo::close()
{
    if (mFd < 0)
        return false;
    bool ok = true;
    // flushPending() stands first so that pending bytes still go out after an earlier failure.
    if (mMode == 2)
        ok = flushPending() && !mWriteFailed;
    if (!FA::closeFile(mFd))
        ok = false;
    // The descriptor is gone even when close reports an error.
    mFd = -1;
    mMode = 0;
    mCursor = 0;
    mAvailable = 0;
    mFree = kBufferSize;
    mWriteFailed = false;
    return ok;
}
