#pragma once

#include <atomic>
#include <cstdint>
#include <semaphore>
#include <thread>

#include "core/platform/MutexLock.h"

namespace InternalFormats {

// The codecs' lock: recursive for its holder, spinning a while before it waits on a semaphore
// made on the first contended lock. Serialises calls into libraries that are not thread-safe.
class Light_Mutex : public Ivra::MutexLock {
public:
    Light_Mutex() noexcept;
    ~Light_Mutex() override;
    Light_Mutex(const Light_Mutex&) = delete;
    Light_Mutex& operator=(const Light_Mutex&) = delete;

    void lock() override;
    void unlock() override;

    // 10000 with more than one processor, else 0 (the processor count is asked once).
    static std::uint32_t defaultSpinCount() noexcept;
    std::uint32_t spinCount() const noexcept { return mSpinCount; }
    // Whether the semaphore of contended locks was made.
    bool hasSemaphore() const noexcept { return mSemaphore.load(std::memory_order_acquire) != nullptr; }

private:
    using Semaphore = std::counting_semaphore<0x7fffffff>;

    bool tryClaim(std::thread::id self) noexcept;
    Semaphore* semaphore();

    std::atomic<std::thread::id> mOwner{};
    std::uint32_t mSpinCount;
    std::atomic<Semaphore*> mSemaphore{nullptr}; // owned
    std::atomic<std::int32_t> mWaiters{0}; // wait episodes not yet answered by a release
    std::uint32_t mDepth = 0; // holds of the owner; touched only by the owner
};

// A process-wide lock slot: empty at load, filled on first use (two threads racing on an empty
// slot get the same lock), its lock deleted when the slot is destroyed at unload.
class LockSlot {
public:
    constexpr LockSlot() = default;
    ~LockSlot();
    LockSlot(const LockSlot&) = delete;
    LockSlot& operator=(const LockSlot&) = delete;

    Light_Mutex* obtain();
    Light_Mutex* current() const noexcept { return mLock.load(std::memory_order_acquire); }

private:
    std::atomic<Light_Mutex*> mLock{nullptr};
};

// The slot of the shared codec lock.
LockSlot& codecLockSlot();
// The slot of the lock of the QBTiff codec's GeoTIFF queries.
LockSlot& qbGeoTiffLockSlot();
// The slot of the lock of the framework's GeoTIFF queries.
LockSlot& geoTiffLockSlot();

// Holds a lock for a scope.
class SdkLockGuard {
public:
    // The shared codec lock, made on first use.
    SdkLockGuard();
    // The lock of the given slot, made on first use.
    explicit SdkLockGuard(LockSlot& slot);
    // A lock of the caller's (null: nothing is held).
    explicit SdkLockGuard(Ivra::MutexLock* lock);
    ~SdkLockGuard() { release(); }
    SdkLockGuard(const SdkLockGuard&) = delete;
    SdkLockGuard& operator=(const SdkLockGuard&) = delete;

    // Unlocks early; later calls do nothing.
    void release() noexcept;

private:
    Ivra::MutexLock* mLock = nullptr; // borrowed
};

} // namespace InternalFormats
