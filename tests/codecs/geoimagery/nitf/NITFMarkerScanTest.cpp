/*
 * Checks startOfImageMarkers, the search for FF D8 byte pairs in a byte source, against a plain
 * loop over the same bytes in memory. Each case fills a buffer three chunks long with
 * pseudo-random bytes that hold no marker, writes markers at chosen offsets, many of them around
 * chunk boundaries, and compares the two result lists. A stated count is checked as well, so that
 * the two searches cannot agree on a wrong answer unnoticed. A last test covers ranges that are
 * negative, empty, reversed or longer than the source.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "codecs/framework/kit/ByteSource.h"
#include "codecs/geoimagery/nitf/NITFImageHeader.h"

namespace {

// The markers by the definition: every FF followed by D8 in [begin, end), in order.
std::vector<std::uint64_t> naiveMarkers(const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end,
                                        std::size_t limit)
{
    std::vector<std::uint64_t> out;
    // Both bytes must lie before the end: with an end of 10, an FF at 8 can start a marker and an
    // FF at 9 cannot.
    for (std::size_t i = begin; i + 1 < std::min(end, bytes.size()) && out.size() < limit; ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xD8)
            out.push_back(i);
    return out;
}

struct MarkerCase {
    const char* what;
    std::vector<std::size_t> markers; // where FF D8 is written
    // A half-open byte range, and the most markers the scan may return.
    std::size_t begin, end, limit;
    std::size_t count; // markers the scan finds
};

// The offsets below are built from the chunk size so that the FF can be the last byte of one chunk
// and the D8 the first of the next.
constexpr std::size_t kRead = Ivra::ByteInput::kChunkBytes;

// In the second case the scan starts at 7, so a first read of kRead bytes from there ends on the
// FF at 7 + kRead - 1. In the first case, the markers at 2 * kRead - 1 and 2 * kRead + 1 touch
// each other across a boundary.
const MarkerCase kCases[] = {
    {"a marker across a read's end", {100, kRead - 1, 2 * kRead - 1, 2 * kRead + 1}, 0, 3 * kRead, 99, 4},
    {"a marker across the first read's end after an odd start", {7 + kRead - 1}, 7, 3 * kRead, 99, 1},
    {"FF FF D8 starts at the second FF", {5000}, 0, 3 * kRead, 99, 1},
    {"a marker whose D8 lies past the end is not one", {3 * kRead - 1}, 0, 3 * kRead, 99, 0},
    {"a marker whose FF lies before the start is not one", {14, 20}, 15, 3 * kRead, 99, 1},
    {"the limit stops the scan", {10, 20, 30, kRead + 5}, 0, 3 * kRead, 2, 2},
    {"an end past the source is the source's end", {2 * kRead + 100}, 0, 10 * kRead, 99, 1},
};

class NITFMarkerScan : public testing::TestWithParam<MarkerCase> {};

TEST_P(NITFMarkerScan, FindsWhatTheDefinitionFinds)
{
    const MarkerCase& c = GetParam();
    std::vector<unsigned char> bytes(3 * kRead);
    // With a fixed seed mt19937 gives the same sequence everywhere, so a failure can be
    // reproduced.
    std::mt19937 rng(3);
    // Many FF bytes, none followed by D8 unless written.
    for (auto& b : bytes)
        b = rng() % 4 == 0 ? 0xFF : static_cast<unsigned char>(rng() % 0xD0);
    // A marker on the buffer's last byte gets only its FF. That is the case in which the D8 would
    // lie past the end.
    for (std::size_t at : c.markers) {
        bytes[at] = 0xFF;
        if (at + 1 < bytes.size())
            bytes[at + 1] = 0xD8;
    }
    // The case is recognised by its description, so changing that text would drop the extra FF at
    // 4999 and with it the point of the case.
    if (std::string(c.what).find("FF FF") != std::string::npos)
        bytes[c.markers[0] - 1] = 0xFF;
    Ivra::MemoryByteSource source(bytes.data(), bytes.size());
    const std::vector<std::uint64_t> got =
        startOfImageMarkers(source, std::int64_t(c.begin), std::int64_t(c.end), c.limit);
    EXPECT_EQ(got, naiveMarkers(bytes, c.begin, c.end, c.limit));
    EXPECT_EQ(got.size(), c.count);
}

INSTANTIATE_TEST_SUITE_P(Cases, NITFMarkerScan, testing::ValuesIn(kCases));

TEST(NITFMarkerScanBounds, NothingOutsideTheSource)
{
    // Two markers, at 0 and 2. A start of 1 with an end of 100 skips the first, stops at the
    // source's four bytes and finds only the second.
    const std::vector<unsigned char> bytes = {0xFF, 0xD8, 0xFF, 0xD8};
    Ivra::MemoryByteSource source(bytes.data(), bytes.size());
    EXPECT_TRUE(startOfImageMarkers(source, -1, 4, 9).empty());
    EXPECT_TRUE(startOfImageMarkers(source, 4, 100, 9).empty());
    EXPECT_TRUE(startOfImageMarkers(source, 2, 1, 9).empty());
    EXPECT_EQ(startOfImageMarkers(source, 1, 100, 9), std::vector<std::uint64_t>{2});
}

} // namespace
