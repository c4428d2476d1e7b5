#pragma once

#include <cstdint>

namespace Ivra {

// The one limit on memory that file data may decide: a buffer, or a whole decoded image, whose
// size comes from a file header must not exceed it. Fuzz builds lower it.
std::int64_t allocationCap() noexcept;
// Sets the cap (values below 1 are ignored); answers the previous one.
std::int64_t setAllocationCap(std::int64_t bytes) noexcept;

// a × b, or -1 when either is negative or the product does not fit in 63 bits.
inline std::int64_t checkedProduct(std::int64_t a, std::int64_t b) noexcept
{
    if (a < 0 || b < 0)
        return -1;
    std::int64_t r = 0;
    if (__builtin_mul_overflow(a, b, &r))
        return -1;
    return r;
}

// a + b, or -1 when either is negative or the sum does not fit in 63 bits.
inline std::int64_t checkedSum(std::int64_t a, std::int64_t b) noexcept
{
    if (a < 0 || b < 0)
        return -1;
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        return -1;
    return r;
}

// a × b + c, or -1 when any is negative or a step overflows: sizes and offsets from file data.
inline std::int64_t checkedMulAdd(std::int64_t a, std::int64_t b, std::int64_t c) noexcept
{
    return checkedSum(checkedProduct(a, b), c);
}

// Whether a block of that many bytes (from file data) may be allocated.
inline bool withinAllocationCap(std::int64_t bytes) noexcept { return bytes >= 0 && bytes <= allocationCap(); }

} // namespace Ivra
