#pragma once

#include <cstdint>
#include <vector>

namespace Ivra {

class MutexLock;
class RunTimeInterface;

// A table of object pointers whose index is the entry's id. A removed entry becomes a hole
// that a later addition fills, so ids stay stable for an entry's life and are reused after.
// The table neither owns nor deletes the objects. Its operations take no lock: a user that
// shares it between threads creates its mutex and brackets each use with lock and unlock.
class ReactorList {
public:
    // The limit is kept for its callers (0x7fffffff everywhere) and not consulted.
    explicit ReactorList(std::int32_t limit = 0x7fffffff);
    ~ReactorList();
    ReactorList(const ReactorList&) = delete;
    ReactorList& operator=(const ReactorList&) = delete;

    // Gives the table a mutex from the session's run-time object (or the one given), once.
    void createMutex();
    void createMutex(RunTimeInterface* runTime);
    MutexLock* mutex() const { return mMutex; }
    // Nothing when there is no mutex.
    void lock();
    void unlock();

    // Stores the pointer in the last freed hole, else the first hole, else at the end, and
    // returns its index. A null pointer is not stored (-1).
    std::int32_t add(void* object);
    // The first entry equal to the pointer becomes a hole; nothing when absent or null.
    void remove(const void* object);
    // The entry becomes a hole; nothing for a hole or an index out of range.
    void removeAt(std::int32_t index);
    // Entries minus holes.
    std::int32_t count() const { return static_cast<std::int32_t>(mEntries.size()) - mHoles; }
    // The n-th live entry in index order; null for n out of range.
    void* at(std::int32_t n) const;

    // Direct access by id: the entry at the index (null for a hole or out of range), and the
    // array length, holes included.
    void* entry(std::int32_t index) const;
    std::int32_t size() const { return static_cast<std::int32_t>(mEntries.size()); }

private:
    std::int32_t mLastFreed = 0;
    std::vector<void*> mEntries;
    std::int32_t mHoles = 0;
    MutexLock* mMutex = nullptr; // owned
};

// Holds a list's lock for a scope (nothing for a list without mutex); release() unlocks early.
class ReactorListLock {
public:
    explicit ReactorListLock(ReactorList& list) : mList(&list) { mList->lock(); }
    ~ReactorListLock() { release(); }
    ReactorListLock(const ReactorListLock&) = delete;
    ReactorListLock& operator=(const ReactorListLock&) = delete;

    void release()
    {
        if (mList)
            mList->unlock();
        mList = nullptr;
    }

private:
    ReactorList* mList; // borrowed
};

} // namespace Ivra
