#pragma once

#include <cstddef>
#include <cstdlib>

namespace Ivra {

// A block of bytes for a whole decoded frame, released with std::free (LargeBlockFree); null when
// the memory is not there. Large blocks are asked for in huge pages where the system has them: a
// 4096 x 4096 frame is otherwise a page fault every 4 KiB. Not cleared.
unsigned char* allocateLargeBlock(std::size_t bytes) noexcept;

struct LargeBlockFree {
    void operator()(void* p) const noexcept { std::free(p); }
};

} // namespace Ivra
