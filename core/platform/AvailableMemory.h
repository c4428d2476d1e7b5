#pragma once

#include <cstdint>

namespace Ivra {

// The memory the machine can give now, in bytes, from the run time's memory status; 0 when there
// is no session or the platform does not know.
std::int64_t availableMemoryBytes() noexcept;

// Whether a whole-image buffer that a format really needs (progressive coefficients, an
// interlaced image) fits: at most the available memory, or the allocation cap when that is
// unknown. Negative sizes (an overflowed product) never fit.
bool fitsAvailableMemory(std::int64_t bytes) noexcept;

// The text of the refusal when it does not.
inline constexpr const char* kImageTooLargeForMemory = "image too large for available memory";

} // namespace Ivra
