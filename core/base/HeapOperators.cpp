#include "core/base/HeapOperators.h"

#include <cstdint>
#include <cstdlib>
#include <new>

namespace Ivra {

namespace {

// Written in front of every block: which allocator gave it (null: the standard heap).
struct alignas(std::max_align_t) BlockHeader {
    void* allocator;
    std::uint64_t tag;
};

constexpr std::uint64_t kStandardHeapTag = 0x5354444845415021ull;

} // namespace

void* heapAllocate(std::size_t bytes)
{
    if (bytes > SIZE_MAX - sizeof(BlockHeader))
        throw std::bad_alloc();
    void* raw = std::malloc(bytes + sizeof(BlockHeader));
    if (!raw)
        throw std::bad_alloc();
    auto* header = static_cast<BlockHeader*>(raw);
    header->allocator = nullptr;
    header->tag = kStandardHeapTag;
    return header + 1;
}

void heapDeallocate(void* block) noexcept
{
    if (!block)
        return;
    auto* header = static_cast<BlockHeader*>(block) - 1;
    std::free(header);
}

} // namespace Ivra
