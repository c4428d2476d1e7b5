#pragma once

#include "core/contracts/FileSpecifier.h"

#include <cstdint>

namespace Ivra {

// A byte stream that a codec reads from or writes to.
class DataStreamInterface {
public:
    virtual ~DataStreamInterface() = default;
    // Copies up to count bytes into buffer. bytesRead answers how many, or -1 when nothing could be
    // read or the stream is not open for reading.
    virtual void read(int count, void* buffer, int& bytesRead) = 0;
    // True when all count bytes were accepted.
    virtual bool write(int count, const void* data) = 0;
    // mode 1 reading, 2 writing.
    virtual bool open(int mode) = 0;
    virtual bool rewind() = 0;
    // True when every pending byte reached the file and the file was closed.
    virtual bool close() = 0;
};

// A stream with a position. Positions are 64-bit byte offsets.
class SeekableDataStreamInterface : public DataStreamInterface {
public:
    // origin 0 from the start, 1 from the end, 2 from the current position. Answers the new
    // position; a move that fails leaves the position where it was and answers it.
    virtual std::int64_t seek(std::int64_t offset, int origin) = 0;
    // Attaches the stream to a file; throws IVRAException "Bad File name. Cannot open file."
    // when the file cannot be opened.
    virtual void setFile(FileSpecifier file, bool forWriting) = 0;
};

} // namespace Ivra
