/*
 * Assembles a BMP file in memory from fields that a test sets one by one. build() writes a 14-byte
 * file header, the info header, then palette, extra and pixels in that order, through put16 and
 * put32. The fields are not checked against each other, so a header can contradict the data that
 * follows it.
 */
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "tests/support/MemoryStream.h"

namespace bmptest {

using MemoryStream = codectest::MemoryStream;

// Little-endian BMP assembly for hand-made cases.
struct BmpBuilder {
    std::int32_t width = 1, height = 1;
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::uint32_t colorsUsed = 0;
    std::int32_t xRes = 0, yRes = 0;
    std::vector<unsigned char> palette; // 4 bytes an entry as stored (b, g, r, 0)
    std::vector<unsigned char> extra; // between palette and pixels (masks)
    std::vector<unsigned char> pixels;
    // Shifts the pixel offset and the file size stated in the header, while the pixel bytes stay
    // where they are.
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
        // The short layout has 16-bit sizes and comes out 12 bytes long whatever headerSize says;
        // compression, xRes, yRes and colorsUsed are not written.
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
            // The fields above fill 40 bytes, so a headerSize of 124 adds 84 zero bytes.
            info.resize(headerSize, 0);
        }
        // With the default fields and no palette this is 14 + 40 = 54.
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
