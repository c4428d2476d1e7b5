/*
 * Pages image tiles out to temporary files. A page has no file space until its first write, when
 * storePage takes a run from a PageVolume; until then reads give zeros, and the run goes back when
 * the page's last reference is released. readTiles and writeTiles hold the job-table lock
 * throughout and offer a request that is one unbroken run in a job's buffer to planReadAhead or
 * writeBehind; the rest goes through a PageIoBatch. Locks are taken in the order job table, page
 * set, volumes. Methods holding the page-set lock call others that take it again, so that mutex
 * must be recursive.
 */
#include "core/paging/TemporaryPagingAndJobManager.h"

#include <cmath>
#include <cstring>

#include "core/contracts/FileSpecifier.h"
#include "core/platform/LockGuards.h"
#include "core/paging/PageIoBatch.h"
#include "core/paging/PagingExceptions.h"
#include "core/platform/Event.h"
#include "core/platform/RunTimeInterface.h"
#include "core/platform/TileHeap.h"

namespace Ivra {

namespace {

constexpr std::size_t kSetTableStep = 64;
constexpr std::size_t kVolumeArrayStep = 5;
// A provider that keeps handing out volumes without room is not asked for ever.
constexpr int kMaxProviderRounds = 4;

// A maximal run of list entries in one page whose units increase by exactly 1.
std::int32_t runEnd(const PageHandle* list, std::int32_t count, std::int32_t first)
{
    // Needs first < count. Page 3 units 4, 5, 6 followed by page 4 unit 7 end the run at index 3;
    // a repeated or falling unit ends it too.
    std::int32_t end = first + 1;
    while (end < count && pageOf(list[end]) == pageOf(list[first]) && unitOf(list[end]) == unitOf(list[end - 1]) + 1)
        ++end;
    return end;
}

} // namespace

[[noreturn]] void throwPagingSystemError(const char* message, std::int32_t code)
{
    throw SystemException(message, code);
}

void deletePagingSystem(PagingSystemInterface* system) { delete system; }

TemporaryPagingAndJobManager::TemporaryPagingAndJobManager(RunTimeInterface* runTime) : mRunTime(runTime)
{
    mVolumes.reserve(kVolumeArrayStep);
    mJobTableLock.reset(mRunTime->newMutex());
    mBufferSizingLock.reset(mRunTime->newMutex());
    mPageSetLock.reset(mRunTime->newMutex());
    mVolumesLock.reset(mRunTime->newMutex());
    mWakeA.reset(mRunTime->newEvent());
    mWakeB.reset(mRunTime->newEvent());
    if (!mJobTableLock || !mBufferSizingLock || !mPageSetLock || !mVolumesLock || !mWakeA || !mWakeB)
        throwPagingSystemError("TemporaryPagingAndJobManager: no locks", kPagingNoMemory);
    mWakeA->set(false);
    mWakeB->set(true);
}

TemporaryPagingAndJobManager::~TemporaryPagingAndJobManager()
{
    // Jobs still registered lose their manager; their blocks go back to their heaps.
    for (JobRecord* r : mJobTable) {
        if (r == nullptr)
            continue;
        // Tickets are finished before their blocks are freed and before the volumes close, since
        // the transfers use both.
        bool ok = true;
        finishTicket(r->current.ticket, ok);
        finishTicket(r->ahead.ticket, ok);
        freeBlock(r->buffer);
        freeBlock(r->spare);
        if (r->job != nullptr)
            r->job->setManager(nullptr);
        delete r;
    }
    mJobTable.clear();
    mVolumes.clear(); // closes the paging files
}

// ---------------------------------------------------------------------------------------------
// Page sets

bool TemporaryPagingAndJobManager::isWritable(const PageSetHandle& set) { return !isNullHandle(set); }

PageSetHandle TemporaryPagingAndJobManager::nullHandle() { return kNullPageSetHandle; }

bool TemporaryPagingAndJobManager::isNullHandle(const PageSetHandle& set) { return set == kNullPageSetHandle; }

// A handle is an index into mSets, and the first entry whose pageCount is -1 is used again. A
// handle kept after its set was freed may therefore name a later set. The new set starts without
// references or file space; sizes below 1 give the null handle.
PageSetHandle TemporaryPagingAndJobManager::createPageSet(std::int32_t pageCount, std::int32_t unitsPerPage,
                                                          std::int32_t unitBytes)
{
    if (pageCount < 1 || unitsPerPage < 1 || unitBytes < 1)
        return kNullPageSetHandle;
    MutexLockGuard guard(mPageSetLock.get());
    std::size_t index = 0;
    while (index < mSets.size() && mSets[index]->pageCount != -1)
        ++index;
    if (index == mSets.size()) {
        if (mSets.size() == mSets.capacity())
            mSets.reserve(mSets.size() + kSetTableStep);
        // The table holds pointers, so the references given out by entry stay valid when it grows.
        mSets.push_back(std::make_unique<PageSetEntry>());
    }
    PageSetEntry& e = *mSets[index];
    e.pages = std::make_unique<PageRecord[]>(static_cast<std::size_t>(pageCount));
    e.pageCount = pageCount;
    e.unitsPerPage = unitsPerPage;
    e.unitBytes = unitBytes;
    e.references = 0;
    return static_cast<PageSetHandle>(static_cast<std::int64_t>(index));
}

TemporaryPagingAndJobManager::PageSetEntry* TemporaryPagingAndJobManager::findEntry(const PageSetHandle& set)
{
    MutexLockGuard guard(mPageSetLock.get());
    // The null handle is the largest 64-bit value, so the range check refuses it without a test of
    // its own.
    if (set >= mSets.size() || mSets[set]->pageCount == -1)
        return nullptr;
    return mSets[set].get();
}

TemporaryPagingAndJobManager::PageSetEntry& TemporaryPagingAndJobManager::entry(const PageSetHandle& set)
{
    PageSetEntry* e = findEntry(set);
    if (e == nullptr)
        throwPagingSystemError("TemporaryPagingAndJobManager: invalid page set", kPagingInvalidHandle);
    return *e;
}

// Handles come apart into signed 32-bit halves, so one with all bits set arrives as page -1, unit
// -1 and is refused. Callers hold the page-set lock, because pageCount changes when a set is
// freed.
void TemporaryPagingAndJobManager::checkUnit(const PageSetEntry& e, std::int32_t page, std::int32_t unit) const
{
    if (page < 0 || page >= e.pageCount || unit < 0 || unit >= e.unitsPerPage)
        throwPagingSystemError("TemporaryPagingAndJobManager: invalid page handle", kPagingInvalidHandle);
}

// Counts the reference on the page and in the set's total, not on the unit: references to units 0
// and 1 of page 3 give that page a count of 2. The handle of page 3, unit 1 is 0x100000003.
PageHandle TemporaryPagingAndJobManager::addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit)
{
    PageSetEntry& e = entry(set);
    MutexLockGuard guard(mPageSetLock.get());
    checkUnit(e, page, unit);
    ++e.pages[page].refCount;
    ++e.references;
    return makePageHandle(page, unit);
}

// Undoes one addRef. Unknown sets, pages out of range and pages without references are ignored, so
// the counts do not fall below 0. At a page count of 0 the run is given back and the contents are
// lost; at a set total of 0 the entry is freed and the handle becomes invalid.
void TemporaryPagingAndJobManager::release(const PageSetHandle& set, const PageHandle& handle)
{
    if (isNullHandle(set))
        return;
    PageSetEntry* e = findEntry(set);
    if (e == nullptr)
        return;
    MutexLockGuard guard(mPageSetLock.get());
    const std::int32_t page = pageOf(handle);
    if (e->pages == nullptr || page < 0 || page >= e->pageCount)
        return;
    PageRecord& rec = e->pages[page];
    if (rec.refCount <= 0)
        return;
    --rec.refCount;
    --e->references;
    if (rec.refCount == 0 && rec.stored)
        unstorePage(*e, page);
    if (e->references == 0)
        freeEntry(*e);
}

// Runs are given back while the page records still exist, as unstorePage finds the volume and slot
// in them. The caller holds the page-set lock.
void TemporaryPagingAndJobManager::freeEntry(PageSetEntry& e)
{
    for (std::int32_t p = 0; p < e.pageCount; ++p)
        if (e.pages[p].stored)
            unstorePage(e, p);
    e.pages.reset();
    e.pageCount = -1;
    e.unitsPerPage = 0;
    e.unitBytes = 0;
    e.references = 0;
}

// ---------------------------------------------------------------------------------------------
// Volumes and runs

PageVolume* TemporaryPagingAndJobManager::volumeAt(std::int32_t index)
{
    MutexLockGuard guard(mVolumesLock.get());
    if (index < 0 || index >= static_cast<std::int32_t>(mVolumes.size()))
        return nullptr;
    return mVolumes[index].get();
}

std::int32_t TemporaryPagingAndJobManager::volumeCount()
{
    MutexLockGuard guard(mVolumesLock.get());
    return static_cast<std::int32_t>(mVolumes.size());
}

std::int32_t TemporaryPagingAndJobManager::usedRunCount(std::int32_t volumeIndex)
{
    PageVolume* v = volumeAt(volumeIndex);
    return v == nullptr ? 0 : v->usedRunCount();
}

std::int32_t TemporaryPagingAndJobManager::pageSetCount()
{
    MutexLockGuard guard(mPageSetLock.get());
    std::int32_t n = 0;
    for (const auto& e : mSets)
        if (e->pageCount != -1)
            ++n;
    return n;
}

std::int32_t TemporaryPagingAndJobManager::volumeOfPage(const PageSetHandle& set, std::int32_t page)
{
    PageSetEntry* e = findEntry(set);
    if (e == nullptr)
        return -1;
    MutexLockGuard guard(mPageSetLock.get());
    if (page < 0 || page >= e->pageCount || !e->pages[page].stored)
        return -1;
    return e->pages[page].volume;
}

bool TemporaryPagingAndJobManager::addPageVolume(const FileSpecifier* file, std::uint64_t sizeLimit,
                                                 std::int32_t* volumeIndex)
{
    MutexLockGuard guard(mJobTableLock.get());
    if (file == nullptr || file->kind() != 0 || file->path().isEmpty())
        throw TemporaryFilePagingSystemException("TemporaryPagingAndJobManager::addPageVolume", kPagingBadLocation);
    if (sizeLimit == 0) {
        // Leaves a quarter of the free space, rounded down, untouched: 1001 free bytes give 1001 -
        // 250 = 751. With no free space the limit stays 0, which the PageVolume constructor
        // refuses.
        const double freeBytes = static_cast<double>(mRunTime->volumeFreeSpace(file->path()));
        sizeLimit = static_cast<std::uint64_t>(freeBytes + std::trunc(freeBytes * -0.25));
    }
    // Built before the volumes lock is taken, so other threads can look up volumes during the disk
    // calls, and a throwing constructor leaves the table as it was.
    auto volume = std::make_unique<PageVolume>(mRunTime, file, sizeLimit);
    MutexLockGuard volumesGuard(mVolumesLock.get());
    if (mVolumes.size() == mVolumes.capacity())
        mVolumes.reserve(mVolumes.size() + kVolumeArrayStep);
    if (volumeIndex != nullptr)
        *volumeIndex = static_cast<std::int32_t>(mVolumes.size());
    mVolumes.push_back(std::move(volume));
    return true;
}

bool TemporaryPagingAndJobManager::setVolumeSizeLimit(std::int32_t, std::uint64_t) { return false; }

PageVolumeProvider* TemporaryPagingAndJobManager::setVolumeProvider(PageVolumeProvider* provider)
{
    // storePage reads mProvider under this same lock.
    MutexLockGuard guard(mPageSetLock.get());
    PageVolumeProvider* previous = mProvider;
    mProvider = provider;
    return previous;
}

// Gives the page a run if it has none. True means this call took the run, which callers remember
// so that a failed write undoes just its own stores; false means the page was already stored.
// Throws when no volume has room and the provider does not help.
bool TemporaryPagingAndJobManager::storePage(PageSetEntry& e, std::int32_t page)
{
    const std::uint64_t size = static_cast<std::uint64_t>(e.unitsPerPage) * static_cast<std::uint64_t>(e.unitBytes);
    // Rounds 0 to 3 may end by asking the provider, so it is asked at most 4 times, and a fifth
    // scan tries what it added last.
    for (int round = 0;; ++round) {
        PageVolumeProvider* provider = nullptr;
        {
            MutexLockGuard guard(mPageSetLock.get());
            PageRecord& rec = e.pages[page];
            // Tested in each round, because another thread may have stored the page while the
            // provider was asked.
            if (rec.stored)
                return false;
            const std::int32_t n = volumeCount();
            for (std::int32_t i = 0; i < n; ++i) {
                std::int32_t slot = -1;
                PageVolume* v = volumeAt(i);
                if (v->allocateRun(size, slot)) {
                    if (!v->coverRun(slot)) {
                        v->freeRun(slot);
                        continue; // the disk cannot hold the run: try the next volume
                    }
                    rec.stored = true;
                    rec.damaged = false;
                    rec.runSlot = slot;
                    rec.volume = i;
                    return true;
                }
            }
            // Copied out so that it can be called after the page-set lock is dropped. readTiles
            // takes the page-set lock while holding the job-table lock, so taking them the other
            // way round through addPageVolume could deadlock.
            provider = mProvider;
        }
        // The provider may add a volume, which takes the job-table lock: ask it with no
        // paging lock held.
        if (provider == nullptr || round >= kMaxProviderRounds)
            break;
        FileSpecifier file;
        std::uint64_t limit = 0;
        // The provider's parameter has 32 bits, so larger pages are reported as 0xffffffff.
        const auto needed = static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 0xffffffffu));
        if (!provider->providePageVolume(needed, file, limit))
            break;
        try {
            std::int32_t index = -1;
            addPageVolume(&file, limit, &index);
        } catch (const TemporaryFilePagingSystemException&) {
            // A volume that cannot be made ends the search, and the caller gets kPagingNoRoom
            // instead of this exception.
            break;
        }
    }
    throwPagingSystemError("TemporaryPagingAndJobManager: no page volume has room for the page", kPagingNoRoom);
}

// Gives the run back and resets the record, so the next read of the page yields zeros and the next
// write takes a new run.
void TemporaryPagingAndJobManager::unstorePage(PageSetEntry& e, std::int32_t page)
{
    MutexLockGuard guard(mPageSetLock.get());
    PageRecord& rec = e.pages[page];
    if (!rec.stored)
        return;
    if (PageVolume* v = volumeAt(rec.volume))
        v->freeRun(rec.runSlot);
    rec.stored = false;
    rec.damaged = false;
    rec.runSlot = -1;
    rec.volume = -1;
}

// Keeps the run but makes later reads throw, since the file may not hold what was written.
// Unstoring the page clears the mark.
void TemporaryPagingAndJobManager::markDamaged(const PageSetHandle& set, std::int32_t page)
{
    PageSetEntry* e = findEntry(set);
    if (e == nullptr)
        return;
    MutexLockGuard guard(mPageSetLock.get());
    if (page >= 0 && page < e->pageCount && e->pages[page].stored)
        e->pages[page].damaged = true;
}

// Copies what a transfer needs out of the record, so that the I/O can run after the page-set lock
// is dropped. With a run at 8192 and 4096-byte units, unit 3 lies at 8192 + 3 * 4096 = 20480. page
// and unit are not tested here and must have been checked before.
TemporaryPagingAndJobManager::RunPlace TemporaryPagingAndJobManager::placeOf(PageSetEntry& e, std::int32_t page,
                                                                             std::int32_t unit)
{
    MutexLockGuard guard(mPageSetLock.get());
    RunPlace place;
    const PageRecord& rec = e.pages[page];
    if (!rec.stored)
        return place;
    PageVolume* v = volumeAt(rec.volume);
    if (v == nullptr)
        return place;
    place.stored = true;
    place.damaged = rec.damaged;
    place.volume = rec.volume;
    place.fileId = v->fileId();
    place.offset =
        v->runOffset(rec.runSlot) + static_cast<std::uint64_t>(unit) * static_cast<std::uint64_t>(e.unitBytes);
    return place;
}

// ---------------------------------------------------------------------------------------------
// Tile I/O

void TemporaryPagingAndJobManager::readTile(const PageSetHandle& set, const PageHandle& handle, void* buffer)
{
    PageSetEntry& e = entry(set);
    const std::int32_t page = pageOf(handle);
    const std::int32_t unit = unitOf(handle);
    {
        MutexLockGuard guard(mPageSetLock.get());
        checkUnit(e, page, unit);
    }
    // Must come before placeOf: a write-behind that fails here marks the page damaged, and place
    // has to show it.
    settleWrites(set, page);
    const RunPlace place = placeOf(e, page, unit);
    if (!place.stored) {
        std::memset(buffer, 0, static_cast<std::size_t>(e.unitBytes));
        return;
    }
    if (place.damaged)
        throwPagingSystemError("TemporaryPagingAndJobManager::readTile: the page was lost by a failed write",
                               kPagingIoFailed);
    PageIoBatch batch(mRunTime);
    batch.read(buffer, static_cast<std::uint64_t>(e.unitBytes), place.offset, place.fileId);
    if (!batch.finish())
        throwPagingSystemError("TemporaryPagingAndJobManager::readTile: page file read failed", kPagingIoFailed);
}

void TemporaryPagingAndJobManager::writeTile(const PageSetHandle& set, const PageHandle& handle, const void* buffer)
{
    PageSetEntry& e = entry(set);
    const std::int32_t page = pageOf(handle);
    const std::int32_t unit = unitOf(handle);
    {
        MutexLockGuard guard(mPageSetLock.get());
        checkUnit(e, page, unit);
    }
    {
        MutexLockGuard guard(mJobTableLock.get());
        invalidateReadAhead(set, page);
    }
    const bool newlyStored = storePage(e, page);
    const RunPlace place = placeOf(e, page, unit);
    PageIoBatch batch(mRunTime);
    batch.write(buffer, static_cast<std::uint64_t>(e.unitBytes), place.offset, place.fileId);
    if (!batch.finish()) {
        // Only a page stored by this call is undone; an older page keeps its run and its other
        // units.
        if (newlyStored)
            unstorePage(e, page);
        throwPagingSystemError("TemporaryPagingAndJobManager::writeTile: page file write failed", kPagingIoFailed);
    }
}

// Splits the list into runs and reads each stored run with one batch.read, unless read-ahead
// already has the strip. The handles are checked first, so an invalid one throws before the buffer
// is touched.
void TemporaryPagingAndJobManager::readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list,
                                             void* buffer)
{
    if (count <= 0)
        return;
    MutexLockGuard guard(mJobTableLock.get());
    PageSetEntry& e = entry(set);
    {
        MutexLockGuard setGuard(mPageSetLock.get());
        for (std::int32_t i = 0; i < count; ++i)
            checkUnit(e, pageOf(list[i]), unitOf(list[i]));
    }
    const auto unitBytes = static_cast<std::uint64_t>(e.unitBytes);
    auto* bytes = static_cast<unsigned char*>(buffer);

    for (std::int32_t i = 0; i < count;) {
        const std::int32_t end = runEnd(list, count, i);
        settleWrites(set, pageOf(list[i]));
        i = end;
    }

    AheadPlan plan = AheadPlan::ReadNormally;
    JobRecord* record = nullptr;
    if (runEnd(list, count, 0) == count) {
        record = recordOfBuffer(buffer);
        if (record != nullptr) {
            plan = planReadAhead(*record, e, set, pageOf(list[0]), unitOf(list[0]), count);
            // On Served the strip lies in the block that planReadAhead passed to the job's
            // setBuffer, and the job's former buffer is now the spare, so a caller must take the
            // address from the job again.
            if (plan == AheadPlan::Served)
                return;
        }
    }

    PageIoBatch batch(mRunTime);
    for (std::int32_t i = 0; i < count;) {
        const std::int32_t end = runEnd(list, count, i);
        const RunPlace place = placeOf(e, pageOf(list[i]), unitOf(list[i]));
        const std::uint64_t runBytes = static_cast<std::uint64_t>(end - i) * unitBytes;
        unsigned char* at = bytes + static_cast<std::uint64_t>(i) * unitBytes;
        if (!place.stored) {
            std::memset(at, 0, runBytes);
        } else if (place.damaged) {
            // Earlier runs may still be arriving in the caller's buffer, so they are finished
            // before the exception lets the caller free it.
            batch.finish();
            throwPagingSystemError("TemporaryPagingAndJobManager::readTiles: the page was lost by a failed write",
                                   kPagingIoFailed);
        } else {
            batch.read(at, runBytes, place.offset, place.fileId);
        }
        i = end;
    }
    if (!batch.finish())
        throwPagingSystemError("TemporaryPagingAndJobManager::readTiles: page file read failed", kPagingIoFailed);
    if (plan == AheadPlan::ReadThenStart)
        issueReadAhead(*record, e, count);
}

void TemporaryPagingAndJobManager::writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count,
                                              const void* buffer)
{
    if (count <= 0)
        return;
    MutexLockGuard guard(mJobTableLock.get());
    PageSetEntry& e = entry(set);
    {
        MutexLockGuard setGuard(mPageSetLock.get());
        for (std::int32_t i = 0; i < count; ++i)
            checkUnit(e, pageOf(list[i]), unitOf(list[i]));
    }
    const auto unitBytes = static_cast<std::uint64_t>(e.unitBytes);
    const auto* bytes = static_cast<const unsigned char*>(buffer);

    std::vector<std::int32_t> newlyStored;
    auto undoStores = [&] {
        for (std::int32_t p : newlyStored)
            unstorePage(e, p);
    };

    if (runEnd(list, count, 0) == count) {
        if (JobRecord* record = recordOfBuffer(buffer)) {
            const std::int32_t page = pageOf(list[0]);
            invalidateReadAhead(set, page);
            // If writeBehind declines, the loop below finds this page already stored, yet the
            // entry in newlyStored still lets a failure undo it.
            if (storePage(e, page))
                newlyStored.push_back(page);
            const RunPlace place = placeOf(e, page, unitOf(list[0]));
            bool behind = false;
            try {
                // May throw for the previous strip's failed write; this strip has then not been
                // written, so its new run is given back.
                behind = writeBehind(*record, place, set, page, unitOf(list[0]), count, unitBytes);
            } catch (...) {
                undoStores();
                throw;
            }
            if (behind)
                return;
        }
    }

    PageIoBatch batch(mRunTime);
    try {
        for (std::int32_t i = 0; i < count;) {
            const std::int32_t end = runEnd(list, count, i);
            const std::int32_t page = pageOf(list[i]);
            invalidateReadAhead(set, page);
            if (storePage(e, page))
                newlyStored.push_back(page);
            const RunPlace place = placeOf(e, page, unitOf(list[i]));
            // Data is taken by list position, not by unit: with 4096-byte units, a run starting at
            // index 2 begins 8192 bytes into the buffer.
            batch.write(bytes + static_cast<std::uint64_t>(i) * unitBytes,
                        static_cast<std::uint64_t>(end - i) * unitBytes, place.offset, place.fileId);
            i = end;
        }
    } catch (...) {
        // No room for a later page: the request fails as a whole and gives back the pages it
        // stored.
        batch.finish();
        // The batch is finished first, so no write still under way can land in a run that has
        // since gone to another page.
        undoStores();
        throw;
    }
    if (!batch.finish()) {
        undoStores();
        throwPagingSystemError("TemporaryPagingAndJobManager::writeTiles: page file write failed", kPagingIoFailed);
    }
}

// ---------------------------------------------------------------------------------------------
// Factories

JobManager* createTemporaryPagingAndJobManager(RunTimeInterface* runTime)
{
    return new TemporaryPagingAndJobManager(runTime);
}

TemporaryFilePagingSystemInterface* createSessionPagingSystem(JobManager* manager, const FileSpecifier* location)
{
    // The cast gives null for a null manager or one of another class. Otherwise the result is the
    // manager object itself, so it must be deleted only once. Each successful call adds a further
    // volume with the automatic limit, and exceptions from addPageVolume pass through.
    auto* m = dynamic_cast<TemporaryPagingAndJobManager*>(manager);
    if (m == nullptr)
        return nullptr;
    std::int32_t index = -1;
    m->addPageVolume(location, 0, &index);
    return m;
}

} // namespace Ivra
