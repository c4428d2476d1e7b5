#pragma once

#include <cstddef>
#include <cstdint>

namespace Ivra {

// A source of memory blocks that the session can exchange. Implementations are thread-safe.
class MemoryAllocatorInterface {
public:
    virtual ~MemoryAllocatorInterface() = default;
    // A block of at least size bytes, null on failure; nothing is thrown.
    virtual void* allocate(std::size_t size) = 0;
    // Gives the block back. Most allocators set the caller's pointer to null; the small-block
    // allocator leaves it as it was. A pointer the allocator does not hold changes nothing.
    virtual void free(void*& block) = 0;
    // The granularity in which the allocator hands out memory, in bytes.
    virtual std::size_t allocationUnit() = 0;
};

// An allocator of blocks of one fixed size: allocate ignores its size and returns
// allocateBlock; allocationUnit and blockSize both answer the block size.
class FixedBlockAllocatorInterface : public MemoryAllocatorInterface {
public:
    virtual std::uint32_t blockSize() = 0;
    virtual void* allocateBlock() = 0;
};

} // namespace Ivra
