#pragma once

#include <atomic>

#include "core/platform/MutexLock.h"

namespace Ivra {

class RunTimeInterface;

// Holds a mutex for a scope; does nothing for a null mutex. release() unlocks early.
class MutexLockGuard {
public:
    explicit MutexLockGuard(MutexLock* mutex) : mMutex(mutex)
    {
        if (mMutex)
            mMutex->lock();
    }
    ~MutexLockGuard() { release(); }
    MutexLockGuard(const MutexLockGuard&) = delete;
    MutexLockGuard& operator=(const MutexLockGuard&) = delete;

    void release()
    {
        if (mMutex)
            mMutex->unlock();
        mMutex = nullptr;
    }

private:
    MutexLock* mMutex; // borrowed
};

// A process-wide mutex slot: empty at load, filled once by the first GlobalMutexLock over it,
// and its mutex deleted when the slot is destroyed at unload.
class GlobalMutexSlot {
public:
    constexpr GlobalMutexSlot() = default;
    ~GlobalMutexSlot();
    GlobalMutexSlot(const GlobalMutexSlot&) = delete;
    GlobalMutexSlot& operator=(const GlobalMutexSlot&) = delete;

    // The slot's mutex, made with runTime's newMutex when the slot is still empty; two threads
    // racing on an empty slot get the same mutex. Null when the slot is empty and runTime is null.
    MutexLock* obtain(RunTimeInterface* runTime);
    MutexLock* current() const { return mMutex.load(std::memory_order_acquire); }

private:
    std::atomic<MutexLock*> mMutex{nullptr};
};

// The slot of the mutex that serialises TIFF frame reads.
GlobalMutexSlot& tiffFrameReadMutexSlot();

// Locks a process-wide mutex for a scope, creating it on first use.
class GlobalMutexLock {
public:
    // Over the TIFF frame-read slot.
    explicit GlobalMutexLock(RunTimeInterface* runTime);
    GlobalMutexLock(GlobalMutexSlot& slot, RunTimeInterface* runTime);
    ~GlobalMutexLock() { release(); }
    GlobalMutexLock(const GlobalMutexLock&) = delete;
    GlobalMutexLock& operator=(const GlobalMutexLock&) = delete;

    void release() { mGuard.release(); }

private:
    MutexLockGuard mGuard;
};

} // namespace Ivra
