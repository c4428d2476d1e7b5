/*
 * Checks the recursive mutex, the read-write lock and the event by setting a second thread against
 * the state held by the first. A helper thread raises an atomic flag once it gets through; the
 * test sleeps, expects the flag to be still down, releases the lock or sets the event, and joins.
 * Positive checks follow the join and do not depend on timing. A primitive that fails to release
 * its waiters makes the join hang instead of failing a check.
 */
#include "platform/posix/PosixLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace Ivra {
namespace {

using namespace std::chrono_literals;

// Long enough for a thread that is not blocked to get through; a slow machine only makes the
// negative checks weaker, never wrong.
constexpr auto kSettle = 50ms;

TEST(LightMutexTest, RecursiveHoldKeepsOthersOutUntilLastUnlock)
{
    Light_Mutex mutex;
    mutex.lock();
    mutex.lock();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        mutex.lock();
        entered = true;
        mutex.unlock();
    });
    mutex.unlock();
    std::this_thread::sleep_for(kSettle);
    // A non-fatal check, so the test goes on to the unlock and the join; returning early would
    // destroy a joinable thread and end the process.
    EXPECT_FALSE(entered) << "one unlock of two holds released the mutex";
    mutex.unlock();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(LightMutexTest, ThreeLevelsOfNestingUnwindToFree)
{
    Light_Mutex mutex;
    for (int i = 0; i < 3; ++i)
        mutex.lock();
    for (int i = 0; i < 3; ++i)
        mutex.unlock();
    // Only another thread can prove the mutex free, since the owner of a recursive mutex could
    // lock it again anyway.
    std::thread other([&] {
        mutex.lock();
        mutex.unlock();
    });
    other.join();
}

class PosixReadWriteLockTimeoutTest : public ::testing::TestWithParam<std::uint32_t> {};

// Nobody contends for the lock here, so even a timeout of 0 must succeed.
TEST_P(PosixReadWriteLockTimeoutTest, LocksAnswerTrueWhateverTheTimeout)
{
    PosixReadWriteLock lock;
    EXPECT_TRUE(lock.lockRead(GetParam()));
    lock.unlockRead();
    EXPECT_TRUE(lock.lockWrite(GetParam()));
    lock.unlockWrite();
}

INSTANTIATE_TEST_SUITE_P(Timeouts, PosixReadWriteLockTimeoutTest, ::testing::Values(0u, 1u, 100u, 0xffffffffu));

TEST(PosixReadWriteLockTest, TwoReadersHoldAtOnceAndWriterWaitsForBoth)
{
    PosixReadWriteLock lock;
    lock.lockRead(0xffffffffu);
    std::atomic<bool> secondReaderIn{false};
    std::atomic<bool> releaseSecond{false};
    std::thread reader([&] {
        lock.lockRead(0xffffffffu);
        secondReaderIn = true;
        while (!releaseSecond)
            std::this_thread::yield();
        lock.unlockRead();
    });
    // The second reader must be inside before the writer starts, so that the writer faces two
    // holders. If readers excluded each other, this loop would not end.
    while (!secondReaderIn)
        std::this_thread::yield();

    std::atomic<bool> writerIn{false};
    std::thread writer([&] {
        lock.lockWrite(0xffffffffu);
        writerIn = true;
        lock.unlockWrite();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(writerIn);
    // Drops the first of two read holds; the writer may enter only after releaseSecond lets the
    // other go.
    lock.unlockRead();
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(writerIn) << "writer entered while a reader still held the lock";
    releaseSecond = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(writerIn);
}

TEST(PosixReadWriteLockTest, ReaderWaitsForWriter)
{
    PosixReadWriteLock lock;
    lock.lockWrite(0xffffffffu);
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        lock.lockRead(0xffffffffu);
        readerIn = true;
        lock.unlockRead();
    });
    std::this_thread::sleep_for(kSettle);
    EXPECT_FALSE(readerIn);
    lock.unlockWrite();
    reader.join();
    EXPECT_TRUE(readerIn);
}

TEST(PosixEventTest, TimedWaitOnUnsignalledEventTimesOut)
{
    PosixEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(20u));
    // The start time is taken before the call, so the measured span covers the whole wait and must
    // not be shorter than the timeout.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_FALSE(event.wait(0u));
}

TEST(PosixEventTest, SetReleasesEveryWaiterAndStaysSignalledUntilReset)
{
    PosixEvent event;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            EXPECT_TRUE(event.wait());
            ++released;
        });
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(released, 0);
    // One call must free all three threads. A thread that has not reached its wait yet also gets
    // through, because the signal stays up.
    event.set(true);
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(released, 3);
    EXPECT_TRUE(event.wait(0u)) << "manual-reset event lost its signal";
    EXPECT_TRUE(event.wait(0u));
    event.set(false);
    EXPECT_FALSE(event.wait(0u));
}

} // namespace
} // namespace Ivra
