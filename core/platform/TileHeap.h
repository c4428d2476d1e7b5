#pragma once

#include <cstdint>

namespace Ivra {

// Memory counted in units of a fixed number of kilobytes, with a capacity (the memory budget of
// strip buffers). A block handle is the block's address; callers bracket each use of a block
// with lockBlock and unlockBlock so that a heap with movable blocks could be used.
// Made only by the run-time object (RunTimeInterface::newTileHeap).
class TileHeap {
public:
    virtual ~TileHeap() = default;
    // A block of units units within the budget rules, null when refused; the hint is not used.
    virtual void* allocate(std::int32_t units, std::uint32_t hint) = 0;
    void* allocate(std::int32_t units) { return allocate(units, 0xffffffffu); }
    // A block outside the budget rules (it still counts as used), null on failure.
    virtual void* allocateUnbudgeted(std::int32_t units) = 0;
    virtual void* lockBlock(void*& handle) = 0;
    virtual void unlockBlock(void* handle) = 0;
    // Releases the block and sets the handle to null; an unknown handle changes nothing.
    virtual void free(void*& handle) = 0;
    // Capacity minus used units, 0 when nothing is left.
    virtual std::int32_t freeUnits() = 0;
    virtual std::int32_t capacityUnits() = 0;
    virtual std::uint32_t unitBytes() = 0;
};

} // namespace Ivra
