#include "core/base/HeapOperators.h"

#include <cstdint>
#include <cstdlib>
#include <new>

#include "core/platform/SessionServices.h"
#include "core/platform/MemoryAllocatorInterface.h"

namespace Ivra {

namespace {

// Written in front of every block: the allocator that gave it (null: the standard heap), the
// session it came from, and whether it was that session's default allocator.
struct alignas(std::max_align_t) BlockHeader {
    MemoryAllocatorInterface* allocator;
    std::uint32_t session;
    std::uint32_t fromDefault;
};

} // namespace

void* heapAllocate(std::size_t bytes)
{
    if (bytes > SIZE_MAX - sizeof(BlockHeader))
        throw std::bad_alloc();
    const std::size_t total = bytes + sizeof(BlockHeader);
    BlockHeader header{nullptr, 0, 0};
    void* raw;
    SessionServices* session = currentSessionServices();
    if (session && session->memoryAllocator()) {
        header.allocator = session->memoryAllocator();
        header.session = session->serial();
        header.fromDefault = header.allocator == session->defaultMemoryAllocator();
        raw = header.allocator->allocate(total);
    } else {
        raw = std::malloc(total);
    }
    if (!raw)
        throw std::bad_alloc();
    auto* h = static_cast<BlockHeader*>(raw);
    *h = header;
    return h + 1;
}

void heapDeallocate(void* block) noexcept
{
    if (!block)
        return;
    BlockHeader* h = static_cast<BlockHeader*>(block) - 1;
    MemoryAllocatorInterface* allocator = h->allocator;
    if (allocator && h->fromDefault) {
        // A session's default allocator belongs to its run-time object and ends with it; it
        // takes its blocks from the standard heap, which still takes them back.
        SessionServices* session = currentSessionServices();
        if (!session || session->serial() != h->session)
            allocator = nullptr;
    }
    if (allocator) {
        void* raw = h;
        allocator->free(raw);
    } else {
        std::free(h);
    }
}

} // namespace Ivra
