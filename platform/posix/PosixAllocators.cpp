/*
 * Supplies memory in four ways: the standard heap, whole mapped pages, pools of small equal
 * blocks, and separately allocated larger blocks that are tracked in a set. The heap creator picks
 * between the last two by block size. Both fixed-size allocators guard their bookkeeping with
 * their own lock and release what they still hold when destroyed, so no block may outlive its
 * allocator. Running out of memory is answered with null.
 */
#include "platform/posix/PosixAllocators.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace Ivra {

namespace {

std::size_t pageSize()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

} // namespace

void* DefaultMemoryAllocator::allocate(std::size_t size) { return std::malloc(size); }

void DefaultMemoryAllocator::free(void*& block)
{
    std::free(block);
    block = nullptr;
}

void* DefaultLargeMemoryAllocator::allocate(std::size_t size)
{
    const std::size_t page = pageSize();
    // Leaves room for the length page and the rounding, so the sum below cannot wrap. With
    // 4096-byte pages, a request of 5000 maps 4096 + 8192 = 12288 bytes.
    if (size > SIZE_MAX - 2 * page)
        return nullptr;
    // At least one page after the length page, so that even a zero-byte block is mapped.
    const std::size_t length = page + (std::max<std::size_t>(size, 1) + page - 1) / page * page;
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    *static_cast<std::size_t*>(base) = length;
    // The caller gets the address one page in, which keeps the block page-aligned; free steps back
    // by the same page to find the length.
    return static_cast<unsigned char*>(base) + page;
}

void DefaultLargeMemoryAllocator::free(void*& block)
{
    if (!block)
        return;
    void* base = static_cast<unsigned char*>(block) - pageSize();
    munmap(base, *static_cast<std::size_t*>(base));
    block = nullptr;
}

std::size_t DefaultLargeMemoryAllocator::allocationUnit() { return pageSize(); }

// One pool: blocks handed out in order first, then the lowest clear bit.
struct DefaultFixedSmallBlockAllocator::Pool {
    // Sized for the smallest block, 8 bytes, so the bitmap is long enough for each block size. The
    // bound is 1023 bits, while poolCapacity gives 1022 for that size.
    static constexpr std::uint32_t kMaxBlocks = kPoolBytes / 8;

    Pool* next = nullptr;
    // Equals the number of set bits in inUse; mark and clear do not update it, so their callers
    // must.
    std::uint32_t used = 0;
    std::uint32_t capacity = 0;
    // Blocks from this index on have never been given out, so allocation needs no bitmap search
    // until it reaches capacity.
    std::uint32_t everHandedOut = 0;
    std::uint32_t inUse[(kMaxBlocks + 31) / 32] = {};
    alignas(16) unsigned char area[kPoolBytes];

    bool test(std::uint32_t i) const { return (inUse[i / 32] >> (i % 32)) & 1u; }
    void mark(std::uint32_t i) { inUse[i / 32] |= 1u << (i % 32); }
    void clear(std::uint32_t i) { inUse[i / 32] &= ~(1u << (i % 32)); }
};

DefaultFixedSmallBlockAllocator::DefaultFixedSmallBlockAllocator(std::uint32_t blockSize, std::uint32_t, std::uint32_t)
    : mBlockSize(blockSize == 0 ? 8 : (blockSize + 7) / 8 * 8)
{
}

DefaultFixedSmallBlockAllocator::~DefaultFixedSmallBlockAllocator()
{
    // Pools go as a whole, including those with blocks still in use.
    mLock.lock();
    while (mFirst) {
        Pool* next = mFirst->next;
        delete mFirst;
        mFirst = next;
    }
    mLock.unlock();
}

// Takes a block from the first pool with room, and appends a new pool when all are full. The
// search also leaves last at the tail, where the new pool is linked.
void* DefaultFixedSmallBlockAllocator::allocateBlock()
{
    mLock.lock();
    void* result = nullptr;
    Pool* last = nullptr;
    for (Pool* pool = mFirst; pool && !result; pool = pool->next) {
        last = pool;
        if (pool->used == pool->capacity)
            continue;
        std::uint32_t index = pool->everHandedOut;
        if (index < pool->capacity) {
            ++pool->everHandedOut;
        } else {
            index = 0;
            // Ends without a bound check because used is below capacity here, which means some bit
            // is clear.
            while (pool->test(index))
                ++index;
        }
        pool->mark(index);
        ++pool->used;
        result = pool->area + static_cast<std::size_t>(index) * mBlockSize;
    }
    if (!result) {
        Pool* pool = new (std::nothrow) Pool;
        if (pool) {
            pool->capacity = poolCapacity();
            // Block 0 of the new pool is handed out at once, so the counters and the bitmap start
            // with it already taken.
            pool->everHandedOut = 1;
            pool->used = 1;
            pool->mark(0);
            if (last)
                last->next = pool;
            else
                mFirst = pool;
            result = pool->area;
        }
    }
    mLock.unlock();
    return result;
}

// Finds the owning pool by address range. Null or an address outside the pools changes nothing.
void DefaultFixedSmallBlockAllocator::free(void*& block)
{
    const auto* address = static_cast<const unsigned char*>(block);
    mLock.lock();
    Pool* previous = nullptr;
    for (Pool* pool = mFirst; pool; previous = pool, pool = pool->next) {
        if (address < pool->area || address >= pool->area + static_cast<std::size_t>(pool->capacity) * mBlockSize)
            continue;
        const auto offset = static_cast<std::size_t>(address - pool->area);
        const auto index = static_cast<std::uint32_t>(offset / mBlockSize);
        // An address inside a block, or a block already marked free, is ignored, so used is not
        // lowered twice.
        if (offset % mBlockSize != 0 || !pool->test(index))
            break;
        pool->clear(index);
        // An emptied pool is given back immediately, after the list has been joined around it.
        // Leaving the loop then matters, as its step would read the deleted pool.
        if (--pool->used == 0) {
            (previous ? previous->next : mFirst) = pool->next;
            delete pool;
        }
        break;
    }
    mLock.unlock();
}

std::uint32_t DefaultFixedSmallBlockAllocator::poolCount()
{
    mLock.lock();
    std::uint32_t count = 0;
    for (Pool* pool = mFirst; pool; pool = pool->next)
        ++count;
    mLock.unlock();
    return count;
}

DefaultFixedLargeBlockAllocator::DefaultFixedLargeBlockAllocator(std::uint32_t blockSize, std::uint32_t,
                                                                 std::uint32_t maximumBlocks)
    : mBlockSize(blockSize == 0 ? 16 : (blockSize + 15) / 16 * 16), mMaximumBlocks(maximumBlocks)
{
}

DefaultFixedLargeBlockAllocator::~DefaultFixedLargeBlockAllocator()
{
    for (void* block : mBlocks)
        std::free(block);
}

void* DefaultFixedLargeBlockAllocator::allocateBlock()
{
    mLock.lock();
    void* block = nullptr;
    if (mMaximumBlocks == 0 || mBlocks.size() < mMaximumBlocks) {
        // aligned_alloc wants a size that is a multiple of the alignment, which the constructor's
        // rounding to 16 ensures: 300 becomes 304.
        block = std::aligned_alloc(16, mBlockSize);
        if (block) {
            try {
                // The insertion may throw. Counting the bytes after it keeps the total right, and
                // catching inside the function makes sure the lock is released.
                mBlocks.insert(block);
                mBytesInUse += mBlockSize;
            } catch (const std::bad_alloc&) {
                std::free(block);
                block = nullptr;
            }
        }
    }
    mLock.unlock();
    return block;
}

void DefaultFixedLargeBlockAllocator::free(void*& block)
{
    mLock.lock();
    // Erasing from the set proves that the block belongs here before it reaches the heap.
    // Otherwise the block and the caller's pointer stay as they were.
    if (block && mBlocks.erase(block) == 1) {
        std::free(block);
        mBytesInUse -= mBlockSize;
        block = nullptr;
    }
    mLock.unlock();
}

std::uint64_t DefaultFixedLargeBlockAllocator::bytesInUse()
{
    mLock.lock();
    const std::uint64_t bytes = mBytesInUse;
    mLock.unlock();
    return bytes;
}

FixedBlockAllocatorInterface* DefaultFixedBlockHeapCreator::createFixedBlockHeap(std::uint32_t blockSize,
                                                                                 std::uint32_t initialSize,
                                                                                 std::uint32_t maximumBlocks)
{
    // The requested size decides, before rounding: 255 still goes to the pools, as blocks of 256
    // bytes, 31 to a pool.
    if (blockSize < 256)
        return new (std::nothrow) DefaultFixedSmallBlockAllocator(blockSize, initialSize, maximumBlocks);
    return new (std::nothrow) DefaultFixedLargeBlockAllocator(blockSize, initialSize, maximumBlocks);
}

} // namespace Ivra
