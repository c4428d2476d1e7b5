#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/platform/GlobalCleanupInterface.h"
#include "core/paging/PagingSystemInterface.h"

namespace Ivra {

class DataBuffer;
class FixedBlockAllocatorInterface;
class ReadManyWriteOneLock;

// Position of a tile in its grid: tile row (downwards) first, then tile column.
struct TileIndex {
    std::int32_t row = 0;
    std::int32_t column = 0;

    constexpr TileIndex() = default;
    constexpr TileIndex(std::int32_t r, std::int32_t c) : row(r), column(c) {}
    constexpr bool operator==(const TileIndex&) const = default;
};

// The record of one tile: where its pixels are paged, whether it was ever written, how many
// grids share it and its read/write lock (made on first need, by the grid). Records come from a
// process-wide fixed-block allocator made on first use and released by a session clean-up.
class TileRecord {
public:
    explicit TileRecord(std::uint16_t row, std::uint16_t column);
    // Takes the low 16 bits of each coordinate.
    explicit TileRecord(const TileIndex& index);
    ~TileRecord() = default;
    TileRecord(const TileRecord&) = delete;
    TileRecord& operator=(const TileRecord&) = delete;

    static void* operator new(std::size_t bytes);
    static void operator delete(void* block) noexcept;

    void deleteLock();
    // Read without the grid's mutex by threads that find the lock already made.
    ReadManyWriteOneLock* lock() const { return mLock.load(std::memory_order_acquire); }
    void setLock(ReadManyWriteOneLock* lock) { mLock.store(lock, std::memory_order_release); }

    TileIndex index() const { return TileIndex(mRow, mColumn); }
    bool isBlank() const { return mBlank != 0; }
    std::int32_t shareCount() const { return mShareCount.load(std::memory_order_acquire); }
    void addShare() { mShareCount.fetch_add(1, std::memory_order_acq_rel); }
    // Lowers the count when above 0 and answers the new count.
    std::int32_t dropShare();
    // Takes effect only while the record is not shared (count below 2).
    void setBlank(bool blank);

    void setPaging(PagingSystemInterface* system, PageSetHandle set, PageHandle page);
    void pagingInfo(PagingSystemInterface*& system, PageSetHandle& set, PageHandle& page) const;
    PagingSystemInterface* pagingSystem() const { return mPagingSystem; }
    PageSetHandle pageSet() const { return mPageSet; }
    PageHandle page() const { return mPage; }

    // Reads the tile's page into the buffer's data unless the tile is blank; answers whether
    // pixels were read.
    bool loadInto(DataBuffer& buffer);

    // The size of an allocator block.
    static constexpr std::uint32_t kBlockBytes = 48;

private:
    PageSetHandle mPageSet = kNullPageSetHandle;
    PageHandle mPage = 0;
    PagingSystemInterface* mPagingSystem = nullptr;
    std::atomic<ReadManyWriteOneLock*> mLock{nullptr}; // owned
    std::uint16_t mRow = 0;
    std::uint16_t mColumn = 0;
    std::atomic<std::int32_t> mShareCount{1};
    std::uint8_t mBlank = 1;
};

// Runs when the session ends: deletes the tile-record allocator and forgets it, so that a later
// session makes a new one.
class TileAllocatorCleanup : public GlobalCleanupInterface {
public:
    explicit TileAllocatorCleanup(FixedBlockAllocatorInterface* allocator) : mAllocator(allocator) {}
    void cleanup() override;

private:
    FixedBlockAllocatorInterface* mAllocator;
};

// The current tile-record allocator, or null before the first record of a session.
FixedBlockAllocatorInterface* tileRecordAllocator();

} // namespace Ivra
