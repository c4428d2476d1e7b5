/*
 * Reads the start of a file once and lets codecs identify it from that copy. The FileProbe
 * constructor takes the status and the head bytes, then closes the descriptor; ProbeStream serves
 * reads from the head alone. The stream keeps a reference to its probe, so the probe must outlive
 * it.
 */
#include "codecs/framework/streams/FileProbe.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/base/Exceptions.h"

namespace Ivra {

namespace FA = FileSystem;

FileProbe::FileProbe(const FileSpecifier& file) : mFile(file)
{
    if (file.kind() != FileSpecifier::kFilePath)
        return;
    const int fd = FA::openForReading(file.path().toUtf8());
    if (fd < 0)
        return;
    mOpened = true;
    if (FA::statusOf(fd, mStatus) && mStatus.regular && mStatus.size >= 0) {
        const std::int64_t want = std::min<std::int64_t>(mStatus.size, std::int64_t(kHeadBytes));
        mHead.resize(std::size_t(want));
        // An empty file skips the read and still becomes readable, with an empty head.
        const std::int64_t got = want > 0 ? FA::readFully(fd, mHead.data(), want) : 0;
        if (got >= 0) {
            // A file that shrank since its status was taken keeps what was read; its real end is
            // then found by the codec that reads it.
            mHead.resize(std::size_t(got));
            mReadable = true;
        } else {
            mHead.clear();
        }
    }
    FA::closeFile(fd);
}

FileProbe::FileProbe(const FileSpecifier& file, std::vector<unsigned char> bytes, const FA::FileStatus& status)
    : mFile(file), mStatus(status), mHead(std::move(bytes)), mOpened(true), mReadable(true)
{
    mStatus.regular = true;
    // The size is taken before the head is cut: 100000 bytes give size() 100000 and a head of
    // 65536.
    mStatus.size = std::int64_t(mHead.size());
    if (mHead.size() > kHeadBytes)
        mHead.resize(kHeadBytes);
}

void ProbeStream::read(int count, void* buffer, int& bytesRead)
{
    bytesRead = -1;
    if (!mProbe.readable() || count < 0 || (count > 0 && !buffer))
        return;
    const std::int64_t head = std::int64_t(mProbe.headSize());
    const std::int64_t end = mPosition + count;
    // With a 65536-byte head of a 100000-byte file, reading 10 bytes at 65530 delivers 6 and sets
    // the mark. If the file ended at 65536, the mark would stay clear.
    if (end > head && mProbe.size() > head)
        mPassedHead = true;
    const std::int64_t n = mPosition < head ? std::min<std::int64_t>(count, head - mPosition) : 0;
    if (n > 0) {
        std::memcpy(buffer, mProbe.head() + mPosition, std::size_t(n));
        mPosition += n;
    }
    // At the end of the head, a read of 4096 answers -1 and one of 8192 answers 0.
    bytesRead = n > 0 || count >= 8192 ? int(n) : -1;
}

bool ProbeStream::rewind()
{
    mPosition = 0;
    return mProbe.readable();
}

std::int64_t ProbeStream::seek(std::int64_t offset, int origin)
{
    std::int64_t base;
    switch (origin) {
    case 0: base = 0; break;
    case 1: base = mProbe.size(); break;
    case 2: base = mPosition; break;
    default: return mPosition;
    }
    // The overflow test must precede the sum, as signed overflow is undefined. Positions past the
    // end are accepted, those before the start refused.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0)
        return mPosition;
    mPosition = base + offset;
    return mPosition;
}

void ProbeStream::setFile(FileSpecifier, bool)
{
    throw IVRAException(AsciiStringBuffer("Bad File name. Cannot open file."));
}

} // namespace Ivra
