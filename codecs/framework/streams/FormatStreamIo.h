#pragma once

#include "codecs/framework/streams/DataStreamInterface.h"

#include <cstdint>

// The buffered file stream of the codecs. Reads and writes go through an 8192-byte buffer;
// reads of 8192 bytes or more bypass it. A stream opened for writing empties an existing file.
// A stream open for writing also reads back what it wrote (at the current position).
class FormatStreamIo : public Ivra::SeekableDataStreamInterface {
public:
    static constexpr int kBufferSize = 8192;

    FormatStreamIo();
    // Opens the file for reading; throws like setFile.
    explicit FormatStreamIo(const Ivra::FileSpecifier& file);
    FormatStreamIo(const FormatStreamIo&) = delete;
    FormatStreamIo& operator=(const FormatStreamIo&) = delete;
    // Writes out pending bytes and closes the file.
    ~FormatStreamIo() override;

    void read(int count, void* buffer, int& bytesRead) override;
    bool write(int count, const void* data) override;
    bool open(int mode) override;
    bool rewind() override;
    bool close() override;
    std::int64_t seek(std::int64_t offset, int origin) override;
    void setFile(Ivra::FileSpecifier file, bool forWriting) override;

    // 0 none, 1 reading, 2 writing.
    int mode() const { return mMode; }

private:
    friend class SafeOutputFile;
    // Takes an open descriptor for writing (the stream then owns it).
    void adoptForWriting(int fd);
    // Owns fd from here on (closing the one held), with an empty buffer, opened in mode.
    void takeDescriptor(int fd, int mode);
    bool flushPending();
    std::int64_t logicalPosition() const;

    int mFd = -1;
    int mMode = 0;
    int mCursor = 0; // index in mBuffer of the next byte to hand out or to fill
    int mAvailable = 0; // buffered bytes not yet handed out (reading)
    int mFree = kBufferSize; // room left in the buffer (writing)
    int mLastFill = 0; // bytes the last refill read
    bool mWriteFailed = false; // a write of pending bytes failed since the file was set
    unsigned char mBuffer[kBufferSize];
};

// The same stream for the codecs of the second codec table.
class InternalFormatStreamIo : public FormatStreamIo {
public:
    InternalFormatStreamIo() = default;
    explicit InternalFormatStreamIo(const Ivra::FileSpecifier& file) : FormatStreamIo(file) {}
};
