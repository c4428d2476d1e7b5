#pragma once

#include <cstddef>
#include <cstdint>

#include "codecs/framework/kit/CodecErrors.h"

namespace Ivra {

// A checked reader over bytes it does not own. Fields are assembled from bytes in the reader's
// byte order (little-endian unless told otherwise); u16le/u32be and friends read one field in
// a fixed order whatever the reader's. A read past the end throws "Corrupt image file" (code 8)
// instead of inventing bytes. child(n) hands out a reader limited to the next n bytes (a chunk,
// a segment) so a parser of that part cannot read past it.
class ByteReader {
public:
    enum Order { kLittleEndian, kBigEndian };

    ByteReader(const unsigned char* data, std::size_t size, Order order = kLittleEndian) noexcept
        : mData(data), mSize(size), mOrder(order)
    {
    }

    std::size_t size() const noexcept { return mSize; }
    std::size_t remaining() const noexcept { return mSize - mPos; }
    std::size_t position() const noexcept { return mPos; }
    Order order() const noexcept { return mOrder; }
    void setOrder(Order order) noexcept { mOrder = order; }

    void skip(std::size_t n)
    {
        need(n);
        mPos += n;
    }
    // Moves to an absolute position inside the reader's bytes.
    void seek(std::size_t position)
    {
        if (position > mSize)
            corrupt();
        mPos = position;
    }
    // A reader over the next n bytes, in this reader's order; this one passes them.
    ByteReader child(std::size_t n)
    {
        const unsigned char* p = bytes(n);
        return ByteReader(p, n, mOrder);
    }

    std::uint8_t u8()
    {
        need(1);
        return mData[mPos++];
    }
    std::uint16_t u16() { return mOrder == kLittleEndian ? u16le() : u16be(); }
    std::uint32_t u32() { return mOrder == kLittleEndian ? u32le() : u32be(); }
    std::uint64_t u64() { return mOrder == kLittleEndian ? u64le() : u64be(); }
    std::int16_t i16() { return std::int16_t(u16()); }
    std::int32_t i32() { return std::int32_t(u32()); }
    std::int64_t i64() { return std::int64_t(u64()); }

    std::uint16_t u16le() { return std::uint16_t(fieldLe(2)); }
    std::uint16_t u16be() { return std::uint16_t(fieldBe(2)); }
    std::uint32_t u32le() { return std::uint32_t(fieldLe(4)); }
    std::uint32_t u32be() { return std::uint32_t(fieldBe(4)); }
    std::uint64_t u64le() { return fieldLe(8); }
    std::uint64_t u64be() { return fieldBe(8); }

    // The next n bytes (valid while the underlying bytes live); the reader passes them.
    const unsigned char* bytes(std::size_t n)
    {
        need(n);
        const unsigned char* p = mData + mPos;
        mPos += n;
        return p;
    }

    [[noreturn]] static void corrupt() { CodecErrors::corrupt(); }

private:
    void need(std::size_t n) const
    {
        if (n > mSize - mPos)
            corrupt();
    }
    std::uint64_t fieldLe(int width)
    {
        const unsigned char* p = bytes(std::size_t(width));
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = (v << 8) | p[i];
        return v;
    }
    std::uint64_t fieldBe(int width)
    {
        const unsigned char* p = bytes(std::size_t(width));
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    const unsigned char* mData; // borrowed
    std::size_t mSize;
    std::size_t mPos = 0;
    Order mOrder;
};

} // namespace Ivra
