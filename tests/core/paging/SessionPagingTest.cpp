/*
 * Runs paging through a whole session instead of a manager built by hand. A session is created on
 * a temporary folder, and the tests cast its paging interfaces back to the concrete classes to
 * look at volumes, limits and the volume provider. The current session is shared by the process,
 * so the fixture destroys it before and after each test. Failures to create a paging file must
 * reach the caller as file exceptions.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "PagingTestSupport.h"

using namespace Ivra;

namespace {

// The scan's own descriptor is part of the result, so compare two calls rather than using one
// number by itself.
int openDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class SessionPagingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A session left over from an earlier test would otherwise still be the current one.
        destroySession();
        char name[] = "/tmp/ivra-session-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        folder = name;
    }
    void TearDown() override
    {
        // The session goes first because its paging volumes were opened in the folder removed
        // next.
        destroySession();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
};

TEST_F(SessionPagingTest, SessionPagesThroughItsManagerAndFirstVolume)
{
    IVRASession* s = createSession(FileSpecifier::fromPath(folder.c_str()), 1 << 20);
    ASSERT_NE(s, nullptr);
    auto* manager = dynamic_cast<TemporaryPagingAndJobManager*>(s->pagingSystem());
    ASSERT_NE(manager, nullptr);
    // The paging system and the job manager are one object seen through two base classes. The cast
    // is needed so that the same base pointer is compared.
    EXPECT_EQ(dynamic_cast<JobManager*>(manager), s->jobManager());
    EXPECT_EQ(manager->volumeCount(), 1);
    // The limit is rounded down to blocks of 16: 1000 / 16 gives 62, and 62 x 16 = 992 is what the
    // session then reports.
    EXPECT_EQ(s->setMemoryLimit(1000), 62);
    EXPECT_EQ(s->memoryLimit(), 992);

    // A new location adds a volume beside the first instead of replacing it. The failed attempt
    // below must leave the count at two.
    EXPECT_TRUE(s->setTemporaryFileLocation(FileSpecifier::fromPath(folder.c_str()), 1 << 20));
    EXPECT_EQ(manager->volumeCount(), 2);
    try {
        s->setTemporaryFileLocation(FileSpecifier::fromPath((folder + "/none/page").c_str()), 0);
        FAIL() << "no exception";
    } catch (const FileIOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Unable to create temporary file");
    }
    EXPECT_EQ(manager->volumeCount(), 2);

    PagingSystemInterface* delayLoad = s->delayLoadPagingSystem();
    EXPECT_NE(dynamic_cast<DelayLoadPageSystem*>(delayLoad), nullptr);
    // A second call returns the same object, so callers may keep the pointer while the session
    // lives.
    EXPECT_EQ(s->delayLoadPagingSystem(), delayLoad);
    EXPECT_NE(dynamic_cast<DirectReadPagingSystem*>(s->directReadPagingSystem()), nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(SessionPagingTest, UncreatablePagingFileFailsTheSession)
{
    try {
        createSession(FileSpecifier::fromPath((folder + "/missing/folder/page").c_str()), 0);
        FAIL() << "no exception";
    } catch (const FileIOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), "Unable to create temporary file");
        EXPECT_EQ(e.getErrorCode(), 1); // the file could not be created
    }
    // A failed creation must not leave a half-built session behind as the current one.
    EXPECT_EQ(IVRASession::current(), nullptr);
}

TEST_F(SessionPagingTest, RepeatedSessionsLeaveNoDescriptorOpen)
{
    const int before = openDescriptorCount();
    for (int i = 0; i < 100; ++i) {
        IVRASession* s = createSession(FileSpecifier::fromPath(folder.c_str()), 0);
        ASSERT_NE(s, nullptr);
        s->setMemoryLimit(0);
        PagingSystemInterface* paging = s->pagingSystem();
        const PageSetHandle set = paging->createPageSet(1, 2, 16384);
        paging->addRef(set, 0, 1);
        std::vector<unsigned char> tile(16384, 9);
        paging->writeTile(set, makePageHandle(0, 1), tile.data()); // the set stays referenced
        // Asked for so that tearing the session down has this paging system to destroy as well.
        s->delayLoadPagingSystem();
        destroySession();
    }
    EXPECT_EQ(openDescriptorCount(), before);
}

class RecordingProvider : public PageVolumeProvider {
public:
    bool providePageVolume(std::uint32_t, FileSpecifier&, std::uint64_t&) override
    {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST_F(SessionPagingTest, PagingOptionBecomesTheVolumeProvider)
{
    IVRASession* s = createSession(FileSpecifier::fromPath(folder.c_str()), 0);
    RecordingProvider provider;
    EXPECT_EQ(s->setPagingOption(&provider), nullptr);
    auto* manager = dynamic_cast<TemporaryPagingAndJobManager*>(s->pagingSystem());
    // The setter returns the previous provider, so setting the same pointer again reads the
    // manager's value without changing it.
    EXPECT_EQ(manager->setVolumeProvider(&provider), &provider);
    // The provider is a local object and the session lives until TearDown, so it has to be taken
    // out before the test returns.
    EXPECT_EQ(s->setPagingOption(nullptr), &provider);
    EXPECT_EQ(manager->setVolumeProvider(nullptr), nullptr);
}

} // namespace
