#include "codecs/framework/kit/PackBits.h"

#include <algorithm>
#include <cstring>

namespace Ivra::PackBits {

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
            if (kept)
                std::memcpy(out + o, in + i, kept);
            o += kept;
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
            for (unsigned n = 257 - flag; n > 0 && o < outSize; --n) {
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
