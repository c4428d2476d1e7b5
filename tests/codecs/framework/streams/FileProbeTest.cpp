/*
 * Checks a probe that opens a file once and keeps its first bytes, and the stream that answers
 * reads and seeks from those bytes alone. Seek origins are 0 for the start, 1 for the end and 2
 * for the current position, and the end is that of the real file even when only its head is held.
 * A read with nothing left to deliver reports -1; passedHead then tells a cut at the head from the
 * true end of the file.
 */
#include "codecs/framework/streams/FileProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/framework/support/PathLog.h"
#include "core/base/Exceptions.h"
#include "codecs/framework/support/TempFolder.h"

namespace {

using Ivra::FileProbe;
using Ivra::ProbeStream;

// Starts 7, 138, 13 and repeats only after 256 bytes, because 131 is odd; a read from a slightly
// wrong offset therefore gives different bytes.
std::string pattern(std::size_t n)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 131 + 7) & 0xff);
    return s;
}

TEST(FileProbeTest, ASmallFileIsReadWholeWithOneOpen)
{
    IvraTest::TempFolder folder;
    const std::string bytes = pattern(100);
    folder.write("a.bin", bytes);
    // Must exist before the probe, or the opening would go unrecorded.
    IvraTest::PathLog log;
    const FileProbe probe(folder.spec("a.bin"));
    EXPECT_EQ(log.opens(folder.file("a.bin")), 1);
    EXPECT_EQ(log.looks(folder.file("a.bin")), 0);
    ASSERT_TRUE(probe.readable());
    EXPECT_TRUE(probe.wholeFile());
    EXPECT_EQ(probe.size(), 100);
    ASSERT_EQ(probe.headSize(), 100u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(probe.head()), 100), bytes);

    ProbeStream stream(probe);
    EXPECT_TRUE(stream.open(1));
    EXPECT_EQ(stream.seek(0, 1), 100);
    // From 90 a read of 32 bytes finds only 10, and the next read is at the end.
    EXPECT_EQ(stream.seek(90, 0), 90);
    char out[32] = {};
    int got = 0;
    stream.read(32, out, got);
    EXPECT_EQ(got, 10);
    EXPECT_EQ(std::string(out, 10), bytes.substr(90));
    stream.read(4, out, got);
    EXPECT_EQ(got, -1) << "the end of the file, as the file stream answers it";
    EXPECT_FALSE(stream.passedHead()) << "nothing lies beyond a whole file";
}

TEST(FileProbeTest, AReadPastTheHeadOfALongerFileIsCutAndMarked)
{
    IvraTest::TempFolder folder;
    const std::string bytes = pattern(FileProbe::kHeadBytes + 5000);
    folder.write("big.bin", bytes);
    const FileProbe probe(folder.spec("big.bin"));
    ASSERT_TRUE(probe.readable());
    EXPECT_FALSE(probe.wholeFile());
    EXPECT_EQ(probe.headSize(), FileProbe::kHeadBytes);
    EXPECT_EQ(probe.size(), std::int64_t(bytes.size()));

    ProbeStream stream(probe);
    EXPECT_EQ(stream.seek(0, 1), std::int64_t(bytes.size())) << "the real size, not the head's";
    // Sixteen bytes before the head's end, so the first read uses up the head exactly. The next
    // byte exists in the file but not in the head, which is the case that sets the mark.
    const std::int64_t start = std::int64_t(FileProbe::kHeadBytes) - 16;
    EXPECT_EQ(stream.seek(start, 0), start);
    std::vector<char> out(16);
    int got = 0;
    stream.read(16, out.data(), got);
    EXPECT_EQ(got, 16);
    EXPECT_FALSE(stream.passedHead()) << "a read that ends at the head's end stays inside";
    EXPECT_EQ(std::string(out.data(), 16), bytes.substr(std::size_t(start), 16));
    stream.read(1, out.data(), got);
    EXPECT_EQ(got, -1);
    EXPECT_TRUE(stream.passedHead());
}

TEST(FileProbeTest, WhatCannotBeReadIsNotReadable)
{
    IvraTest::TempFolder folder;
    IvraTest::PathLog log;
    const FileProbe missing(folder.spec("missing.bin"));
    EXPECT_FALSE(missing.opened());
    EXPECT_FALSE(missing.readable());

    // A folder can be opened but not read as a file, so opened and readable differ here.
    const FileProbe directory(Ivra::FileSpecifier::fromPath(folder.path().string()));
    EXPECT_TRUE(directory.opened());
    EXPECT_FALSE(directory.readable());
    ProbeStream stream(directory);
    EXPECT_FALSE(stream.open(1));
    char c = 0;
    int got = 0;
    stream.read(1, &c, got);
    EXPECT_EQ(got, -1);

    // Only a file path is opened.
    log.clear();
    // The log was cleared just before, so an empty list shows that this probe asked for no name at
    // all.
    const FileProbe stream1(Ivra::FileSpecifier(Ivra::StringBuffer::fromUtf16(u"x.bin"), Ivra::FileSpecifier::kNoFile));
    EXPECT_FALSE(stream1.opened());
    EXPECT_TRUE(log.askedNames().empty());
}

TEST(FileProbeTest, SeeksOutsideTheFileAreRefusedOrKept)
{
    const std::vector<unsigned char> bytes(10, 1);
    // Built from bytes already in memory; no file of this name is needed.
    const FileProbe probe(Ivra::FileSpecifier::fromPath("/memory/a.bin"), bytes, Ivra::FileSystem::FileStatus{});
    ProbeStream stream(probe);
    EXPECT_EQ(stream.seek(4, 0), 4);
    EXPECT_EQ(stream.seek(-5, 2), 4) << "before the start: the position stays";
    EXPECT_EQ(stream.seek(INT64_MAX, 2), 4) << "an overflowing move: the position stays";
    EXPECT_EQ(stream.seek(3, 7), 4) << "an unknown origin answers the position";
    // Counted from the end: 10 - 2 = 8.
    EXPECT_EQ(stream.seek(-2, 1), 8);
    EXPECT_TRUE(stream.rewind());
    EXPECT_EQ(stream.seek(0, 2), 0);
    // A probe stream is tied to its probe and is read-only, so a change of file throws and a write
    // is refused.
    EXPECT_THROW(stream.setFile(Ivra::FileSpecifier::fromPath("/memory/b.bin"), false), Ivra::IVRAException);
    EXPECT_FALSE(stream.write(1, "x"));
}

} // namespace
