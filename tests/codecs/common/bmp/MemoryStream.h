#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "codecs/framework/streams/DataStreamInterface.h"

namespace bmptest {

// A seekable stream over bytes in memory, for hand-made files.
class MemoryStream : public Ivra::SeekableDataStreamInterface {
public:
    explicit MemoryStream(std::vector<unsigned char> bytes = {}) : mBytes(std::move(bytes)) {}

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
    bool open(int mode) override
    {
        mMode = mode;
        mPos = 0;
        if (mode == 2)
            mBytes.clear();
        return mode == 1 || mode == 2;
    }
    bool rewind() override { mPos = 0; return true; }
    bool close() override { mMode = 0; return true; }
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

// Little-endian BMP assembly for hand-made cases.
struct BmpBuilder {
    std::int32_t width = 1, height = 1;
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t colorsUsed = 0;
    std::int32_t xRes = 0, yRes = 0;
    std::vector<unsigned char> palette; // 4 bytes an entry as stored (b, g, r, 0)
    std::vector<unsigned char> extra;   // between palette and pixels (masks)
    std::vector<unsigned char> pixels;
    std::int64_t pixelOffsetAdjust = 0;

    static void put32(std::vector<unsigned char>& v, std::uint32_t x)
    {
        for (int i = 0; i < 4; ++i)
            v.push_back(static_cast<unsigned char>(x >> (8 * i)));
    }
    static void put16(std::vector<unsigned char>& v, std::uint32_t x)
    {
        v.push_back(static_cast<unsigned char>(x));
        v.push_back(static_cast<unsigned char>(x >> 8));
    }
    std::vector<unsigned char> build() const
    {
        std::vector<unsigned char> info;
        put32(info, headerSize);
        if (headerSize < 40) {
            put16(info, std::uint32_t(width));
            put16(info, std::uint32_t(height));
            put16(info, 1);
            put16(info, std::uint32_t(bits));
        } else {
            put32(info, std::uint32_t(width));
            put32(info, std::uint32_t(height));
            put16(info, 1);
            put16(info, std::uint32_t(bits));
            put32(info, compression);
            put32(info, std::uint32_t(pixels.size()));
            put32(info, std::uint32_t(xRes));
            put32(info, std::uint32_t(yRes));
            put32(info, colorsUsed);
            put32(info, 0);
            info.resize(headerSize, 0);
        }
        const std::int64_t offset = 14 + std::int64_t(info.size() + palette.size() + extra.size()) + pixelOffsetAdjust;
        std::vector<unsigned char> out{'B', 'M'};
        put32(out, std::uint32_t(offset + std::int64_t(pixels.size())));
        put32(out, 0);
        put32(out, std::uint32_t(offset));
        out.insert(out.end(), info.begin(), info.end());
        out.insert(out.end(), palette.begin(), palette.end());
        out.insert(out.end(), extra.begin(), extra.end());
        out.insert(out.end(), pixels.begin(), pixels.end());
        return out;
    }
};

} // namespace bmptest
