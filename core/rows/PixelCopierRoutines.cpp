/*
 * Moves and fills pixel data by bytes and by bits, where the bit routines work on runs of equal
 * bits instead of single ones. A bit copy scans the source for a run, writes it to the destination
 * with masks and whole bytes, and repeats until the count is used up, so the two positions may lie
 * at different offsets within their bytes. Wide fills place one pixel and then copy the filled
 * part onto the space behind it. The functions keep no state between calls; the blend tables are
 * computed once, when they are constructed.
 */
#include "core/rows/PixelCopierRoutines.h"

#include <algorithm>
#include <cstring>

namespace Ivra {

namespace {

// Writes count copies of the size-byte pixel at destination: the first one is in place, the rest
// are doubled forward.
void replicateForward(unsigned char* destination, std::size_t size, std::int32_t count)
{
    const std::size_t total = size * static_cast<std::size_t>(count);
    std::size_t done = size;
    // Each pass copies the part already filled: with size 4 and count 5, done goes 4, 8, 16, 20. A
    // step is never larger than done, so the two memcpy ranges do not overlap, and the min cuts
    // the last pass to the total.
    while (done < total) {
        const std::size_t step = std::min(done, total - done);
        std::memcpy(destination + done, destination, step);
        done += step;
    }
}

template <typename T> void fillWith(void* destination, T value, std::int32_t count)
{
    // Without this test a count of 0 would still write one pixel, and a negative count would
    // become a huge size_t.
    if (count <= 0)
        return;
    auto* d = static_cast<unsigned char*>(destination);
    std::memcpy(d, &value, sizeof value);
    replicateForward(d, sizeof value, count);
}

// Changes only the bits in mask; the byte's other bits belong to neighbouring pixels and must
// survive.
inline void applyMask(unsigned char* byte, unsigned mask, std::int32_t value)
{
    if (value)
        *byte = static_cast<unsigned char>(*byte | mask);
    else
        *byte = static_cast<unsigned char>(*byte & ~mask);
}

// Copies bits by alternating scanBitRun and setBitRun. With kOnesOnly, runs of zeros are stepped
// over without a write, so the destination keeps its bits there, which amounts to an OR.
template <bool kOnesOnly>
void walkRuns(const void* source, std::int64_t sourceBit, void* destination, std::int64_t destinationBit,
              std::int32_t count)
{
    const unsigned char* p = static_cast<const unsigned char*>(source) + (sourceBit >> 3);
    std::int32_t bit = static_cast<std::int32_t>(sourceBit & 7);
    std::int64_t position = destinationBit;
    std::int32_t remaining = count;
    while (remaining > 0) {
        std::int32_t value = 0;
        // The scan moves p and bit to the next run. They are unspecified only after a run cut by
        // the limit, and such a run uses up remaining, so the loop ends before they are read
        // again. A run has at least one bit, so the loop always advances.
        const std::int32_t run = scanBitRun(p, bit, value, remaining);
        if (!kOnesOnly || value)
            setBitRun(destination, value, position, run);
        position += run;
        remaining -= run;
    }
}

} // namespace

void fastCopyBytes(void* destination, const void* source, std::size_t count)
{
    // memcpy requires valid pointers even for a size of 0, so an empty copy does not reach it.
    if (count > 0)
        std::memcpy(destination, source, count);
}

void copyPixels16(void* destination, const void* source, std::int32_t count)
{
    // The count is tested while still signed; after the cast a negative value would be a huge
    // size.
    if (count >= 1)
        fastCopyBytes(destination, source, static_cast<std::size_t>(count) * 2);
}

void copyPixels32(void* destination, const void* source, std::int32_t count)
{
    if (count >= 1)
        fastCopyBytes(destination, source, static_cast<std::size_t>(count) * 4);
}

void copyPixels64(void* destination, const void* source, std::int32_t count)
{
    if (count >= 1)
        fastCopyBytes(destination, source, static_cast<std::size_t>(count) * 8);
}

void copyPixels128(void* destination, const void* source, std::int32_t count)
{
    if (count >= 1)
        fastCopyBytes(destination, source, static_cast<std::size_t>(count) * 16);
}

void fillPixels8(void* destination, std::uint8_t value, std::int32_t count)
{
    if (count > 0)
        std::memset(destination, value, static_cast<std::size_t>(count));
}

void fillPixels16(void* destination, std::uint16_t value, std::int32_t count) { fillWith(destination, value, count); }

void fillPixels32(void* destination, std::uint32_t value, std::int32_t count) { fillWith(destination, value, count); }

void fillPixels64(void* destination, std::uint64_t value, std::int32_t count) { fillWith(destination, value, count); }

void fillPixels128(void* destination, const std::uint32_t words[4], std::int32_t count)
{
    if (count <= 0)
        return;
    // The words are copied in memory order as one 16-byte unit, which then serves as the pattern
    // to double.
    auto* d = static_cast<unsigned char*>(destination);
    std::memcpy(d, words, 16);
    replicateForward(d, 16, count);
}

std::int32_t scanBitRun(const unsigned char*& pointer, std::int32_t& bit, std::int32_t& value, std::int32_t limit)
{
    const unsigned char* p = pointer;
    std::int32_t b = bit;
    const std::int32_t v = (*p >> (7 - b)) & 1;
    const unsigned char fullByte = v ? 0xff : 0x00;
    const std::uint32_t fullWord = v ? 0xffffffffu : 0u;
    std::int32_t n = 0;
    while (n < limit) {
        // Skipping whole words and bytes works only from a byte boundary. The loop comes back here
        // each time b wraps to 0, so a run that starts in mid-byte also gets the fast path.
        if (b == 0) {
            std::uint32_t word = 0;
            // The length test comes first so that the 4-byte load stays within the limit. Byte
            // order does not matter, because the word is compared with all ones or all zeros.
            while (limit - n >= 32 && (std::memcpy(&word, p, 4), word == fullWord)) {
                p += 4;
                n += 32;
            }
            while (limit - n >= 8 && *p == fullByte) {
                ++p;
                n += 8;
            }
            // The skips may have used up the limit exactly, as with 40 equal bits (one word, one
            // byte); p then points past the last allowed byte and must not be read below.
            if (n >= limit)
                break;
        }
        if (((*p >> (7 - b)) & 1) != v)
            break;
        ++n;
        if (++b == 8) {
            b = 0;
            ++p;
        }
    }
    pointer = p;
    bit = b;
    value = v;
    return n;
}

void setBitRun(void* destination, std::int32_t value, std::int64_t bitPosition, std::int32_t count)
{
    if (count <= 0)
        return;
    auto* d = static_cast<unsigned char*>(destination) + (bitPosition >> 3);
    const auto bit = static_cast<std::int32_t>(bitPosition & 7);
    // The run lies within one byte. For bit 3 and count 2, 0xff >> 6 gives 0x03, and shifting it
    // left by 3 gives 0x18, which is bits 3 and 4 counted from the top.
    if (bit + count <= 8) {
        applyMask(d, ((0xffu >> (8 - count)) << (8 - bit - count)) & 0xffu, value);
        return;
    }
    // Head of a longer run, from bit to the end of the byte. Bit 5 with count 14 sets mask 0x07
    // for 3 bits and leaves 11: one whole byte and a tail of 3 bits with mask 0xe0.
    applyMask(d, 0xffu >> bit, value);
    ++d;
    count -= 8 - bit;
    const std::int32_t whole = count / 8;
    fillPixels8(d, value ? 0xff : 0x00, whole);
    d += whole;
    const std::int32_t tail = count % 8;
    // The test also avoids touching the byte after the run when the run ends on a byte boundary.
    if (tail)
        applyMask(d, (0xffu << (8 - tail)) & 0xffu, value);
}

void copyBitRuns(const void* source, std::int64_t sourceBit, void* destination, std::int64_t destinationBit,
                 std::int32_t count)
{
    walkRuns<false>(source, sourceBit, destination, destinationBit, count);
}

void orBitRuns(const void* source, std::int64_t sourceBit, void* destination, std::int64_t destinationBit,
               std::int32_t count)
{
    walkRuns<true>(source, sourceBit, destination, destinationBit, count);
}

void copyBits(void* destination, std::int64_t destinationBit, const void* source, std::int64_t sourceBit,
              std::int32_t count)
{
    if (count <= 0)
        return;
    if ((destinationBit & 7) == 0 && (sourceBit & 7) == 0) {
        const std::int32_t bytes = count / 8;
        if (bytes > 0)
            std::memcpy(static_cast<unsigned char*>(destination) + (destinationBit >> 3),
                        static_cast<const unsigned char*>(source) + (sourceBit >> 3), static_cast<std::size_t>(bytes));
        const std::int64_t done = std::int64_t{bytes} * 8;
        // The last 0 to 7 bits go through the run copy, since a byte copy would overwrite
        // destination bits past the count. For 21 bits, 2 bytes are copied and 5 bits follow from
        // offset 16.
        copyBitRuns(source, sourceBit + done, destination, destinationBit + done, count % 8);
        return;
    }
    copyBitRuns(source, sourceBit, destination, destinationBit, count);
}

BlendTables::BlendTables(std::int32_t opacity)
{
    const std::int32_t a = std::clamp(opacity, 0, 255);
    const std::int32_t b = 255 - a; // the same as clamping 255 - opacity, without overflow
    for (int i = 0; i < 256; ++i) {
        // Both products are cut to integers separately, so their sum can fall below the exact
        // blend. With opacity 128, level 100 gives 50 in tableA (50.2) and 49 in tableB (49.8),
        // together 99.
        const double ta = (i / 255.0) * (a / 255.0) * 255.0;
        const double tb = (i / 255.0) * (b / 255.0) * 255.0;
        tableA[i] = static_cast<unsigned char>(std::clamp(static_cast<int>(ta), 0, 255));
        tableB[i] = static_cast<unsigned char>(std::clamp(static_cast<int>(tb), 0, 255));
    }
}

} // namespace Ivra
