/*
 * Creates tile records in blocks from one process-wide fixed-block allocator and keeps their share
 * count, blank flag and page position. The first record made builds the allocator under the
 * session's creation lock and registers the clean-up that later deletes it. The delete operator
 * looks the allocator up again, and does nothing with a block once the clean-up has run.
 */
#include "core/images/TileRecord.h"

#include <new>

#include "core/platform/SessionServices.h"
#include "core/base/DataBuffer.h"
#include "core/platform/LockGuards.h"
#include "core/platform/MemoryAllocatorInterface.h"
#include "core/platform/ReadManyWriteOneLock.h"

namespace Ivra {

namespace {

std::atomic<FixedBlockAllocatorInterface*> gTileAllocator{nullptr};

FixedBlockAllocatorInterface* obtainTileAllocator()
{
    FixedBlockAllocatorInterface* allocator = gTileAllocator.load(std::memory_order_acquire);
    if (allocator)
        return allocator;
    SessionServices* session = sessionServices();
    MutexLockGuard hold(session->creationLock());
    // Another thread may have made the allocator while this one waited for the lock, so the
    // pointer is read again before a second heap is obtained.
    allocator = gTileAllocator.load(std::memory_order_acquire);
    if (!allocator) {
        session->obtainFixedBlockHeap(static_cast<std::int32_t>(TileRecord::kBlockBytes), allocator);
        if (!allocator)
            throw std::bad_alloc();
        session->registerCleanup(new TileAllocatorCleanup(allocator));
        // Published last, with release order, so a thread that takes the lock-free path above sees
        // a finished allocator whose clean-up is already registered.
        gTileAllocator.store(allocator, std::memory_order_release);
    }
    return allocator;
}

} // namespace

static_assert(sizeof(TileRecord) <= TileRecord::kBlockBytes);

TileRecord::TileRecord(std::uint16_t row, std::uint16_t column) : mRow(row), mColumn(column) {}

TileRecord::TileRecord(const TileIndex& index)
    : mRow(static_cast<std::uint16_t>(index.row & 0xffff)), mColumn(static_cast<std::uint16_t>(index.column & 0xffff))
{
}

void* TileRecord::operator new(std::size_t)
{
    void* block = obtainTileAllocator()->allocateBlock();
    if (!block)
        throw std::bad_alloc();
    return block;
}

void TileRecord::operator delete(void* block) noexcept
{
    if (!block)
        return;
    if (FixedBlockAllocatorInterface* allocator = gTileAllocator.load(std::memory_order_acquire))
        allocator->free(block);
}

void TileRecord::deleteLock() { delete mLock.exchange(nullptr); }

std::int32_t TileRecord::dropShare()
{
    std::int32_t count = mShareCount.load(std::memory_order_acquire);
    // A failed exchange reloads count, so the test against 0 runs on the current value. Two
    // holders dropping from 2 get 1 and 0, so just one of them sees 0; a count of 0 stays 0.
    while (count > 0 && !mShareCount.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel))
        ;
    return count > 0 ? count - 1 : 0;
}

// A shared record ignores the call without notice, because the flag would change for every grid
// that shares it.
void TileRecord::setBlank(bool blank)
{
    if (shareCount() < 2)
        mBlank = blank ? 1 : 0;
}

void TileRecord::setPaging(PagingSystemInterface* system, PageSetHandle set, PageHandle page)
{
    mPagingSystem = system;
    mPageSet = set;
    mPage = page;
}

void TileRecord::pagingInfo(PagingSystemInterface*& system, PageSetHandle& set, PageHandle& page) const
{
    system = mPagingSystem;
    set = mPageSet;
    page = mPage;
}

bool TileRecord::loadInto(DataBuffer& buffer)
{
    // The buffer is left untouched for a blank tile, so the caller must supply the pixels when the
    // answer is false.
    if (isBlank())
        return false;
    mPagingSystem->readTile(mPageSet, mPage, buffer.data());
    return true;
}

void TileAllocatorCleanup::cleanup()
{
    FixedBlockAllocatorInterface* expected = mAllocator;
    // Clears the global pointer only if it still names this allocator, and does so before the
    // delete so that no new lookup finds a deleted one.
    gTileAllocator.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
    delete mAllocator;
    mAllocator = nullptr;
}

FixedBlockAllocatorInterface* tileRecordAllocator() { return gTileAllocator.load(std::memory_order_acquire); }

} // namespace Ivra
