#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/framework/streams/DataStreamInterface.h"

namespace codectest {

// The one in-memory stream of the codec tests and fuzz bodies: a seekable stream over bytes it
// owns. open(1) reads, open(2) empties it and writes; reads past the end answer
// -1 (0 for a count of 0); seeks may go past the end (a later read answers -1).
class MemoryStream : public Ivra::SeekableDataStreamInterface {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}) : mBytes(std::move(bytes)) {}
    MemoryStream(const std::uint8_t* data, std::size_t size) : mBytes(data, data + size) {}

    void read(int count, void* buffer, int& bytesRead) override
    {
        if (mMode != 1 || count < 0) {
            bytesRead = -1;
            return;
        }
        const std::int64_t n = std::min<std::int64_t>(count, std::int64_t(mBytes.size()) - mPos);
        if (n <= 0) {
            bytesRead = count == 0 ? 0 : -1;
            return;
        }
        std::memcpy(buffer, mBytes.data() + mPos, std::size_t(n));
        mPos += n;
        bytesRead = int(n);
    }
    bool write(int count, const void* data) override
    {
        if (mMode != 2 || count < 0)
            return false;
        if (std::size_t(mPos + count) > mBytes.size())
            mBytes.resize(std::size_t(mPos + count));
        std::memcpy(mBytes.data() + mPos, data, std::size_t(count));
        mPos += count;
        return true;
    }
    // Reading keeps the position (a caller's stream is read from where the caller left it);
    // writing starts an empty stream.
    bool open(int mode) override
    {
        mMode = mode;
        if (mode == 2) {
            mBytes.clear();
            mPos = 0;
        }
        return mode == 1 || mode == 2;
    }
    bool rewind() override
    {
        mPos = 0;
        return true;
    }
    bool close() override
    {
        mMode = 0;
        return true;
    }
    std::int64_t seek(std::int64_t offset, int origin) override
    {
        const std::int64_t base = origin == 0 ? 0 : origin == 1 ? std::int64_t(mBytes.size()) : mPos;
        if (base + offset >= 0)
            mPos = base + offset;
        return mPos;
    }
    void setFile(Ivra::FileSpecifier, bool) override {}

    const std::vector<unsigned char>& bytes() const { return mBytes; }
    int mode() const { return mMode; }

private:
    std::vector<unsigned char> mBytes;
    std::int64_t mPos = 0;
    int mMode = 1;
};

} // namespace codectest
