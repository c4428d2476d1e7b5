#pragma once
// Sessions made while a TightMemory lives see a machine with little memory free: their run
// time is the POSIX one, except that its memory status reports the given available bytes.
// Tests of refusals that depend on the memory the machine can give run the same everywhere.

#include <atomic>
#include <cstdint>

#include "codecs/framework/session/IVRASession.h"
#include "platform/posix/PosixRunTime.h"

namespace codectest {

class TightMemoryRunTime final : public Ivra::PosixRunTime {
public:
    explicit TightMemoryRunTime(std::uint64_t availableBytes) : mAvailable(availableBytes) {}
    bool memoryStatus(std::uint64_t& total, std::uint64_t& available) override
    {
        if (!PosixRunTime::memoryStatus(total, available))
            return false;
        available = mAvailable / 1024; // the status counts kilobytes
        return true;
    }

private:
    std::uint64_t mAvailable;
};

// While it lives, new sessions get a TightMemoryRunTime reporting availableBytes free.
class TightMemory {
public:
    explicit TightMemory(std::uint64_t availableBytes)
    {
        bytes().store(availableBytes);
        mPrevious = Ivra::IVRASession::setRunTimeFactory(&make);
    }
    ~TightMemory() { Ivra::IVRASession::setRunTimeFactory(mPrevious); }
    TightMemory(const TightMemory&) = delete;
    TightMemory& operator=(const TightMemory&) = delete;

private:
    static std::atomic<std::uint64_t>& bytes()
    {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }
    static Ivra::RunTimeInterface* make() { return new TightMemoryRunTime(bytes().load()); }
    Ivra::IVRASession::RunTimeFactory mPrevious = nullptr;
};

} // namespace codectest
