/*
 * Checks when a session may answer a codec lookup from memory and when it must identify the file
 * again. The tests count the codec's identify calls across repeated lookups while changing one
 * thing at a time: the file, the registered codecs, the search context or a companion file. Each
 * test starts with a new session, one registered codec and a ten-byte file in a temporary folder.
 */
#include "codecs/framework/session/IVRASession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/session/CountingRunTime.h"
#include "codecs/framework/support/PathLog.h"
#include "codecs/framework/support/TempFolder.h"
#include "codecs/framework/support/TestCodec.h"
#include "core/platform/FileSystem.h"

namespace {

using namespace Ivra;
using fwtest::TestCodec;
namespace fs = std::filesystem;

// Reports no side file for any request and leaves the output argument untouched. The tests need it
// only as a context different from the one before.
class NoSideFiles : public CorrelationSearchContext {
public:
    bool findSideFile(ImageFormatCodec*, const FileSpecifier&, const StringBuffer&, FileSpecifier&) override
    {
        return false;
    }
};

// The session remembers its last lookup while the file keeps its size, modification time and
// inode, and forgets it when the codecs or the search context change.
class IVRASessionLastLookupTest : public testing::Test {
protected:
    void SetUp() override
    {
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&sessiontest::CountingRunTime::create);
        mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(mSession, nullptr);
        mFolder.write("a.img", "0123456789");
        mCodec = std::make_unique<TestCodec>(nullptr, 0, false);
        ASSERT_TRUE(mSession->registerFormatCodec(mCodec.get()));
    }
    void TearDown() override
    {
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

    // An answer of 2 means no codec was found, so out is compared only for other answers. It uses
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    std::int32_t lookup(const std::string& name = "a.img")
    {
        ImageFormatCodec* out = nullptr;
        const std::int32_t answer = mSession->findFormatCodec(mFolder.spec(name), out);
        if (answer != 2) {
            EXPECT_EQ(out, mCodec.get());
        }
        return answer;
    }

    IvraTest::TempFolder mFolder;
    IVRASession* mSession = nullptr;
    // The session holds only a raw pointer to this codec. TearDown() destroys the session first,
    // and the fixture's members go after that.
    std::unique_ptr<TestCodec> mCodec;

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

TEST_F(IVRASessionLastLookupTest, TheSameUnchangedFileIsNotReadAgain)
{
    // Must exist before the first lookup, whose single open is the one counted below.
    IvraTest::PathLog log;
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 1);
    EXPECT_EQ(log.opens(mFolder.file("a.img")), 1);
    EXPECT_EQ(log.looks(mFolder.file("a.img")), 2) << "each later lookup examines the file once";
}

TEST_F(IVRASessionLastLookupTest, AChangedFileIsIdentifiedAgain)
{
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 1);

    // Another size.
    mFolder.write("a.img", "0123456789abc");
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 2);

    // The same size, another modification time.
    const fs::path path = mFolder.file("a.img");
    // Setting the time explicitly makes the change certain, whereas a quick rewrite could land on
    // the same timestamp.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(3));
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 3);

    // Replaced by another file of the same size and time: another inode.
    mFolder.write("b.img", "ABCDEFGHIJKLM");
    // The new file also has 13 bytes, and copying the time leaves the inode as the only
    // difference. Both files exist at once before the rename, so their inodes cannot be equal.
    fs::last_write_time(mFolder.file("b.img"), fs::last_write_time(path));
    fs::rename(mFolder.file("b.img"), path);
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 4);

    // Gone: not answered from memory.
    fs::remove(path);
    EXPECT_EQ(lookup(), 0) << "the test codec answers by name";
    EXPECT_EQ(mCodec->identifyCalls, 5);
}

TEST_F(IVRASessionLastLookupTest, OnlyTheLastFileIsRemembered)
{
    mFolder.write("b.img", "xyz");
    EXPECT_EQ(lookup("a.img"), 0);
    EXPECT_EQ(lookup("b.img"), 0);
    EXPECT_EQ(lookup("a.img"), 0);
    EXPECT_EQ(lookup("a.img"), 0);
    // The lookups a, b, a each identify because the file before was a different one; only the
    // fourth, a again, is answered from memory.
    EXPECT_EQ(mCodec->identifyCalls, 3);
}

TEST_F(IVRASessionLastLookupTest, NewCodecsOrANewContextForgetTheAnswer)
{
    EXPECT_EQ(lookup(), 0);
    TestCodec second(nullptr, 0, false);
    ASSERT_TRUE(mSession->registerFormatCodec(&second));
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 2);
    // The call hands back the previous context, which the caller must delete.
    delete mSession->setCorrelationSearchContext(new NoSideFiles);
    EXPECT_EQ(lookup(), 0);
    EXPECT_EQ(mCodec->identifyCalls, 3);
    // The first codec accepts the file, so the search never reaches the second, even after both
    // resets.
    EXPECT_EQ(second.identifyCalls, 0) << "the first codec still wins";
}

TEST_F(IVRASessionLastLookupTest, AnAnswerThatFoundNoCodecLeavesOutUntouchedAgain)
{
    // A new session leaves the fixture's codec unregistered, so only the late codec can be asked.
    destroySession();
    mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
    TestCodec late(nullptr, 3, true);
    ASSERT_TRUE(mSession->registerFormatCodec(&late));
    // An address that is neither null nor the codec's own, so any write to out would show. It is
    // compared but never dereferenced.
    ImageFormatCodec* sentinel = reinterpret_cast<ImageFormatCodec*>(&late) + 1;
    for (int i = 0; i < 2; ++i) {
        ImageFormatCodec* out = sentinel;
        // Calls the session directly because lookup() expects a codec in out for an answer of 3.
        EXPECT_EQ(mSession->findFormatCodec(mFolder.spec("a.img"), out), 3);
        EXPECT_EQ(out, sentinel);
    }
    EXPECT_EQ(late.identifyCalls, 2) << "the first lookup asks it in both late passes, the second answers from memory";
}

TEST_F(IVRASessionLastLookupTest, AFileThatCannotBeReadIsNeverRemembered)
{
    // A folder opens but holds no bytes to identify from.
    const FileSpecifier folder = FileSpecifier::fromPath(mFolder.path().string());
    ImageFormatCodec* out = nullptr;
    // The answers are ignored; two identify calls for two lookups show that nothing was kept.
    mSession->findFormatCodec(folder, out);
    mSession->findFormatCodec(folder, out);
    EXPECT_EQ(mCodec->identifyCalls, 2);
}

// A product of two files: the image is readable only beside its header (as a SPOT or FAST
// product is), which identification looks for through the file system.
class CompanionCodec : public TestCodec {
public:
    CompanionCodec() : TestCodec(nullptr, 0, false) {}
    std::int32_t identify(const FileSpecifier& file, CorrelationSearchContext* context) override
    {
        // Called for its call counting alone; its answer is dropped, and the header's presence
        // decides between 0 and 2.
        TestCodec::identify(file, context);
        return FileSystem::isReadableFile(file.path().toUtf8() + ".hdr") ? 0 : 2;
    }
};

// The image file is never touched here, so each new identification can only come from the header.
// The call count goes 1 with no header, 2 once added, 3 once changed and 4 once removed, while
// repeated lookups in between add nothing.
TEST_F(IVRASessionLastLookupTest, ACompanionAddedOrChangedAfterALookupIsSeen)
{
    // The fixture's codec would accept the image without a header, so a new session with only the
    // companion codec is needed.
    destroySession();
    mSession = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
    CompanionCodec codec;
    ASSERT_TRUE(mSession->registerFormatCodec(&codec));
    // Bypasses lookup(), which would compare the result with the fixture's codec.
    auto answer = [&] {
        ImageFormatCodec* out = nullptr;
        return mSession->findFormatCodec(mFolder.spec("a.img"), out);
    };

    EXPECT_EQ(answer(), 2) << "no header yet";
    EXPECT_EQ(answer(), 2);
    EXPECT_EQ(codec.identifyCalls, 1) << "nothing changed: answered from memory";

    mFolder.write("a.img.hdr", "header");
    EXPECT_EQ(answer(), 0) << "the header added after the failed lookup is found";
    EXPECT_EQ(codec.identifyCalls, 2);
    EXPECT_EQ(answer(), 0);
    EXPECT_EQ(codec.identifyCalls, 2);

    // The text grows from 6 to 15 bytes, so the change shows in the size even if the modification
    // time does not move.
    mFolder.write("a.img.hdr", "a longer header");
    EXPECT_EQ(answer(), 0);
    EXPECT_EQ(codec.identifyCalls, 3) << "a changed companion is read again";

    // A remembered success must be dropped too when the companion it relied on disappears.
    fs::remove(mFolder.file("a.img.hdr"));
    EXPECT_EQ(answer(), 2) << "the header removed";
    EXPECT_EQ(codec.identifyCalls, 4);
}

} // namespace
