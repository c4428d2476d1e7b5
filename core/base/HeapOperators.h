#pragma once

#include <cstddef>

namespace Ivra {

// Memory of image-side objects and data-buffer blocks. A block comes from the session's
// current general allocator and records the allocator it came from, so a later allocator
// exchange or the end of the session never frees it into the wrong heap. Without a session
// the block comes from the standard heap. A block of a session's default allocator can still be
// freed after that session ended (the default allocator is the standard heap).
//
// heapAllocate throws std::bad_alloc when the allocator refuses; heapDeallocate accepts null.
void* heapAllocate(std::size_t bytes);
void heapDeallocate(void* block) noexcept;

// Base of the classes whose objects live in session memory (images, contexts, composers,
// decomposers, cache entries, descriptors).
class HeapOperators {
public:
    static void* operator new(std::size_t bytes) { return heapAllocate(bytes); }
    static void* operator new[](std::size_t bytes) { return heapAllocate(bytes); }
    static void operator delete(void* block) noexcept { heapDeallocate(block); }
    static void operator delete[](void* block) noexcept { heapDeallocate(block); }
};

} // namespace Ivra
