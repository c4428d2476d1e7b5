#pragma once

#include <cstdint>
#include <mutex>

namespace Ivra {

// Pointers kept under ids that count up from 1; a removed id is kept and handed out again,
// the most recently removed first. The list neither owns nor deletes the objects. Its
// operations take no lock: users that share it bracket them with lock and unlock.
class IdList {
public:
    // The limit is kept for its caller (0x7fffffff) and not consulted.
    explicit IdList(std::int32_t limit = 0x7fffffff);
    ~IdList();
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;

    // Stores the pointer under a reused or new id and returns the id (-1 when ids ran out).
    std::int32_t add(void* value);
    // The value stored under the id; null when none.
    void* find(std::int32_t id) const;
    // Removes the id's entry and returns its value; null, and nothing changes, when none.
    void* remove(std::int32_t id);
    // The value of the n-th live entry counting from the most recently added; null out of range.
    void* at(std::int32_t n) const;
    std::int32_t count() const { return mCount; }

    // Recursive: the holder may lock again.
    void lock() { mMutex.lock(); }
    void unlock() { mMutex.unlock(); }

private:
    struct Node {
        void* value;
        std::int32_t id;
        Node* next;
        Node* previous;
    };

    static void unlink(Node*& head, Node* node);
    static void pushFront(Node*& head, Node* node);
    Node* findNode(std::int32_t id) const;
    static void freeAll(Node* head);

    Node* mFirst = nullptr; // live list, most recently added first
    Node* mFirstFree = nullptr; // kept nodes, most recently removed first
    std::int32_t mCount = 0;
    std::int32_t mFreeCount = 0;
    std::int32_t mLastId = 0;
    std::recursive_mutex mMutex;
};

} // namespace Ivra
