/*
 * Provides a run-time object that behaves like the POSIX one but keeps tallies of the objects it
 * hands out. Run-times and mutexes are counted in one process-wide set of counters, while each
 * run-time's allocator keeps its own block count. A session picks it up through the static factory
 * function.
 */
#pragma once

#include <atomic>
#include <cstdlib>

#include "core/platform/MutexLock.h"
#include "platform/posix/PosixRunTime.h"

namespace sessiontest {

// Counts what a session takes from its run-time object and gives back.
struct Counters {
    std::atomic<int> runTimesAlive{0};
    std::atomic<int> mutexesAlive{0};
    std::atomic<int> blocksAlive{0};
};

// As an inline function with a local static, it gives every source file that includes the header
// the same counters.
inline Counters& counters()
{
    static Counters c;
    return c;
}

// A malloc-based allocator like the run-time's default one, counting its blocks.
class CountingAllocator : public Ivra::MemoryAllocatorInterface {
public:
    void* allocate(std::size_t size) override
    {
        void* p = std::malloc(size);
        if (p)
            ++blocks;
        return p;
    }
    // Takes the pointer by reference and nulls it, so freeing the same variable twice lowers the
    // count only once.
    void free(void*& block) override
    {
        if (!block)
            return;
        std::free(block);
        block = nullptr;
        --blocks;
    }
    std::size_t allocationUnit() override { return 1; }
    std::atomic<int> blocks{0};
};

// Forwards to the mutex it wraps and owns it, so deleting the wrapper deletes both.
class CountedMutex : public Ivra::MutexLock {
public:
    explicit CountedMutex(Ivra::MutexLock* inner) : mInner(inner) { ++counters().mutexesAlive; }
    ~CountedMutex() override
    {
        delete mInner;
        --counters().mutexesAlive;
    }
    void lock() override { mInner->lock(); }
    void unlock() override { mInner->unlock(); }

private:
    Ivra::MutexLock* mInner;
};

class CountingRunTime : public Ivra::PosixRunTime {
public:
    CountingRunTime() { ++counters().runTimesAlive; }
    ~CountingRunTime() override { --counters().runTimesAlive; }
    Ivra::MutexLock* newMutex() override { return new CountedMutex(PosixRunTime::newMutex()); }
    Ivra::MemoryAllocatorInterface* memoryAllocator() override { return &mAllocator; }

    static Ivra::RunTimeInterface* create() { return new CountingRunTime; }

private:
    // Lives inside the run-time, so a pointer from memoryAllocator() is valid only as long as that
    // run-time.
    CountingAllocator mAllocator;
};

} // namespace sessiontest
