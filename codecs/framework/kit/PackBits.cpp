/*
 * Expands PackBits run-length data into a caller's buffer, keeping to the input and output sizes
 * given. decode walks the input one flag at a time with separate input and output positions, since
 * input is used up even where its output is dropped. Short literal runs go through copyShort.
 * Input that ends early is reported in the result, beside the bytes already written, and does not
 * throw.
 */
#include "codecs/framework/kit/PackBits.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Ivra::PackBits {

namespace {

// n bytes (1 to 128) from in to out, in moves of 16 bytes (the last one ending at n, so that
// no byte past n is read or written); shorter copies in two overlapping moves.
inline void copyShort(unsigned char* out, const unsigned char* in, std::size_t n)
{
    // For n = 40 the loop moves bytes 0 to 31 and the last move covers 24 to 39; for n = 16 only
    // the last move runs.
    if (n >= 16) {
        unsigned char block[16];
        for (std::size_t k = 0; k + 16 < n; k += 16) {
            std::memcpy(block, in + k, 16);
            std::memcpy(out + k, block, 16);
        }
        std::memcpy(block, in + n - 16, 16);
        std::memcpy(out + n - 16, block, 16);
    } else if (n >= 8) {
        std::uint64_t a, b;
        std::memcpy(&a, in, 8);
        std::memcpy(&b, in + n - 8, 8);
        std::memcpy(out, &a, 8);
        std::memcpy(out + n - 8, &b, 8);
    } else if (n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, in, 4);
        std::memcpy(&b, in + n - 4, 4);
        std::memcpy(out, &a, 4);
        std::memcpy(out + n - 4, &b, 4);
    } else {
        for (std::size_t k = 0; k < n; ++k)
            out[k] = in[k];
    }
}

} // namespace

Result decode(const unsigned char* in, std::size_t inSize, unsigned char* out, std::size_t outSize, int unitBytes,
              Flag80 flag80, bool stopWhenFull)
{
    Result r;
    const std::size_t unit = unitBytes == 2 ? 2 : 1;
    std::size_t i = 0;
    std::size_t o = 0;
    while (i < inSize && !(stopWhenFull && o >= outSize)) {
        const unsigned flag = in[i++];
        if (flag == 0x80 && flag80 == Flag80::kNoOp)
            continue;
        if (flag < 0x80) {
            const std::size_t bytes = (std::size_t(flag) + 1) * unit;
            const std::size_t available = std::min(bytes, inSize - i);
            const std::size_t kept = o < outSize ? std::min(available, outSize - o) : 0;
            // 128 two-byte units make 256 bytes, more than copyShort is meant for.
            if (kept && kept <= 128)
                copyShort(out + o, in + i, kept);
            else if (kept)
                std::memcpy(out + o, in + i, kept);
            o += kept;
            // Passes the whole literal, not just the part kept, so that the next byte read is a
            // flag.
            i += available;
            if (available < bytes) {
                r.truncated = true;
                break;
            }
        } else {
            if (inSize - i < unit) {
                i = inSize;
                r.truncated = true;
                break;
            }
            const unsigned char* value = in + i;
            i += unit;
            if (unit == 1) {
                // A flag of 0xFE gives 257 - 254 = 3 copies. Testing o first keeps outSize - o
                // from wrapping.
                const std::size_t kept = o < outSize ? std::min<std::size_t>(257 - flag, outSize - o) : 0;
                std::memset(out + o, *value, kept);
                o += kept;
                continue;
            }
            for (unsigned n = 257 - flag; n > 0 && o < outSize; --n) {
                // With one byte of room left, only the first byte of a two-byte unit is written.
                const std::size_t kept = std::min(unit, outSize - o);
                std::memcpy(out + o, value, kept);
                o += kept;
            }
        }
    }
    r.consumed = i;
    r.produced = o;
    return r;
}

} // namespace Ivra::PackBits
