#include "core/paging/PageVolume.h"

#include "core/contracts/FileSpecifier.h"
#include <iterator>

#include "core/platform/LockGuards.h"
#include "core/paging/PagingExceptions.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

PageVolume::PageVolume(RunTimeInterface* runTime, const FileSpecifier* file, std::uint64_t sizeLimit)
    : runTime_(runTime), sizeLimit_(sizeLimit)
{
    if (file == nullptr || file->kind() != 0 || file->path().isEmpty())
        throw TemporaryFilePagingSystemException("PageVolume: no paging file location",
                                                 kPagingBadLocation);
    if (sizeLimit == 0 || runTime->volumeFreeSpace(file->path()) < sizeLimit)
        throw TemporaryFilePagingSystemException("PageVolume: not enough free space for the paging file",
                                                 kPagingNoFreeSpace);
    lock_.reset(runTime->newMutex());
    fileId_ = runTime->openTemporary(file);
    if (fileId_ < 0)
        throw TemporaryFilePagingSystemException("PageVolume: the paging file cannot be created",
                                                 kPagingFileNotCreated);
    freeRuns_.push_back(Run{0, sizeLimit});
}

PageVolume::~PageVolume()
{
    if (fileId_ >= 0)
        runTime_->close(fileId_);
}

bool PageVolume::allocateRun(std::uint64_t size, std::int32_t& slot)
{
    slot = -1;
    if (size == 0)
        return false;
    MutexLockGuard guard(lock_.get());
    for (auto it = freeRuns_.begin(); it != freeRuns_.end(); ++it) {
        if (it->length < size)
            continue;
        const Run used{it->offset, size};
        if (it->length == size) {
            freeRuns_.erase(it);
        } else {
            it->offset += size;
            it->length -= size;
        }
        // Reuse a hole: the last freed slot first, else the first hole, else append.
        std::int32_t index = -1;
        if (holes_ > 0) {
            if (lastFreed_ < static_cast<std::int32_t>(slots_.size()) && slots_[lastFreed_].length == 0) {
                index = lastFreed_;
            } else {
                for (std::size_t i = 0; i < slots_.size(); ++i)
                    if (slots_[i].length == 0) {
                        index = static_cast<std::int32_t>(i);
                        break;
                    }
            }
        }
        if (index >= 0) {
            slots_[index] = used;
            --holes_;
        } else {
            index = static_cast<std::int32_t>(slots_.size());
            slots_.push_back(used);
            lastFreed_ = index + 1;
        }
        slot = index;
        return true;
    }
    return false;
}

void PageVolume::freeRun(std::int32_t slot)
{
    MutexLockGuard guard(lock_.get());
    if (slot < 0 || slot >= static_cast<std::int32_t>(slots_.size()) || slots_[slot].length == 0)
        return;
    const Run run = slots_[slot];
    slots_[slot] = Run{};
    ++holes_;
    lastFreed_ = slot;

    auto next = freeRuns_.begin();
    while (next != freeRuns_.end() && next->offset < run.offset)
        ++next;
    const bool joinsNext = next != freeRuns_.end() && next->offset == run.offset + run.length;
    const bool joinsPrev = next != freeRuns_.begin() &&
                           std::prev(next)->offset + std::prev(next)->length == run.offset;
    if (joinsPrev && joinsNext) {
        std::prev(next)->length += run.length + next->length;
        freeRuns_.erase(next);
    } else if (joinsPrev) {
        std::prev(next)->length += run.length;
    } else if (joinsNext) {
        next->offset = run.offset;
        next->length += run.length;
    } else {
        freeRuns_.insert(next, run);
    }
}

bool PageVolume::coverRun(std::int32_t slot)
{
    MutexLockGuard guard(lock_.get());
    if (slot < 0 || slot >= static_cast<std::int32_t>(slots_.size()) || slots_[slot].length == 0)
        return false;
    const std::uint64_t end = slots_[slot].offset + slots_[slot].length;
    if (end <= covered_)
        return true;
    if (runTime_->setFileSize(fileId_, end) < end)
        return false;
    covered_ = end;
    return true;
}

std::uint64_t PageVolume::runOffset(std::int32_t slot) const
{
    MutexLockGuard guard(lock_.get());
    if (slot < 0 || slot >= static_cast<std::int32_t>(slots_.size()))
        return 0;
    return slots_[slot].offset;
}

std::int32_t PageVolume::usedRunCount() const
{
    MutexLockGuard guard(lock_.get());
    return static_cast<std::int32_t>(slots_.size()) - holes_;
}

std::vector<PageVolume::Run> PageVolume::freeRuns() const
{
    MutexLockGuard guard(lock_.get());
    return freeRuns_;
}

} // namespace Ivra
