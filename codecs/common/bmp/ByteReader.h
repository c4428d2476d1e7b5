#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/Exceptions.h"

namespace Ivra {

// A checked little-endian reader over bytes it does not own. A read past the end throws
// FormatCodecException "Corrupt image file" (code 8) instead of inventing bytes.
class ByteReader {
public:
    ByteReader(const unsigned char* data, std::size_t size) noexcept : mData(data), mSize(size) {}

    std::size_t remaining() const noexcept { return mSize - mPos; }
    std::size_t position() const noexcept { return mPos; }
    void skip(std::size_t n) { need(n); mPos += n; }
    // A reader over the next n bytes; this one passes them.
    ByteReader child(std::size_t n)
    {
        need(n);
        ByteReader r(mData + mPos, n);
        mPos += n;
        return r;
    }
    std::uint8_t u8() { need(1); return mData[mPos++]; }
    std::uint16_t u16()
    {
        need(2);
        std::uint16_t v = std::uint16_t(mData[mPos] | (mData[mPos + 1] << 8));
        mPos += 2;
        return v;
    }
    std::uint32_t u32()
    {
        need(4);
        std::uint32_t v = std::uint32_t(mData[mPos]) | (std::uint32_t(mData[mPos + 1]) << 8) |
                          (std::uint32_t(mData[mPos + 2]) << 16) | (std::uint32_t(mData[mPos + 3]) << 24);
        mPos += 4;
        return v;
    }
    std::int32_t i32() { return std::int32_t(u32()); }
    const unsigned char* bytes(std::size_t n)
    {
        need(n);
        const unsigned char* p = mData + mPos;
        mPos += n;
        return p;
    }

    [[noreturn]] static void corrupt() { throw FormatCodecException("Corrupt image file", 8); }

private:
    void need(std::size_t n) const
    {
        if (n > mSize - mPos)
            corrupt();
    }

    const unsigned char* mData; // borrowed
    std::size_t mSize;
    std::size_t mPos = 0;
};

} // namespace Ivra
