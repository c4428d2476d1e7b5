/*
 * Process-wide mutexes are made lazily here: a guard asks its slot for the mutex, and the slot
 * creates it under one creation mutex shared by all slots. Later calls take only the atomic load.
 */
#include "core/platform/LockGuards.h"

#include <mutex>

#include "core/platform/RunTimeInterface.h"

namespace Ivra {

namespace {

// Serialises the creation of every process-wide mutex.
std::mutex& slotCreationMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

GlobalMutexSlot::~GlobalMutexSlot() { delete mMutex.exchange(nullptr); }

MutexLock* GlobalMutexSlot::obtain(RunTimeInterface* runTime)
{
    MutexLock* mutex = mMutex.load(std::memory_order_acquire);
    if (mutex)
        return mutex;
    std::lock_guard<std::mutex> hold(slotCreationMutex());
    // Another thread may have filled the slot while this one waited, so it is read again; a failed
    // creation stores null and the next call tries again.
    mutex = mMutex.load(std::memory_order_acquire);
    if (!mutex && runTime) {
        mutex = runTime->newMutex();
        mMutex.store(mutex, std::memory_order_release);
    }
    return mutex;
}

GlobalMutexSlot& tiffFrameReadMutexSlot()
{
    static GlobalMutexSlot slot;
    return slot;
}

GlobalMutexLock::GlobalMutexLock(RunTimeInterface* runTime) : GlobalMutexLock(tiffFrameReadMutexSlot(), runTime) {}

GlobalMutexLock::GlobalMutexLock(GlobalMutexSlot& slot, RunTimeInterface* runTime) : mGuard(slot.obtain(runTime)) {}

} // namespace Ivra
