/*
 * Hands out tile memory in whole units, each block an anonymous mapping of its own, and counts the
 * units in use against a budget. Both allocation calls go through take, which checks the limits
 * under the mutex, gets memory from mapping and records the block in a fixed table. Freeing looks
 * the address up in that table and either parks the mapping in a small cache, which mapping
 * searches first, or returns it to the system.
 */
#include "platform/posix/PosixHeap.h"

#include <sys/mman.h>

#include <algorithm>
#include <limits>

namespace Ivra {

namespace {

constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

} // namespace

std::uint64_t PosixHeap::automaticBudgetKB(std::uint64_t totalPhysicalKB, std::uint64_t availablePhysicalKB)
{
    const auto a = static_cast<std::uint64_t>(static_cast<double>(availablePhysicalKB) * 0.5);
    const auto b = static_cast<std::uint64_t>(static_cast<double>(totalPhysicalKB) * 0.3);
    // With 8000000 KB in total and 4000000 KB available, a is 2000000 and b is 2400000, so the
    // budget is 2000000 KB.
    return std::min(a, b);
}

PosixHeap::PosixHeap(std::uint32_t unitKB, std::uint32_t unitCount, std::uint64_t totalPhysicalKB,
                     std::uint64_t availablePhysicalKB)
    : mUnitKB(unitKB == 0 ? 1 : unitKB)
{
    std::uint64_t units = unitCount;
    if (units == 0)
        units = automaticBudgetKB(totalPhysicalKB, availablePhysicalKB) / mUnitKB;
    // Clamped so that the count fits the signed 32-bit capacity.
    mCapacity = static_cast<std::int32_t>(std::min<std::uint64_t>(units, kIntMax));
}

PosixHeap::~PosixHeap()
{
    for (Block& b : mCache)
        if (b.address)
            munmap(b.address, static_cast<std::uint64_t>(mUnitKB) * 1024u * static_cast<std::uint64_t>(b.mappedUnits));
}

// Called by take with mLock held, because it changes the cache. A reused mapping keeps its old
// contents; only a fresh one is zero-filled.
void* PosixHeap::mapping(std::int32_t units, std::int32_t& mappedUnits)
{
    // The smallest kept mapping that is long enough, else a new one.
    Block* best = nullptr;
    for (Block& b : mCache)
        if (b.address && b.mappedUnits >= units && (!best || b.mappedUnits < best->mappedUnits))
            best = &b;
    if (best) {
        void* address = best->address;
        // The full length is passed on because munmap needs it later: a request for 3 units may
        // get a kept mapping of 5.
        mappedUnits = best->mappedUnits;
        mCachedUnits -= best->mappedUnits;
        *best = Block();
        return address;
    }
    // Widened before multiplying, so large blocks do not overflow 32 bits.
    const std::uint64_t bytes = static_cast<std::uint64_t>(mUnitKB) * 1024u * static_cast<std::uint64_t>(units);
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mappedUnits = units;
    return address == MAP_FAILED ? nullptr : address;
}

void* PosixHeap::allocate(std::int32_t units, std::uint32_t) { return take(units, true); }

void* PosixHeap::allocateUnbudgeted(std::int32_t units) { return take(units, false); }

void* PosixHeap::take(std::int32_t units, bool budgeted)
{
    if (units <= 0)
        return nullptr;
    std::lock_guard<std::mutex> hold(mLock);
    if (mBlockCount >= kMaxBlocks)
        return nullptr;
    const std::int64_t used = mUsed.load(std::memory_order_relaxed);
    // Holds for unbudgeted requests too: the new total must fit the 32-bit counter.
    if (kIntMax - used < units)
        return nullptr;
    const std::int64_t newUsed = used + units;
    // With capacity 90 and 30 units used, a request for 105 passes (135 is 45 over), while 106 is
    // refused; with 31 used, nothing may go over 90.
    if (budgeted && newUsed > mCapacity) {
        // One request may overshoot by half the capacity while the heap is at most a third used.
        if (used > mCapacity / 3 || newUsed - mCapacity > mCapacity / 2)
            return nullptr;
    }
    // The block count check above guarantees that a free entry exists.
    auto entry = std::find_if(mBlocks.begin(), mBlocks.end(), [](const Block& b) { return !b.address; });
    std::int32_t mappedUnits = 0;
    void* address = mapping(units, mappedUnits);
    if (address == nullptr)
        return nullptr;
    entry->units = units;
    entry->mappedUnits = mappedUnits;
    entry->address = address;
    ++mBlockCount;
    // Writers hold mLock; the atomic lets freeUnits and usedUnits read without it.
    mUsed.store(static_cast<std::int32_t>(newUsed), std::memory_order_relaxed);
    return address;
}

void PosixHeap::free(void*& handle)
{
    if (!handle)
        return;
    std::lock_guard<std::mutex> hold(mLock);
    // An address that is not in the table is ignored and the caller's handle stays as it was.
    auto entry = std::find_if(mBlocks.begin(), mBlocks.end(), [&](const Block& b) { return b.address == handle; });
    if (entry == mBlocks.end())
        return;
    // With 64 KB units 16 MiB is 256 units, so a capacity of 800 gives a limit of 200.
    const std::int64_t cacheLimit =
        std::min<std::int64_t>(mCapacity / 4, std::int64_t{16 * 1024} / static_cast<std::int64_t>(mUnitKB));
    auto slot = std::find_if(mCache.begin(), mCache.end(), [](const Block& b) { return !b.address; });
    if (slot != mCache.end() && mCachedUnits + std::int64_t{entry->mappedUnits} <= cacheLimit) {
        *slot = *entry;
        mCachedUnits += entry->mappedUnits;
    } else {
        munmap(entry->address,
               static_cast<std::uint64_t>(mUnitKB) * 1024u * static_cast<std::uint64_t>(entry->mappedUnits));
    }
    // Subtracts the units requested, not the mapped length, to mirror what take added.
    mUsed.fetch_sub(entry->units, std::memory_order_relaxed);
    *entry = Block();
    --mBlockCount;
    handle = nullptr;
}

std::int32_t PosixHeap::freeUnits()
{
    // Overshooting and unbudgeted blocks can push usage past the capacity, hence the floor of 0.
    const std::int32_t left = mCapacity - mUsed.load(std::memory_order_relaxed);
    return left > 0 ? left : 0;
}

} // namespace Ivra
