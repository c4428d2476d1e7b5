/*
 * Checks SafeOutputFile against real files in a fresh TempFolder: what the target holds before and
 * after commit or publish, what a dropped output leaves behind, and which targets the constructor
 * refuses. The tests write through put and then look at the folder from outside, by name, by bytes
 * and by entry count; the count is what reveals a stray working file. Inner blocks end an output's
 * life at a chosen point, because its destructor is part of the behaviour under test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/Exceptions.h"
#include "tests/codecs/framework/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A failed assertion here leaves put but not the calling test, which records the failure and runs
// on. The stream takes an int count, so bytes must fit in one.
void put(SafeOutputFile& out, const std::string& bytes)
{
    ASSERT_TRUE(out.stream().write(int(bytes.size()), bytes.data()));
}

TEST(SafeOutputFileTest, CommitReplacesTheTargetWithPlainCreatePermissions)
{
    IvraTest::TempFolder folder;
    folder.write("out.img", "old bytes");
    // Narrows the old file to its owner, so that under a common umask the last check can tell
    // inherited permissions from those of a plain create.
    fs::permissions(folder.file("out.img"), fs::perms::owner_read | fs::perms::owner_write);
    {
        SafeOutputFile out(folder.spec("out.img"));
        put(out, "new");
        // Until the commit the target keeps its bytes.
        EXPECT_EQ(folder.read("out.img"), "old bytes");
        // The old target plus one file that holds the uncommitted bytes.
        EXPECT_EQ(folder.entryCount(), 2u);
        ASSERT_TRUE(out.commit());
        EXPECT_TRUE(out.committed());
    }
    EXPECT_EQ(folder.read("out.img"), "new");
    EXPECT_EQ(folder.entryCount(), 1u);
    // The same permissions as a file made by a plain create in that folder.
    {
        // Made after the entry count above, which it would otherwise raise to 2. Opening creates
        // the file and the end of the block closes it.
        std::ofstream plain(folder.file("plain"));
    }
    EXPECT_EQ(fs::status(folder.file("out.img")).permissions(), fs::status(folder.file("plain")).permissions());
}

TEST(SafeOutputFileTest, NewTargetAppearsOnlyAtTheCommit)
{
    IvraTest::TempFolder folder;
    SafeOutputFile out(folder.spec("new.img"));
    put(out, std::string(20000, 'x')); // past the stream's buffer
    // Bytes that have already left the buffer must not show under the target's name either.
    EXPECT_FALSE(folder.exists("new.img"));
    ASSERT_TRUE(out.commit());
    // The output is still alive here, so the commit itself must have delivered the buffered bytes,
    // not the destructor.
    EXPECT_EQ(folder.read("new.img"), std::string(20000, 'x'));
}

// A file written in parts: published after the first part, it stays the target while later
// parts go on into it, also when the output is dropped without a commit.
TEST(SafeOutputFileTest, PublishedOutputKeepsGrowingInTheTarget)
{
    IvraTest::TempFolder folder;
    folder.write("out.img", "old bytes");
    {
        SafeOutputFile out(folder.spec("out.img"));
        put(out, "part one;");
        ASSERT_TRUE(out.publish());
        EXPECT_EQ(folder.read("out.img"), "part one;");
        // One entry while the output is still open: from here on it writes to the target itself.
        EXPECT_EQ(folder.entryCount(), 1u);
        put(out, "part two;");
        ASSERT_TRUE(out.publish());
        EXPECT_EQ(folder.read("out.img"), "part one;part two;");
        // Left unpublished on purpose: the destructor has to deliver these five bytes, since the
        // target is already the file being written.
        put(out, "three");
    }
    EXPECT_EQ(folder.read("out.img"), "part one;part two;three");
    EXPECT_EQ(folder.entryCount(), 1u);
}

// The write stream reads back what it wrote, pending bytes included, from where it stands.
TEST(SafeOutputFileTest, WriteStreamReadsBackItsBytes)
{
    IvraTest::TempFolder folder;
    SafeOutputFile out(folder.spec("rw.img"));
    put(out, "abcdefgh");
    // Offset 2 from the start, origin 0; the three bytes read next are those at 2, 3 and 4.
    ASSERT_EQ(out.stream().seek(2, 0), 2);
    char got[4] = {};
    int n = 0;
    out.stream().read(3, got, n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(std::string(got, 3), "cde");
    // Writing goes on after what was read; reading at the end finds nothing.
    put(out, "XY");
    // Origin 1 counts from the end: the position after XY is 2 + 3 + 2 = 7, yet the answer is the
    // length, 8.
    ASSERT_EQ(out.stream().seek(0, 1), 8);
    out.stream().read(3, got, n);
    // At the end the count comes back as -1, not 0.
    EXPECT_EQ(n, -1);
    ASSERT_TRUE(out.commit());
    // XY replaced f and g in place; h, which lies after the last write, survives.
    EXPECT_EQ(folder.read("rw.img"), "abcdeXYh");
}

TEST(SafeOutputFileTest, UncommittedOutputRemovesItsFileAndKeepsTheTarget)
{
    IvraTest::TempFolder folder;
    folder.write("out.img", "old bytes");
    // A neighbour with a name like a working file's: the output may neither write into it nor
    // delete it.
    folder.write("out.img.ivra-partial", "someone else's");
    {
        SafeOutputFile out(folder.spec("out.img"));
        put(out, "half written");
    }
    EXPECT_EQ(folder.read("out.img"), "old bytes");
    EXPECT_EQ(folder.read("out.img.ivra-partial"), "someone else's");
    EXPECT_EQ(folder.entryCount(), 2u);
}

TEST(SafeOutputFileTest, OutputsOfOneTargetDoNotShareTheirFiles)
{
    IvraTest::TempFolder folder;
    // Held by pointer so that the test decides which output is destroyed first.
    auto first = std::make_unique<SafeOutputFile>(folder.spec("out.img"));
    auto second = std::make_unique<SafeOutputFile>(folder.spec("out.img"));
    put(*first, "first");
    put(*second, "second");
    EXPECT_EQ(folder.entryCount(), 2u);
    ASSERT_TRUE(second->commit());
    // Dropped after the other's commit: it must remove its own working file and leave the target
    // that second has just put in place.
    first.reset();
    EXPECT_EQ(folder.read("out.img"), "second");
    EXPECT_EQ(folder.entryCount(), 1u);
}

TEST(SafeOutputFileTest, SymbolicLinkIsWrittenThrough)
{
    IvraTest::TempFolder folder;
    fs::create_directory(folder.path() / "real");
    folder.write("real/target.img", "old");
    fs::create_symlink(folder.path() / "real/target.img", folder.path() / "link.img");
    SafeOutputFile out(folder.spec("link.img"));
    put(out, "new");
    ASSERT_TRUE(out.commit());
    // is_symlink looks at the link itself, so this fails if the commit put a regular file in the
    // link's place.
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.img"));
    EXPECT_EQ(folder.read("real/target.img"), "new");
    // The direct entries are real and link.img; target.img lies one level down and is not counted.
    EXPECT_EQ(folder.entryCount(), 2u);
}

// One refused target. The name becomes the suffix of the test's name, so it must be unique and
// made of letters, digits or underscores. prepare is a plain function pointer, which a lambda
// converts to only if it captures nothing.
struct RefusedCase {
    const char* name;
    void (*prepare)(const IvraTest::TempFolder&);
    const char* target;
};

class SafeOutputFileRefusedTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(SafeOutputFileRefusedTest, ThrowsAndLeavesTheFolderAsItWas)
{
    IvraTest::TempFolder folder;
    GetParam().prepare(folder);
    // A user such as root can open a read-only file for writing, and then there is no refusal to
    // test. Append mode keeps the content, and asking exists first keeps the probe from creating
    // the file in the other cases.
    if (folder.exists("kept.img") && std::ofstream(folder.file("kept.img"), std::ios::app).is_open())
        GTEST_SKIP() << "this user may write read-only files";
    // Counted after prepare, so that its files belong to the expected state.
    const std::size_t before = folder.entryCount();
    try {
        SafeOutputFile out(folder.spec(GetParam().target));
        FAIL() << "opened " << GetParam().target;
    } catch (const Ivra::IVRAException& e) {
        EXPECT_STREQ(e.what(), "Bad File name. Cannot open file.");
    }
    EXPECT_EQ(folder.entryCount(), before);
    if (folder.exists("kept.img")) {
        EXPECT_EQ(folder.read("kept.img"), "kept");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeOutputFileRefusedTest,
    testing::Values(RefusedCase{"MissingFolder", [](const IvraTest::TempFolder&) {}, "no/such/out.img"},
                    RefusedCase{"TargetIsAFolder",
                                [](const IvraTest::TempFolder& f) { fs::create_directory(f.path() / "dir"); }, "dir"},
                    RefusedCase{"PathEndsInASlash", [](const IvraTest::TempFolder&) {}, "out.img/"},
                    RefusedCase{"ReadOnlyTarget",
                                [](const IvraTest::TempFolder& f) {
                                    // Written before the permissions are narrowed, since
                                    // afterwards the same write would be refused.
                                    f.write("kept.img", "kept");
                                    fs::permissions(f.file("kept.img"), fs::perms::owner_read);
                                },
                                "kept.img"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
