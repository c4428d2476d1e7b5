/*
 * Keeps one process-wide byte limit in an atomic, 1 GiB at first, which threads may read or
 * replace concurrently.
 */
#include "core/base/AllocationCap.h"

#include <atomic>

namespace {
std::atomic<std::int64_t> gCap{std::int64_t(1) << 30};
}

std::int64_t Ivra::allocationCap() noexcept { return gCap.load(std::memory_order_relaxed); }

std::int64_t Ivra::setAllocationCap(std::int64_t bytes) noexcept
{
    if (bytes < 1)
        return allocationCap();
    return gCap.exchange(bytes, std::memory_order_relaxed);
}
