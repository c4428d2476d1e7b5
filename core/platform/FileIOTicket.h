#pragma once

#include <cstdint>

namespace Ivra {

// One asynchronous file request of the run-time object (readAsync / writeAsync). The run-time
// owns its tickets; a caller waits on the ticket and then hands it back with
// RunTimeInterface::resetTicket.
class FileIOTicket {
public:
    static constexpr std::uint32_t kWaitForever = 0xffffffffu;

    // state(): no request, request completed, request still pending.
    static constexpr std::int32_t kIdle = 0;
    static constexpr std::int32_t kCompleted = 1;
    static constexpr std::int32_t kPending = 2;

    virtual ~FileIOTicket() = default;
    // The buffer of the request in flight; null when the ticket is free.
    virtual void* buffer() const = 0;
    // True exactly when the request completed and moved every byte it asked for; false for a
    // failed or short transfer, a request that could not be issued, or a time-out.
    virtual bool wait(std::uint32_t timeoutMs) = 0;
    bool wait() { return wait(kWaitForever); }
    virtual std::int32_t state() const = 0;
    // 0 while a request has been issued and not yet reset; 1 when no request is in flight.
    // This says nothing about success: see wait(), errorCode() and bytesTransferred().
    virtual std::int32_t result() const = 0;
    // The system error of the last request (errno value), 0 when none; a short transfer
    // without error is reported as EIO.
    virtual std::int32_t errorCode() const = 0;
    // Bytes the last request moved.
    virtual std::uint64_t bytesTransferred() const = 0;
};

} // namespace Ivra
