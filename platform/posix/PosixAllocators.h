#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_set>

#include "core/platform/FixedBlockHeapCreatorInterface.h"
#include "core/platform/MemoryAllocatorInterface.h"
#include "platform/posix/PosixLocks.h"

namespace Ivra {

// Standard heap (malloc / free); allocation unit 1.
class DefaultMemoryAllocator : public MemoryAllocatorInterface {
public:
    void* allocate(std::size_t size) override;
    void free(void*& block) override;
    std::size_t allocationUnit() override { return 1; }
};

// Whole pages of anonymous virtual memory; the block's length is kept in a page before it.
class DefaultLargeMemoryAllocator : public MemoryAllocatorInterface {
public:
    void* allocate(std::size_t size) override;
    void free(void*& block) override;
    std::size_t allocationUnit() override;
};

// Blocks below 256 bytes from pools of 8184 bytes. Block sizes are rounded up to a multiple of
// 8 so that every block is aligned for the records stored in it. free leaves the caller's
// pointer as it was.
class DefaultFixedSmallBlockAllocator : public FixedBlockAllocatorInterface {
public:
    static constexpr std::size_t kPoolBytes = 8184;

    DefaultFixedSmallBlockAllocator(std::uint32_t blockSize, std::uint32_t initialSize, std::uint32_t maximumBlocks);
    ~DefaultFixedSmallBlockAllocator() override;
    DefaultFixedSmallBlockAllocator(const DefaultFixedSmallBlockAllocator&) = delete;
    DefaultFixedSmallBlockAllocator& operator=(const DefaultFixedSmallBlockAllocator&) = delete;

    void* allocate(std::size_t) override { return allocateBlock(); }
    void free(void*& block) override;
    std::size_t allocationUnit() override { return mBlockSize; }
    std::uint32_t blockSize() override { return mBlockSize; }
    void* allocateBlock() override;

    // Blocks one pool holds: floor(8183 / block size).
    std::uint32_t poolCapacity() const { return static_cast<std::uint32_t>((kPoolBytes - 1) / mBlockSize); }
    // Pools currently alive (for inspection).
    std::uint32_t poolCount();

private:
    struct Pool;

    std::uint32_t mBlockSize;
    Pool* mFirst = nullptr;
    Light_Mutex mLock;
};

// Blocks of 256 bytes and more from a private heap of their own: destroying the allocator
// releases every block it still holds. maximumBlocks 0 means no limit.
class DefaultFixedLargeBlockAllocator : public FixedBlockAllocatorInterface {
public:
    DefaultFixedLargeBlockAllocator(std::uint32_t blockSize, std::uint32_t initialSize, std::uint32_t maximumBlocks);
    ~DefaultFixedLargeBlockAllocator() override;
    DefaultFixedLargeBlockAllocator(const DefaultFixedLargeBlockAllocator&) = delete;
    DefaultFixedLargeBlockAllocator& operator=(const DefaultFixedLargeBlockAllocator&) = delete;

    void* allocate(std::size_t) override { return allocateBlock(); }
    void free(void*& block) override;
    std::size_t allocationUnit() override { return mBlockSize; }
    std::uint32_t blockSize() override { return mBlockSize; }
    void* allocateBlock() override;

    std::uint64_t bytesInUse();

private:
    std::uint32_t mBlockSize;
    std::uint32_t mMaximumBlocks;
    std::uint64_t mBytesInUse = 0;
    std::unordered_set<void*> mBlocks;
    Light_Mutex mLock;
};

// Block sizes below 256 get a small-block allocator, others a large-block one.
class DefaultFixedBlockHeapCreator : public FixedBlockHeapCreatorInterface {
public:
    using FixedBlockHeapCreatorInterface::createFixedBlockHeap;
    FixedBlockAllocatorInterface* createFixedBlockHeap(std::uint32_t blockSize, std::uint32_t initialSize,
                                                       std::uint32_t maximumBlocks) override;
};

} // namespace Ivra
