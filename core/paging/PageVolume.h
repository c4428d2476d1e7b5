#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace Ivra {

class FileSpecifier;
class MutexLock;
class RunTimeInterface;

// One temporary paging file, handing out runs (offset, length in bytes) of its space. The file
// grows sparsely; the size limit is a ceiling, not a pre-allocation.
class PageVolume {
public:
    struct Run {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    // Opens the paging file at the specifier (a folder or a file name). Throws
    // TemporaryFilePagingSystemException when the disk lacks free space for the limit or the
    // file cannot be made. A limit of 0 must be resolved by the caller.
    PageVolume(RunTimeInterface* runTime, const FileSpecifier* file, std::uint64_t sizeLimit);
    ~PageVolume();
    PageVolume(const PageVolume&) = delete;
    PageVolume& operator=(const PageVolume&) = delete;

    // Takes the first free run (in offset order) of at least the size; false when none.
    bool allocateRun(std::uint64_t size, std::int32_t& slot);
    // Grows the file (sparsely) to hold the slot's run, so that units of the run never written
    // read as zeros. False when the file cannot grow.
    bool coverRun(std::int32_t slot);
    // Gives the slot's run back, merging it with adjacent free space. Unknown slots do nothing.
    void freeRun(std::int32_t slot);
    // The offset of the slot's run in the file.
    std::uint64_t runOffset(std::int32_t slot) const;

    std::int32_t fileId() const { return mFileId; }
    std::uint64_t sizeLimit() const { return mSizeLimit; }
    std::int32_t usedRunCount() const;
    std::vector<Run> freeRuns() const;

private:
    RunTimeInterface* mRunTime; // not owned
    std::unique_ptr<MutexLock> mLock;
    std::vector<Run> mFreeRuns; // sorted by offset, adjacent runs merged
    std::vector<Run> mSlots; // a slot's run; length 0 marks a hole
    std::int32_t mHoles = 0;
    std::int32_t mLastFreed = 0;
    std::int32_t mFileId = -1;
    std::uint64_t mSizeLimit = 0;
    std::uint64_t mCovered = 0; // the file's size as this volume grew it
};

} // namespace Ivra
