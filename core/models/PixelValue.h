#pragma once

#include <cstdint>
#include <cstring>

namespace Ivra {

// Pixel-type codes carried by a PixelValue and answered by DataModel::pixelType.
namespace PixelType {
inline constexpr std::uint32_t kRaw1 = 0; // raw 1-bit element
inline constexpr std::uint32_t kRaw8 = 1; // raw 8-bit element
inline constexpr std::uint32_t kRaw16 = 2; // raw 16-bit element; 5-bit RGB pixel
inline constexpr std::uint32_t kRaw32 = 3; // raw 32-bit element; 10-bit RGB pixel
inline constexpr std::uint32_t kRaw64 = 4; // raw 64-bit element; 16-bit integer or half RGB pixel
inline constexpr std::uint32_t kRaw128 = 5; // raw 128-bit element; float RGB pixel
inline constexpr std::uint32_t kBitonal = 6; // one byte, 0 or 1
inline constexpr std::uint32_t kGray8 = 7;
inline constexpr std::uint32_t kPaletteIndex = 8;
inline constexpr std::uint32_t kRgba8 = 9; // four bytes in the row's byte order
inline constexpr std::uint32_t kGray16i = 11;
inline constexpr std::uint32_t kGray16f = 12;
inline constexpr std::uint32_t kGray32f = 13;
} // namespace PixelType

// One pixel of any type: a clear colour, key colour or out-of-bounds value. The value bytes hold
// the pixel exactly as it lies in an image row of its model (little-endian words, a half or a
// float for the floating types, the four bytes of an 8-bit RGBA pixel in the model's channel
// order); bytes beyond the type's size are not part of the pixel.
class PixelValue {
public:
    static constexpr std::size_t kStorageBytes = 16;

    // All 16 bytes zero.
    explicit PixelValue(std::uint32_t pixelType = PixelType::kRaw8) : pixelType(pixelType) {}

    // Bytes of the value a pixel type uses: 1 for 0, 1, 6, 7, 8; 2 for 2, 11, 12; 4 for 3, 9,
    // 13; 8 for 4; 16 for 5 and for any unknown type.
    static constexpr std::size_t bytesOfPixelType(std::uint32_t type)
    {
        switch (type) {
        case 0:
        case 1:
        case 6:
        case 7:
        case 8: return 1;
        case 2:
        case 11:
        case 12: return 2;
        case 3:
        case 9:
        case 13: return 4;
        case 4: return 8;
        default: return 16;
        }
    }
    std::size_t byteCount() const { return bytesOfPixelType(pixelType); }

    // Zeroes the bytes the pixel type uses (all 16 for an unknown type) and leaves the others.
    void clear() { std::memset(value, 0, byteCount()); }

    unsigned char* data() { return value; }
    const unsigned char* data() const { return value; }

    // The first sizeof(T) bytes as a T (T trivially copyable, at most 16 bytes).
    template <class T> T get() const
    {
        static_assert(sizeof(T) <= kStorageBytes);
        T v;
        std::memcpy(&v, value, sizeof(T));
        return v;
    }
    template <class T> void set(const T& v)
    {
        static_assert(sizeof(T) <= kStorageBytes);
        std::memcpy(value, &v, sizeof(T));
    }
    // Copies the value's bytes from a pixel in a row (byteCount() bytes).
    void setBytes(const void* pixel) { std::memcpy(value, pixel, byteCount()); }

    unsigned char value[kStorageBytes] = {};
    std::uint32_t pixelType;
};

} // namespace Ivra
