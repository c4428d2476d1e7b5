#pragma once

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/paging/Job.h"
#include "core/paging/PageVolume.h"
#include "core/paging/PagingSystemInterface.h"

namespace Ivra {

class Event;
class FileIOTicket;
class MutexLock;
class RunTimeInterface;
class TileHeap;

// The strip a job's buffer holds, or the strip its spare buffer is read for or written from.
struct StripState {
    std::int32_t page = 0;
    std::int32_t unit = 0;
    std::int32_t rows = 0;
    std::int32_t volume = 0;
    PageSetHandle pageSet = 0;
    FileIOTicket* ticket = nullptr; // none when no request is pending
};

// The session's temporary paging system and job manager in one object: pages live in page
// volumes (temporary files), jobs get strip buffers within one memory budget, and the many-tile
// reads and writes of a job's strip buffer read ahead and write behind.
class TemporaryPagingAndJobManager final : public TemporaryFilePagingSystemInterface, public JobManager {
public:
    // The run-time object is not owned and must outlive the manager.
    explicit TemporaryPagingAndJobManager(RunTimeInterface* runTime);
    ~TemporaryPagingAndJobManager() override;

    // Paging side.
    bool isWritable(const PageSetHandle& set) override;
    PageSetHandle nullHandle() override;
    bool isNullHandle(const PageSetHandle& set) override;
    PageSetHandle createPageSet(std::int32_t pageCount, std::int32_t unitsPerPage, std::int32_t unitBytes) override;
    PageHandle addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit) override;
    // The set's entry and every run it holds are freed when its last reference is released.
    void release(const PageSetHandle& set, const PageHandle& page) override;
    // A page that was never stored reads as zeros.
    void readTile(const PageSetHandle& set, const PageHandle& page, void* buffer) override;
    void readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list, void* buffer) override;
    void writeTile(const PageSetHandle& set, const PageHandle& page, const void* buffer) override;
    void writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count, const void* buffer) override;
    bool addPageVolume(const FileSpecifier* file, std::uint64_t sizeLimit, std::int32_t* volumeIndex) override;
    bool setVolumeSizeLimit(std::int32_t volumeIndex, std::uint64_t size) override;
    PageVolumeProvider* setVolumeProvider(PageVolumeProvider* provider) override;

    // Job side.
    std::int32_t setMemoryLimit(std::int32_t kilobytes) override;
    std::int32_t memoryLimit() override;
    void addJob(Job* job) override;
    void removeJob(Job* job) override;
    void acquireBuffer(Job* job) override;
    void releaseBuffer(Job* job) override;

    // State for diagnostics and tests.
    std::int32_t volumeCount();
    // Used runs of a volume; 0 for an unknown index.
    std::int32_t usedRunCount(std::int32_t volumeIndex);
    std::int32_t pageSetCount(); // sets in use
    std::int32_t jobCount();
    // Jobs waiting in acquireBuffer for another job's removal.
    std::int32_t waitingJobCount();
    // The volume holding a page, -1 when the page is not stored.
    std::int32_t volumeOfPage(const PageSetHandle& set, std::int32_t page);

private:
    struct PageRecord {
        std::int32_t refCount = 0;
        std::int32_t runSlot = -1;
        std::int32_t volume = -1;
        bool stored = false;
        bool damaged = false; // a deferred write of the page failed
    };
    struct PageSetEntry {
        std::int32_t pageCount = -1; // -1 for a free entry
        std::int32_t unitsPerPage = 0;
        std::int32_t unitBytes = 0;
        std::int64_t references = 0;
        std::unique_ptr<PageRecord[]> pages;
    };
    struct Block {
        void* data = nullptr;
        TileHeap* heap = nullptr; // the heap the block came from
        std::int32_t rows = 0;
    };
    struct JobRecord {
        Block buffer;
        StripState current;
        Block spare;
        StripState ahead;
        std::int32_t heldRows = 0;
        std::int32_t strips = 0;
        std::int32_t rowsWanted = 0;
        std::int32_t aheadState = -2;
        std::int32_t step = 1;
        std::int32_t state = 1;
        bool aheadStale = false; // the page read ahead was written since
        bool aheadIsWrite = false; // ahead's ticket is a write-behind
        bool waiting = false;
        std::thread::id owner;
        Job* job = nullptr;
    };
    // Where one run of a request lives in the page file.
    struct RunPlace {
        bool stored = false;
        bool damaged = false;
        std::int32_t volume = -1;
        std::int32_t fileId = -1;
        std::uint64_t offset = 0; // of the run's first unit
    };

    PageSetEntry& entry(const PageSetHandle& set);
    PageSetEntry* findEntry(const PageSetHandle& set);
    void checkUnit(const PageSetEntry& e, std::int32_t page, std::int32_t unit) const;
    RunPlace placeOf(PageSetEntry& e, std::int32_t page, std::int32_t unit);
    bool storePage(PageSetEntry& e, std::int32_t page);
    void unstorePage(PageSetEntry& e, std::int32_t page);
    void markDamaged(const PageSetHandle& set, std::int32_t page);
    PageVolume* volumeAt(std::int32_t index);
    void freeEntry(PageSetEntry& e);

    // Job helpers; the job-table lock is held.
    JobRecord* recordOf(Job* job);
    JobRecord* recordOfBuffer(const void* buffer);
    TileHeap* heap();
    std::int64_t unitsFor(std::int64_t rows, std::int64_t bytesPerRow);
    std::int64_t freeRows(std::int64_t bytesPerRow);
    bool allocateBlock(Block& block, std::int32_t rows, std::int64_t bytesPerRow, bool budgeted);
    void freeBlock(Block& block);
    void giveBuffer(JobRecord& r, Job* job, std::int32_t rows);
    bool renewBuffer(JobRecord& r, Job* job);
    bool anotherThreadCanFree(const JobRecord& r) const;
    void waitForRemoval(JobRecord& r);
    void wake();
    // Waits for and gives back a ticket; ok becomes false when its request failed.
    void finishTicket(FileIOTicket*& ticket, bool& ok);
    void retireHeaps();

    // Read-ahead and write-behind of a job's strip; the job-table lock is held.
    enum class AheadPlan { ReadNormally, Served, ReadThenStart };
    AheadPlan planReadAhead(JobRecord& r, PageSetEntry& e, const PageSetHandle& set, std::int32_t page,
                            std::int32_t unit, std::int32_t count);
    void issueReadAhead(JobRecord& r, PageSetEntry& e, std::int32_t count);
    bool withinRange(const JobRecord& r, PageSetEntry& e, std::int32_t q);
    void dropSpare(JobRecord& r);
    bool writeBehind(JobRecord& r, const RunPlace& place, const PageSetHandle& set, std::int32_t page,
                     std::int32_t unit, std::int32_t count, std::uint64_t unitBytes);
    // A pending write-behind of the page completes before the page is read.
    void settleWrites(const PageSetHandle& set, std::int32_t page);
    void invalidateReadAhead(const PageSetHandle& set, std::int32_t page);

    PageVolumeProvider* mProvider = nullptr; // not owned
    RunTimeInterface* mRunTime; // not owned
    std::vector<std::unique_ptr<PageVolume>> mVolumes;
    std::vector<std::unique_ptr<PageSetEntry>> mSets;
    std::unique_ptr<MutexLock> mPageSetLock;
    std::unique_ptr<MutexLock> mVolumesLock;

    std::unique_ptr<TileHeap> mHeap;
    std::vector<std::unique_ptr<TileHeap>> mRetiredHeaps; // replaced while jobs held blocks
    std::int32_t mHeapCapacity = 0;
    std::int32_t mJobCount = 0;
    std::int32_t mWakeToggle = 0;
    std::vector<JobRecord*> mJobTable; // index is the job's id; null is a hole
    std::unique_ptr<MutexLock> mJobTableLock;
    std::unique_ptr<MutexLock> mBufferSizingLock;
    std::unique_ptr<Event> mWakeA;
    std::unique_ptr<Event> mWakeB;
};

// Makes a paging and job manager over the run-time object (not owned) and returns its job side;
// without argument over the session's run-time object.
JobManager* createTemporaryPagingAndJobManager(RunTimeInterface* runTime);
JobManager* createTemporaryPagingAndJobManager();
// Adds the first page volume at the location (limit 0: automatic) to a manager made by
// createTemporaryPagingAndJobManager and returns the manager's paging side; null for another
// kind of job manager. Throws TemporaryFilePagingSystemException when the volume cannot be made.
TemporaryFilePagingSystemInterface* createSessionPagingSystem(JobManager* manager, const FileSpecifier* location);
// The same for the session's job manager.
TemporaryFilePagingSystemInterface* createSessionPagingSystem(const FileSpecifier* location);

} // namespace Ivra
