#pragma once

#include <cstdint>

#include "core/platform/MemoryAllocatorInterface.h"

namespace Ivra {

// Makes fixed-block allocators; the caller owns and deletes what it gets (null on failure).
class FixedBlockHeapCreatorInterface {
public:
    virtual ~FixedBlockHeapCreatorInterface() = default;
    // maximumBlocks 0 makes a heap without limit.
    virtual FixedBlockAllocatorInterface* createFixedBlockHeap(std::uint32_t blockSize, std::uint32_t initialSize,
                                                               std::uint32_t maximumBlocks) = 0;
    FixedBlockAllocatorInterface* createFixedBlockHeap(std::uint32_t blockSize, std::uint32_t initialSize)
    {
        return createFixedBlockHeap(blockSize, initialSize, 0);
    }
};

} // namespace Ivra
