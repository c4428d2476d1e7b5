/*
 * Checks the global session's whole contract: creation and lookup, default settings, exchange of
 * its services, clean-up hooks, and what remains after destruction. The fixture swaps in a
 * run-time that counts its live objects, so a leaked mutex, run-time or memory block shows up as a
 * number. Tests that lend the session a local allocator or monitor must put the old one back,
 * since the session lives on until TearDown. One test outside the fixture repeats creation and
 * destruction over the default run-time and counts open descriptors instead.
 */
#include "codecs/framework/session/IVRASession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/GlobalCleanupInterface.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/platform/CpuId.h"
#include "core/platform/FixedBlockHeapCreatorInterface.h"
#include "core/platform/MutexLock.h"
#include "core/platform/ReactorList.h"
#include "core/platform/RunTimeInterface.h"
#include "codecs/framework/session/CountingRunTime.h"

namespace {

using namespace Ivra;
using sessiontest::counters;
using sessiontest::CountingAllocator;
using sessiontest::CountingRunTime;

std::string text(const StringBuffer& b) { return b.toUtf8(); }

FileSpecifier swapFolder() { return FileSpecifier::fromPath(testing::TempDir()); }

// Each test starts and ends without a session, over the counting run-time.
class IVRASessionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // createSession would return a leftover session unchanged, and with it a run-time from the
        // former factory.
        destroySession();
        mPrevious = IVRASession::setRunTimeFactory(&CountingRunTime::create);
    }
    void TearDown() override
    {
        // Destroy first, then restore: the counting factory must not reach tests outside this
        // fixture.
        destroySession();
        IVRASession::setRunTimeFactory(mPrevious);
    }

private:
    IVRASession::RunTimeFactory mPrevious = nullptr;
};

TEST_F(IVRASessionTest, GetSessionWithoutSessionThrowsCodeTwo)
{
    try {
        getSession();
        FAIL() << "no exception";
    } catch (const IVRASettingsException& e) {
        EXPECT_EQ(e.getErrorCode(), 2);
        EXPECT_EQ(text(e.getMessage()), "Session probably not initialized correctly if at all.");
    }
    EXPECT_EQ(IVRASession::current(), nullptr);
}

// Folder and number of the second call are not looked at, so a path that may not exist raises no
// error. One destroySession is enough however often createSession was called.
TEST_F(IVRASessionTest, SecondCreateReturnsFirstSessionAndIgnoresItsArguments)
{
    IVRASession* first = createSession(swapFolder(), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(createSession(FileSpecifier::fromPath("/elsewhere"), 5), first);
    EXPECT_EQ(getSession(), first);
    destroySession();
    EXPECT_THROW(getSession(), IVRASettingsException);
}

TEST_F(IVRASessionTest, NewSessionHasDefaultSettingsAndRunTimeAllocators)
{
    IVRASession* s = createSession(swapFolder(), 0);
    ASSERT_NE(s, nullptr);
    RunTimeInterface* rt = s->runTime();
    ASSERT_NE(rt, nullptr);
    EXPECT_EQ(s->keepFileOpenMode(), 1);
    EXPECT_EQ(s->imageLoadMode(), 0);
    EXPECT_TRUE(s->isDirectReadEnabled());
    // Before an exchange the current and the default allocator are the same object, the run-time's
    // own.
    EXPECT_EQ(s->memoryAllocator(), rt->memoryAllocator());
    EXPECT_EQ(s->defaultMemoryAllocator(), rt->memoryAllocator());
    EXPECT_EQ(s->largeMemoryAllocator(), rt->largeMemoryAllocator());
    EXPECT_EQ(s->fixedBlockHeapCreator(), rt->fixedBlockHeapCreator());
    ASSERT_NE(s->sessionLock(), nullptr);
    ASSERT_NE(s->creationLock(), nullptr);
    EXPECT_NE(s->sessionLock(), s->creationLock());
    EXPECT_EQ(s->progressMonitor(), nullptr);
    EXPECT_EQ(s->imageCount(), 0);
    EXPECT_EQ(s->formatCodecCount(), 0);
    EXPECT_EQ(s->formatCodec(-1), nullptr);
    EXPECT_EQ(s->formatCodec(0), nullptr);
    // The five numbers are also the first five fields of the version record, so both have to
    // change together.
    int v[5] = {};
    s->version(v[0], v[1], v[2], v[3], v[4]);
    EXPECT_EQ(std::vector<int>(v, v + 5), (std::vector<int>{6, 0, 3, 0, 108}));
    EXPECT_STREQ(IVRASession::versionRecord(), "6,0,3,0,108,0,007,Ivra,IVRAVANTHEBUILD");
}

// Counts runs and deletions apart, so a hook that was run but not deleted, or the reverse, is told
// from a correct one. The session deletes the hook, so the counters it refers to must outlive the
// session.
class CountingHook : public GlobalCleanupInterface {
public:
    CountingHook(int& cleaned, int& deleted) : mCleaned(cleaned), mDeleted(deleted) {}
    ~CountingHook() override { ++mDeleted; }
    void cleanup() override { ++mCleaned; }

private:
    int& mCleaned;
    int& mDeleted;
};

TEST_F(IVRASessionTest, DestructionRunsEveryHookOnceAndLeavesNothingBehind)
{
    // The counters are shared by the tests of the process, so only differences from this baseline
    // mean anything.
    const int runTimes = counters().runTimesAlive, mutexes = counters().mutexesAlive;
    int cleaned = 0, deleted = 0;
    for (int round = 0; round < 3; ++round) {
        IVRASession* s = createSession(swapFolder(), 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(counters().runTimesAlive, runTimes + 1);
        // Session lock, creation lock, the image and clean-up lists' mutexes, and the paging
        // and job manager's four mutexes and the first page volume's.
        EXPECT_EQ(counters().mutexesAlive, mutexes + 9);
        // Four hooks in each of three rounds give the 12 runs and 12 deletions checked at the end.
        for (int i = 0; i < 4; ++i)
            s->registerCleanup(new CountingHook(cleaned, deleted));
        // The cast holds only because the fixture's factory supplies a run-time whose general
        // allocator is a CountingAllocator.
        auto* counting = static_cast<CountingAllocator*>(s->memoryAllocator());
        {
            // The buffer takes its block from the session's allocator. The inner scope returns it
            // before destroySession, after which the counting pointer must not be used.
            DataBuffer row(256);
            EXPECT_EQ(counting->blocks, 1);
        }
        EXPECT_EQ(counting->blocks, 0);
        destroySession();
        EXPECT_EQ(IVRASession::current(), nullptr);
        EXPECT_EQ(counters().runTimesAlive, runTimes);
        EXPECT_EQ(counters().mutexesAlive, mutexes);
    }
    EXPECT_EQ(cleaned, 12);
    EXPECT_EQ(deleted, 12);
}

// An exception from one hook must neither escape destroySession, where nothing here would catch
// it, nor keep either hook from being deleted.
TEST_F(IVRASessionTest, HookThatThrowsIsStillDeletedAndOthersRun)
{
    struct Throwing : GlobalCleanupInterface {
        explicit Throwing(int& d) : deleted(d) {}
        ~Throwing() override { ++deleted; }
        void cleanup() override { throw IVRAException("cleanup"); }
        int& deleted;
    };
    int cleaned = 0, deleted = 0, throwingDeleted = 0;
    IVRASession* s = createSession(swapFolder(), 0);
    s->registerCleanup(new Throwing(throwingDeleted));
    s->registerCleanup(new CountingHook(cleaned, deleted));
    destroySession();
    EXPECT_EQ(throwingDeleted, 1);
    EXPECT_EQ(cleaned, 1);
    EXPECT_EQ(deleted, 1);
}

TEST_F(IVRASessionTest, FailedConstructionLeavesNoSession)
{
    // A factory without a run-time makes createSession answer null instead of throwing; only
    // getSession throws afterwards. TearDown puts the usual factory back.
    IVRASession::setRunTimeFactory([]() -> RunTimeInterface* { return nullptr; });
    EXPECT_EQ(createSession(swapFolder(), 0), nullptr);
    EXPECT_EQ(IVRASession::current(), nullptr);
    EXPECT_THROW(getSession(), IVRASettingsException);
}

// A buffer returns its block to the allocator that supplied it, whatever the session uses by then.
// Both allocators are locals that end before TearDown destroys the session, so the session must
// have its original one back by the end.
TEST_F(IVRASessionTest, BlockGoesBackToTheAllocatorItCameFrom)
{
    IVRASession* s = createSession(swapFolder(), 0);
    CountingAllocator first, second;
    MemoryAllocatorInterface* original = s->setMemoryAllocator(&first);
    EXPECT_EQ(original, s->defaultMemoryAllocator());
    auto buffer = std::make_unique<DataBuffer>(64);
    EXPECT_EQ(first.blocks, 1);
    EXPECT_EQ(s->setMemoryAllocator(&second), &first);
    // 32 bytes would fit into the old 64, yet a new block is taken, and this moves the buffer from
    // one allocator to the other.
    buffer->allocate(32); // the old block goes back to first, the new one comes from second
    EXPECT_EQ(first.blocks, 0);
    EXPECT_EQ(second.blocks, 1);
    // Restored while the buffer still holds a block from second, so the release below shows that
    // the current allocator plays no part in it.
    s->setMemoryAllocator(original);
    buffer.reset();
    EXPECT_EQ(second.blocks, 0);
}

TEST_F(IVRASessionTest, BlockOfDefaultAllocatorOutlivesItsSession)
{
    createSession(swapFolder(), 0);
    // Held by pointer so that its release can be placed after destroySession.
    auto buffer = std::make_unique<DataBuffer>(128);
    std::memset(buffer->data(), 7, 128);
    destroySession();
    buffer.reset(); // released to the standard heap, not to the deleted run-time's allocator
    // And into a later session's memory without confusion.
    createSession(swapFolder(), 0);
    DataBuffer again(16);
    EXPECT_NE(again.data(), nullptr);
}

// The block is returned while the same allocator is still set, and the default comes back before
// the local one goes out of scope.
TEST_F(IVRASessionTest, SessionAllocateUsesCurrentGeneralAllocator)
{
    IVRASession* s = createSession(swapFolder(), 0);
    CountingAllocator mine;
    s->setMemoryAllocator(&mine);
    void* block = s->allocate(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(mine.blocks, 1);
    s->deallocate(block);
    EXPECT_EQ(mine.blocks, 0);
    s->setMemoryAllocator(s->defaultMemoryAllocator());
}

// Each setter works as an exchange: it stores the new pointer and answers the old one, which lets
// a caller put things back. Null is a valid value for the progress monitor and the heap creator.
TEST_F(IVRASessionTest, ExchangesAnswerThePreviousObject)
{
    IVRASession* s = createSession(swapFolder(), 0);
    struct Monitor : ProgressMonitorInterface {
        bool progress(int, int) override { return true; }
    } monitor;
    EXPECT_EQ(s->setProgressMonitor(&monitor), nullptr);
    // Also takes the local monitor out of the session before it goes out of scope.
    EXPECT_EQ(s->setProgressMonitor(nullptr), &monitor);

    CountingAllocator large;
    MemoryAllocatorInterface* defaultLarge = s->setLargeMemoryAllocator(&large);
    EXPECT_EQ(defaultLarge, s->runTime()->largeMemoryAllocator());
    EXPECT_EQ(s->setLargeMemoryAllocator(defaultLarge), &large);

    FixedBlockHeapCreatorInterface* creator = s->fixedBlockHeapCreator();
    EXPECT_EQ(s->setFixedBlockHeapCreator(nullptr), creator);
    EXPECT_EQ(s->setFixedBlockHeapCreator(creator), nullptr);
}

// The numbers are stored as given. The direct-read setter is phrased the other way round from its
// getter: true disables, so isDirectReadEnabled then answers false.
TEST_F(IVRASessionTest, ModeSettersStoreTheirValues)
{
    IVRASession* s = createSession(swapFolder(), 0);
    s->setImageLoadMode(2);
    EXPECT_EQ(s->imageLoadMode(), 2);
    s->setDirectReadDisabled(true);
    EXPECT_FALSE(s->isDirectReadEnabled());
    s->setDirectReadDisabled(false);
    EXPECT_TRUE(s->isDirectReadEnabled());
    s->setKeepFileOpenMode(7);
    EXPECT_EQ(s->keepFileOpenMode(), 7);
}

// Only a null slot is filled; a second call with the filled slot leaves the pointer alone. Callers
// must therefore start with null and can then call repeatedly.
TEST_F(IVRASessionTest, FixedBlockHeapFillsOnlyAnEmptySlot)
{
    IVRASession* s = createSession(swapFolder(), 0);
    FixedBlockAllocatorInterface* slot = nullptr;
    s->obtainFixedBlockHeap(24, slot);
    ASSERT_NE(slot, nullptr);
    // The heap may round the size up, so the block size is at least the 24 asked for.
    EXPECT_GE(slot->blockSize(), 24u);
    FixedBlockAllocatorInterface* first = slot;
    s->obtainFixedBlockHeap(24, slot);
    EXPECT_EQ(slot, first);
    // The heap belongs to the caller, who must delete it while the session still exists.
    delete slot;
}

TEST_F(IVRASessionTest, SessionDecidesCpuFlags)
{
    // Called for its side effect on the global flags. They record absence, so 0 means that the
    // instruction set is there.
    createSession(swapFolder(), 0);
#if defined(__x86_64__)
    // MMX, SSE and SSE2 are part of x86-64.
    EXPECT_EQ(noMMX.load(), 0);
    EXPECT_EQ(noSSE.load(), 0);
    EXPECT_EQ(noSSE2.load(), 0);
#else
    EXPECT_NE(noSSE2.load(), 2);
#endif
}

TEST_F(IVRASessionTest, ReactorListTakesItsMutexFromTheSession)
{
    // SetUp left no session, so there is nothing to make a mutex from; the failed attempt has to
    // leave the list without one.
    ReactorList withoutSession;
    EXPECT_THROW(withoutSession.createMutex(), IVRASettingsException);
    EXPECT_EQ(withoutSession.mutex(), nullptr);

    createSession(swapFolder(), 0);
    // Taken after creation, so the session's own mutexes are in the baseline and only the list's
    // counts.
    const int mutexes = counters().mutexesAlive;
    {
        // The inner scope ends the list, and its mutex with it, before the last count and before
        // the session goes.
        ReactorList list;
        list.createMutex();
        ASSERT_NE(list.mutex(), nullptr);
        MutexLock* made = list.mutex();
        list.createMutex(); // only once
        EXPECT_EQ(list.mutex(), made);
        EXPECT_EQ(counters().mutexesAlive, mutexes + 1);
        {
            // One thread takes the lock twice; a mutex that is not recursive would block at the
            // second guard.
            ReactorListLock outer(list);
            ReactorListLock inner(list); // recursive
        }
        // The guards gave back both holds: another thread gets the lock.
        std::thread other([&] { ReactorListLock hold(list); });
        // Would hang if a guard had kept a hold. The thread also refers to the list, so it must
        // end before the list does.
        other.join();
    }
    EXPECT_EQ(counters().mutexesAlive, mutexes);
}

// Walking the folder opens one more descriptor, which is counted as well. It is in each result, so
// comparisons stay right.
int openDescriptorCount()
{
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Stands outside the fixture so that the factory stays as it was, and therefore has to clear a
// leftover session by itself.
TEST(IVRASessionRealRunTimeTest, CreateAndDestroyOverPosixRunTimeLeavesNoOpenFile)
{
    destroySession();
    const int before = openDescriptorCount();
    for (int i = 0; i < 20; ++i) {
        IVRASession* s = createSession(FileSpecifier::fromPath(testing::TempDir()), 0);
        ASSERT_NE(s, nullptr);
        // Lives to the end of the round, past destroySession, so each round also releases a
        // default block after its session has gone.
        DataBuffer b(1000);
        EXPECT_NE(b.data(), nullptr);
        EXPECT_GT(openDescriptorCount(), before); // the paging file
        destroySession();
    }
    EXPECT_EQ(IVRASession::current(), nullptr);
    EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(IVRASessionTest, XmlDescriptionsResolveThroughTheSession)
{
    IVRASession* s = createSession(swapFolder(), 0);
    const FileSpecifier xml(
        StringBuffer::fromUtf16(u"<r><image><component><data><file path=\"/a.png\" frame=\"2\"/></data>"
                                u"</component></image></r>"),
        FileSpecifier::kXmlDescription);
    EXPECT_EQ(s->countImageComponents(xml), 1);
    FileSpecifier out;
    // Starts at -1, a value the description does not contain, so the 2 below must have been
    // written by the call.
    int frame = -1;
    ASSERT_TRUE(s->resolveImageComponent(xml, 0, out, frame));
    EXPECT_EQ(out, FileSpecifier::fromPath("/a.png"));
    EXPECT_EQ(frame, 2);
}

} // namespace
