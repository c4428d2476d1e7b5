/*
 * Turns the session run time's memory status into a byte count and a yes or no on whether a buffer
 * fits.
 */
#include "core/platform/AvailableMemory.h"

#include "core/base/AllocationCap.h"
#include "core/platform/RunTimeInterface.h"
#include "core/platform/SessionServices.h"

namespace Ivra {

std::int64_t availableMemoryBytes() noexcept
{
    SessionServices* services = currentSessionServices();
    RunTimeInterface* runTime = services != nullptr ? services->runTime() : nullptr;
    if (runTime == nullptr)
        return 0;
    std::uint64_t total = 0, available = 0;
    try {
        if (!runTime->memoryStatus(total, available))
            return 0;
    } catch (...) {
        return 0;
    }
    // The status counts in units of 1024 bytes, so the clamp keeps the multiplication below
    // INT64_MAX.
    const std::uint64_t limit = std::uint64_t(INT64_MAX) / 1024u;
    return std::int64_t(available > limit ? limit : available) * 1024;
}

bool fitsAvailableMemory(std::int64_t bytes) noexcept
{
    if (bytes < 0)
        return false;
    const std::int64_t available = availableMemoryBytes();
    // Zero means unknown, not full, so the allocation cap decides then.
    return available > 0 ? bytes <= available : withinAllocationCap(bytes);
}

} // namespace Ivra
