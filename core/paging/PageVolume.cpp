/*
 * Divides one temporary file into byte runs, using a first-fit free list and a slot table. The
 * constructor checks the location and the disk before it opens the file, then starts with a single
 * free run from 0 to the limit. allocateRun moves space from the free list into a slot, coverRun
 * grows the file to that slot's end, and freeRun moves the space back. A caller therefore
 * allocates, covers, and then does its I/O at runOffset. One mutex guards the slots, the free list
 * and the covered size.
 */
#include "core/paging/PageVolume.h"

#include "core/contracts/FileSpecifier.h"
#include <iterator>

#include "core/platform/LockGuards.h"
#include "core/paging/PagingExceptions.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

PageVolume::PageVolume(RunTimeInterface* runTime, const FileSpecifier* file, std::uint64_t sizeLimit)
    : mRunTime(runTime), mSizeLimit(sizeLimit)
{
    if (file == nullptr || file->kind() != 0 || file->path().isEmpty())
        throw TemporaryFilePagingSystemException("PageVolume: no paging file location", kPagingBadLocation);
    // The free space is compared with the limit once and nothing is reserved, so coverRun can
    // still fail later when other files have filled the disk.
    if (sizeLimit == 0 || runTime->volumeFreeSpace(file->path()) < sizeLimit)
        throw TemporaryFilePagingSystemException("PageVolume: not enough free space for the paging file",
                                                 kPagingNoFreeSpace);
    mLock.reset(runTime->newMutex());
    mFileId = runTime->openTemporary(file);
    if (mFileId < 0)
        throw TemporaryFilePagingSystemException("PageVolume: the paging file cannot be created",
                                                 kPagingFileNotCreated);
    mFreeRuns.push_back(Run{0, sizeLimit});
}

PageVolume::~PageVolume()
{
    if (mFileId >= 0)
        mRunTime->close(mFileId);
}

bool PageVolume::allocateRun(std::uint64_t size, std::int32_t& slot)
{
    slot = -1;
    if (size == 0)
        return false;
    MutexLockGuard guard(mLock.get());
    for (auto it = mFreeRuns.begin(); it != mFreeRuns.end(); ++it) {
        if (it->length < size)
            continue;
        // Copied before the free run changes. An exact fit erases the free run, otherwise its
        // front is cut off: 100 bytes from {0, 300} leave {100, 200}.
        const Run used{it->offset, size};
        if (it->length == size) {
            mFreeRuns.erase(it);
        } else {
            it->offset += size;
            it->length -= size;
        }
        // Reuse a hole: the last freed slot first, else the first hole, else append.
        std::int32_t index = -1;
        if (mHoles > 0) {
            if (mLastFreed < static_cast<std::int32_t>(mSlots.size()) && mSlots[mLastFreed].length == 0) {
                index = mLastFreed;
            } else {
                for (std::size_t i = 0; i < mSlots.size(); ++i)
                    if (mSlots[i].length == 0) {
                        index = static_cast<std::int32_t>(i);
                        break;
                    }
            }
        }
        if (index >= 0) {
            mSlots[index] = used;
            --mHoles;
        } else {
            index = static_cast<std::int32_t>(mSlots.size());
            mSlots.push_back(used);
            // One past the new slot, so the last-freed test above fails on its size check until
            // the next freeRun.
            mLastFreed = index + 1;
        }
        slot = index;
        return true;
    }
    return false;
}

void PageVolume::freeRun(std::int32_t slot)
{
    MutexLockGuard guard(mLock.get());
    if (slot < 0 || slot >= static_cast<std::int32_t>(mSlots.size()) || mSlots[slot].length == 0)
        return;
    const Run run = mSlots[slot];
    mSlots[slot] = Run{};
    ++mHoles;
    mLastFreed = slot;

    auto next = mFreeRuns.begin();
    while (next != mFreeRuns.end() && next->offset < run.offset)
        ++next;
    // Example: {100, 100} coming back between {0, 100} and {200, 50} touches both and leaves one
    // run {0, 250}.
    const bool joinsNext = next != mFreeRuns.end() && next->offset == run.offset + run.length;
    const bool joinsPrev = next != mFreeRuns.begin() && std::prev(next)->offset + std::prev(next)->length == run.offset;
    if (joinsPrev && joinsNext) {
        std::prev(next)->length += run.length + next->length;
        mFreeRuns.erase(next);
    } else if (joinsPrev) {
        std::prev(next)->length += run.length;
    } else if (joinsNext) {
        next->offset = run.offset;
        next->length += run.length;
    } else {
        mFreeRuns.insert(next, run);
    }
}

bool PageVolume::coverRun(std::int32_t slot)
{
    MutexLockGuard guard(mLock.get());
    if (slot < 0 || slot >= static_cast<std::int32_t>(mSlots.size()) || mSlots[slot].length == 0)
        return false;
    const std::uint64_t end = mSlots[slot].offset + mSlots[slot].length;
    // mCovered only grows: freed space at the end is not cut off, and a reused run below it needs
    // no further call.
    if (end <= mCovered)
        return true;
    if (mRunTime->setFileSize(mFileId, end) < end)
        return false;
    mCovered = end;
    return true;
}

std::uint64_t PageVolume::runOffset(std::int32_t slot) const
{
    MutexLockGuard guard(mLock.get());
    // A bad slot gives 0, which is also a valid offset, so the result alone does not reveal the
    // error.
    if (slot < 0 || slot >= static_cast<std::int32_t>(mSlots.size()))
        return 0;
    return mSlots[slot].offset;
}

std::int32_t PageVolume::usedRunCount() const
{
    MutexLockGuard guard(mLock.get());
    return static_cast<std::int32_t>(mSlots.size()) - mHoles;
}

std::vector<PageVolume::Run> PageVolume::freeRuns() const
{
    MutexLockGuard guard(mLock.get());
    return mFreeRuns;
}

} // namespace Ivra
