// Many threads on one lock, event, tile heap or block allocator. Quick in the normal suite;
// its real use is a ThreadSanitizer build (see platform/posix/README.md).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/posix/PosixAllocators.h"
#include "platform/posix/PosixHeap.h"
#include "platform/posix/PosixLocks.h"

namespace Ivra {
namespace {

constexpr int kThreads = 8;

// Starts kThreads threads with their index 0 to 7 and returns after all have ended. That makes it
// sound for the bodies to capture the caller's locals by reference and for the caller to read
// plain variables afterwards.
template <typename Body> void runThreads(Body body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(body, t);
    for (std::thread& t : threads)
        t.join();
}

TEST(PlatformStressTest, LightMutexGuardsAPlainCounterThroughNestedHolds)
{
    Light_Mutex mutex;
    std::int64_t counter = 0; // deliberately not atomic
    constexpr int kRounds = 20000;
    runThreads([&](int) {
        for (int i = 0; i < kRounds; ++i) {
            mutex.lock();
            // The second lock by the same thread must not block. The increment after the inner
            // unlock is still guarded only if that unlock keeps the outer hold.
            mutex.lock();
            ++counter;
            mutex.unlock();
            ++counter;
            mutex.unlock();
        }
    });
    // Two increments per round: 2 * 8 * 20000 = 320000. A lost update would leave less.
    EXPECT_EQ(counter, 2 * kThreads * kRounds);
}

TEST(PlatformStressTest, ReadWriteLockNeverLetsAWriterMeetAnyoneElse)
{
    PosixReadWriteLock lock;
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
    std::atomic<bool> violated{false};
    std::int64_t shared[4] = {0, 0, 0, 0}; // written by writers, read by readers
    constexpr int kRounds = 5000;
    runThreads([&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            // One round in four writes. Adding t shifts the writing rounds between threads, so
            // readers and writers are mixed.
            if ((i + t) % 4 == 0) {
                lock.lockWrite(0xffffffffu);
                // The counters change only while the lock is held, so a writer that finds another
                // writer or a reader counted has met it inside the lock.
                if (writers.fetch_add(1) != 0 || readers.load() != 0)
                    violated = true;
                for (std::int64_t& v : shared)
                    ++v;
                writers.fetch_sub(1);
                lock.unlockWrite();
            } else {
                lock.lockRead(0xffffffffu);
                readers.fetch_add(1);
                if (writers.load() != 0)
                    violated = true;
                // Writers raise all four values under one hold, so different first and last values
                // mean that a half-done write was seen.
                if (shared[0] != shared[3])
                    violated = true;
                readers.fetch_sub(1);
                lock.unlockRead();
            }
        }
    });
    EXPECT_FALSE(violated);
    // 5000 is divisible by 4, so each thread writes 1250 times whatever its index: 8 * 1250 =
    // 10000.
    EXPECT_EQ(shared[0], kThreads * kRounds / 4);
}

TEST(PlatformStressTest, EventsPassATokenAroundARing)
{
    std::vector<PosixEvent> events(kThreads);
    std::int64_t token = 0; // handed from thread to thread through the events
    constexpr int kLaps = 300;
    // Puts the token into the ring; without it all eight threads would wait forever.
    events[0].set(true);
    runThreads([&](int t) {
        for (int lap = 0; lap < kLaps; ++lap) {
            events[t].wait();
            // The event must be cleared before the token moves on. Cleared afterwards, it could
            // wipe out the signal of a token that had already come round, and the ring would stop.
            events[t].set(false);
            ++token;
            events[(t + 1) % kThreads].set(true);
        }
    });
    EXPECT_EQ(token, kThreads * kLaps);
}

TEST(PlatformStressTest, TileHeapKeepsItsBooksUnderConcurrentUse)
{
    PosixHeap heap(1, 4000, 0, 0);
    std::atomic<bool> corrupted{false};
    runThreads([&](int t) {
        for (int i = 0; i < 400; ++i) {
            // One to five units, so at most 8 * 5 = 40 of the 4000 are held at once.
            const std::int32_t units = 1 + (i + t) % 5;
            void* block = (i % 7 == 0) ? heap.allocateUnbudgeted(units) : heap.allocate(units);
            if (!block)
                continue;
            auto* bytes = static_cast<unsigned char*>(heap.lockBlock(block));
            const std::size_t size = static_cast<std::size_t>(units) * heap.unitBytes();
            // Each thread fills its block with its own number; a different first or last byte
            // means that another thread got overlapping memory.
            std::memset(bytes, t, size);
            if (bytes[0] != t || bytes[size - 1] != t)
                corrupted = true;
            heap.unlockBlock(block);
            (void)heap.freeUnits();
            heap.free(block);
        }
    });
    EXPECT_FALSE(corrupted);
    // Every block obtained was freed, budgeted or not, so both counts must be back at their
    // starting values.
    EXPECT_EQ(heap.usedUnits(), 0);
    EXPECT_EQ(heap.freeUnits(), 4000);
}

TEST(PlatformStressTest, FixedBlockAllocatorsNeverHandOneBlockTwice)
{
    DefaultFixedBlockHeapCreator creator;
    // The creator gives the small-block allocator for 24 bytes and the large-block one for 512, so
    // both are stressed.
    for (std::uint32_t size : {24u, 512u}) {
        std::unique_ptr<FixedBlockAllocatorInterface> allocator(creator.createFixedBlockHeap(size, 50));
        std::atomic<bool> corrupted{false};
        runThreads([&](int t) {
            std::vector<unsigned char*> mine;
            for (int i = 0; i < 3000; ++i) {
                // Two rounds in three allocate and the third frees the newest block, so holdings
                // grow to about 1000 blocks per thread while frees and allocations overlap.
                if (i % 3 != 2) {
                    auto* p = static_cast<unsigned char*>(allocator->allocateBlock());
                    if (!p)
                        continue;
                    std::memset(p, t + 1, size);
                    mine.push_back(p);
                } else if (!mine.empty()) {
                    unsigned char* p = mine.back();
                    mine.pop_back();
                    if (p[0] != t + 1 || p[size - 1] != t + 1)
                        corrupted = true;
                    // The allocators take the pointer by reference, which needs a void* variable
                    // rather than a cast of p.
                    void* v = p;
                    allocator->free(v);
                }
            }
            for (unsigned char* p : mine) {
                if (p[0] != t + 1)
                    corrupted = true;
                void* v = p;
                allocator->free(v);
            }
        });
        EXPECT_FALSE(corrupted) << size;
    }
}

} // namespace
} // namespace Ivra
