#include "codecs/framework/streams/FormatStreamIo.h"

#include "core/platform/FileSystem.h"
#include "core/base/Exceptions.h"

#include <algorithm>
#include <cstring>

namespace FA = Ivra::FileSystem;

FormatStreamIo::FormatStreamIo() = default;

FormatStreamIo::FormatStreamIo(const Ivra::FileSpecifier& file) { setFile(file, false); }

FormatStreamIo::~FormatStreamIo() {
    if (mode_ == 2) flushPending();
    if (fd_ >= 0) FA::closeFile(fd_);
}

void FormatStreamIo::setFile(Ivra::FileSpecifier file, bool forWriting) {
    if (mode_ != 0) return;
    const std::string path = file.path().toUtf8();
    const int fd = forWriting ? FA::openForWriting(path) : FA::openForReading(path);
    if (fd < 0) throw Ivra::IVRAException(Ivra::AsciiStringBuffer("Bad File name. Cannot open file."));
    if (fd_ >= 0) FA::closeFile(fd_);
    fd_ = fd;
    cursor_ = 0;
    available_ = 0;
    lastFill_ = 0;
    free_ = kBufferSize;
    writeFailed_ = false;
    open(forWriting ? 2 : 1);
}

void FormatStreamIo::adoptForWriting(int fd) {
    if (fd_ >= 0) FA::closeFile(fd_);
    fd_ = fd;
    mode_ = 0;
    cursor_ = 0;
    available_ = 0;
    lastFill_ = 0;
    free_ = kBufferSize;
    writeFailed_ = false;
    open(2);
}

bool FormatStreamIo::open(int mode) {
    if (mode != 1 && mode != 2) return false;
    if (mode_ == 0 && fd_ >= 0) {
        mode_ = mode;
        rewind();
    }
    return mode_ == mode && fd_ >= 0;
}

bool FormatStreamIo::rewind() {
    if (mode_ == 1 && fd_ >= 0) {
        if (FA::seek(fd_, 0, 0) < 0) return false;
        cursor_ = 0;
        available_ = 0;
        return true;
    }
    if (mode_ == 2) flushPending();
    return false;
}

void FormatStreamIo::read(int count, void* buffer, int& bytesRead) {
    if (mode_ == 2 && fd_ >= 0 && count >= 0 && (count == 0 || buffer)) {
        // Reading back what was written: pending bytes go out first.
        const std::int64_t n = flushPending() ? FA::readFully(fd_, buffer, count) : -1;
        bytesRead = n < 1 ? -1 : int(n);
        return;
    }
    if (mode_ != 1 || fd_ < 0 || count < 0 || (count > 0 && !buffer)) {
        bytesRead = -1;
        return;
    }
    bytesRead = 0;
    auto* out = static_cast<unsigned char*>(buffer);

    if (count < kBufferSize) {
        int wanted = count;
        while (wanted > 0) {
            if (available_ >= wanted) {
                std::memcpy(out, buffer_ + cursor_, std::size_t(wanted));
                cursor_ += wanted;
                available_ -= wanted;
                bytesRead += wanted;
                break;
            }
            if (available_ > 0) {
                std::memcpy(out, buffer_ + cursor_, std::size_t(available_));
                out += available_;
                bytesRead += available_;
                wanted -= available_;
            }
            cursor_ = 0;
            available_ = 0;
            const std::int64_t n = FA::readSome(fd_, buffer_, kBufferSize);
            // End of file and read errors both end the loop; an error is never retried.
            lastFill_ = n > 0 ? int(n) : 0;
            if (n <= 0) break;
            available_ = lastFill_;
        }
        if (bytesRead < 1) bytesRead = -1;
        return;
    }

    int fromBuffer = 0;
    if (available_ > 0) {
        fromBuffer = available_;
        std::memcpy(out, buffer_ + cursor_, std::size_t(fromBuffer));
    }
    cursor_ = 0;
    available_ = 0;
    const std::int64_t n = FA::readFully(fd_, out + fromBuffer, count - fromBuffer);
    bytesRead = n < 0 ? -1 : fromBuffer + int(n);
}

bool FormatStreamIo::write(int count, const void* data) {
    if (mode_ != 2 || fd_ < 0 || count < 0 || (count > 0 && !data)) return false;
    if (count <= free_) {
        std::memcpy(buffer_ + cursor_, data, std::size_t(count));
        cursor_ += count;
        free_ -= count;
        return true;
    }
    if (!flushPending()) return false;
    if (!FA::writeFully(fd_, data, count)) {
        writeFailed_ = true;
        return false;
    }
    return true;
}

bool FormatStreamIo::flushPending() {
    const int pending = kBufferSize - free_;
    bool ok = true;
    if (pending > 0 && fd_ >= 0) ok = FA::writeFully(fd_, buffer_, pending);
    cursor_ = 0;
    free_ = kBufferSize;
    if (!ok) writeFailed_ = true;
    return ok;
}

std::int64_t FormatStreamIo::logicalPosition() const {
    const std::int64_t filePosition = FA::seek(fd_, 0, 2);
    return filePosition < 0 ? -1 : filePosition - available_;
}

std::int64_t FormatStreamIo::seek(std::int64_t offset, int origin) {
    if (fd_ < 0) return -1;
    if (mode_ == 2) flushPending();
    if (origin == 2 && offset == 0) return logicalPosition();

    std::int64_t moved;
    if (origin == 0 || origin == 1) {
        moved = FA::seek(fd_, offset, origin);
    } else if (origin == 2) {
        if (available_ == 0) {
            moved = FA::seek(fd_, offset, 2);
        } else if (offset < 0 && std::int64_t(lastFill_ - available_) + offset >= 0) {
            const int index = int(std::int64_t(lastFill_ - available_) + offset);
            cursor_ = index;
            available_ = lastFill_ - index;
            return logicalPosition();
        } else if (offset > 0 && offset <= available_) {
            cursor_ += int(offset);
            available_ -= int(offset);
            return logicalPosition();
        } else {
            moved = FA::seek(fd_, offset - available_, 2);
        }
    } else {
        return logicalPosition();
    }
    // A failed move keeps the buffered bytes, so the position stays where it was.
    if (moved < 0) return logicalPosition();
    cursor_ = 0;
    available_ = 0;
    return moved;
}

bool FormatStreamIo::close() {
    if (fd_ < 0) return false;
    bool ok = true;
    if (mode_ == 2) ok = flushPending() && !writeFailed_;
    if (!FA::closeFile(fd_)) ok = false;
    // The descriptor is gone even when close reports an error.
    fd_ = -1;
    mode_ = 0;
    cursor_ = 0;
    available_ = 0;
    free_ = kBufferSize;
    writeFailed_ = false;
    return ok;
}
