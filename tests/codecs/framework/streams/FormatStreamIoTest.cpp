/*
 * Tests the buffered file stream against real files in a temporary folder: reads, writes, seeks,
 * refused modes and failures. Small transfers go through a buffer and large ones past it, so the
 * file's own position can differ from the one the caller sees; the tests insist on the latter.
 * Origins are 0 for the start, 1 for the end and 2 for the current position, and a relative seek
 * by 0 asks for the position. At the end a random run compares both stream classes with a copy of
 * the file in memory.
 */
#include "codecs/framework/streams/FormatStreamIo.h"

#include "core/base/Exceptions.h"
#include "codecs/framework/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using IvraTest::TempFolder;

// Runs 3, 10, 17 and so on, repeating after 251 bytes. As 251 is prime, an error of one whole
// power-of-two buffer still changes the bytes.
std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 7 + 3) % 251);
    return s;
}

// Cuts the result down to what was delivered, so -1 and 0 both give an empty string; the caller
// has to look at got to tell them apart.
std::string readBytes(FormatStreamIo& s, int count, int& got)
{
    std::string out(std::size_t(count > 0 ? count : 0), '\0');
    s.read(count, out.data(), got);
    out.resize(got > 0 ? std::size_t(got) : 0);
    return out;
}

class FormatStreamIoTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so tests can use the same file names.
    TempFolder dir;
};

// The position goes 14, 54, then to the end at 30000, back to 14 and on to 114. The jump away must
// not leave stale buffered bytes for the last read.
TEST_F(FormatStreamIoTest, SmallReadsThenSeekToEndAndBackDeliverTheRightBytes)
{
    const std::string content = pattern(30000);
    dir.write("a.bin", content);
    FormatStreamIo s(dir.spec("a.bin"));
    int got = 0;
    EXPECT_EQ(readBytes(s, 14, got), content.substr(0, 14));
    EXPECT_EQ(readBytes(s, 40, got), content.substr(14, 40));
    EXPECT_EQ(s.seek(0, 1), 30000);
    EXPECT_EQ(s.seek(14, 0), 14);
    EXPECT_EQ(readBytes(s, 100, got), content.substr(14, 100));
    EXPECT_EQ(s.seek(0, 2), 114);
}

TEST_F(FormatStreamIoTest, ReadPastTheEndDeliversTheRestThenReportsNothing)
{
    const std::string content = pattern(5000);
    dir.write("a.bin", content);
    FormatStreamIo s(dir.spec("a.bin"));
    // Three bytes before the end of 5000, so a read of 10 delivers only 3.
    EXPECT_EQ(s.seek(-3, 1), 4997);
    int got = 0;
    EXPECT_EQ(readBytes(s, 10, got), content.substr(4997));
    EXPECT_EQ(got, 3);
    readBytes(s, 10, got);
    EXPECT_EQ(got, -1);
    // A large read at the end reports 0 rather than -1.
    std::vector<char> big(9000);
    s.read(9000, big.data(), got);
    EXPECT_EQ(got, 0);
}

// Positions in turn: 100, back to 50, read to 60, forward to 90, read to 100, forward to 12100,
// read to 12105, back to 105. Both seeks inside the buffer must count from the caller's position,
// not from where filling the buffer has left the file.
TEST_F(FormatStreamIoTest, BackwardSeekInsideTheBufferAnswersTheLogicalPosition)
{
    const std::string content = pattern(20000);
    dir.write("a.bin", content);
    FormatStreamIo s(dir.spec("a.bin"));
    int got = 0;
    readBytes(s, 100, got);
    EXPECT_EQ(s.seek(-50, 2), 50);
    EXPECT_EQ(readBytes(s, 10, got), content.substr(50, 10));
    EXPECT_EQ(s.seek(30, 2), 90);
    EXPECT_EQ(readBytes(s, 10, got), content.substr(90, 10));
    // Forward beyond the buffered bytes moves the file.
    EXPECT_EQ(s.seek(12000, 2), 12100);
    EXPECT_EQ(readBytes(s, 5, got), content.substr(12100, 5));
    // Backward before the buffer's start moves the file too.
    EXPECT_EQ(s.seek(-12000, 2), 105);
    EXPECT_EQ(readBytes(s, 5, got), content.substr(105, 5));
}

TEST_F(FormatStreamIoTest, LargeReadAfterSmallReadDeliversEveryByte)
{
    const std::string content = pattern(40000);
    dir.write("a.bin", content);
    FormatStreamIo s(dir.spec("a.bin"));
    int got = 0;
    EXPECT_EQ(readBytes(s, 10, got), content.substr(0, 10));
    // Part of these bytes is already buffered from the first read. They must come first, followed
    // by the rest from the file, without a gap or a repeat at the join.
    EXPECT_EQ(readBytes(s, 20000, got), content.substr(10, 20000));
    EXPECT_EQ(got, 20000);
    EXPECT_EQ(s.seek(0, 2), 20010);
}

TEST_F(FormatStreamIoTest, BufferedAndDirectWritesBothReachTheFile)
{
    const std::string a = pattern(5), b = pattern(10000), c = pattern(10000);
    {
        FormatStreamIo s;
        s.setFile(dir.spec("w.bin"), true);
        // These 5 bytes wait in the buffer and must reach the file before the large write that
        // follows, or the order would be reversed.
        EXPECT_TRUE(s.write(5, a.data()));
        // There is no close() in this block; the destructor has to finish the file before it is
        // read back.
        EXPECT_TRUE(s.write(10000, b.data()));
    }
    EXPECT_EQ(dir.read("w.bin"), a + b);
    {
        FormatStreamIo s;
        s.setFile(dir.spec("v.bin"), true);
        EXPECT_TRUE(s.write(10000, c.data()));
        EXPECT_TRUE(s.close());
    }
    EXPECT_EQ(dir.read("v.bin"), c);
}

TEST_F(FormatStreamIoTest, WritingEmptiesAnExistingFile)
{
    // Longer than the new data, so 900 old bytes would remain if the file were not emptied on
    // opening.
    dir.write("w.bin", pattern(1000));
    const std::string data(100, 'x');
    FormatStreamIo s;
    s.setFile(dir.spec("w.bin"), true);
    ASSERT_TRUE(s.write(100, data.data()));
    ASSERT_TRUE(s.close());
    EXPECT_EQ(dir.read("w.bin"), data);
}

// From the end, 100 - 5 = 95. Writing B moves on to 96, and 96 - 50 = 46 for C, after which the
// position is 47. Each seek has to put buffered bytes in their place first, since the next write
// belongs elsewhere.
TEST_F(FormatStreamIoTest, WriteSeeksWithEveryOriginOverwriteInPlace)
{
    FormatStreamIo s;
    s.setFile(dir.spec("w.bin"), true);
    const std::string base(100, '.');
    ASSERT_TRUE(s.write(100, base.data()));
    EXPECT_EQ(s.seek(10, 0), 10);
    ASSERT_TRUE(s.write(1, "A"));
    EXPECT_EQ(s.seek(-5, 1), 95);
    ASSERT_TRUE(s.write(1, "B"));
    EXPECT_EQ(s.seek(-50, 2), 46);
    ASSERT_TRUE(s.write(1, "C"));
    EXPECT_EQ(s.seek(0, 2), 47);
    ASSERT_TRUE(s.close());
    std::string expected = base;
    expected[10] = 'A';
    expected[95] = 'B';
    expected[46] = 'C';
    EXPECT_EQ(dir.read("w.bin"), expected);
}

// Mode 1 is reading and 2 is writing, and a stream keeps to the one its file was set with. A
// refused read reports -1, a refused write or open answers false, and a stream without a file
// refuses them all.
TEST_F(FormatStreamIoTest, ModeMismatchesAreRefused)
{
    dir.write("a.bin", pattern(10));
    FormatStreamIo reader(dir.spec("a.bin"));
    EXPECT_FALSE(reader.open(2));
    EXPECT_TRUE(reader.open(1));
    EXPECT_FALSE(reader.write(1, "x"));
    FormatStreamIo writer;
    writer.setFile(dir.spec("b.bin"), true);
    EXPECT_FALSE(writer.open(1));
    char c;
    int got = 0;
    writer.read(1, &c, got);
    EXPECT_EQ(got, -1);
    FormatStreamIo none;
    none.read(1, &c, got);
    EXPECT_EQ(got, -1);
    EXPECT_FALSE(none.write(1, "x"));
    EXPECT_FALSE(none.open(1));
    EXPECT_FALSE(none.rewind());
}

TEST_F(FormatStreamIoTest, MissingFileRaisesBadFileName)
{
    const std::string expected = "Bad File name. Cannot open file.";
    try {
        FormatStreamIo s(dir.spec("missing.bin"));
        FAIL() << "no exception";
    } catch (const Ivra::IVRAException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), expected);
    }
    FormatStreamIo s;
    try {
        // Writing creates a missing file but not its missing folders, so this fails like the
        // reader above.
        s.setFile(dir.spec("no/such/folder/x.bin"), true);
        FAIL() << "no exception";
    } catch (const Ivra::IVRAException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), expected);
    }
    // A failed setFile leaves the stream without a mode, as if no file had been set.
    EXPECT_EQ(s.mode(), 0);
    EXPECT_THROW(InternalFormatStreamIo(dir.spec("missing.bin")), Ivra::IVRAException);
}

TEST_F(FormatStreamIoTest, ReadErrorDuringRefillEndsTheRead)
{
    // A folder opens for reading but every read fails.
    FormatStreamIo s(Ivra::FileSpecifier::fromPath(dir.path().string()));
    char buffer[16];
    int got = 0;
    s.read(16, buffer, got);
    EXPECT_EQ(got, -1);
    std::vector<char> big(10000);
    // A failed large read gives -1, unlike a large read at the end of a file, which gives 0.
    s.read(10000, big.data(), got);
    EXPECT_EQ(got, -1);
}

TEST_F(FormatStreamIoTest, PositionsBeyondTwoGigabytesWorkOnSparseFiles)
{
    // The value is 3221237817, beyond the 2147483647 that a signed 32-bit position can hold.
    constexpr std::int64_t kFar = (std::int64_t(3) << 30) + 12345; // 3 GiB and a bit
    const std::string tail = "far-away-bytes!!";
    {
        FormatStreamIo s;
        s.setFile(dir.spec("big.bin"), true);
        ASSERT_TRUE(s.write(4, "head"));
        // The gap after "head" is never written. It reads back as zero bytes and takes next to no
        // room on file systems with sparse files.
        ASSERT_EQ(s.seek(kFar, 0), kFar);
        ASSERT_TRUE(s.write(int(tail.size()), tail.data()));
        ASSERT_EQ(s.seek(0, 2), kFar + std::int64_t(tail.size()));
        ASSERT_TRUE(s.close());
    }
    ASSERT_EQ(std::filesystem::file_size(dir.file("big.bin")), std::uintmax_t(kFar) + tail.size());

    FormatStreamIo s(dir.spec("big.bin"));
    int got = 0;
    EXPECT_EQ(readBytes(s, 4, got), "head");
    // The size is converted to a signed type before the minus sign; negating the unsigned value
    // would wrap round to a huge number.
    EXPECT_EQ(s.seek(-std::int64_t(tail.size()), 1), kFar);
    EXPECT_EQ(readBytes(s, int(tail.size()), got), tail);
    // Back over more than 2 GiB from the current position, then forward again.
    EXPECT_EQ(s.seek(-(kFar - 2), 2), std::int64_t(tail.size()) + 2);
    EXPECT_EQ(readBytes(s, 2, got), std::string(2, '\0'));
    // From 20, after those two bytes, a move of kFar - 16 leads to kFar + 4, so the read starts at
    // the fifth byte of the tail.
    EXPECT_EQ(s.seek(kFar - std::int64_t(tail.size()) - 4 + 4, 2), kFar + 4);
    EXPECT_EQ(readBytes(s, 4, got), tail.substr(4, 4));
}

// Random reads and seeks of every origin against the file's bytes held in memory.
template <class Stream> void checkAgainstModel(const TempFolder& dir, unsigned seed)
{
    const std::string content = pattern(70000);
    dir.write("m.bin", content);
    Stream s(dir.spec("m.bin"));
    // A fixed seed repeats the same steps on each run, so the step number in a failure message can
    // be reproduced.
    std::mt19937 rng(seed);
    std::int64_t pos = 0;
    const std::int64_t size = std::int64_t(content.size());
    for (int step = 0; step < 3000; ++step) {
        // Three of the five values lead to a read, the other two to a seek.
        const int action = int(rng() % 5);
        if (action < 3) {
            // The sizes lie well below, just around and far above 8192, so that buffered and
            // direct reads alternate.
            const int sizes[] = {1, 7, 100, 4000, 8191, 8192, 9000, 20000};
            const int count = sizes[rng() % 8];
            std::string buf(std::size_t(count), '\0');
            int got = 0;
            s.read(count, buf.data(), got);
            // At position 69990 of 70000, a read of 100 is expected to deliver 10. The value is
            // zero or negative at the end or beyond it.
            const std::int64_t expected = std::min<std::int64_t>(count, size - pos);
            if (expected <= 0) {
                // Small reads report -1 here and large ones 0, so both are accepted.
                ASSERT_LE(got, 0) << "step " << step;
            } else {
                ASSERT_EQ(got, expected) << "step " << step;
                ASSERT_EQ(buf.substr(0, std::size_t(got)), content.substr(std::size_t(pos), std::size_t(got)));
                pos += got;
            }
        } else {
            const int origin = int(rng() % 3);
            // The + 1 makes the end of the file itself a possible target.
            std::int64_t target = std::int64_t(rng() % std::uint32_t(size + 1));
            // Expresses the target for the chosen origin. With target 60000 and position 50000 in
            // 70000 bytes, the offset is 60000, -10000 or 10000.
            std::int64_t offset = origin == 0 ? target : origin == 1 ? target - size : target - pos;
            // About a quarter of the relative seeks become short hops of -100 to 99, which often
            // stay inside the buffer and may also lead past the end.
            if (rng() % 4 == 0 && origin == 2)
                offset = std::int64_t(rng() % 200) - 100;
            const std::int64_t want = origin == 0 ? offset : origin == 1 ? size + offset : pos + offset;
            // A short hop back near the start can fall below zero; such a step is left out.
            if (want < 0)
                continue;
            ASSERT_EQ(s.seek(offset, origin), want) << "step " << step << " origin " << origin;
            pos = want;
        }
        // Moves nothing, but checks after each read or seek that the stream and the model agree on
        // the position.
        ASSERT_EQ(s.seek(0, 2), pos) << "step " << step;
    }
}

TEST_F(FormatStreamIoTest, RandomReadsAndSeeksMatchTheFile)
{
    // Both classes have to meet the same contract; different seeds give them different sequences
    // of steps.
    checkAgainstModel<FormatStreamIo>(dir, 1);
    checkAgainstModel<InternalFormatStreamIo>(dir, 2);
}

} // namespace
