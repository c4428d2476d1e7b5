/*
 * Checks that Light_Mutex is recursive, obeys only its owner and keeps contending threads apart,
 * and that SdkLockGuard and LockSlot hand out one shared lock. Whether a lock is held is seen from
 * outside: a second thread tries to take it and sets an atomic flag, which the test reads after a
 * bounded wait.
 */
#include "codecs/framework/lock/CodecLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using InternalFormats::Light_Mutex;
using InternalFormats::LockSlot;
using InternalFormats::SdkLockGuard;

// Whether another thread can take the lock right now (within a short wait).
bool otherThreadCanLock(Light_Mutex& m)
{
    std::atomic<bool> got{false};
    std::thread t([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    // Stops as soon as the flag is set, so a free lock answers quickly and a held one costs at
    // least 200 ms.
    for (int i = 0; i < 200 && !got; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool result = got;
    if (!result) {
        // Let the thread finish once the caller unlocks; the caller's test decides.
        t.detach();
    } else {
        t.join();
    }
    return result;
}

TEST(Light_MutexTest, RecursiveHoldsReleaseOnlyWhenBalanced)
{
    Light_Mutex m;
    m.lock();
    m.lock();
    m.unlock();
    std::atomic<bool> got{false};
    std::thread t([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got) << "one unlock of two holds leaves it held";
    m.unlock();
    t.join();
    EXPECT_TRUE(got);
    EXPECT_TRUE(otherThreadCanLock(m));
}

TEST(Light_MutexTest, UnlockByAThreadThatDoesNotHoldItChangesNothing)
{
    Light_Mutex m;
    m.lock();
    // This unlock comes from a thread that is not the owner; the lock must still be held when u
    // tries it.
    std::thread t([&] { m.unlock(); });
    t.join();
    std::atomic<bool> got{false};
    std::thread u([&] {
        m.lock();
        got = true;
        m.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(got);
    m.unlock();
    u.join();
}

TEST(Light_MutexTest, ContendedThreadsAreSerialisedAndWaitOnTheSemaphore)
{
    Light_Mutex m;
    // Spinning helps only if the holder can run at the same time, so a single hardware thread gets
    // no spins.
    EXPECT_EQ(m.spinCount(), std::thread::hardware_concurrency() > 1 ? 10000u : 0u);
    // A waiter that finds the lock held past its spins waits on the semaphore: the lock is held
    // here until that has happened, so the wait does not depend on how the threads are scheduled.
    m.lock();
    std::thread waiter([&] {
        m.lock();
        m.unlock();
    });
    // The wait is bounded at 10000 rounds of 1 ms or more, so a lock that creates no semaphore
    // fails the check below instead of hanging here.
    for (int i = 0; i < 10000 && !m.hasSemaphore(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m.unlock();
    waiter.join();

    long counter = 0;
    int inside = 0, maxInside = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                m.lock();
                m.lock();
                // inside, maxInside and counter are plain variables guarded only by m. Two threads
                // inside at once would show as maxInside above 1 or as lost counts.
                maxInside = std::max(maxInside, ++inside);
                ++counter;
                if (i % 100 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200)); // force waiting
                --inside;
                m.unlock();
                m.unlock();
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 6 * 2000);
    EXPECT_EQ(maxInside, 1);
    EXPECT_TRUE(m.hasSemaphore());
    EXPECT_TRUE(otherThreadCanLock(m));
}

TEST(SdkLockGuardTest, GuardsShareTheProcessLockAndReleaseAtScopeEnd)
{
    Light_Mutex* shared = nullptr;
    {
        SdkLockGuard hold;
        shared = InternalFormats::codecLockSlot().current();
        ASSERT_NE(shared, nullptr);
        SdkLockGuard again; // the holder may take it again
        EXPECT_EQ(InternalFormats::codecLockSlot().current(), shared);
    }
    EXPECT_TRUE(otherThreadCanLock(*shared));

    LockSlot slot;
    EXPECT_EQ(slot.current(), nullptr);
    std::vector<std::thread> racers;
    std::vector<Light_Mutex*> seen(8, nullptr);
    // Each thread writes its own element, so seen needs no lock; the joins make the results
    // visible here.
    for (int i = 0; i < 8; ++i)
        racers.emplace_back([&, i] { seen[i] = slot.obtain(); });
    for (auto& t : racers)
        t.join();
    for (Light_Mutex* m : seen)
        EXPECT_EQ(m, seen[0]) << "exactly one lock per slot";
    {
        SdkLockGuard early(slot);
        // The check has to run while the guard is still in scope, or the destructor could be what
        // freed the lock.
        early.release();
        EXPECT_TRUE(otherThreadCanLock(*slot.current()));
    }
    // The cast selects the constructor taking a lock pointer. Building and destroying a guard on
    // null only has to pass without a crash.
    SdkLockGuard none(static_cast<Ivra::MutexLock*>(nullptr));
}

} // namespace
