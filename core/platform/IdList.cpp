/*
 * Entries live on one of two doubly linked lists: adding takes a node from the free list or makes
 * a new one, and removing moves it back with its id intact. Lookups walk the live list, so their
 * cost grows with the number of live entries. Nodes are deleted only by the destructor.
 */
#include "core/platform/IdList.h"

#include <climits>

namespace Ivra {

IdList::IdList(std::int32_t) {}

IdList::~IdList()
{
    freeAll(mFirst);
    freeAll(mFirstFree);
}

void IdList::freeAll(Node* head)
{
    while (head) {
        Node* next = head->next;
        delete head;
        head = next;
    }
}

// The node must be on the list whose head is passed, because a node without a predecessor makes
// its successor the new head.
void IdList::unlink(Node*& head, Node* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    node->next = node->previous = nullptr;
}

void IdList::pushFront(Node*& head, Node* node)
{
    node->previous = nullptr;
    node->next = head;
    if (head)
        head->previous = node;
    head = node;
}

IdList::Node* IdList::findNode(std::int32_t id) const
{
    for (Node* n = mFirst; n; n = n->next)
        if (n->id == id)
            return n;
    return nullptr;
}

std::int32_t IdList::add(void* value)
{
    Node* node = mFirstFree;
    if (node) {
        unlink(mFirstFree, node);
        --mFreeCount;
    } else {
        // Reached only with no kept node left. After ids 1 to 3, removing 2 and then 3 makes the
        // next adds return 3, 2 and 4.
        if (mLastId == INT32_MAX)
            return -1;
        node = new Node{nullptr, mLastId + 1, nullptr, nullptr};
        ++mLastId;
    }
    node->value = value;
    pushFront(mFirst, node);
    ++mCount;
    return node->id;
}

void* IdList::find(std::int32_t id) const
{
    const Node* n = findNode(id);
    return n ? n->value : nullptr;
}

void* IdList::remove(std::int32_t id)
{
    Node* n = findNode(id);
    if (!n)
        return nullptr;
    unlink(mFirst, n);
    pushFront(mFirstFree, n);
    --mCount;
    ++mFreeCount;
    void* value = n->value;
    n->value = nullptr;
    return value;
}

void* IdList::at(std::int32_t n) const
{
    if (n < 0)
        return nullptr;
    for (Node* node = mFirst; node; node = node->next)
        if (n-- == 0)
            return node->value;
    return nullptr;
}

} // namespace Ivra
