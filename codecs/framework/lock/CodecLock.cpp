/*
 * Provides a recursive lock that spins before it blocks, process-wide slots that create such locks
 * on demand, and a guard that holds one for a scope. A guard built from a slot obtains the slot's
 * lock and then locks it. The three slots hold separate locks, so holding one does not exclude
 * holders of another.
 */
#include "codecs/framework/lock/CodecLock.h"

namespace InternalFormats {

std::uint32_t Light_Mutex::defaultSpinCount() noexcept
{
    // On one processor the holder cannot run while another thread spins; an unknown count,
    // reported as 0, also gives no spinning.
    static const std::uint32_t count = std::thread::hardware_concurrency() > 1 ? 10000u : 0u;
    return count;
}

Light_Mutex::Light_Mutex() noexcept : mSpinCount(defaultSpinCount()) {}

Light_Mutex::~Light_Mutex() { delete mSemaphore.load(std::memory_order_acquire); }

bool Light_Mutex::tryClaim(std::thread::id self) noexcept
{
    std::thread::id free{};
    return mOwner.compare_exchange_strong(free, self, std::memory_order_acquire, std::memory_order_relaxed);
}

Light_Mutex::Semaphore* Light_Mutex::semaphore()
{
    Semaphore* current = mSemaphore.load(std::memory_order_acquire);
    if (current)
        return current;
    auto* made = new Semaphore(0);
    if (mSemaphore.compare_exchange_strong(current, made, std::memory_order_acq_rel))
        return made;
    delete made; // another thread installed one first
    return current;
}

void Light_Mutex::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    // Only this thread can have stored its own id.
    if (mOwner.load(std::memory_order_relaxed) == self) {
        ++mDepth;
        return;
    }
    if (tryClaim(self)) {
        mDepth = 1;
        return;
    }
    for (std::uint32_t i = 0; i < mSpinCount; ++i) {
        if (tryClaim(self)) {
            mDepth = 1;
            return;
        }
    }
    // Obtained before the count rises, so an unlock that sees a waiter finds the semaphore already
    // made.
    Semaphore* wait = semaphore();
    mWaiters.fetch_add(1, std::memory_order_acq_rel);
    while (!tryClaim(self)) {
        wait->acquire();
        // The unlock behind this wake-up took one episode off the count, so another try needs a
        // new one.
        mWaiters.fetch_add(1, std::memory_order_acq_rel);
    }
    // If an unlock answered this episode but the claim succeeded without acquire, the count goes
    // from 0 to -1 and one release stays in the semaphore. The next waiter raises the count to 0
    // and, if its claim fails, can use that release at once.
    mWaiters.fetch_sub(1, std::memory_order_acq_rel);
    mDepth = 1;
}

void Light_Mutex::unlock()
{
    if (mDepth == 0 || mOwner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return; // not held by this thread
    // Two nested locks give depth 2: the first unlock leaves 1 and keeps the owner.
    if (--mDepth > 0)
        return;
    mOwner.store(std::thread::id(), std::memory_order_release);
    // Wake one waiter, taking away the wait episode it started.
    std::int32_t waiters = mWaiters.load(std::memory_order_acquire);
    while (waiters > 0) {
        if (mWaiters.compare_exchange_weak(waiters, waiters - 1, std::memory_order_acq_rel)) {
            semaphore()->release();
            return;
        }
    }
}

LockSlot::~LockSlot() { delete mLock.exchange(nullptr, std::memory_order_acq_rel); }

Light_Mutex* LockSlot::obtain()
{
    Light_Mutex* current = mLock.load(std::memory_order_acquire);
    if (current)
        return current;
    auto* made = new Light_Mutex();
    if (mLock.compare_exchange_strong(current, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return current;
}

LockSlot& codecLockSlot()
{
    static LockSlot slot;
    return slot;
}

LockSlot& qbGeoTiffLockSlot()
{
    static LockSlot slot;
    return slot;
}

LockSlot& geoTiffLockSlot()
{
    static LockSlot slot;
    return slot;
}

SdkLockGuard::SdkLockGuard() : SdkLockGuard(codecLockSlot()) {}

SdkLockGuard::SdkLockGuard(LockSlot& slot) : SdkLockGuard(static_cast<Ivra::MutexLock*>(slot.obtain())) {}

SdkLockGuard::SdkLockGuard(Ivra::MutexLock* lock) : mLock(lock)
{
    if (mLock)
        mLock->lock();
}

void SdkLockGuard::release() noexcept
{
    if (mLock)
        mLock->unlock();
    // Cleared so that the destructor's call does not unlock a second time.
    mLock = nullptr;
}

} // namespace InternalFormats
