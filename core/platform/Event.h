#pragma once

#include <cstdint>

namespace Ivra {

// A manual-reset event: once set it stays signalled, releasing every waiter, until reset.
// Made only by the run-time object (RunTimeInterface::newEvent).
class Event {
public:
    static constexpr std::uint32_t kWaitForever = 0xffffffffu;

    virtual ~Event() = default;
    // True when the event is or becomes signalled within the time-out (kWaitForever: no limit),
    // false when the time ran out.
    virtual bool wait(std::uint32_t timeoutMs) = 0;
    // Waits without time limit; always true.
    bool wait() { return wait(kWaitForever); }
    // true signals the event, false resets it.
    virtual void set(bool signalled) = 0;
};

} // namespace Ivra
