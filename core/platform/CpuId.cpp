/*
 * Asks the processor through the CPUID instruction what it is and which vector instructions can
 * run, and keeps the answers for the process. IdentifyProcessor fills a record, and
 * initCpuFeatureFlags turns that record's osSupport bits into the three global flags, which are
 * inverted: 0 means usable. The AVX2 and F16C answers come from separate queries and are cached in
 * function statics. Without x86 CPUID support, identification fails and everything is reported as
 * not usable.
 */
#include "core/platform/CpuId.h"

#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define IVRA_HAVE_CPUID 1
#endif

namespace Ivra {

std::atomic<std::int32_t> noMMX{2};
std::atomic<std::int32_t> noSSE{2};
std::atomic<std::int32_t> noSSE2{2};

// Expects the family and model with their extended parts already added, as IdentifyProcessor
// passes them. An AMD family 5 with model 4 or 5 matches none of the inner ranges and ends at that
// branch's "Unknown".
const char* processorModelName(const char* vendor, std::int32_t family, std::int32_t model)
{
    if (!vendor)
        return "Unknown";
    if (std::strcmp(vendor, "AuthenticAMD") == 0) {
        if (family == 4)
            return "AMD Am486";
        if (family == 5) {
            if (model >= 0 && model <= 3)
                return "AMD K5";
            if (model == 6 || model == 7)
                return "AMD K6";
            if (model == 8)
                return "AMD K6-2";
            if (model >= 9 && model <= 15)
                return "AMD K6-3";
        }
        if (family == 6)
            return "AMD ATHLON";
        return "Unknown";
    }
    if (std::strcmp(vendor, "GenuineIntel") == 0) {
        if (family == 4) {
            switch (model) {
            case 0:
            case 1: return "INTEL 486DX";
            case 2: return "INTEL 486SX";
            case 3: return "INTEL 486DX2";
            case 4: return "INTEL 486SL";
            case 5: return "INTEL 486SX2";
            case 7: return "INTEL 486DX2E";
            case 8: return "INTEL 486DX4";
            default: return "Unknown";
            }
        }
        if (family == 5) {
            if (model >= 1 && model <= 3)
                return "INTEL Pentium";
            if (model == 4)
                return "INTEL Pentium-MMX";
            return "Unknown";
        }
        if (family == 6) {
            switch (model) {
            case 1: return "INTEL Pentium-Pro";
            case 3:
            case 5: return "INTEL Pentium-II";
            case 6: return "INTEL Celeron";
            case 7:
            case 8:
            case 10: return "INTEL Pentium-III";
            default: return "Unknown";
            }
        }
        if (family == 15 && model == 0)
            return "INTEL Pentium-4";
        return "Unknown";
    }
    if (std::strcmp(vendor, "CyrixInstead") == 0)
        return "Cyrix";
    if (std::strcmp(vendor, "CentaurHauls") == 0)
        return "Centaur";
    return "Unknown";
}

int IdentifyProcessor(ProcessorInfo* record)
{
#ifdef IVRA_HAVE_CPUID
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return 0;
    // Leaf 0 returns the twelve vendor characters in the register order EBX, EDX, ECX, hence b, d,
    // c. The text has no terminator of its own, so one is added for strcmp.
    char vendor[13];
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;

    unsigned signature = 0, features1 = 0, features2 = 0;
    // Here a still holds the highest basic leaf from the first query; the call then overwrites all
    // four registers. When leaf 1 is absent, the signature and feature words stay 0, giving family
    // 0 and no features.
    if (a >= 1 && __get_cpuid(1, &a, &b, &c, &d)) {
        signature = a;
        features2 = c;
        features1 = d;
    }
    unsigned extended = 0;
    // Extended leaves have their own maximum, returned by 0x80000000, which must be checked before
    // 0x80000001 is read.
    if (__get_cpuid(0x80000000u, &a, &b, &c, &d) && a >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
        extended = d;

    std::uint32_t features = 0;
    if (features1 & (1u << 23))
        features |= ProcessorInfo::kMmx;
    if (features1 & (1u << 25))
        features |= ProcessorInfo::kSse;
    if (features1 & (1u << 26))
        features |= ProcessorInfo::kSse2;
    if (extended & (1u << 31))
        features |= ProcessorInfo::k3DNow;
    // SSE3 counts only together with SSE2 and FXSR (EDX bits 26 and 24), besides its own ECX bit
    // 0.
    const bool sse3 = (features1 & (1u << 26)) && (features1 & (1u << 24)) && (features2 & 1u);

    // The operating system runs MMX, SSE and SSE2 wherever the processor has them: the
    // x86-64 ABI saves their state. SSE3 adds no state of its own.
    std::uint32_t osSupport = features & (ProcessorInfo::kMmx | ProcessorInfo::kSse | ProcessorInfo::kSse2);
    if (sse3) {
        features |= ProcessorInfo::kSse3;
        osSupport |= ProcessorInfo::kSse3;
    }

    if (record) {
        std::memset(record, 0, sizeof *record);
        record->features = features;
        record->osSupport = osSupport;
        const std::int32_t baseFamily = static_cast<std::int32_t>((signature >> 8) & 0xF);
        const std::int32_t baseModel = static_cast<std::int32_t>((signature >> 4) & 0xF);
        // Extended family and model count only for families 15 (and 6 for the model).
        record->family =
            baseFamily == 15 ? baseFamily + static_cast<std::int32_t>((signature >> 20) & 0xFF) : baseFamily;
        // The extended model forms the high four bits. Signature 0x306A9 has family 6, base model
        // 10 and extended model 3, so the model is 10 + 48 = 58 and the stepping 9.
        record->model = baseFamily == 6 || baseFamily == 15
                            ? baseModel + (static_cast<std::int32_t>((signature >> 16) & 0xF) << 4)
                            : baseModel;
        record->stepping = static_cast<std::int32_t>(signature & 0xF);
        std::memcpy(record->vendor, vendor, sizeof vendor);
        const char* name = processorModelName(vendor, record->family, record->model);
        // Copies at most 29 characters; the memset above leaves the last byte zero, so the name is
        // always terminated.
        std::strncpy(record->modelName, name, sizeof record->modelName - 1);
        record->checks = 15;
    }
    return 1;
#else
    (void)record;
    return 0;
#endif
}

namespace {

bool identifyAvx2()
{
#ifdef IVRA_HAVE_CPUID
    unsigned a, b, c, d;
    // The highest basic leaf must be read from a before the next query overwrites it; AVX2 is
    // reported in leaf 7.
    if (!__get_cpuid(0, &a, &b, &c, &d) || a < 7)
        return false;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    constexpr unsigned kOsxsave = 1u << 27, kAvx = 1u << 28;
    if ((c & (kOsxsave | kAvx)) != (kOsxsave | kAvx))
        return false;
    // XCR0 bits 1 and 2: the operating system saves the XMM and YMM state on context switches.
    unsigned lo, hi;
    // Must come after the OSXSAVE test, because xgetbv raises an invalid-opcode fault where the
    // operating system has not enabled it.
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6u) != 6u)
        return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d))
        return false;
    return (b & (1u << 5)) != 0;
#else
    return false;
#endif
}

bool identifyF16c()
{
#ifdef IVRA_HAVE_CPUID
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return false;
    return (c & (1u << 29)) != 0;
#else
    return false;
#endif
}

} // namespace

bool avx2Usable()
{
    static const bool usable = identifyAvx2();
    return usable;
}

bool f16cUsable()
{
    // F16C works on the XMM and YMM registers, so the operating system check inside avx2Usable
    // covers it too.
    static const bool usable = avx2Usable() && identifyF16c();
    return usable;
}

void initCpuFeatureFlags()
{
    // Concurrent callers queue here; a later one finds the flags decided and asks the processor
    // nothing.
    static std::mutex decide;
    std::lock_guard<std::mutex> hold(decide);
    struct Flag {
        std::atomic<std::int32_t>* flag;
        std::uint32_t bit;
    };
    // The processor is asked once for every flag still undecided: each question is a trap to
    // the hypervisor in a virtual machine.
    ProcessorInfo info;
    int identified = -1;
    for (const Flag f :
         {Flag{&noMMX, ProcessorInfo::kMmx}, Flag{&noSSE, ProcessorInfo::kSse}, Flag{&noSSE2, ProcessorInfo::kSse2}}) {
        // A flag already set to 0 or 1 keeps its value, so a choice stored before this call
        // survives.
        if (f.flag->load() != 2)
            continue;
        if (identified < 0)
            identified = IdentifyProcessor(&info);
        // After a failed identification info was never filled, so its bits must not be read.
        // Otherwise an osSupport of 7 has the SSE bit 2 set and stores 0, usable.
        if (!identified)
            f.flag->store(1);
        else
            f.flag->store((info.osSupport & f.bit) ? 0 : 1);
    }
}

} // namespace Ivra
