#pragma once

// Plain reference model of pixel buffers for the copier, stitcher and splitter tests: one pixel
// at a time, no runs, no block copies.
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/models/PixelValue.h"

namespace Ivra::PixelTest {

// Bytes per pixel of a data type; 0 for 1-bit data.
inline int pixelBytes(int dataType)
{
    static const int bytes[] = {0, 1, 2, 4, 8, 16};
    return bytes[dataType];
}

using Pixel = std::array<unsigned char, 16>;

inline Pixel get(const unsigned char* buffer, std::int64_t index, int size)
{
    Pixel p{};
    if (size == 0)
        p[0] = (buffer[index >> 3] >> (7 - (index & 7))) & 1;
    else
        std::memcpy(p.data(), buffer + index * size, size);
    return p;
}

inline void put(unsigned char* buffer, std::int64_t index, int size, const Pixel& p)
{
    if (size == 0) {
        const auto mask = static_cast<unsigned char>(0x80u >> (index & 7));
        buffer[index >> 3] =
            static_cast<unsigned char>(p[0] ? (buffer[index >> 3] | mask) : (buffer[index >> 3] & ~mask));
    } else {
        std::memcpy(buffer + index * size, p.data(), size);
    }
}

inline bool samePixel(const Pixel& a, const Pixel& b, int size)
{
    return std::memcmp(a.data(), b.data(), size == 0 ? 1 : size) == 0;
}

// Which source pixels a transparent mover skips.
struct Transparency {
    enum Mode { None, Key, Alpha, ZeroBit } mode = None;
    Pixel key{};
    int size = 1;

    bool skips(const Pixel& p) const
    {
        switch (mode) {
        case Key: return samePixel(p, key, size);
        case Alpha: return p[3] == 0;
        case ZeroBit: return p[0] == 0;
        default: return false;
        }
    }
};

// Random bytes; with a transparency rule, about a third of the pixels are made transparent so
// that skipping is exercised. 1-bit buffers get runs of random length (1 to 70 bits) so that the
// byte and word skips are exercised too.
inline std::vector<unsigned char> randomPixels(std::mt19937& rng, std::int64_t pixels, int size,
                                               const Transparency& t = {})
{
    std::vector<unsigned char> buffer(size == 0 ? static_cast<std::size_t>((pixels + 7) / 8 + 8)
                                                : static_cast<std::size_t>(pixels * size + 16));
    for (unsigned char& b : buffer)
        b = static_cast<unsigned char>(rng());
    if (size == 0) {
        std::int64_t i = 0;
        while (i < pixels) {
            const int run = 1 + static_cast<int>(rng() % 70);
            Pixel p{};
            p[0] = rng() & 1;
            for (int k = 0; k < run && i < static_cast<std::int64_t>(buffer.size()) * 8; ++k, ++i)
                put(buffer.data(), i, 0, p);
        }
        return buffer;
    }
    for (std::int64_t i = 0; i < pixels; ++i) {
        if (rng() % 3 != 0)
            continue;
        if (t.mode == Transparency::Key)
            put(buffer.data(), i, size, t.key);
        else if (t.mode == Transparency::Alpha)
            buffer[static_cast<std::size_t>(i * size + 3)] = 0;
    }
    return buffer;
}

inline PixelValue keyValue(std::mt19937& rng, std::uint32_t pixelType)
{
    PixelValue v(pixelType);
    for (unsigned char& b : v.value)
        b = static_cast<unsigned char>(rng());
    return v;
}

// The transparency rule a factory gives for (data type, transparent, key), with the 8-bit key
// taken as copiers and stitchers take it (first byte only for pixel types 1, 7, 8) or, for
// splitters, always.
inline Transparency ruleFor(int dataType, bool transparent, const PixelValue* key, bool splitterEightBitKey)
{
    Transparency t;
    t.size = pixelBytes(dataType);
    if (!transparent)
        return t;
    if (dataType == 0) {
        t.mode = Transparency::ZeroBit;
        return t;
    }
    if (dataType == 3 && !(key && key->pixelType == PixelType::kRaw32)) {
        t.mode = Transparency::Alpha;
        return t;
    }
    t.mode = Transparency::Key;
    if (key)
        std::memcpy(t.key.data(), key->value, t.size);
    if (dataType == 1 && !splitterEightBitKey) {
        const bool typed = key && (key->pixelType == 1 || key->pixelType == 7 || key->pixelType == 8);
        t.key[0] = typed ? key->value[0] : 0;
    }
    return t;
}

inline void blendReference(unsigned char* d, const unsigned char* s, int opacity)
{
    const int a = opacity < 0 ? 0 : opacity > 255 ? 255 : opacity;
    const int b = 255 - a;
    for (int k = 0; k < 3; ++k) {
        const int ta = static_cast<int>((s[k] / 255.0) * (a / 255.0) * 255.0);
        const int tb = static_cast<int>((d[k] / 255.0) * (b / 255.0) * 255.0);
        d[k] = static_cast<unsigned char>(ta + tb > 255 ? 255 : ta + tb);
    }
}

} // namespace Ivra::PixelTest
