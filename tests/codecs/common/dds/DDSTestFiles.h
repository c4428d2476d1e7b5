/*
 * Builds DDS files in memory as a 128-byte header followed by the caller's data, and moves such
 * byte vectors to and from disk. A test fills a Header, turns it into bytes with build and hands
 * those to save. For files written elsewhere, load returns the bytes and get32 reads one header
 * field at its offset.
 */
#pragma once
// Builds small DDS files for the tests: a header with the fields a case needs, then data.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace ddstest {

using Bytes = std::vector<unsigned char>;

// The defaults give a 4 x 4 DXT1 image: 0x31545844, low byte first, spells D, X, T, 1.
struct Header {
    std::uint32_t flags = 0x1007;
    std::uint32_t width = 4, height = 4, pitch = 0, depth = 0, mipCount = 0;
    std::uint32_t pixelFlags = 0x4, fourCC = 0x31545844, bitCount = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};
    std::uint32_t caps1 = 0x1000, caps2 = 0;
    std::uint32_t size = 124, pixelFormatSize = 32;
};

// Stores the low byte first whatever the host's order. b must already reach at + 4, as indexing
// does not grow it.
inline void put32(Bytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

inline Bytes build(const Header& h, const Bytes& data)
{
    // Bytes that no call below covers, such as 32 to 75, stay zero.
    Bytes b(128, 0);
    b[0] = 'D', b[1] = 'D', b[2] = 'S', b[3] = ' ';
    put32(b, 4, h.size);
    put32(b, 8, h.flags);
    put32(b, 12, h.height);
    put32(b, 16, h.width);
    put32(b, 20, h.pitch);
    put32(b, 24, h.depth);
    put32(b, 28, h.mipCount);
    put32(b, 76, h.pixelFormatSize);
    put32(b, 80, h.pixelFlags);
    put32(b, 84, h.fourCC);
    put32(b, 88, h.bitCount);
    for (int i = 0; i < 4; ++i)
        put32(b, 92 + 4 * i, h.masks[i]);
    put32(b, 108, h.caps1);
    put32(b, 112, h.caps2);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

inline Header uncompressed(std::uint32_t pixelFlags, std::uint32_t bits, std::uint32_t r, std::uint32_t g,
                           std::uint32_t b, std::uint32_t a)
{
    Header h;
    h.pixelFlags = pixelFlags;
    // Clears the DXT1 default, since this format is given by masks.
    h.fourCC = 0;
    h.bitCount = bits;
    h.masks[0] = r, h.masks[1] = g, h.masks[2] = b, h.masks[3] = a;
    return h;
}

inline void save(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes load(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline std::uint32_t get32(const Bytes& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}

} // namespace ddstest
