// Replays the DDS seed corpus through the shared fuzz body, and mutilated copies of each
// seed (cut and with header words overwritten), which must neither crash nor over-read (the
// sanitizer build checks the latter).

#include "fuzz/FuzzTarget.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {

class DDSFuzzReplayTest : public testing::Test {};

std::int64_t runOne(const std::uint8_t* data, std::size_t size) { return ivrafuzz::fuzzTarget("dds", data, size); }

std::vector<std::filesystem::path> seeds()
{
    std::vector<std::filesystem::path> out;
    for (const auto& e : std::filesystem::directory_iterator(std::string(IVRA_SOURCE_DIR) + "/fuzz/corpus/dds"))
        out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> load(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DDSFuzzReplayTest, SeedCorpusRunsAndReadsRows)
{
    const auto all = seeds();
    ASSERT_GE(all.size(), 10u);
    std::int64_t rows = 0;
    for (const auto& p : all) {
        const auto bytes = load(p);
        rows += runOne(bytes.data(), bytes.size());
    }
    // The well-formed seeds deliver rows; the hostile ones none.
    EXPECT_GT(rows, 0);
    const std::string hostile = std::string(IVRA_SOURCE_DIR) + "/fuzz/corpus/dds/hostile-mips-ffffffff.dds";
    const auto bytes = load(hostile);
    EXPECT_EQ(runOne(bytes.data(), bytes.size()), 64 + 32); // levels 0 and 1 are in the file
}

TEST_F(DDSFuzzReplayTest, MutilatedSeedsNeverCrash)
{
    const std::size_t words[] = {8, 12, 16, 20, 24, 28, 80, 84, 88, 92, 112};
    const std::uint32_t values[] = {0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 0x10000};
    for (const auto& p : seeds()) {
        const auto bytes = load(p);
        for (std::size_t keep : {std::size_t(0), std::size_t(4), std::size_t(129), bytes.size() / 2})
            if (keep <= bytes.size())
                runOne(bytes.data(), keep);
        if (bytes.size() < 128)
            continue;
        for (std::size_t w : words)
            for (std::uint32_t v : values) {
                auto copy = bytes;
                for (int i = 0; i < 4; ++i)
                    copy[w + i] = static_cast<std::uint8_t>(v >> (8 * i));
                runOne(copy.data(), copy.size());
            }
    }
}

} // namespace
