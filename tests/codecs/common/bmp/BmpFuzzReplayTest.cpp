#include <gtest/gtest.h>

#include <filesystem>

#include "BmpTestSupport.h"

#define IVRA_FUZZ_REPLAY
#include "fuzz/fuzz_bmp.cpp"

namespace {

// Every seed of the fuzz corpus goes through the fuzz body without a crash or an escaping error.
TEST(BmpFuzzReplayTest, EverySeedRunsCleanly)
{
    const std::filesystem::path corpus = std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus/bmp";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const auto bytes = bmptest::readFile(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(fuzzbmp::fuzzOne(bytes.data(), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

} // namespace
