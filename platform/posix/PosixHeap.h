#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/platform/TileHeap.h"

namespace Ivra {

// The tile heap: blocks are whole anonymous memory mappings of unitKB kilobytes per unit, at most
// 512 at a time, within a budget of capacity units that one request may overshoot by half when
// the heap is at most a third used.
class PosixHeap : public TileHeap {
public:
    static constexpr int kMaxBlocks = 512;

    // unitCount 0 takes the automatic budget from the two memory figures (kilobytes).
    PosixHeap(std::uint32_t unitKB, std::uint32_t unitCount, std::uint64_t totalPhysicalKB,
              std::uint64_t availablePhysicalKB);
    ~PosixHeap() override;

    // min(30 % of physical memory, half of available memory), in kilobytes.
    static std::uint64_t automaticBudgetKB(std::uint64_t totalPhysicalKB, std::uint64_t availablePhysicalKB);

    using TileHeap::allocate;
    void* allocate(std::int32_t units, std::uint32_t hint) override;
    void* allocateUnbudgeted(std::int32_t units) override;
    void* lockBlock(void*& handle) override { return handle; }
    void unlockBlock(void*) override {}
    void free(void*& handle) override;
    std::int32_t freeUnits() override;
    std::int32_t capacityUnits() override { return mCapacity; }
    std::uint32_t unitBytes() override { return mUnitKB * 1024u; }

    std::int32_t usedUnits() const { return mUsed.load(std::memory_order_relaxed); }

private:
    struct Block {
        std::int32_t units = 0; // counted against the budget
        std::int32_t mappedUnits = 0; // the mapping's length (a reused mapping may be longer)
        void* address = nullptr;
    };

    void* take(std::int32_t units, bool budgeted);
    void* mapping(std::int32_t units, std::int32_t& mappedUnits);

    // Freed mappings kept for the next blocks: strips under a small budget are given back and
    // taken again all the time, and a fresh mapping costs a page fault per page and a munmap.
    // At most kCachedMappings of them, together at most a quarter of the capacity (and 16 MiB).
    static constexpr int kCachedMappings = 8;
    std::array<Block, kCachedMappings> mCache{};
    std::int32_t mCachedUnits = 0;

    std::mutex mLock;
    std::uint32_t mUnitKB;
    std::int32_t mCapacity;
    std::atomic<std::int32_t> mUsed{0};
    std::int32_t mBlockCount = 0;
    std::array<Block, kMaxBlocks> mBlocks{};
};

} // namespace Ivra
