// Replays every codec's seed corpus (fuzz/corpus/<codec>/) through its fuzz body, each seed
// whole and cut short at every eighth of its length: no crash, no over-read (the sanitizer
// build checks), no escaping error, and the cap restored afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/base/AllocationCap.h"
#include "fuzz/FuzzTargets.h"

namespace {

std::vector<std::uint8_t> load(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FuzzReplayTest : public testing::TestWithParam<ivrafuzz::FuzzTarget> {};

TEST_P(FuzzReplayTest, EverySeedAndItsTruncationsRunCleanly)
{
    const std::int64_t cap = Ivra::allocationCap();
    const std::filesystem::path corpus =
        std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus" / std::string(GetParam().corpus);
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(corpus))
        seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    std::int64_t rows = 0;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const auto bytes = load(seed);
        ASSERT_FALSE(bytes.empty());
        rows += GetParam().run(bytes.data(), bytes.size(), GetParam().options);
        for (int eighth = 1; eighth < 8; ++eighth)
            GetParam().run(bytes.data(), bytes.size() * std::size_t(eighth) / 8, GetParam().options);
        EXPECT_EQ(Ivra::allocationCap(), cap);
    }
    // Every corpus holds well-formed seeds that deliver rows.
    EXPECT_GT(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FuzzReplayTest, testing::ValuesIn(ivrafuzz::fuzzTargets()),
                         [](const auto& info) { return std::string(info.param.corpus); });

} // namespace
