// The job side of the paging and job manager: strip buffers within one memory budget.

#include <algorithm>

#include "core/platform/LockGuards.h"
#include "core/paging/PageIoBatch.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "core/platform/Event.h"
#include "core/platform/RunTimeInterface.h"
#include "core/platform/TileHeap.h"

namespace Ivra {

namespace {

constexpr std::uint32_t kUnitKB = 16;
// A waiting job looks again this often, in case a wake-up was missed.
constexpr std::uint32_t kWaitSliceMs = 100;

// Rounds up for a non-negative a and a positive b: 33 over 16 gives 48 / 16 = 3.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

// The step-down sequence for a request that does not fit: the first of m/2, m/3 + 1, m/4 and
// m/8 (rounded up) that is strictly below the rows that fit, else the smaller of fit and m/10.
std::int64_t stepDown(std::int64_t m, std::int64_t fit)
{
    // For m = 40 the candidates are 20, 14, 10 and 5. With fit = 15 the result is 14, and with fit
    // = 14 it is 10, because a candidate must be strictly smaller. With fit = 3 none qualifies and
    // min(3, 4) gives 3. For m and fit of at least 1 the result is at least 1.
    const std::int64_t candidates[] = {ceilDiv(m, 2), m / 3 + 1, ceilDiv(m, 4), ceilDiv(m, 8)};
    for (std::int64_t c : candidates)
        if (c < fit)
            return c;
    return std::min(fit, ceilDiv(m, 10));
}

} // namespace

Job::~Job()
{
    // The derived part of the job is already destroyed here, so removeJob must not call the job's
    // virtual methods; it uses only the pointer and the id.
    if (mManager != nullptr)
        mManager->removeJob(this);
}

const JobBuffer& Job::acquireBuffer()
{
    if (mManager != nullptr)
        mManager->acquireBuffer(this);
    return mBuffer;
}

void Job::releaseBuffer()
{
    if (mManager != nullptr)
        mManager->releaseBuffer(this);
}

void Job::setBuffer(std::int32_t rows, void* data)
{
    mCurrentData = data;
    mCurrentRows = rows;
    mBuffer.rows = rows;
    // Asks the derived job for its row size at each hand-over, so the JobBuffer follows a size
    // that changes between strips.
    mBuffer.bytesPerRow = bytesPerRow();
    mBuffer.data = data;
}

// ---------------------------------------------------------------------------------------------

TileHeap* TemporaryPagingAndJobManager::heap()
{
    // Callers such as acquireBuffer already hold mJobTableLock, and setMemoryLimit takes it again,
    // so this path needs a lock that its own thread can re-enter.
    if (!mHeap)
        setMemoryLimit(0); // jobs before the first limit get the automatic budget
    return mHeap.get();
}

std::int32_t TemporaryPagingAndJobManager::setMemoryLimit(std::int32_t kilobytes)
{
    MutexLockGuard guard(mJobTableLock.get());
    // A positive limit below one unit still gets one unit rather than the automatic budget.
    const std::uint32_t units =
        kilobytes > 0 ? std::max<std::uint32_t>(1, static_cast<std::uint32_t>(kilobytes) / kUnitKB) : 0;
    // 100 kilobytes become 6 units and 10 become 1, while zero or a negative value passes 0.
    std::unique_ptr<TileHeap> next(mRunTime->newTileHeap(kUnitKB, units));
    if (!next)
        throwPagingSystemError("TemporaryPagingAndJobManager::setMemoryLimit: no tile heap", kPagingNoMemory);
    // Blocks of the old heap go back to it: keep it until no job is left.
    if (mHeap && mJobCount > 0)
        mRetiredHeaps.push_back(std::move(mHeap));
    // Reached only once the new heap exists, so a failure above leaves the old one in use. Blocks
    // already handed out remember their own heap and are still freed there.
    mHeap = std::move(next);
    mHeapCapacity = mHeap->capacityUnits();
    return mHeapCapacity;
}

std::int32_t TemporaryPagingAndJobManager::memoryLimit()
{
    MutexLockGuard guard(mJobTableLock.get());
    // The product is formed in 64 bits and capped: 200,000,000 units would be 3,200,000,000
    // kilobytes, which does not fit the return type.
    return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{mHeapCapacity} * kUnitKB, 0x7fffffff));
}

std::int32_t TemporaryPagingAndJobManager::jobCount()
{
    MutexLockGuard guard(mJobTableLock.get());
    return mJobCount;
}

std::int32_t TemporaryPagingAndJobManager::waitingJobCount()
{
    MutexLockGuard guard(mJobTableLock.get());
    std::int32_t n = 0;
    for (const JobRecord* r : mJobTable)
        n += r != nullptr && r->waiting ? 1 : 0;
    return n;
}

TemporaryPagingAndJobManager::JobRecord* TemporaryPagingAndJobManager::recordOf(Job* job)
{
    const std::int32_t id = job->id();
    if (id < 0 || id >= static_cast<std::int32_t>(mJobTable.size()))
        return nullptr;
    JobRecord* r = mJobTable[id];
    // Slots are reused while a removed job keeps its old id, so the pointer has to match as well.
    // Otherwise a stale job would reach another job's record.
    return r != nullptr && r->job == job ? r : nullptr;
}

TemporaryPagingAndJobManager::JobRecord* TemporaryPagingAndJobManager::recordOfBuffer(const void* buffer)
{
    // Records without a buffer hold null data, so a null argument would match one of them. Only
    // the exact start of a buffer matches, not an address inside it.
    if (buffer == nullptr)
        return nullptr;
    for (JobRecord* r : mJobTable)
        if (r != nullptr && r->buffer.data == buffer)
            return r;
    return nullptr;
}

void TemporaryPagingAndJobManager::addJob(Job* job)
{
    if (job == nullptr)
        return;
    auto r = std::make_unique<JobRecord>();
    r->job = job;
    std::pair<std::int32_t, std::int32_t> shape{0, 0};
    // The job's virtual methods are called before the lock is taken, so they do not run under
    // mJobTableLock.
    job->bufferShape(shape);
    r->strips = shape.first;
    r->rowsWanted = std::max(shape.second, 1);
    r->aheadState = r->strips > 2 ? -1 : -2;
    r->step = job->isReverse() ? -1 : 1;
    // State 1 means registered without a buffer; giveBuffer moves it to 2, and removeJob sets 0
    // just before deleting the record.
    r->state = 1;
    r->owner = std::this_thread::get_id();

    MutexLockGuard guard(mJobTableLock.get());
    // Takes the lowest free slot, so ids stay small and are used again after a removal.
    std::size_t id = 0;
    while (id < mJobTable.size() && mJobTable[id] != nullptr)
        ++id;
    if (id == mJobTable.size())
        mJobTable.push_back(nullptr);
    // Ownership passes to the table only after it has grown, so a failing push_back still frees
    // the record.
    mJobTable[id] = r.release();
    job->setId(static_cast<std::int32_t>(id));
    ++mJobCount;
}

void TemporaryPagingAndJobManager::removeJob(Job* job)
{
    if (job == nullptr)
        return;
    MutexLockGuard guard(mJobTableLock.get());
    JobRecord* r = recordOf(job);
    if (r == nullptr)
        return;
    mJobTable[job->id()] = nullptr;
    --mJobCount;
    bool ok = true;
    // Outstanding requests are collected before the blocks are freed, because they may still be
    // using that memory.
    finishTicket(r->current.ticket, ok);
    // Noted before finishTicket, which sets the ticket to null.
    const bool pendingWrite = r->ahead.ticket != nullptr && r->aheadIsWrite;
    finishTicket(r->ahead.ticket, ok);
    if (!ok && pendingWrite)
        markDamaged(r->ahead.pageSet, r->ahead.page); // later reads of the strip throw
    r->state = 0;
    freeBlock(r->buffer);
    freeBlock(r->spare);
    delete r;
    // Retired heaps can go only now: the blocks freed above may have been the last ones that
    // belonged to them.
    if (mJobCount == 0)
        retireHeaps();
    wake();
}

void TemporaryPagingAndJobManager::retireHeaps() { mRetiredHeaps.clear(); }

// Two events take turns. With the toggle at 0 waiters sit on mWakeA; this call clears mWakeB for
// those who come later, flips the toggle and sets mWakeA. That event stays set until the next
// wake, so a thread that has chosen it but not yet begun to wait still gets through.
void TemporaryPagingAndJobManager::wake()
{
    if (mWakeToggle == 0) {
        mWakeB->set(false);
        mWakeToggle = 1;
        mWakeA->set(true);
    } else {
        mWakeA->set(false);
        mWakeToggle = 0;
        mWakeB->set(true);
    }
}

void TemporaryPagingAndJobManager::finishTicket(FileIOTicket*& ticket, bool& ok)
{
    if (ticket == nullptr)
        return;
    // ok is only ever lowered, so one flag can gather the outcome of several tickets.
    if (!PageIoBatch::complete(mRunTime, ticket))
        ok = false;
    ticket = nullptr;
}

std::int64_t TemporaryPagingAndJobManager::unitsFor(std::int64_t rows, std::int64_t bytesPerRow)
{
    const std::int64_t unitBytes = heap()->unitBytes();
    // With 16384-byte units, 3 rows of 20000 bytes need 60000 bytes and so 4 units.
    return std::max<std::int64_t>(1, ceilDiv(rows * bytesPerRow, unitBytes));
}

std::int64_t TemporaryPagingAndJobManager::freeRows(std::int64_t bytesPerRow)
{
    TileHeap* h = heap();
    // A negative free count is treated as none. The result rounds down: 5 units of 16384 bytes
    // hold 4 rows of 20000. bytesPerRow must be positive, which both acquireBuffer and
    // releaseBuffer ensure.
    const std::int64_t freeUnits = std::max<std::int32_t>(h->freeUnits(), 0);
    return freeUnits * static_cast<std::int64_t>(h->unitBytes()) / bytesPerRow;
}

bool TemporaryPagingAndJobManager::allocateBlock(Block& block, std::int32_t rows, std::int64_t bytesPerRow,
                                                 bool budgeted)
{
    TileHeap* h = heap();
    const std::int64_t units = unitsFor(rows, bytesPerRow);
    // unitsFor returns at least 1 even for zero rows, so the rows need a check of their own. On
    // failure the block is left as it was; on success it is overwritten, so the caller must have
    // freed it first.
    if (rows < 1 || units > 0x7fffffff)
        return false;
    void* data = budgeted ? h->allocate(static_cast<std::int32_t>(units))
                          : h->allocateUnbudgeted(static_cast<std::int32_t>(units));
    if (data == nullptr)
        return false;
    block.data = data;
    block.heap = h;
    block.rows = rows;
    return true;
}

void TemporaryPagingAndJobManager::freeBlock(Block& block)
{
    // Uses the block's own heap and not the current one, since setMemoryLimit may have replaced
    // that in between. The reset below makes a second call do nothing.
    if (block.data != nullptr && block.heap != nullptr)
        block.heap->free(block.data);
    block = Block{};
}

// Expects r.buffer to be allocated for this many rows already; it records the size and passes the
// memory on to the job.
void TemporaryPagingAndJobManager::giveBuffer(JobRecord& r, Job* job, std::int32_t rows)
{
    r.state = 2;
    r.heldRows = rows;
    r.current.rows = rows;
    r.current.ticket = nullptr;
    job->setBuffer(rows, r.buffer.data);
}

bool TemporaryPagingAndJobManager::anotherThreadCanFree(const JobRecord& self) const
{
    // Only memory held by a job of another thread that is not itself waiting can come free.
    for (const JobRecord* r : mJobTable) {
        if (r == nullptr || r == &self || r->owner == self.owner)
            continue;
        if (r->buffer.data == nullptr && r->spare.data == nullptr)
            continue;
        // A thread blocked for one of its jobs cannot release the buffers of its others. If a
        // thread holds memory through one job and waits in another, none of its memory counts.
        bool ownerWaiting = false;
        for (const JobRecord* w : mJobTable)
            if (w != nullptr && w->owner == r->owner && w->waiting)
                ownerWaiting = true;
        if (!ownerWaiting)
            return true;
    }
    return false;
}

void TemporaryPagingAndJobManager::waitForRemoval(JobRecord& r)
{
    // The event is chosen while the lock is held, so a wake after the unlock signals this very
    // event. The lock is released once, so the caller must hold it exactly once. While it is open
    // the record may be deleted, so r must not be touched after the wait.
    Event* event = mWakeToggle == 0 ? mWakeA.get() : mWakeB.get();
    r.waiting = true;
    mJobTableLock->unlock();
    event->wait(kWaitSliceMs);
    mJobTableLock->lock();
}

bool TemporaryPagingAndJobManager::renewBuffer(JobRecord& r, Job* job)
{
    const std::int64_t bpr = job->bytesPerRow();
    const std::int64_t fit = freeRows(bpr);
    // Growing is tried only when at least as many rows are free as are held. With 10 rows held and
    // 40 wanted, 8 free rows keep the block, while 12 lead to a request for 22.
    if (fit == 0 || r.heldRows >= r.rowsWanted || fit < r.heldRows) {
        void* data = r.buffer.data;
        r.buffer.heap->lockBlock(data);
        job->setBuffer(r.heldRows, r.buffer.data);
        return true;
    }
    const auto newRows = static_cast<std::int32_t>(std::min<std::int64_t>(fit + r.heldRows, r.rowsWanted));
    // Taken inside mJobTableLock, as in acquireBuffer; the reverse order could deadlock.
    MutexLockGuard sizing(mBufferSizingLock.get());
    const std::int32_t held = r.heldRows;
    // The old block goes first so that its units count towards the larger one. Its contents are
    // not carried over.
    freeBlock(r.buffer);
    if (allocateBlock(r.buffer, newRows, bpr, true)) {
        giveBuffer(r, job, newRows);
        return true;
    }
    // Falls back to the former size, then to one row outside the budget. If that fails too, the
    // job is left with a null buffer and acquireBuffer throws.
    if (allocateBlock(r.buffer, held, bpr, true)) {
        giveBuffer(r, job, held);
        return true;
    }
    if (allocateBlock(r.buffer, 1, bpr, false)) {
        giveBuffer(r, job, 1);
        return true;
    }
    r.heldRows = 0;
    job->setBuffer(0, nullptr);
    return false;
}

void TemporaryPagingAndJobManager::acquireBuffer(Job* job)
{
    if (job == nullptr)
        return;
    MutexLockGuard guard(mJobTableLock.get());
    JobRecord* r = recordOf(job);
    if (r == nullptr)
        return;
    // The thread that acquires may differ from the one that added the job, and
    // anotherThreadCanFree compares these owners.
    r->owner = std::this_thread::get_id();
    const std::int64_t bpr = job->bytesPerRow();
    if (bpr < 1)
        throwPagingSystemError("TemporaryPagingAndJobManager::acquireBuffer: empty rows", kPagingNoMemory);

    // A job whose buffer was freed by releaseBuffer starts over like a new one.
    if (r->state == 2 && r->buffer.data != nullptr) {
        if (renewBuffer(*r, job))
            return;
        throwPagingSystemError("TemporaryPagingAndJobManager::acquireBuffer: no memory for a strip buffer",
                               kPagingNoMemory);
    }

    std::int32_t wanted = r->rowsWanted;
    const std::int32_t unbudgetedRows = std::min(2, r->rowsWanted);
    for (;;) {
        if (allocateBlock(r->buffer, wanted, bpr, true)) {
            giveBuffer(*r, job, wanted);
            break;
        }
        {
            // The free rows are measured and taken under one lock, so the size worked out from
            // them still holds for the allocation.
            MutexLockGuard sizing(mBufferSizingLock.get());
            const std::int64_t fit = freeRows(bpr);
            if (fit >= 1) {
                wanted = static_cast<std::int32_t>(stepDown(r->rowsWanted, fit));
                if (allocateBlock(r->buffer, wanted, bpr, true)) {
                    giveBuffer(*r, job, wanted);
                    break;
                }
            }
            // With at most two jobs registered, a strip of up to two rows is taken outside the
            // budget instead of waiting.
            if (mJobCount <= 2 && allocateBlock(r->buffer, unbudgetedRows, bpr, false)) {
                giveBuffer(*r, job, unbudgetedRows);
                break;
            }
        }
        // Waiting helps only when another thread can free memory; otherwise the job gets a
        // minimal strip outside the budget so that it still progresses.
        if (!anotherThreadCanFree(*r)) {
            if (allocateBlock(r->buffer, 1, bpr, false)) {
                giveBuffer(*r, job, 1);
                break;
            }
            r->waiting = false;
            throwPagingSystemError("TemporaryPagingAndJobManager::acquireBuffer: no memory for a strip buffer",
                                   kPagingNoMemory);
        }
        waitForRemoval(*r);
        // The lock was open during the wait, so the job may have been removed. Its record is
        // looked up again, and the call returns without a buffer when it is gone.
        r = recordOf(job);
        if (r == nullptr)
            return;
        // Each round starts again from the full size, since more memory may have come free than
        // the last reduced request needed.
        wanted = r->rowsWanted;
    }
    r->waiting = false;
}

void TemporaryPagingAndJobManager::releaseBuffer(Job* job)
{
    if (job == nullptr)
        return;
    MutexLockGuard guard(mJobTableLock.get());
    JobRecord* r = recordOf(job);
    if (r == nullptr || r->buffer.data == nullptr)
        return;
    const std::int64_t bpr = std::max(job->bytesPerRow(), 1);
    // The pressure test counts rows of this job's own size: with fewer than 5 free and more than
    // two jobs the block is given up. Otherwise it stays with the record, unlocked, and the next
    // acquireBuffer locks it again or exchanges it for a larger one.
    if (freeRows(bpr) < 5 && mJobCount > 2) {
        freeBlock(r->buffer);
        r->heldRows = 0;
        if (r->spare.data != nullptr) { // under pressure the spare goes too
            dropSpare(*r);
            r->aheadState = -2;
        }
        wake(); // the freed memory may serve a waiting job
    } else {
        r->buffer.heap->unlockBlock(r->buffer.data);
    }
}

} // namespace Ivra
