#pragma once

#include "core/base/Geometry.h"

#include <cstdint>

namespace Ivra {

class RowProviderInterface;
struct RgbPassOptions;

// Resizes any row provider to `target` (both sides at least 1). Kernel 0 point-samples; 1 to 6
// choose Triangle, Cubic, Bell, BSpline, Lanczos3 or Mitchell passes. `staged` lets cheap point
// sampling do the coarse part of strong changes. `alpha` makes 8-bit gray with partial alpha go
// through the RGB passes. `keepModel` has no effect. `voidValue` (may be null) is a no-data
// value for plain 32-bit float data; with any other model it gives null.
//
// Result: the input itself when no resize is needed; otherwise a chain that owns the input and
// whose output has the target size; or null when the model has no kernel passes (the input then
// stays with the caller). Exceptions of a pass's construction pass through; the chain built so
// far, input included, has then been deleted.
RowProviderInterface* createScaleFilter(RowProviderInterface* input, const Size& target, std::int32_t kernel,
                                        bool staged, bool alpha, bool keepModel, const float* voidValue);

// The same, with `firstPass` given to an RGBA horizontal pass that reads the input itself (the
// chain's first stage): the load chain's way of having three-byte rows widened in that pass.
// Any other chain is built as above.
RowProviderInterface* createScaleFilter(RowProviderInterface* input, const Size& target, std::int32_t kernel,
                                        bool staged, bool alpha, bool keepModel, const float* voidValue,
                                        const RgbPassOptions& firstPass);

} // namespace Ivra
