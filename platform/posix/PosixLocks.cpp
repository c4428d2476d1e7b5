/*
 * Implements the run-time's locks and event on the standard library's primitives. The mutex adds
 * recursion through an owner id and a depth count, and the event pairs a flag with a condition
 * variable.
 */
#include "platform/posix/PosixLocks.h"

#include <chrono>

namespace Ivra {

std::uint32_t Light_Mutex::defaultSpinCount()
{
    static const std::uint32_t spins = std::thread::hardware_concurrency() > 1 ? 10000u : 0u;
    return spins;
}

Light_Mutex::Light_Mutex() : mSpinCount(defaultSpinCount()) {}

void Light_Mutex::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread can have stored its own id, so a relaxed read is enough to tell.
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return;
    }
    bool held = false;
    // Runs mSpinCount + 1 times, so even a count of 0 makes one attempt.
    for (std::uint32_t i = 0; i <= mSpinCount && !held; ++i)
        held = mMutex.try_lock();
    if (!held)
        mMutex.lock();
    mOwner.store(self, std::memory_order_relaxed);
    mDepth = 0;
}

void Light_Mutex::unlock()
{
    // After three locks by one thread the depth is 2, so only the third unlock releases.
    if (mDepth > 0) {
        --mDepth;
        return;
    }
    // Cleared before the release; afterwards it could wipe out the next owner's id.
    mOwner.store(std::thread::id(), std::memory_order_relaxed);
    mMutex.unlock();
}

bool PosixReadWriteLock::lockRead(std::uint32_t)
{
    mLock.lock_shared();
    return true;
}

void PosixReadWriteLock::unlockRead() { mLock.unlock_shared(); }

bool PosixReadWriteLock::lockWrite(std::uint32_t)
{
    mLock.lock();
    return true;
}

void PosixReadWriteLock::unlockWrite() { mLock.unlock(); }

bool PosixEvent::wait(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> hold(mMutex);
    if (timeoutMs == kWaitForever) {
        mChanged.wait(hold, [this] { return mSignalled; });
        return true;
    }
    // Answers the flag's value at the time-out. Waiting does not reset the flag.
    return mChanged.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return mSignalled; });
}

void PosixEvent::set(bool signalled)
{
    {
        std::lock_guard<std::mutex> hold(mMutex);
        mSignalled = signalled;
    }
    // Notified outside the lock, so woken threads need not wait for this one.
    if (signalled)
        mChanged.notify_all();
}

} // namespace Ivra
