#pragma once

#include <cstddef>
#include <cstdint>

// Byte, pixel and bit-run routines under the pixel copiers, stitchers and splitters.
// 1-bit rows pack pixel 0 into the most significant bit of byte 0; bit positions count bits
// from the buffer's first byte. Counts of 0 or below move nothing. Regions never overlap.
namespace Ivra {

void fastCopyBytes(void* destination, const void* source, std::size_t count);
void copyPixels16(void* destination, const void* source, std::int32_t count);
void copyPixels32(void* destination, const void* source, std::int32_t count);
void copyPixels64(void* destination, const void* source, std::int32_t count);
void copyPixels128(void* destination, const void* source, std::int32_t count);

void fillPixels8(void* destination, std::uint8_t value, std::int32_t count);
void fillPixels16(void* destination, std::uint16_t value, std::int32_t count);
void fillPixels32(void* destination, std::uint32_t value, std::int32_t count);
void fillPixels64(void* destination, std::uint64_t value, std::int32_t count);
// words: the pixel's four 32-bit words, word 0 first in memory.
void fillPixels128(void* destination, const std::uint32_t words[4], std::int32_t count);

// From the bit at (pointer, bit), counts the bits equal to it, at most limit (limit >= 1), and
// leaves pointer and bit on the first bit after the run; value gets the run's bit. Whole bytes
// and 32-bit words of the run are skipped at once. After a run cut by the limit the pointer and
// bit are unspecified. Never reads a byte beyond the limit.
std::int32_t scanBitRun(const unsigned char*& pointer, std::int32_t& bit, std::int32_t& value, std::int32_t limit);

// Sets (value not 0) or clears count bits from bitPosition on.
void setBitRun(void* destination, std::int32_t value, std::int64_t bitPosition, std::int32_t count);

// Copies count bits run by run; orBitRuns writes only the runs of ones.
void copyBitRuns(const void* source, std::int64_t sourceBit, void* destination, std::int64_t destinationBit,
                 std::int32_t count);
void orBitRuns(const void* source, std::int64_t sourceBit, void* destination, std::int64_t destinationBit,
               std::int32_t count);
// Copies count bits: whole bytes at once when both positions are byte-aligned, runs otherwise.
void copyBits(void* destination, std::int64_t destinationBit, const void* source, std::int64_t sourceBit,
              std::int32_t count);

// The two 256-entry tables of an opacity blend: a = opacity and b = 255 - opacity, each clamped
// to 0..255; tableA[i] = trunc((i / 255) x (a / 255) x 255) and tableB likewise with b, in double.
struct BlendTables {
    explicit BlendTables(std::int32_t opacity);

    // One RGBA pixel: bytes 0 to 2 become min(255, tableA[source] + tableB[destination]);
    // byte 3 of the destination is kept.
    void blend(unsigned char* destination, const unsigned char* source) const
    {
        for (int k = 0; k < 3; ++k) {
            const unsigned sum = unsigned(tableA[source[k]]) + tableB[destination[k]];
            destination[k] = static_cast<unsigned char>(sum > 255 ? 255 : sum);
        }
    }

    unsigned char tableA[256];
    unsigned char tableB[256];
};

} // namespace Ivra
