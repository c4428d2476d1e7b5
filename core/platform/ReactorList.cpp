/*
 * Object pointers sit in a vector that never shrinks, with removed entries nulled in place so that
 * other indexes keep their meaning. The hole count and the last freed index let an addition find a
 * free place, often without a scan. Locking is left to the caller and does nothing until a mutex
 * has been created.
 */
#include "core/platform/ReactorList.h"

#include "core/platform/SessionServices.h"
#include "core/platform/MutexLock.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

ReactorList::ReactorList(std::int32_t) {}

ReactorList::~ReactorList() { delete mMutex; }

void ReactorList::createMutex() { createMutex(sessionServices()->runTime()); }

void ReactorList::createMutex(RunTimeInterface* runTime)
{
    if (!mMutex && runTime)
        mMutex = runTime->newMutex();
}

void ReactorList::lock()
{
    if (mMutex)
        mMutex->lock();
}

void ReactorList::unlock()
{
    if (mMutex)
        mMutex->unlock();
}

std::int32_t ReactorList::add(void* object)
{
    if (!object)
        return -1;
    const std::int32_t n = size();
    if (mHoles > 0 && mLastFreed >= 0 && mLastFreed < n) {
        if (!mEntries[mLastFreed]) {
            mEntries[mLastFreed] = object;
            --mHoles;
            return mLastFreed;
        }
        // The last freed place was already refilled, yet other holes remain. With five entries,
        // removing 1 and then 3 makes the next adds return 3, then 1 by this scan, then 5 at the
        // end.
        for (std::int32_t i = 0; i < n; ++i) {
            if (!mEntries[i]) {
                mEntries[i] = object;
                --mHoles;
                return i;
            }
        }
    }
    if (n == 0x7fffffff)
        return -1;
    mEntries.push_back(object);
    // This equals the new size, so the index stays out of range until the next removal sets it.
    mLastFreed = n + 1;
    return n;
}

void ReactorList::remove(const void* object)
{
    if (!object)
        return;
    for (std::int32_t i = 0; i < size(); ++i) {
        if (mEntries[i] == object) {
            removeAt(i);
            return;
        }
    }
}

void ReactorList::removeAt(std::int32_t index)
{
    if (index < 0 || index >= size() || !mEntries[index])
        return;
    mEntries[index] = nullptr;
    mLastFreed = index;
    ++mHoles;
}

void* ReactorList::at(std::int32_t n) const
{
    if (n < 0)
        return nullptr;
    for (void* e : mEntries) {
        if (e && n-- == 0)
            return e;
    }
    return nullptr;
}

void* ReactorList::entry(std::int32_t index) const { return index >= 0 && index < size() ? mEntries[index] : nullptr; }

} // namespace Ivra
