/*
 * Gets uncleared memory for big buffers, aligned to huge pages on Linux once a request reaches 8
 * MiB and from plain malloc otherwise.
 */
#include "core/base/LargeBlock.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Ivra {

unsigned char* allocateLargeBlock(std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::size_t kHugePage = std::size_t(1) << 21;
    if (bytes >= 4 * kHugePage && bytes <= ~std::size_t(0) - kHugePage) {
        // aligned_alloc wants a multiple of the alignment: 9 MiB becomes 10 MiB.
        const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        void* p = std::aligned_alloc(kHugePage, rounded);
        if (p)
            madvise(p, rounded, MADV_HUGEPAGE); // advice only: its failure changes nothing
        return static_cast<unsigned char*>(p);
    }
#endif
    return static_cast<unsigned char*>(std::malloc(bytes == 0 ? 1 : bytes));
}

} // namespace Ivra
