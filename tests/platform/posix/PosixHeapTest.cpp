/*
 * Checks the block heap's accounting against real allocations: each test builds a small heap from
 * a unit size in KB, a capacity in units and two memory figures, then compares used and free units
 * after every step that matters. The heap has two limits, a unit budget and a block table, and the
 * unbudgeted form of allocation passes only the first. Handles are the block addresses themselves,
 * and freeing one clears the caller's variable, so tests that need the address later copy it
 * first.
 */
#include "platform/posix/PosixHeap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

namespace Ivra {
namespace {

TEST(PosixHeapTest, CapacityAndUnitBytesFollowTheArguments)
{
    PosixHeap heap(16, 100, 0, 0);
    EXPECT_EQ(heap.capacityUnits(), 100);
    EXPECT_EQ(heap.unitBytes(), 16384u);
    EXPECT_EQ(heap.freeUnits(), 100);
}

struct BudgetCase {
    std::int32_t usedBefore;
    std::int32_t request;
    bool granted;
};

class PosixHeapBudgetTest : public ::testing::TestWithParam<BudgetCase> {};

// The limit depends on what is in use before the request. With 33 of 100 units used, 117 more
// reach 150 and are granted, while 118 are refused. With 34 used the limit is the plain capacity,
// so 66 more pass and 67 do not.
TEST_P(PosixHeapBudgetTest, OvershootIsGrantedOnlyToALightlyUsedHeap)
{
    const BudgetCase c = GetParam();
    PosixHeap heap(16, 100, 0, 0);
    // A request for 0 units is refused, so the cases that start from an empty heap skip this
    // allocation and keep a null handle.
    void* first = c.usedBefore > 0 ? heap.allocate(c.usedBefore) : nullptr;
    ASSERT_TRUE(c.usedBefore == 0 || first);
    void* block = heap.allocate(c.request);
    EXPECT_EQ(block != nullptr, c.granted);
    // A refused request must leave the count as it was. The handles freed below may be null, and
    // the count must still end at 0.
    EXPECT_EQ(heap.usedUnits(), c.usedBefore + (c.granted ? c.request : 0));
    heap.free(block);
    heap.free(first);
    EXPECT_EQ(heap.usedUnits(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PosixHeapBudgetTest,
                         ::testing::Values(BudgetCase{0, 100, true}, BudgetCase{0, 150, true},
                                           BudgetCase{0, 151, false}, BudgetCase{33, 117, true},
                                           BudgetCase{33, 118, false}, BudgetCase{34, 66, true},
                                           BudgetCase{34, 67, false}, BudgetCase{0, 0, false},
                                           BudgetCase{0, -1, false}));

TEST(PosixHeapTest, BlocksAreWritableAndFreeClearsTheHandle)
{
    PosixHeap heap(16, 100, 0, 0);
    void* block = heap.allocate(3);
    ASSERT_NE(block, nullptr);
    void* address = heap.lockBlock(block);
    EXPECT_EQ(address, block);
    std::memset(address, 0xab, 3 * heap.unitBytes());
    heap.unlockBlock(block);
    EXPECT_EQ(heap.freeUnits(), 97);
    heap.free(block);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(heap.freeUnits(), 100);
}

// A freed block's mapping serves the next block that fits in it (no new mapping, no page
// faults); the budget still counts the units asked for, not the mapping's length.
TEST(PosixHeapTest, FreedMappingServesTheNextBlockThatFits)
{
    PosixHeap heap(16, 100, 0, 0);
    void* block = heap.allocate(8);
    ASSERT_NE(block, nullptr);
    static_cast<unsigned char*>(block)[0] = 0x5a;
    // free() sets block to null, so the address has to be copied before it.
    void* const address = block;
    heap.free(block);
    void* smaller = heap.allocate(5);
    EXPECT_EQ(smaller, address);
    EXPECT_EQ(static_cast<unsigned char*>(smaller)[0], 0x5a); // the same memory, not a fresh map
    EXPECT_EQ(heap.usedUnits(), 5);
    EXPECT_EQ(heap.freeUnits(), 95);
    void* other = heap.allocate(8); // the kept mapping is taken: a new one
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, address);
    std::memset(other, 1, 8 * heap.unitBytes());
    heap.free(smaller);
    heap.free(other);
    EXPECT_EQ(heap.usedUnits(), 0);
    EXPECT_EQ(heap.freeUnits(), 100);
}

TEST(PosixHeapTest, UnknownHandleChangesNothing)
{
    PosixHeap heap(16, 100, 0, 0);
    void* block = heap.allocate(10);
    int local = 0;
    void* stranger = &local;
    // An address the heap did not hand out is neither cleared nor subtracted from the count.
    heap.free(stranger);
    EXPECT_EQ(stranger, &local);
    EXPECT_EQ(heap.usedUnits(), 10);
    heap.free(block);
}

TEST(PosixHeapTest, UnbudgetedBlocksCountAsUsedAndFreeUnitsStopsAtZero)
{
    PosixHeap heap(16, 10, 0, 0);
    void* big = heap.allocateUnbudgeted(40);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(heap.usedUnits(), 40);
    // Used units exceed the capacity by 30 here, and the free count answers 0 instead of -30.
    EXPECT_EQ(heap.freeUnits(), 0);
    EXPECT_EQ(heap.allocate(1), nullptr);
    heap.free(big);
    EXPECT_EQ(heap.freeUnits(), 10);
}

TEST(PosixHeapTest, BlockTableLimitAppliesToBothAllocateForms)
{
    PosixHeap heap(1, 10000, 0, 0);
    std::vector<void*> blocks;
    for (int i = 0; i < PosixHeap::kMaxBlocks; ++i) {
        blocks.push_back(heap.allocate(1));
        ASSERT_NE(blocks.back(), nullptr) << i;
    }
    EXPECT_EQ(heap.allocate(1), nullptr);
    // The unbudgeted form ignores the budget, so its refusal shows that the full block table is
    // the limit reached.
    EXPECT_EQ(heap.allocateUnbudgeted(1), nullptr);
    heap.free(blocks[7]);
    void* again = heap.allocateUnbudgeted(1);
    EXPECT_NE(again, nullptr);
    blocks[7] = again;
    // Iterates by reference because free() clears the handle it is given.
    for (void*& b : blocks)
        heap.free(b);
    EXPECT_EQ(heap.usedUnits(), 0);
}

TEST(PosixHeapTest, UnitsAboveFourGigabytesAreMeasuredIn64Bits)
{
    // 4096 KB x 1100 units is above 4 GiB: only reserved, never touched.
    PosixHeap heap(4096, 2000, 0, 0);
    void* block = heap.allocate(1100);
    ASSERT_NE(block, nullptr);
    // Writes the last byte, at offset 4613734399. A length cut to 32 bits would map only 318767104
    // bytes, and this write would fall outside the block.
    static_cast<unsigned char*>(block)[4096ull * 1024 * 1100 - 1] = 1;
    heap.free(block);
}

struct MemoryCase {
    std::uint64_t totalKB;
    std::uint64_t availableKB;
    std::uint64_t budgetKB;
};

class PosixHeapAutomaticBudgetTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(PosixHeapAutomaticBudgetTest, TakesSmallerOfThirtyPercentPhysicalAndHalfAvailable)
{
    const MemoryCase c = GetParam();
    EXPECT_EQ(PosixHeap::automaticBudgetKB(c.totalKB, c.availableKB), c.budgetKB);
    // A capacity of 0 makes the heap derive its budget from the two memory figures: 1000 KB in
    // total and 1000 KB available give 300 KB, which is 18 whole units of 16 KB.
    PosixHeap heap(16, 0, c.totalKB, c.availableKB);
    // The 2^40 KB case gives more than 20 billion units, so the capacity stops at the largest
    // signed 32-bit value.
    EXPECT_EQ(heap.capacityUnits(), static_cast<std::int32_t>(std::min<std::uint64_t>(c.budgetKB / 16, 0x7fffffff)));
}

INSTANTIATE_TEST_SUITE_P(Table, PosixHeapAutomaticBudgetTest,
                         ::testing::Values(MemoryCase{1000, 1000, 300}, // physical bound
                                           MemoryCase{1000, 100, 50}, // available bound
                                           MemoryCase{16777216, 10485760, 5033164}, // 16 GiB, 10 GiB free
                                           MemoryCase{1ull << 40, 1ull << 40, 329853488332ull}, // beyond 32 bits
                                           MemoryCase{0, 0, 0}));

} // namespace
} // namespace Ivra
