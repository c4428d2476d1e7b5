#pragma once

// AVX2 routines of the 8-bit kernel passes, compiled for that set alone (function target
// attributes; the rest of the build keeps its baseline). Call them only when simdUsable(Avx2).

#include "filters/ResampleRows.h"

#include <cstdint>

namespace Ivra::resample::avx2 {

// Whether this build has the routines (false off x86 or without a compiler that targets AVX2).
bool compiled();

// `table` holds its windows (makeFixedTable with wide); columns without one take the pair route.
void horizontalRgba8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width);
// Columns without a window take the scalar route.
void horizontalGray8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, std::int32_t width);
// Three-byte RGB rows (see horizontalPacked8); columns without a window take the pair route.
void horizontalPacked8(const std::uint8_t* in, std::uint8_t* out, const FixedTable& table, const std::uint8_t* alpha,
                       std::int32_t width, bool swap);
void vertical8(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t count, std::uint8_t* out,
               std::int32_t bytes);

// Whether the processor converts halves (F16C) beside AVX2: the passes below need both.
bool halfUsable();
// The half and float RGBA passes, bit for bit those of ResampleRows.h.
void horizontalHalfRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
void verticalHalfRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                      std::int32_t width);
void horizontalFloatRgba(const std::uint8_t* in, std::uint8_t* out, const ContributionList* lists, std::int32_t width);
void verticalFloatRgba(const std::uint8_t* const* rows, const Contribution* list, std::int32_t count, std::uint8_t* out,
                       std::int32_t width);

} // namespace Ivra::resample::avx2
