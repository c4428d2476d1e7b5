#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/streams/DataStreamInterface.h"

namespace Ivra {

// Random-access bytes of known size: a file, a caller's stream or memory. Decoders that walk a
// file sequentially (run-length and LZW data, block chains) read it only through this and
// ByteInput below, so every offset they compute is checked against size() once, here. Headers
// of fixed size are read into memory and parsed with ByteReader.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    // Copies up to n bytes starting at offset into dst; answers how many arrived (fewer only past
    // the end or on a failed read; 0 for an offset outside the data).
    virtual std::size_t readAt(std::int64_t offset, unsigned char* dst, std::size_t n) = 0;
};

// Bytes in memory, borrowed.
class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const unsigned char* data, std::size_t size) noexcept : mData(data), mSize(size) {}
    explicit MemoryByteSource(const std::vector<unsigned char>& v) noexcept : mData(v.data()), mSize(v.size()) {}

    std::int64_t size() const override { return std::int64_t(mSize); }
    std::size_t readAt(std::int64_t offset, unsigned char* dst, std::size_t n) override
    {
        if (offset < 0 || std::uint64_t(offset) >= mSize)
            return 0;
        std::size_t k = std::min(n, mSize - std::size_t(offset));
        std::memcpy(dst, mData + offset, k);
        return k;
    }

private:
    const unsigned char* mData; // borrowed
    std::size_t mSize;
};

// A seekable codec stream (a file or a caller's stream) as a byte source. The size is taken
// once, when the source is made; each read seeks first, so several readers over one stream keep
// their own positions. A failed seek or read ends the bytes there (readAt answers fewer).
class StreamByteSource final : public ByteSource {
public:
    // The stream is borrowed and must be open for reading.
    explicit StreamByteSource(SeekableDataStreamInterface& stream) : mStream(&stream)
    {
        const std::int64_t size = stream.seek(0, 1);
        mSize = size > 0 ? size : 0;
    }

    std::int64_t size() const override { return mSize; }
    std::size_t readAt(std::int64_t offset, unsigned char* dst, std::size_t n) override
    {
        if (offset < 0 || offset >= mSize || n == 0)
            return 0;
        n = std::size_t(std::min<std::int64_t>(std::int64_t(n), mSize - offset));
        if (mStream->seek(offset, 0) != offset)
            return 0;
        std::size_t done = 0;
        while (done < n) {
            const int want = int(std::min<std::size_t>(n - done, std::size_t(1) << 30));
            int got = 0;
            mStream->read(want, dst + done, got);
            if (got <= 0)
                break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    SeekableDataStreamInterface* mStream; // borrowed
    std::int64_t mSize = 0;
};

// A sequential, buffered reader over the range [begin, end) of a source. It never reads outside
// that range; next() answers -1 once the range (or the source) is exhausted.
class ByteInput {
public:
    // Bytes a refill reads: enough that the calls into the source cost little beside the data.
    static constexpr std::size_t kChunkBytes = 64 * 1024;

    ByteInput(ByteSource& source, std::int64_t begin, std::int64_t end, std::size_t chunk = kChunkBytes)
        : mSource(&source), mChunk(chunk ? chunk : 1)
    {
        std::int64_t size = source.size();
        mBegin = std::clamp<std::int64_t>(begin, 0, size);
        mEnd = std::clamp<std::int64_t>(end, mBegin, size);
        mNext = mBegin;
        mBuffer.resize(mChunk);
    }

    // Restarts at an offset inside the range (clamped to it).
    void seek(std::int64_t offset)
    {
        mNext = std::clamp(offset, mBegin, mEnd);
        mPos = mAvail = 0;
    }
    void rewind() { seek(mBegin); }

    // Absolute offset of the next byte to be delivered.
    std::int64_t offset() const { return mNext - std::int64_t(mAvail - mPos); }
    std::int64_t begin() const { return mBegin; }
    std::int64_t end() const { return mEnd; }

    int next()
    {
        if (mPos == mAvail && !refill())
            return -1;
        return mBuffer[mPos++];
    }

    // Copies up to n bytes; answers how many (fewer only at the end of the range). What the
    // buffer does not hold and fills a chunk or more is read from the source straight into dst.
    std::size_t read(unsigned char* dst, std::size_t n)
    {
        std::size_t done = 0;
        while (done < n) {
            if (mPos == mAvail && n - done >= mChunk) {
                const std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(n - done), mEnd - mNext));
                const std::size_t got = want ? mSource->readAt(mNext, dst + done, want) : 0;
                if (got == 0) {
                    mEnd = mNext;
                    break;
                }
                mNext += std::int64_t(got);
                done += got;
                continue;
            }
            if (mPos == mAvail && !refill())
                break;
            std::size_t k = std::min(n - done, mAvail - mPos);
            std::memcpy(dst + done, mBuffer.data() + mPos, k);
            mPos += k;
            done += k;
        }
        return done;
    }

    // Passes up to n bytes; answers how many were passed.
    std::int64_t skip(std::int64_t n)
    {
        std::int64_t here = offset();
        std::int64_t to = n > mEnd - here ? mEnd : here + n;
        std::size_t inBuffer = mAvail - mPos;
        if (std::uint64_t(to - here) <= inBuffer)
            mPos += std::size_t(to - here);
        else
            seek(to);
        return to - here;
    }

    // The corrupt-file error of every decoder fed by this input.
    [[noreturn]] static void corrupt() { CodecErrors::corrupt(); }

private:
    bool refill()
    {
        if (mNext >= mEnd)
            return false;
        std::size_t want = std::size_t(std::min<std::int64_t>(std::int64_t(mChunk), mEnd - mNext));
        std::size_t got = mSource->readAt(mNext, mBuffer.data(), want);
        if (got == 0) {
            mEnd = mNext; // a source that stops short ends the range
            return false;
        }
        mNext += std::int64_t(got);
        mPos = 0;
        mAvail = got;
        return true;
    }

    ByteSource* mSource; // borrowed
    std::size_t mChunk;
    std::int64_t mBegin = 0;
    std::int64_t mEnd = 0;
    std::int64_t mNext = 0; // source offset after the buffered bytes
    std::vector<unsigned char> mBuffer;
    std::size_t mPos = 0;
    std::size_t mAvail = 0;
};

} // namespace Ivra
