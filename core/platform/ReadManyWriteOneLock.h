#pragma once

#include <cstdint>

namespace Ivra {

// Held either by any number of readers or by one writer. The time-outs are not used:
// every lock call waits until it holds the lock and answers true. A thread that holds a
// read hold must not ask for the write hold of the same lock, nor a writer for a read hold.
// Made only by the run-time object (RunTimeInterface::newReadWriteLock).
class ReadManyWriteOneLock {
public:
    static constexpr std::uint32_t kWaitForever = 0xffffffffu;

    virtual ~ReadManyWriteOneLock() = default;
    virtual bool lockRead(std::uint32_t timeoutMs) = 0;
    virtual void unlockRead() = 0;
    virtual bool lockWrite(std::uint32_t timeoutMs) = 0;
    virtual void unlockWrite() = 0;
};

} // namespace Ivra
