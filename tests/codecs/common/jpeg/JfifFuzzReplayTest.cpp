#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/codecs/common/jpeg/JfifTestSupport.h"

#define IVRA_FUZZ_REPLAY
#include "fuzz/fuzz_jpeg.cpp"

namespace {

// Every seed of the fuzz corpus goes through the fuzz body without a crash or an escaping error.
TEST(JfifFuzzReplayTest, EverySeedRunsCleanly)
{
    const std::filesystem::path corpus = std::filesystem::path(IVRA_SOURCE_DIR) / "fuzz/corpus/jpeg";
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string bytes = jfiftest::readBytes(entry.path().string());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(fuzzjpeg::fuzzOne(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), 0);
        ++seeds;
    }
    EXPECT_GT(seeds, 0);
}

} // namespace
