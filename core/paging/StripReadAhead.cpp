// Read-ahead and write-behind of job strip buffers, run inside readTiles and writeTiles with
// the job-table lock held.

#include <algorithm>
#include <utility>

#include "core/platform/LockGuards.h"
#include "core/paging/PageIoBatch.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "core/platform/FileIOTicket.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

namespace {

// Read-ahead and write-behind use one request per strip.
constexpr std::uint64_t kMaxAheadBytes = std::uint64_t{1} << 30;

} // namespace

// aheadState carries the last page of the job's pass while read-ahead runs, so a negative value
// refuses q outright. With step 1 and last page 9, q = 10 is refused; with step -1 and last page
// 0, q = -1 is. A page that is not stored or is damaged has nothing in the file worth reading
// ahead.
bool TemporaryPagingAndJobManager::withinRange(const JobRecord& r, PageSetEntry& e, std::int32_t q)
{
    const std::int32_t last = r.aheadState;
    if (last < 0 || (r.step > 0 ? q > last : q < last) || q < 0 || q >= e.pageCount)
        return false;
    const RunPlace place = placeOf(e, q, 0);
    return place.stored && !place.damaged;
}

// Finishes the spare's transfer before freeing its memory, because the transfer works on that
// memory. A failed write marks its page damaged so that later reads of it throw; a failed
// read-ahead is simply dropped.
void TemporaryPagingAndJobManager::dropSpare(JobRecord& r)
{
    const bool wasWrite = r.aheadIsWrite;
    const PageSetHandle set = r.ahead.pageSet;
    const std::int32_t page = r.ahead.page;
    bool ok = true;
    finishTicket(r.ahead.ticket, ok);
    if (!ok && wasWrite)
        markDamaged(set, page);
    freeBlock(r.spare);
    r.aheadIsWrite = false;
    r.aheadStale = false;
}

// Decides how readTiles gets a job strip. aheadState is -1 while read-ahead may start, the last
// page of the pass while it runs, and -2 when it is off. Starting returns ReadThenStart: the strip
// is read normally, then readTiles calls issueReadAhead for the next one. A later request that
// matches the spare returns Served.
TemporaryPagingAndJobManager::AheadPlan
TemporaryPagingAndJobManager::planReadAhead(JobRecord& r, PageSetEntry& e, const PageSetHandle& set, std::int32_t page,
                                            std::int32_t unit, std::int32_t count)
{
    if (r.spare.data == nullptr) {
        if (r.aheadState != -1)
            return AheadPlan::ReadNormally;
        if (count == r.current.rows && count > 1) {
            // The last page is reckoned from this strip: page 0, 10 strips and step 1 give 9; page
            // 9 and step -1 give 0.
            r.aheadState = page + (r.strips - 1) * r.step;
            const std::int32_t q = page + r.step;
            if (withinRange(r, e, q) &&
                allocateBlock(r.spare, std::max(r.rowsWanted, count), r.job->bytesPerRow(), true)) {
                r.ahead = r.current;
                r.ahead.page = q;
                r.ahead.unit = unit;
                r.ahead.rows = count;
                r.ahead.volume = placeOf(e, q, unit).volume;
                r.ahead.pageSet = set;
                r.ahead.ticket = nullptr;
                r.aheadIsWrite = false;
                r.aheadStale = false;
                return AheadPlan::ReadThenStart;
            }
        }
        r.ahead.ticket = nullptr;
        r.aheadState = -2;
        return AheadPlan::ReadNormally;
    }

    if (r.aheadState >= 0 && !r.aheadIsWrite) {
        // The spare counts only if set, page, unit, rows and volume still match and the page was
        // not written since. A null ticket is a miss too, which covers a request that planned the
        // read-ahead but threw before issuing it.
        const bool hit = !r.aheadStale && r.ahead.ticket != nullptr && r.ahead.page == page && r.ahead.unit == unit &&
                         r.ahead.rows == count && r.ahead.pageSet == set &&
                         r.ahead.volume == placeOf(e, page, unit).volume;
        if (hit) {
            bool ok = true;
            finishTicket(r.ahead.ticket, ok);
            if (ok) {
                // The spare holds the strip: it becomes the job's buffer without a copy.
                std::swap(r.buffer, r.spare);
                r.current = r.ahead;
                r.current.ticket = nullptr;
                r.heldRows = std::min(r.heldRows, r.buffer.rows);
                r.job->setBuffer(r.current.rows, r.buffer.data);
                const std::int32_t q = page + r.step;
                r.ahead.page = q;
                if (withinRange(r, e, q)) {
                    r.ahead.pageSet = set;
                    r.ahead.volume = placeOf(e, q, unit).volume;
                    issueReadAhead(r, e, count);
                } else {
                    r.aheadState = -2;
                }
                return AheadPlan::Served;
            }
            // A failed read-ahead is read again normally, which reports a lasting failure.
        }
        bool ok = true;
        finishTicket(r.ahead.ticket, ok);
        freeBlock(r.spare);
        r.aheadStale = false;
        const std::int32_t last = r.aheadState;
        r.ahead.page = page + r.step;
        // Read-ahead may restart only if three more steps fit: with step 1 and last page 9, a miss
        // at page 5 gives 8 and state -1, while one at page 7 gives 10 and state -2.
        const std::int32_t beyond = r.ahead.page + 2 * r.step;
        r.aheadState = (r.step > 0 ? beyond <= last : beyond >= last) ? -1 : -2;
        return AheadPlan::ReadNormally;
    }

    // Reached when the spare was last used for a write or read-ahead is not running.
    dropSpare(r);
    r.aheadState = -2;
    return AheadPlan::ReadNormally;
}

void TemporaryPagingAndJobManager::issueReadAhead(JobRecord& r, PageSetEntry& e, std::int32_t count)
{
    const RunPlace place = placeOf(e, r.ahead.page, r.ahead.unit);
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * static_cast<std::uint64_t>(e.unitBytes);
    if (!place.stored || place.damaged || r.spare.rows < count || bytes > kMaxAheadBytes) {
        dropSpare(r);
        r.aheadState = -2;
        return;
    }
    r.ahead.ticket = mRunTime->readAsync(r.spare.data, bytes, place.offset, place.fileId);
    r.aheadIsWrite = false;
    r.aheadStale = false;
}

// Returns true when the strip's write is under way or already done, false when the caller must
// write it itself. On true the job's buffer and spare have changed places, and a later failure
// shows up in the next writeBehind or as a damaged page.
bool TemporaryPagingAndJobManager::writeBehind(JobRecord& r, const RunPlace& place, const PageSetHandle& set,
                                               std::int32_t page, std::int32_t unit, std::int32_t count,
                                               std::uint64_t unitBytes)
{
    // The previous strip's write must have finished; a failure there is reported now.
    if (r.ahead.ticket != nullptr) {
        const bool wasWrite = r.aheadIsWrite;
        const PageSetHandle previousSet = r.ahead.pageSet;
        const std::int32_t previousPage = r.ahead.page;
        bool ok = true;
        finishTicket(r.ahead.ticket, ok);
        if (!ok && wasWrite) {
            markDamaged(previousSet, previousPage);
            throwPagingSystemError("TemporaryPagingAndJobManager::writeTiles: page file write failed", kPagingIoFailed);
        }
    }
    if (r.current.rows > count)
        return false;
    const std::uint64_t bytes = static_cast<std::uint64_t>(count) * unitBytes;
    if (bytes > kMaxAheadBytes || !place.stored)
        return false;
    // The spare is about to become the job's buffer, so it must fit heldRows as well: count 64 and
    // heldRows 80 need 80 rows.
    const std::int32_t need = std::max(count, r.heldRows);
    if (r.spare.data == nullptr || r.spare.rows < need) {
        freeBlock(r.spare);
        if (!allocateBlock(r.spare, std::max(r.rowsWanted, need), r.job->bytesPerRow(), true))
            return false;
    }
    // The caller's buffer, holding the strip, becomes the spare that is written from; the job
    // gets the other buffer at its next acquireBuffer.
    std::swap(r.buffer, r.spare);
    FileIOTicket* ticket = mRunTime->writeAsync(r.spare.data, bytes, place.offset, place.fileId);
    if (ticket != nullptr && ticket->result() == 0) {
        // A zero wait tells a write that is already complete from one still running; only the
        // latter keeps its ticket.
        if (ticket->wait(0)) {
            mRunTime->resetTicket(ticket);
            ticket = nullptr;
        } else if (ticket->state() != FileIOTicket::kPending) {
            mRunTime->resetTicket(ticket); // failed: undo and write normally
            std::swap(r.buffer, r.spare);
            return false;
        }
        r.ahead.page = page;
        r.ahead.unit = unit;
        r.ahead.rows = count;
        r.ahead.volume = place.volume;
        r.ahead.pageSet = set;
        r.ahead.ticket = ticket;
        r.aheadIsWrite = true;
        r.aheadStale = false;
        return true;
    }
    std::swap(r.buffer, r.spare);
    return false;
}

// Called before a page is read, so that the file holds what a job wrote behind. readTiles already
// holds the job-table lock here, so the mutex must let the same thread lock it again.
void TemporaryPagingAndJobManager::settleWrites(const PageSetHandle& set, std::int32_t page)
{
    MutexLockGuard guard(mJobTableLock.get());
    for (JobRecord* r : mJobTable) {
        if (r == nullptr || r->ahead.ticket == nullptr || !r->aheadIsWrite || r->ahead.pageSet != set ||
            r->ahead.page != page)
            continue;
        bool ok = true;
        finishTicket(r->ahead.ticket, ok);
        if (!ok)
            markDamaged(set, page);
    }
}

// Only marks the data stale. The request may still be filling the spare, so planReadAhead finishes
// the ticket and frees the block when it meets the mark.
void TemporaryPagingAndJobManager::invalidateReadAhead(const PageSetHandle& set, std::int32_t page)
{
    MutexLockGuard guard(mJobTableLock.get());
    for (JobRecord* r : mJobTable)
        if (r != nullptr && r->spare.data != nullptr && !r->aheadIsWrite && r->ahead.pageSet == set &&
            r->ahead.page == page)
            r->aheadStale = true;
}

} // namespace Ivra
