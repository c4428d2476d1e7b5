/*
 * Checks nearest-pixel scaling along a row and the choice of source rows down the image. The row
 * samplers are driven in a fixed order: setWidths builds the map, setRows sets the buffers and
 * scaleRow writes, after which the expected pixels are rebuilt from the map or from the index
 * formula. The vertical sampler pulls its rows through small feeds that log row numbers and put
 * them into the data, so a test can tell which row was delivered and which were read or skipped.
 * Output rows are requested in ascending order because a feed only moves forward.
 */
#include "filters/ResampleEngines.h"
#include "filters/RowPixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace {

using Ivra::resample::PointSampler;
using Ivra::resample::RowFeed;

// In index mode map holds one source pixel per destination pixel, in repeat mode one count per
// source pixel. Thus 10 to 4 gives trunc(i x 2.5 + 0.5) = 0, 3, 5, 8, while 3 to 7 gives the
// counts 2, 3, 2, which add up to 7.
struct MapCase {
    int dataType;
    int source;
    int destination;
    bool repeat;
    std::vector<int> map;
};

class RowPixelMapTest : public ::testing::TestWithParam<MapCase> {};

TEST_P(RowPixelMapTest, SetWidthsBuildsIndicesOrRepeatCounts)
{
    const MapCase c = GetParam();
    auto s = Ivra::createRowPixel(c.dataType);
    ASSERT_NE(s, nullptr);
    s->setWidths(c.source, c.destination);
    EXPECT_EQ(s->repeatMode(), c.repeat);
    EXPECT_EQ(s->map(), c.map);
}

// Type 0 already repeats at 4 to 6 and 5 to 5, where type 1 still uses indices for 4 to 6. Type 1
// changes to counts only when the source is at most half the destination, as with 3 to 7.
INSTANTIATE_TEST_SUITE_P(Cases, RowPixelMapTest,
                         ::testing::Values(MapCase{1, 10, 4, false, {0, 3, 5, 8}},
                                           MapCase{1, 4, 6, false, {0, 1, 1, 2, 3, 3}},
                                           MapCase{1, 3, 7, true, {2, 3, 2}}, MapCase{0, 4, 6, true, {2, 1, 2, 1}},
                                           MapCase{0, 5, 5, true, {1, 1, 1, 1, 1}}, MapCase{3, 1, 9, true, {9}}));

TEST(RowPixelTest, UnknownDataTypeGivesNoSampler)
{
    EXPECT_EQ(Ivra::createRowPixel(6), nullptr);
    EXPECT_EQ(Ivra::createRowPixel(-1), nullptr);
}

// Index mode matches trunc(i x ratio + 0.5) and repeat mode writes each source pixel
// count[k] times, for every pixel size.
TEST(RowPixelTest, BytePixelsOfEverySizeAreCopiedWhole)
{
    for (int dataType = 1; dataType <= 5; ++dataType) {
        const int n = 1 << (dataType - 1);
        for (auto [sw, dw] : {std::pair{10, 4}, std::pair{7, 9}, std::pair{3, 40}, std::pair{5, 11}, std::pair{1, 1}}) {
            std::vector<std::uint8_t> src(static_cast<size_t>(sw) * n);
            for (size_t b = 0; b < src.size(); ++b) {
                // The longest source row is 10 x 16 = 160 bytes and 7 is odd, so no two bytes of a
                // row are equal and a misplaced byte cannot match by chance.
                src[b] = static_cast<std::uint8_t>(b * 7 + 1);
            }
            std::vector<std::uint8_t> dst(static_cast<size_t>(dw) * n + 8, 0xEE);
            auto s = Ivra::createRowPixel(dataType);
            s->setWidths(sw, dw);
            s->setRows(src.data(), dst.data());
            s->scaleRow();
            std::vector<int> expect;
            // The division is on integers: 5 to 11 repeats because 11 / 2 is 5, and 1 to 1 uses
            // indices because 1 / 2 is 0.
            if (sw <= dw / 2) {
                const auto& counts = s->map();
                for (int k = 0; k < sw; ++k) {
                    expect.insert(expect.end(), counts[k], k);
                }
            } else {
                for (int i = 0; i < dw; ++i) {
                    expect.push_back(static_cast<int>(std::trunc(i * (double(sw) / dw) + 0.5)));
                }
            }
            ASSERT_EQ(static_cast<int>(expect.size()), dw);
            for (int i = 0; i < dw; ++i) {
                EXPECT_EQ(0, std::memcmp(&dst[static_cast<size_t>(i) * n], &src[static_cast<size_t>(expect[i]) * n], n))
                    << "type " << dataType << " " << sw << "->" << dw << " pixel " << i;
            }
            for (size_t b = static_cast<size_t>(dw) * n; b < dst.size(); ++b) {
                EXPECT_EQ(dst[b], 0xEE) << "wrote past the row";
            }
        }
    }
}

std::vector<std::uint8_t> bits(int width, std::set<int> set)
{
    std::vector<std::uint8_t> row((width + 7) / 8, 0);
    for (int p : set) {
        // The leftmost pixel is the high bit, so pixel 9 goes to byte 1 with mask 0x40.
        row[p >> 3] |= static_cast<std::uint8_t>(0x80 >> (p & 7));
    }
    return row;
}

std::set<int> setBits(const std::vector<std::uint8_t>& row, int width)
{
    std::set<int> out;
    for (int p = 0; p < width; ++p) {
        if (row[p >> 3] & (0x80 >> (p & 7))) {
            out.insert(p);
        }
    }
    return out;
}

TEST(RowPixelOneTest, ReductionSeesTheLeftNeighbourWithinTheByte)
{
    Ivra::RowPixelOne s;
    s.setWidths(16, 4); // samples 0, 4, 8, 12; three-pixel masks
    auto src = bits(16, {3});
    // Starting from 0xFF shows that scaleRow clears output bits as well as setting them.
    std::vector<std::uint8_t> dst(1, 0xFF);
    s.setRows(src.data(), dst.data());
    s.scaleRow();
    EXPECT_EQ(setBits(dst, 4), (std::set<int>{1}));

    // A set bit at position 7 does not reach the sample at position 0 of the next byte.
    src = bits(16, {7});
    s.setRows(src.data(), dst.data());
    s.scaleRow();
    EXPECT_EQ(setBits(dst, 4), (std::set<int>{}));
}

TEST(RowPixelOneTest, EnlargementWritesRunsOfSetBits)
{
    Ivra::RowPixelOne s;
    s.setWidths(20, 63);
    std::set<int> in = {0, 1, 2, 9, 17, 19};
    auto src = bits(20, in);
    std::vector<std::uint8_t> dst(8, 0xFF);
    s.setRows(src.data(), dst.data());
    s.scaleRow();
    std::set<int> expect;
    int pos = 0;
    for (int k = 0; k < 20; ++k) {
        for (int j = 0; j < s.map()[k]; ++j, ++pos) {
            if (in.count(k)) {
                expect.insert(pos);
            }
        }
    }
    EXPECT_EQ(pos, 63);
    // Bit 63 is padding after the 63 pixels. Comparing 64 bits demands that it be cleared too,
    // although the buffer began as ones.
    EXPECT_EQ(setBits(dst, 64), expect);
}

// Counts reads and skips, and hands out rows whose bytes are their row number.
class CountingFeed : public RowFeed {
public:
    CountingFeed(int height, size_t rowBytes) : height(height), rowBytes(rowBytes) {}
    void readRow(std::uint8_t* data) override
    {
        EXPECT_LT(next, height) << "read past the last row";
        read.push_back(next);
        std::memset(data, next & 0xFF, rowBytes);
        ++next;
    }
    void skipRow(std::uint8_t*) override
    {
        skipped.push_back(next);
        ++next;
    }
    int height;
    size_t rowBytes;
    int next = 0;
    std::vector<int> read, skipped;
};

TEST(PointSamplerTest, RowsFollowTheHalfPixelFormulaAndAreReadOnce)
{
    struct Case {
        int source, destination;
        std::vector<int> rows;
    };
    // For 10 to 4, (i + 0.5) x 2.5 is 1.25, 3.75, 6.25 and 8.75, hence rows 1, 3, 6 and 8.
    for (const Case& c : {Case{3, 7, {0, 0, 1, 1, 1, 2, 2}}, Case{10, 4, {1, 3, 6, 8}}}) {
        PointSampler p(1, 8, c.source, 8, c.destination, 8, false, false);
        CountingFeed feed(c.source, 8);
        std::vector<int> got;
        std::vector<std::uint8_t> out(8);
        for (int i = 0; i < c.destination; ++i) {
            p.next(feed, i, out.data());
            got.push_back(out[0]);
        }
        EXPECT_EQ(got, c.rows);
        for (size_t k = 0; k < feed.read.size(); ++k) {
            // With the last constructor flag false, unsampled rows are read as well; a skipped row
            // would leave a gap in this log.
            EXPECT_EQ(feed.read[k], static_cast<int>(k));
        }
    }
}

TEST(PointSamplerTest, IndexFormulaHoldsExactlyOnLargeReductions)
{
    for (auto [sh, dh] : {std::pair{1000, 500}, std::pair{65535, 1}, std::pair{997, 13}, std::pair{5, 4096}}) {
        PointSampler p(1, 1, sh, 1, dh, 8, false, true);
        CountingFeed feed(sh, 8);
        for (int i = 0; i < dh; ++i) {
            std::vector<std::uint8_t> out(8);
            p.next(feed, i, out.data());
            // For 65535 to 1 the centre is 32767.5, so row 32767 is taken. The min keeps a product
            // that rounds up to sh inside the image.
            const int expect = std::min<int>(static_cast<int>(std::floor((i + 0.5) * (double(sh) / dh))), sh - 1);
            ASSERT_EQ(p.sourceRowOf(i), expect);
            ASSERT_EQ(feed.read.back(), expect);
        }
        // A composer input skips every row it does not sample.
        EXPECT_EQ(feed.read.size() + feed.skipped.size(), static_cast<size_t>(feed.next));
    }
    PointSampler p(1, 1, 1000, 1, 500, 8, false, false);
    EXPECT_EQ(p.sourceRowOf(0), 1);
    EXPECT_EQ(p.sourceRowOf(499), 999);
}

// Bitonal rows are ORed: row r has only bit r % 8 set, so the output shows which rows went in.
class BitFeed : public RowFeed {
public:
    void readRow(std::uint8_t* data) override
    {
        std::memset(data, 0, 8);
        data[0] = static_cast<std::uint8_t>(0x80 >> (next % 8));
        data[1] = static_cast<std::uint8_t>(next);
        rows.insert(next++);
    }
    void skipRow(std::uint8_t*) override { ++next; }
    int next = 0;
    std::set<int> rows;
};

TEST(PointSamplerTest, BitonalReductionOrsTheStepRows)
{
    for (bool composer : {false, true}) {
        // The sampled rows are 5 and 15. Stepping by 2 from the row after the previous sample,
        // then adding the sample itself, gives the two sets of rows below.
        PointSampler p(0, 8, 100, 8, 10, 8, true, composer);
        EXPECT_EQ(p.orStep(), 2);
        BitFeed feed;
        std::vector<std::uint8_t> out(8);
        p.next(feed, 0, out.data());
        // Rows 0, 2, 4 and 5 set bits 0, 2, 4 and 5.
        EXPECT_EQ(out[0], 0x80 | 0x20 | 0x08 | 0x04) << composer;
        const auto before = feed.rows;
        p.next(feed, 1, out.data());
        // Rows 6, 8, 10, 12, 14 and 15: bits 6, 0, 2, 4, 6, 7.
        EXPECT_EQ(out[0], 0x02 | 0x80 | 0x20 | 0x08 | 0x01) << composer;
        // Skipped rows advance the feed without entering its log, so here the difference from the
        // earlier log is exactly the rows that were ORed in.
        if (composer) {
            std::set<int> added;
            for (int r : feed.rows) {
                if (!before.count(r)) {
                    added.insert(r);
                }
            }
            EXPECT_EQ(added, (std::set<int>{6, 8, 10, 12, 14, 15}));
        }
    }
}

TEST(PointSamplerTest, OrStepFollowsTheReductionFactor)
{
    // Reduction by 1 gives step 0, by 2 gives 1, by 3 and 10 gives 2, by 11 and 50 gives 5 and by
    // 51 gives 10, so the pairs lie on both sides of each change.
    for (auto [sh, step] : {std::pair{10, 0}, std::pair{20, 1}, std::pair{30, 2}, std::pair{100, 2}, std::pair{110, 5},
                            std::pair{500, 5}, std::pair{510, 10}}) {
        PointSampler p(0, 8, sh, 8, 10, 8, true, false);
        EXPECT_EQ(p.orStep(), step) << sh;
    }
}

TEST(PointSamplerTest, EqualWidthsCopyRowsByteForByte)
{
    PointSampler p(1, 8, 4, 8, 9, 8, false, false);
    EXPECT_FALSE(p.horizontal());
    CountingFeed feed(4, 8);
    std::vector<std::uint8_t> out(8, 0xAA);
    // Row 8 is requested first: 8.5 x 4 / 9 = 3.78, so the sampler must get past rows 0 to 2
    // before it delivers row 3.
    p.next(feed, 8, out.data());
    EXPECT_EQ(out, std::vector<std::uint8_t>(8, 3));
}

} // namespace
