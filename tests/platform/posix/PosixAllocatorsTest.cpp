/*
 * Pins down what callers may rely on in each allocator: writable and aligned blocks, the fate of
 * the pointer passed to free, when pools come and go, and which block size selects which
 * allocator. The first tests drive the allocators directly, and the table at the end goes through
 * the creator. The two block allocators differ in a way that matters to callers: freeing a small
 * block leaves the pointer unchanged, freeing a large one sets it to null.
 */
#include "platform/posix/PosixAllocators.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace Ivra {
namespace {

TEST(DefaultMemoryAllocatorTest, BlocksAreWritableAndFreeNullsThePointer)
{
    DefaultMemoryAllocator allocator;
    EXPECT_EQ(allocator.allocationUnit(), 1u);
    void* block = allocator.allocate(1000);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, 1000);
    allocator.free(block);
    EXPECT_EQ(block, nullptr);
}

TEST(DefaultLargeMemoryAllocatorTest, PageGranularBlocksAreWritableAndFreeNullsThePointer)
{
    DefaultLargeMemoryAllocator allocator;
    EXPECT_EQ(allocator.allocationUnit(), static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    // Covers an empty request, less than a page, 4096 bytes and 3 MiB; each result must start on a
    // page boundary.
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{3 << 20}}) {
        void* block = allocator.allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % allocator.allocationUnit(), 0u);
        // Even a zero-byte block points into mapped memory.
        std::memset(block, 0x5a, size == 0 ? 1 : size);
        allocator.free(block);
        EXPECT_EQ(block, nullptr);
    }
    // Freeing a null pointer is allowed and does nothing visible.
    void* none = nullptr;
    allocator.free(none);
    // Rounding SIZE_MAX up to whole pages would wrap round to a small size; the request has to
    // fail instead.
    EXPECT_EQ(allocator.allocate(SIZE_MAX), nullptr);
}

TEST(DefaultFixedSmallBlockAllocatorTest, PoolOf32ByteBlocksHolds255AndEmptiedPoolIsDeleted)
{
    DefaultFixedSmallBlockAllocator allocator(32, 50, 0);
    EXPECT_EQ(allocator.poolCapacity(), 255u);
    std::vector<void*> first;
    // 255 blocks fill one pool exactly, so the count is still 1 afterwards.
    for (int i = 0; i < 255; ++i)
        first.push_back(allocator.allocateBlock());
    EXPECT_EQ(allocator.poolCount(), 1u);
    // The 256th block no longer fits the first pool and opens a second.
    void* overflow = allocator.allocate(1234);
    ASSERT_NE(overflow, nullptr);
    EXPECT_EQ(allocator.poolCount(), 2u);
    // The first pool goes as soon as its last block is freed, even though the second is still in
    // use.
    for (void* b : first)
        allocator.free(b);
    EXPECT_EQ(allocator.poolCount(), 1u);
    allocator.free(overflow);
    EXPECT_EQ(allocator.poolCount(), 0u);
}

TEST(DefaultFixedSmallBlockAllocatorTest, FreeLeavesPointerAndLowestFreedBlockComesBack)
{
    DefaultFixedSmallBlockAllocator allocator(16, 50, 0);
    std::vector<void*> blocks;
    // Fills the pool, so that the only free places in it are the two blocks given back below.
    for (std::uint32_t i = 0; i < allocator.poolCapacity(); ++i)
        blocks.push_back(allocator.allocateBlock());
    void* a = blocks[9];
    void* b = blocks[4];
    allocator.free(a);
    allocator.free(b);
    EXPECT_EQ(a, blocks[9]) << "the small-block free must leave the caller's pointer";
    EXPECT_EQ(allocator.allocateBlock(), blocks[4]);
    EXPECT_EQ(allocator.allocateBlock(), blocks[9]);
    // Blocks 4 and 9 have been handed out again, so every pointer in the list is live and is freed
    // exactly once.
    for (void* p : blocks)
        allocator.free(p);
    EXPECT_EQ(allocator.poolCount(), 0u);
}

TEST(DefaultFixedSmallBlockAllocatorTest, BlocksAreDistinctAlignedAndDoNotOverlap)
{
    DefaultFixedSmallBlockAllocator allocator(20, 50, 0);
    // A request of 20 is rounded up to a multiple of 8, so a block has at least 24 bytes.
    EXPECT_EQ(allocator.blockSize() % 8, 0u);
    EXPECT_GE(allocator.blockSize(), 20u);
    EXPECT_EQ(allocator.allocationUnit(), allocator.blockSize());
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 1000; ++i) {
        auto* p = static_cast<unsigned char*>(allocator.allocateBlock());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        // Neighbouring blocks get different marks. They are compared only after all 1000 are
        // written, so a later block that overlaps an earlier one is noticed.
        std::memset(p, i & 0xff, 20);
        blocks.push_back(p);
    }
    for (int i = 0; i < 1000; ++i)
        for (int k = 0; k < 20; ++k)
            ASSERT_EQ(blocks[i][k], i & 0xff) << "block " << i << " was overwritten";
    for (unsigned char* p : blocks) {
        void* v = p;
        allocator.free(v);
    }
}

TEST(DefaultFixedSmallBlockAllocatorTest, ForeignPointerChangesNothing)
{
    DefaultFixedSmallBlockAllocator allocator(32, 50, 0);
    void* held = allocator.allocateBlock();
    int local = 0;
    void* stranger = &local;
    allocator.free(stranger);
    // An address inside a live block must not free it. The pool count stays 1, and freeing the
    // real start afterwards still empties the pool.
    void* inside = static_cast<unsigned char*>(held) + 3; // not a block start
    allocator.free(inside);
    EXPECT_EQ(allocator.poolCount(), 1u);
    allocator.free(held);
    EXPECT_EQ(allocator.poolCount(), 0u);
}

TEST(DefaultFixedLargeBlockAllocatorTest, CountsBytesHonoursMaximumAndNullsPointer)
{
    // The last argument limits the allocator to two blocks, so the third request below returns
    // null.
    DefaultFixedLargeBlockAllocator allocator(1000, 50, 2);
    void* a = allocator.allocateBlock();
    // A request for one byte still takes a whole block, which is why two full blocks are counted
    // below.
    void* b = allocator.allocate(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(allocator.allocateBlock(), nullptr);
    EXPECT_EQ(allocator.bytesInUse(), 2u * allocator.blockSize());
    std::memset(a, 1, 1000);
    allocator.free(a);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(allocator.bytesInUse(), allocator.blockSize());
    // b is released with the allocator, as a private heap releases its blocks.
}

struct CreatorCase {
    std::uint32_t blockSize;
    bool small;
};

class DefaultFixedBlockHeapCreatorTest : public ::testing::TestWithParam<CreatorCase> {};

TEST_P(DefaultFixedBlockHeapCreatorTest, BlockSizeChoosesTheAllocator)
{
    DefaultFixedBlockHeapCreator creator;
    std::unique_ptr<FixedBlockAllocatorInterface> heap(creator.createFixedBlockHeap(GetParam().blockSize, 50));
    ASSERT_NE(heap, nullptr);
    // Both casts are checked, so the creator must return the expected type and not the other one.
    EXPECT_EQ(dynamic_cast<DefaultFixedSmallBlockAllocator*>(heap.get()) != nullptr, GetParam().small);
    EXPECT_EQ(dynamic_cast<DefaultFixedLargeBlockAllocator*>(heap.get()) != nullptr, !GetParam().small);
    EXPECT_GE(heap->blockSize(), GetParam().blockSize);
    void* block = heap->allocateBlock();
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, GetParam().blockSize);
    heap->free(block);
}

// 255 and 256 stand on either side of the switch from small to large blocks; 1 and 4096 check
// sizes far from it.
INSTANTIATE_TEST_SUITE_P(Table, DefaultFixedBlockHeapCreatorTest,
                         ::testing::Values(CreatorCase{1, true}, CreatorCase{48, true}, CreatorCase{255, true},
                                           CreatorCase{256, false}, CreatorCase{4096, false}));

} // namespace
} // namespace Ivra
