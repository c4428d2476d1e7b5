#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "core/platform/Event.h"
#include "core/platform/MutexLock.h"
#include "core/platform/ReadManyWriteOneLock.h"

namespace Ivra {

// Recursive mutex that spins a while before it blocks (on machines with more than one processor).
class Light_Mutex : public MutexLock {
public:
    Light_Mutex();
    void lock() override;
    void unlock() override;

    // Claim attempts before blocking: 10000 with more than one processor, else 0.
    static std::uint32_t defaultSpinCount();

private:
    std::mutex mMutex;
    std::atomic<std::thread::id> mOwner{};
    std::uint32_t mSpinCount;
    std::uint32_t mDepth = 0; // further holds of the owner; touched only by the owner
};

// Readers-writer lock; the time-outs are ignored and every lock call answers true.
class PosixReadWriteLock : public ReadManyWriteOneLock {
public:
    bool lockRead(std::uint32_t timeoutMs) override;
    void unlockRead() override;
    bool lockWrite(std::uint32_t timeoutMs) override;
    void unlockWrite() override;

private:
    std::shared_mutex mLock;
};

// Manual-reset event, initially not signalled.
class PosixEvent : public Event {
public:
    using Event::wait;
    bool wait(std::uint32_t timeoutMs) override;
    void set(bool signalled) override;

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    bool mSignalled = false;
};

} // namespace Ivra
