#pragma once

#include <cstdint>

#include "core/base/AllocationCap.h"

namespace codectest {

// Lowers the allocation cap for a scope and restores the one before, also when a test fails
// or throws. The one way tests and fuzz bodies change the cap.
class AllocationCapGuard {
public:
    explicit AllocationCapGuard(std::int64_t bytes) noexcept : mPrevious(Ivra::setAllocationCap(bytes)) {}
    AllocationCapGuard(const AllocationCapGuard&) = delete;
    AllocationCapGuard& operator=(const AllocationCapGuard&) = delete;
    ~AllocationCapGuard() { Ivra::setAllocationCap(mPrevious); }

private:
    std::int64_t mPrevious;
};

} // namespace codectest
