#include <gtest/gtest.h>

#include <filesystem>

#include "codecs/common/png/PngTestSupport.h"

// Replays the fuzz target's seed corpus, each seed also cut short at every eighth of its length.
TEST(PngFuzzReplayTest, SeedCorpusAndItsTruncationsRunClean)
{
    std::int64_t cap = Ivra::allocationCap();
    std::filesystem::path corpus = std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus/png";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        auto bytes = pngtest::readBytes(entry.path().string());
        ASSERT_FALSE(bytes.empty()) << entry.path();
        ++seeds;
        for (int eighth = 1; eighth <= 8; ++eighth)
            EXPECT_EQ(pngFuzzOne(bytes.data(), bytes.size() * std::size_t(eighth) / 8), 0) << entry.path();
    }
    Ivra::setAllocationCap(cap);
    EXPECT_GT(seeds, 0);
}
