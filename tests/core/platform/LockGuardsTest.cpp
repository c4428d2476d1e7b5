#include "core/platform/LockGuards.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix/PosixRunTime.h"

namespace Ivra {
namespace {

// Counts the mutexes it makes.
class CountingRunTime : public PosixRunTime {
public:
    MutexLock* newMutex() override
    {
        ++made;
        return PosixRunTime::newMutex();
    }
    // Atomic because racing threads could call newMutex at the same time.
    std::atomic<int> made{0};
};

class RecordingMutex : public MutexLock {
public:
    void lock() override { ++locks; }
    void unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
};

TEST(MutexLockGuardTest, ReleasesExactlyWhatItLockedOnce)
{
    RecordingMutex mutex;
    {
        MutexLockGuard guard(&mutex);
        EXPECT_EQ(mutex.locks, 1);
        guard.release();
        EXPECT_EQ(mutex.unlocks, 1);
    }
    EXPECT_EQ(mutex.unlocks, 1) << "the destructor unlocked a second time";
    {
        MutexLockGuard guard(&mutex);
    }
    EXPECT_EQ(mutex.locks, 2);
    EXPECT_EQ(mutex.unlocks, 2);
    // A guard on null must accept both release and destruction.
    MutexLockGuard none(nullptr);
    none.release();
}

TEST(GlobalMutexLockTest, ThreadsRacingOnAnEmptySlotShareOneMutex)
{
    CountingRunTime runTime;
    GlobalMutexSlot slot;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Threads spin here until all eight exist, which makes them reach the empty slot close
            // together.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 200; ++i) {
                GlobalMutexLock hold(slot, &runTime);
                // fetch_add returns the count before the increment, so anything but 0 means
                // another thread was inside the lock as well.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                inside.fetch_sub(1);
            }
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(runTime.made, 1);
    EXPECT_FALSE(overlapped);
    EXPECT_NE(slot.current(), nullptr);
}

TEST(GlobalMutexLockTest, EmptySlotWithoutRunTimeLocksNothing)
{
    GlobalMutexSlot slot;
    GlobalMutexLock hold(slot, nullptr);
    EXPECT_EQ(slot.current(), nullptr);
}

TEST(GlobalMutexLockTest, DefaultSlotIsCreatedOnceAndReused)
{
    CountingRunTime runTime;
    MutexLock* first = nullptr;
    {
        GlobalMutexLock hold(&runTime);
        first = tiffFrameReadMutexSlot().current();
    }
    {
        GlobalMutexLock hold(&runTime);
    }
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(tiffFrameReadMutexSlot().current(), first);
    // The default slot outlives this test, so it may already be filled when the test starts; then
    // no mutex is made and the count stays 0.
    EXPECT_LE(runTime.made, 1);
}

} // namespace
} // namespace Ivra
