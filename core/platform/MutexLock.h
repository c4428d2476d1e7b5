#pragma once

namespace Ivra {

// A recursive mutex: its holder may lock it again and must unlock it as often.
// Made only by the run-time object (RunTimeInterface::newMutex); the owner deletes it.
class MutexLock {
public:
    virtual ~MutexLock() = default;
    // Blocks until the calling thread holds the mutex.
    virtual void lock() = 0;
    // Gives up one hold of the mutex.
    virtual void unlock() = 0;
};

} // namespace Ivra
