// Replays every codec's seed corpus (fuzz/corpus/<codec>/) through its fuzz entry
// (fuzz/fuzz_<codec>.cpp, built into this executable as a registration), each seed whole and
// cut short at every eighth of its length: no crash, no over-read (the sanitizer build checks),
// no escaping error, and the cap restored afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/base/AllocationCap.h"
#include "fuzz/FuzzTarget.h"

namespace {

const std::filesystem::path kCorpora = std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus";

std::vector<std::uint8_t> load(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A seed folder without an entry would never be fuzzed or replayed; an entry without a folder
// would replay nothing.
TEST(FuzzReplayCoverageTest, EveryCorpusFolderHasOneEntry)
{
    std::set<std::string> folders;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpora))
        if (entry.is_directory())
            folders.insert(entry.path().filename().string());
    std::multiset<std::string> entries;
    for (const ivrafuzz::FuzzTarget& t : ivrafuzz::fuzzTargets())
        entries.insert(std::string(t.corpus));
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), entries.size())
        << "two fuzz entries name one corpus";
    EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()), folders);
}

class FuzzReplayTest : public testing::TestWithParam<ivrafuzz::FuzzTarget> {};

TEST_P(FuzzReplayTest, EverySeedAndItsTruncationsRunCleanly)
{
    const ivrafuzz::FuzzTarget& target = GetParam();
    const std::int64_t cap = Ivra::allocationCap();
    std::vector<std::filesystem::path> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpora / std::string(target.corpus)))
        if (entry.is_regular_file())
            seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    std::int64_t rows = 0;
    for (const auto& seed : seeds) {
        SCOPED_TRACE(seed.filename().string());
        const auto bytes = load(seed);
        ASSERT_FALSE(bytes.empty());
        rows += target.run(bytes.data(), bytes.size(), target.options);
        for (int eighth = 1; eighth < 8; ++eighth)
            target.run(bytes.data(), bytes.size() * std::size_t(eighth) / 8, target.options);
        EXPECT_EQ(Ivra::allocationCap(), cap);
    }
    std::cout << "[ replayed ] " << target.corpus << ": " << seeds.size() << " seeds, " << rows << " rows\n";
    RecordProperty("seeds", int(seeds.size()));
    // Every corpus holds well-formed seeds that deliver rows, unless the codec cannot decode here.
    if (target.options.deliversRows)
        EXPECT_GT(rows, 0);
    else
        EXPECT_EQ(rows, 0);
}

INSTANTIATE_TEST_SUITE_P(Codecs, FuzzReplayTest, testing::ValuesIn(ivrafuzz::fuzzTargets()),
                         [](const auto& info) { return std::string(info.param.corpus); });

} // namespace
