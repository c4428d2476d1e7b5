#pragma once

#include <cstdint>

#include "core/base/DataBuffer.h"

namespace Pelk::Devices {

// A data buffer laid over host memory that it never frees; its user moves it down the block
// one row at a time.
class StaticBuffer final : public Ivra::DataBuffer {
public:
    StaticBuffer(unsigned char* data, std::int64_t size) noexcept { setUnowned(size, data); }
    ~StaticBuffer() override { detach(); }
    StaticBuffer(const StaticBuffer&) = delete;
    StaticBuffer& operator=(const StaticBuffer&) = delete;

    void moveTo(unsigned char* data, std::int64_t size) noexcept { setUnowned(size, data); }
    void advance(std::int64_t bytes) noexcept { setUnowned(size(), data() + bytes); }
    void reset() noexcept { detach(); }
    // Host memory is never reallocated or replaced through the buffer.
    void allocate(std::int64_t) override {}
    void assign(const Ivra::DataBuffer&) override {}
};

} // namespace Pelk::Devices
