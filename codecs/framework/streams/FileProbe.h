#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/streams/DataStreamInterface.h"
#include "core/platform/FileSystem.h"

namespace Ivra {

// What one codec lookup knows of a file: its status and its first bytes, read with one open.
// Every codec identifies from the same probe instead of opening the file itself.
class FileProbe {
public:
    // Enough for every magic test and for the headers the codecs check (ancillary chunks and
    // markers before the image data included, for most files).
    static constexpr std::size_t kHeadBytes = 64 * 1024;

    // A kind-0 specifier's file is opened once, examined and read up to kHeadBytes; any other
    // kind is not opened.
    explicit FileProbe(const FileSpecifier& file);
    // Over bytes already read (tests): a regular file of exactly these bytes.
    FileProbe(const FileSpecifier& file, std::vector<unsigned char> bytes, const FileSystem::FileStatus& status);
    FileProbe(const FileProbe&) = delete;
    FileProbe& operator=(const FileProbe&) = delete;

    const FileSpecifier& file() const noexcept { return mFile; }
    // The file could be opened.
    bool opened() const noexcept { return mOpened; }
    // Opened, a regular file, and its first bytes were read: head() and size() hold.
    bool readable() const noexcept { return mReadable; }
    const FileSystem::FileStatus& status() const noexcept { return mStatus; }
    std::int64_t size() const noexcept { return mStatus.size; }
    const unsigned char* head() const noexcept { return mHead.data(); }
    std::size_t headSize() const noexcept { return mHead.size(); }
    // The head is the whole file.
    bool wholeFile() const noexcept { return mReadable && std::int64_t(mHead.size()) >= mStatus.size; }

private:
    FileSpecifier mFile;
    FileSystem::FileStatus mStatus;
    std::vector<unsigned char> mHead;
    bool mOpened = false;
    bool mReadable = false;
};

// A read stream over a probe's first bytes that answers the file's real size. A read that
// reaches past those bytes while the file goes on is cut at their end and marks the stream, so
// that an identification which needed more can be done again over the file.
class ProbeStream final : public SeekableDataStreamInterface {
public:
    explicit ProbeStream(const FileProbe& probe) noexcept : mProbe(probe) {}

    // As the file stream: -1 when nothing is delivered to a read of fewer than 8192 bytes.
    void read(int count, void* buffer, int& bytesRead) override;
    bool write(int, const void*) override { return false; }
    bool open(int mode) override { return mode == 1 && mProbe.readable(); }
    bool rewind() override;
    bool close() override { return true; }
    std::int64_t seek(std::int64_t offset, int origin) override;
    // The probe's file stays what it is: throws IVRAException "Bad File name. Cannot open file.".
    void setFile(FileSpecifier file, bool forWriting) override;

    // A read wanted bytes that the file has beyond the probe's head.
    bool passedHead() const noexcept { return mPassedHead; }

private:
    const FileProbe& mProbe;
    std::int64_t mPosition = 0;
    bool mPassedHead = false;
};

} // namespace Ivra
