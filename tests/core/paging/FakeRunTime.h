/*
 * Stands in for the platform with plain process memory, so paging code can run without real files
 * or threads of its own. Reads and writes are carried out in full inside readAsync and writeAsync;
 * the returned ticket already holds the outcome, and waiting on it only reports that outcome.
 * Tickets stay in a live set until resetTicket deletes them, which lets a test see what was not
 * given back. Tests set the public control fields before a call and read the counters afterwards.
 * Heaps made here keep their own budget under their own lock, apart from the lock that guards
 * files and requests.
 */
#pragma once

// An in-memory run-time object for the paging tests: files are byte vectors, every request is
// counted, and free space, file creation, disk capacity and I/O failures can be controlled.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core/platform/RunTimeInterface.h"

namespace PagingTest {

// Recursive, so a thread that already holds the lock may take it again; a plain std::mutex would
// make that undefined behaviour.
class FakeMutex final : public Ivra::MutexLock {
public:
    void lock() override { m.lock(); }
    void unlock() override { m.unlock(); }
    std::recursive_mutex m;
};

// Behaves as a manual-reset event: a successful wait leaves signalled as it is, so later waits
// also pass until set(false) is called.
class FakeEvent final : public Ivra::Event {
public:
    bool wait(std::uint32_t timeoutMs) override
    {
        std::unique_lock<std::mutex> lock(m);
        if (timeoutMs == kWaitForever) {
            // The predicate covers both a spurious wake-up and a set(true) that came before the
            // wait began.
            cv.wait(lock, [&] { return signalled; });
            return true;
        }
        // Returns the value of the predicate when the wait ends, so false means the time ran out
        // unsignalled. A timeout of 0 works as a poll.
        return cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return signalled; });
    }
    void set(bool on) override
    {
        std::lock_guard<std::mutex> lock(m);
        signalled = on;
        // All waiters are woken because the event stays signalled and none of them uses it up.
        if (on)
            cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
};

// The budget rules of the tile heap: an over-budget request is granted only while at most a
// third of the capacity is used and the overshoot is at most half of it.
class FakeTileHeap final : public Ivra::TileHeap {
public:
    FakeTileHeap(std::uint32_t unitKB, std::int32_t capacity) : mUnitKB(unitKB), mCapacity(capacity) {}
    ~FakeTileHeap() override
    {
        // Counted before the blocks are released below. The counter is static so that a test can
        // still read it when the heap itself is gone.
        leakedBlocks += static_cast<int>(blocks.size());
        for (auto& [p, units] : blocks)
            std::free(p);
    }
    // Blocks still handed out when a heap was destroyed (they were never given back).
    static inline int leakedBlocks = 0;
    using Ivra::TileHeap::allocate;
    // Returns null when the budget refuses. With a capacity of 100 and 33 units used, a request
    // for 117 units passes (150 in use, 50 over), while 118 fails. With 34 used, nothing beyond
    // the remaining 66 is granted. A capacity of 1 allows no overshoot at all, since both 1 / 3
    // and 1 / 2 are 0.
    void* allocate(std::int32_t units, std::uint32_t) override
    {
        std::lock_guard<std::mutex> lock(m);
        // Subtracting from the maximum, rather than adding to used, tests for overflow of the
        // 32-bit counter without causing it.
        if (units < 1 || 0x7fffffff - used < units)
            return nullptr;
        const std::int64_t newUsed = std::int64_t{used} + units;
        if (newUsed > mCapacity && !(used <= mCapacity / 3 && newUsed - mCapacity <= mCapacity / 2))
            return nullptr;
        return take(units);
    }
    // Skips the capacity test but still adds to used, so a later allocate or freeUnits call feels
    // the effect. The counter goes up before the memory is obtained, so it counts attempts with a
    // valid size.
    void* allocateUnbudgeted(std::int32_t units) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (units < 1)
            return nullptr;
        ++unbudgetedCount;
        return take(units);
    }
    // A handle here is the block's address itself, so blocks never move and unlocking has nothing
    // to do.
    void* lockBlock(void*& handle) override { return handle; }
    void unlockBlock(void*) override {}
    // Ignores a handle that is not a live block, which covers null and a handle already freed, and
    // leaves it unchanged. On success the caller's handle is set to null, so a second call with
    // the same variable does nothing.
    void free(void*& handle) override
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = blocks.find(handle);
        if (it == blocks.end())
            return;
        used -= it->second;
        // Must come before the erase, which would invalidate the iterator that supplies the
        // address.
        std::free(it->first);
        blocks.erase(it);
        handle = nullptr;
    }
    // Clamped at zero because unbudgeted blocks, granted overshoot and occupy can all push used
    // above the capacity.
    std::int32_t freeUnits() override
    {
        std::lock_guard<std::mutex> lock(m);
        return mCapacity > used ? mCapacity - used : 0;
    }
    std::int32_t capacityUnits() override { return mCapacity; }
    std::uint32_t unitBytes() override { return mUnitKB * 1024; }

    // Takes units out of the budget, as another client would.
    void occupy(std::int32_t units)
    {
        std::lock_guard<std::mutex> lock(m);
        // A negative count gives units back. No block is recorded, so used can differ from the sum
        // over blocks.
        used += units;
    }
    std::int32_t usedUnits()
    {
        std::lock_guard<std::mutex> lock(m);
        return used;
    }
    std::size_t blockCount()
    {
        std::lock_guard<std::mutex> lock(m);
        return blocks.size();
    }
    // Zero means that the address is not a live block of this heap. The pointer serves only as a
    // map key and is not dereferenced, so asking about freed memory is allowed.
    std::int32_t unitsOf(const void* p)
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = blocks.find(const_cast<void*>(p));
        return it == blocks.end() ? 0 : it->second;
    }

    std::mutex m;
    std::map<void*, std::int32_t> blocks;
    std::int32_t used = 0;
    int unbudgetedCount = 0;

private:
    // The caller must hold m; locking here would deadlock because the mutex is not recursive. On
    // failure neither blocks nor used has changed.
    void* take(std::int32_t units)
    {
        void* p = std::malloc(static_cast<std::size_t>(units) * mUnitKB * 1024);
        if (p == nullptr)
            return nullptr;
        // A nonzero fill makes code that wrongly expects zeroed memory read 0xcd bytes instead.
        std::memset(p, 0xcd, static_cast<std::size_t>(units) * mUnitKB * 1024);
        blocks[p] = units;
        used += units;
        return p;
    }
    std::uint32_t mUnitKB;
    std::int32_t mCapacity;
};

// The outcome is fixed by ok when the request is issued, so wait returns at once whatever the
// timeout.
class FakeTicket final : public Ivra::FileIOTicket {
public:
    void* buffer() const override { return buf; }
    bool wait(std::uint32_t) override
    {
        ++waits;
        mState = ok ? kCompleted : kIdle;
        return ok;
    }
    std::int32_t state() const override { return mState; }
    std::int32_t result() const override { return mResult; }
    std::int32_t errorCode() const override { return ok ? 0 : 5; }
    std::uint64_t bytesTransferred() const override { return ok ? bytes : 0; }

    void* buf = nullptr;
    bool ok = true;
    std::uint64_t bytes = 0;
    std::int32_t mState = kIdle;
    std::int32_t mResult = 1;
    int waits = 0;
};

// One entry per read or write request, logged before any failure check. The buffer pointer is kept
// for comparison only and may outlive the memory it points to.
struct Request {
    bool write;
    std::int32_t fileId;
    std::uint64_t offset;
    std::uint64_t bytes;
    const void* buffer;
};

class FakeRunTime final : public Ivra::RunTimeInterface {
public:
    ~FakeRunTime() override = default;

    double hypot(double x, double y) override { return std::hypot(x, y); }
    Ivra::ReadManyWriteOneLock* newReadWriteLock() override { return nullptr; }
    Ivra::MutexLock* newMutex() override { return new FakeMutex; }
    Ivra::Event* newEvent() override { return new FakeEvent; }
    bool memoryStatus(std::uint64_t& total, std::uint64_t& avail) override
    {
        total = 1u << 20;
        avail = 1u << 19;
        return true;
    }
    Ivra::TileHeap* newTileHeap(std::uint32_t unitKB, std::uint32_t unitCount) override
    {
        // A count of 0 asks for an automatic size, which is 100000 units here, so tests can
        // recognise that case by the number.
        auto* h = new FakeTileHeap(unitKB, unitCount == 0 ? 100000 : static_cast<std::int32_t>(unitCount));
        heaps.push_back(h);
        lastHeap = h;
        return h;
    }
    std::uint64_t volumeFreeSpace(const Ivra::StringBuffer&) override { return freeSpace; }
    std::int32_t openRead(const Ivra::FileSpecifier*) override { return -1; }
    std::int32_t openWrite(const Ivra::FileSpecifier*) override { return -1; }
    // The specifier is checked only for null; its path plays no part, so opening the same path
    // twice gives two separate, empty files.
    std::int32_t openTemporary(const Ivra::FileSpecifier* file) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (file == nullptr || failOpen)
            return -1;
        // Ids are not reused after a close, so a request with a stale id finds no file and fails
        // instead of reaching a newer one.
        const std::int32_t id = nextId++;
        files[id];
        return id;
    }
    // Returns the size the file really has afterwards. A request above diskBytes leaves the file
    // as it was, so the caller notices by comparing the result with what it asked for. Growth is
    // filled with zeros.
    std::uint64_t setFileSize(std::int32_t id, std::uint64_t size) override
    {
        std::lock_guard<std::mutex> lock(m);
        auto it = files.find(id);
        if (it == files.end())
            return 0;
        if (diskBytes == 0 || size <= diskBytes)
            it->second.resize(size);
        return it->second.size();
    }
    void close(std::int32_t id) override
    {
        std::lock_guard<std::mutex> lock(m);
        // Only an id that was open counts, so closes shows real closes and not repeated ones.
        if (files.erase(id) > 0)
            ++closes;
    }
    // A failed read still returns a ticket, with ok cleared and the buffer untouched. On success
    // the data is in the buffer before this returns.
    Ivra::FileIOTicket* readAsync(void* buffer, std::uint64_t n, std::uint64_t offset, std::int32_t id) override
    {
        std::lock_guard<std::mutex> lock(m);
        requests.push_back({false, id, offset, n, buffer});
        auto* t = issue(buffer, n);
        auto it = files.find(id);
        if (it == files.end() || failReads) {
            t->ok = false;
            return t;
        }
        auto& f = it->second;
        if (offset + n > f.size()) { // a read past the end of the file fails, as pread does
            t->ok = false;
            return t;
        }
        std::memcpy(buffer, f.data() + offset, n);
        return t;
    }
    Ivra::FileIOTicket* writeAsync(const void* buffer, std::uint64_t n, std::uint64_t offset, std::int32_t id) override
    {
        std::lock_guard<std::mutex> lock(m);
        requests.push_back({true, id, offset, n, buffer});
        auto* t = issue(const_cast<void*>(buffer), n);
        auto it = files.find(id);
        const bool full = diskBytes != 0 && offset + n > diskBytes;
        // The request has already been logged, so the first write sees a count of 1 and fails when
        // failWriteAt is 0. Later writes see higher counts and go through again.
        if (it == files.end() || failWrites || full || (failWriteAt >= 0 && writeCount() == failWriteAt + 1)) {
            t->ok = false;
            return t;
        }
        auto& f = it->second;
        // A write past the end extends the file, and the gap before offset reads as zeros.
        if (f.size() < offset + n)
            f.resize(offset + n);
        std::memcpy(f.data() + offset, buffer, n);
        return t;
    }
    void resetTicket(Ivra::FileIOTicket* ticket) override
    {
        std::lock_guard<std::mutex> lock(m);
        // The downcast holds because issue creates nothing but FakeTicket objects.
        auto* t = static_cast<FakeTicket*>(ticket);
        ++resets;
        if (live.erase(t) == 0)
            ++badResets;
        delete t;
    }
    void convertString(const Ivra::StringBuffer&, Ivra::StringBuffer&, std::uint32_t) override {}
    void toWide(const Ivra::StringBuffer&, Ivra::StringBuffer&) override {}
    std::int32_t multibyteLength(const unsigned char*) override { return 1; }
    void reportAssertion(const char*, const char*, std::uint32_t) override {}
    void platformReserved1(std::uint32_t) override {}
    std::uint32_t platformReserved2(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t platformReserved3(std::uint32_t) override { return 0; }
    void platformReserved4(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool loggingEnabled() override { return false; }
    Ivra::MemoryAllocatorInterface* memoryAllocator() override { return nullptr; }
    Ivra::MemoryAllocatorInterface* largeMemoryAllocator() override { return nullptr; }
    Ivra::FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() override { return nullptr; }

    int readCount() const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.write ? 0 : 1;
        return n;
    }
    // Takes no lock because writeAsync calls it while holding m, which is not recursive.
    int writeCount() const
    {
        int n = 0;
        for (const auto& r : requests)
            n += r.write ? 1 : 0;
        return n;
    }
    std::size_t openFileCount()
    {
        std::lock_guard<std::mutex> lock(m);
        return files.size();
    }
    std::size_t liveTickets()
    {
        std::lock_guard<std::mutex> lock(m);
        return live.size();
    }

    std::mutex m;
    std::map<std::int32_t, std::vector<unsigned char>> files;
    std::vector<Request> requests;
    std::vector<FakeTileHeap*> heaps; // owned by the manager
    FakeTileHeap* lastHeap = nullptr;
    std::set<FakeTicket*> live;
    // The highest number of tickets outstanding at one time; it does not go down when tickets are
    // reset.
    std::size_t maxLive = 0;
    std::uint64_t freeSpace = std::uint64_t{1} << 40;
    std::uint64_t diskBytes = 0; // writes beyond this offset fail (0: no limit)
    bool failOpen = false;
    bool failReads = false;
    bool failWrites = false;
    int failWriteAt = -1; // the write request (0-based) that fails
    std::int32_t nextId = 1;
    int closes = 0;
    int resets = 0;
    int badResets = 0;

private:
    // The caller must hold m. It runs before the failure checks, so a failed request also owns a
    // ticket that has to be reset.
    FakeTicket* issue(void* buffer, std::uint64_t n)
    {
        auto* t = new FakeTicket;
        t->buf = buffer;
        t->bytes = n;
        t->mState = FakeTicket::kCompleted;
        // Stays 0 if the request is marked as failed afterwards; wait, errorCode and
        // bytesTransferred carry the failure.
        t->mResult = 0;
        live.insert(t);
        maxLive = std::max(maxLive, live.size());
        return t;
    }
};

} // namespace PagingTest
