#pragma once

#include <atomic>
#include <cstdint>

namespace Ivra {

// Which vector instruction sets can be used: 2 undecided (before initCpuFeatureFlags),
// 1 not usable, 0 usable. Nothing in the library needs them.
extern std::atomic<std::int32_t> noMMX;
extern std::atomic<std::int32_t> noSSE;
extern std::atomic<std::int32_t> noSSE2;

struct ProcessorInfo {
    // Bits of features and osSupport.
    static constexpr std::uint32_t kMmx = 1;
    static constexpr std::uint32_t kSse = 2;
    static constexpr std::uint32_t kSse2 = 4;
    static constexpr std::uint32_t k3DNow = 8;
    static constexpr std::uint32_t kSse3 = 16;

    char vendor[13];
    char modelName[30];
    std::int32_t family;
    std::int32_t model;
    std::int32_t stepping;
    std::uint32_t features;
    std::uint32_t osSupport; // the feature bits the operating system also runs
    std::uint32_t checks; // 15 once every field is filled
};

// Decides each undecided flag once per process: 1 when identification fails, else 1 minus
// the flag's osSupport bit. A decided flag is not recomputed.
void initCpuFeatureFlags();

// Fills the record (when given); non-zero on success, 0 without an identification instruction.
int IdentifyProcessor(ProcessorInfo* record);

// True when the processor has AVX2 and the operating system saves the 256-bit registers
// (OSXSAVE set and XCR0 enabling SSE and AVX state). Identified once per process; independent
// of the three flags above and of the record's feature bits.
bool avx2Usable();
// True when AVX2 is usable (avx2Usable) and the processor converts halves (F16C).
bool f16cUsable();

// The model name for a vendor text, family and model ("Unknown" for other combinations).
const char* processorModelName(const char* vendor, std::int32_t family, std::int32_t model);

} // namespace Ivra
