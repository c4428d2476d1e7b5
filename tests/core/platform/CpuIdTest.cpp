/*
 * Checks processor identification in two ways: the mapping from vendor, family and model to a name
 * against a fixed table, and the result for the running machine against what Linux reports in
 * /proc/cpuinfo. The table cases need no particular hardware. The live tests split on __x86_64__:
 * elsewhere identification must return 0 and AVX2 must be unusable. The flag test works on global
 * flags and puts back the one it changes.
 */
#include "core/platform/CpuId.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

namespace {

using Ivra::ProcessorInfo;

struct NameCase {
    const char* vendor;
    int family;
    int model;
    const char* name;
};

class ProcessorModelNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ProcessorModelNameTest, FollowsTheTable)
{
    const NameCase& c = GetParam();
    EXPECT_STREQ(Ivra::processorModelName(c.vendor, c.family, c.model), c.name);
}

// Several rows sit in gaps between known models: for AMD family 5, model 3 is a K5 and 7 a K6, but
// 4 between them must give "Unknown".
INSTANTIATE_TEST_SUITE_P(
    Table, ProcessorModelNameTest,
    testing::Values(NameCase{"AuthenticAMD", 4, 9, "AMD Am486"}, NameCase{"AuthenticAMD", 5, 3, "AMD K5"},
                    NameCase{"AuthenticAMD", 5, 4, "Unknown"}, NameCase{"AuthenticAMD", 5, 7, "AMD K6"},
                    NameCase{"AuthenticAMD", 5, 8, "AMD K6-2"}, NameCase{"AuthenticAMD", 5, 15, "AMD K6-3"},
                    NameCase{"AuthenticAMD", 6, 40, "AMD ATHLON"}, NameCase{"AuthenticAMD", 23, 1, "Unknown"},
                    NameCase{"GenuineIntel", 4, 1, "INTEL 486DX"}, NameCase{"GenuineIntel", 4, 6, "Unknown"},
                    NameCase{"GenuineIntel", 4, 8, "INTEL 486DX4"}, NameCase{"GenuineIntel", 5, 4, "INTEL Pentium-MMX"},
                    NameCase{"GenuineIntel", 6, 5, "INTEL Pentium-II"}, NameCase{"GenuineIntel", 6, 9, "Unknown"},
                    NameCase{"GenuineIntel", 6, 10, "INTEL Pentium-III"},
                    NameCase{"GenuineIntel", 15, 0, "INTEL Pentium-4"}, NameCase{"GenuineIntel", 15, 1, "Unknown"},
                    NameCase{"CyrixInstead", 99, 99, "Cyrix"}, NameCase{"CentaurHauls", 6, 0, "Centaur"},
                    NameCase{"SomeoneElse!", 6, 1, "Unknown"}));

// The kernel's view of the processor, an independent reading of the same identification.
std::string cpuinfoField(const std::string& key)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The key is matched as a prefix and the first hit wins, so "model" finds its own line
        // only because the kernel prints it before "model name".
        if (line.compare(0, key.size(), key) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? std::string() : line.substr(colon + 2);
        }
    }
    return {};
}

TEST(CpuIdTest, IdentificationAgreesWithTheKernel)
{
    ProcessorInfo info;
    // Filled with a nonzero pattern so that a field the call leaves unset cannot pass as a zero.
    std::memset(&info, 0xAB, sizeof info);
    const int ok = Ivra::IdentifyProcessor(&info);
#if defined(__x86_64__)
    ASSERT_NE(ok, 0);
    EXPECT_EQ(info.checks, 15u);
    const std::string vendor = cpuinfoField("vendor_id");
    ASSERT_FALSE(vendor.empty()) << "no /proc/cpuinfo";
    EXPECT_EQ(std::string(info.vendor), vendor);
    EXPECT_EQ(std::to_string(info.family), cpuinfoField("cpu family"));
    EXPECT_EQ(std::to_string(info.model), cpuinfoField("model"));
    // The added spaces let a search for a whole word also match the first and last flag. The
    // kernel lists SSE3 as "pni".
    const std::string flags = " " + cpuinfoField("flags") + " ";
    EXPECT_EQ((info.features & ProcessorInfo::kSse3) != 0, flags.find(" pni ") != std::string::npos);
    EXPECT_EQ(info.osSupport & 7u, 7u);
    EXPECT_EQ(info.features & (32u | 64u), 0u);
    EXPECT_EQ(info.osSupport & ProcessorInfo::k3DNow, 0u);
    EXPECT_LT(std::strlen(info.modelName), sizeof info.modelName);
#else
    EXPECT_EQ(ok, 0);
#endif
}

TEST(CpuIdTest, Avx2AgreesWithTheKernel)
{
    // The kernel lists avx2 only when the processor has it and the kernel saves its state.
    const std::string flags = " " + cpuinfoField("flags") + " ";
#if defined(__x86_64__)
    // Two spaces are what an absent field leaves, as the padding then encloses nothing.
    ASSERT_NE(flags, "  ") << "no /proc/cpuinfo";
    EXPECT_EQ(Ivra::avx2Usable(), flags.find(" avx2 ") != std::string::npos);
#else
    EXPECT_FALSE(Ivra::avx2Usable());
#endif
}

TEST(CpuIdTest, FlagsAreDecidedOnceAndKept)
{
    Ivra::initCpuFeatureFlags();
    const int mmx = Ivra::noMMX, sse = Ivra::noSSE, sse2 = Ivra::noSSE2;
    EXPECT_NE(sse2, 2);
    // A decided flag is not recomputed.
    Ivra::noSSE = 1;
    // The second call must leave the forced 1 in place; the saved value then goes back, since the
    // flags are shared by the whole process.
    Ivra::initCpuFeatureFlags();
    EXPECT_EQ(Ivra::noSSE.load(), 1);
    Ivra::noSSE = sse;
    EXPECT_EQ(Ivra::noMMX.load(), mmx);
    EXPECT_EQ(Ivra::noSSE2.load(), sse2);
}

} // namespace
