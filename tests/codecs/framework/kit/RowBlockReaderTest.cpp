#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "codecs/framework/kit/RowBlockReader.h"
#include "tests/support/CaseName.h"

namespace {

// A source over bytes that counts its reads and fails the test on any read outside [lo, hi).
class CountingSource final : public Ivra::ByteSource {
public:
    CountingSource(const std::vector<unsigned char>& bytes, std::int64_t lo, std::int64_t hi)
        : mMemory(bytes.data(), bytes.size()), mLo(lo), mHi(hi)
    {
    }
    std::int64_t size() const override { return mMemory.size(); }
    std::size_t readAt(std::int64_t offset, unsigned char* dst, std::size_t n) override
    {
        ++reads;
        bytes += n;
        EXPECT_GE(offset, mLo) << "read before the range";
        EXPECT_LE(offset + std::int64_t(n), mHi) << "read past the range";
        return mMemory.readAt(offset, dst, n);
    }
    int reads = 0;
    std::size_t bytes = 0;

private:
    Ivra::MemoryByteSource mMemory;
    std::int64_t mLo, mHi;
};

struct AccessCase {
    const char* what;
    int rows;
    int stride;
    int start; // bytes skipped at the start of each row
    int count; // bytes read of each row
    int first, last, step; // stored rows asked for: first, first + step, ... up to last
    int cutRows; // rows the source lacks at its end (a truncated file)
    int maxReads; // the most source reads the pattern may take
};

// 64 rows of 1000 bytes after a 37-byte header; blocks of 8000 bytes hold eight rows.
const AccessCase kCases[] = {
    {"bottom-up rows come in blocks", 64, 1000, 0, 1000, 63, 0, -1, 0, 1 + 64 / 8 + 1},
    {"top-down rows come in blocks", 64, 1000, 0, 1000, 0, 63, 1, 0, 1 + 64 / 8 + 1},
    {"half-width region rows come in blocks", 64, 1000, 500, 500, 63, 0, -1, 0, 1 + 64 / 8 + 1},
    {"a quarter-width region is read row by row", 64, 1000, 250, 250, 0, 63, 1, 0, 64},
    {"every third row is read row by row", 64, 1000, 0, 1000, 63, 0, -3, 0, 22},
    {"rows wider than half a block are read row by row", 16, 4500, 0, 4500, 0, 15, 1, 0, 16},
    {"a truncated file fails the missing rows going up", 64, 1000, 0, 1000, 63, 0, -1, 5, 64},
    {"a truncated file fails the missing rows going down", 64, 1000, 0, 1000, 0, 63, 1, 5, 1 + 64 / 8 + 1},
};

class RowBlockReaderAccess : public testing::TestWithParam<AccessCase> {};

TEST_P(RowBlockReaderAccess, EveryRowIsTheSourceBytesInFewReads)
{
    const AccessCase& c = GetParam();
    constexpr int kHeader = 37;
    const std::int64_t dataEnd = kHeader + std::int64_t(c.rows) * c.stride;
    std::vector<unsigned char> file(std::size_t(dataEnd - std::int64_t(c.cutRows) * c.stride + c.stride / 3));
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i * 7 + i / 251);
    CountingSource source(file, kHeader, std::min<std::int64_t>(dataEnd, std::int64_t(file.size())));
    Ivra::RowBlockReader reader(source, kHeader, dataEnd, 8000);

    std::vector<unsigned char> row(std::size_t(c.count) + 1);
    int asked = 0;
    for (int k = c.first; c.step > 0 ? k <= c.last : k >= c.last; k += c.step, ++asked) {
        const std::int64_t at = kHeader + std::int64_t(k) * c.stride + c.start;
        row.back() = 0xA5;
        const bool present = at + c.count <= std::int64_t(file.size());
        ASSERT_EQ(reader.read(at, std::size_t(c.count), row.data()), present) << "row " << k;
        EXPECT_EQ(row.back(), 0xA5) << "wrote past the row";
        if (present) {
            ASSERT_TRUE(std::equal(row.begin(), row.end() - 1, file.begin() + at)) << "row " << k;
        }
    }
    EXPECT_LE(source.reads, c.maxReads) << asked << " rows asked for";
}

INSTANTIATE_TEST_SUITE_P(Patterns, RowBlockReaderAccess, testing::ValuesIn(kCases),
                         [](const auto& info) { return codectest::caseName(info.param.what); });

TEST(RowBlockReader, RequestsOutsideTheRangeFailWithoutReading)
{
    const std::vector<unsigned char> file(4000, 9);
    CountingSource source(file, 100, 3000);
    Ivra::RowBlockReader reader(source, 100, 3000, 1000);
    unsigned char row[200];
    EXPECT_FALSE(reader.read(0, 200, row)); // before the range
    EXPECT_FALSE(reader.read(2900, 200, row)); // runs past its end
    EXPECT_FALSE(reader.read(3000, 1, row));
    EXPECT_EQ(source.reads, 0);
    // Rows walking down to the range's start: the block stops there.
    for (std::int64_t at = 700; at >= 100; at -= 200)
        ASSERT_TRUE(reader.read(at, 200, row)) << at;
    EXPECT_TRUE(reader.read(100, 0, row));
}

TEST(RowBlockReader, ResetForgetsTheBlock)
{
    std::vector<unsigned char> file(5000);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<unsigned char>(i);
    CountingSource source(file, 0, 5000);
    Ivra::RowBlockReader reader(source, 0, 5000, 2000);
    unsigned char row[100];
    ASSERT_TRUE(reader.read(0, 100, row));
    ASSERT_TRUE(reader.read(100, 100, row)); // the block of 100 .. 2099
    const int reads = source.reads;
    ASSERT_TRUE(reader.read(200, 100, row));
    EXPECT_EQ(source.reads, reads);
    reader.reset();
    ASSERT_TRUE(reader.read(200, 100, row));
    EXPECT_EQ(source.reads, reads + 1);
    EXPECT_EQ(row[0], 200);
}

} // namespace
