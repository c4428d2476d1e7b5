/*
 * Checks how a byte buffer owns, replaces and copies its block, and how it behaves over memory
 * that belongs to the caller. A small subclass reaches the unowned mode. The last test covers the
 * class-level heap operators for single objects and arrays.
 */
#include "core/base/DataBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/base/HeapOperators.h"

namespace {

using Ivra::DataBuffer;

// A buffer over memory it does not own.
class ViewBuffer : public DataBuffer {
public:
    ViewBuffer(unsigned char* memory, std::int64_t size) { setUnowned(size, memory); }
    // This body runs before the base destructor, so the view is dropped before DataBuffer cleans
    // up.
    ~ViewBuffer() override { detach(); }
};

TEST(DataBufferTest, SizedConstructorGivesWritableBlock)
{
    DataBuffer b(100);
    EXPECT_EQ(b.size(), 100);
    ASSERT_NE(b.data(), nullptr);
    EXPECT_EQ(b.buffer(), b.data());
    std::memset(b.data(), 0xAB, 100);
}

TEST(DataBufferTest, AllocateZeroOrNegativeHoldsNoBlock)
{
    for (const std::int64_t size : {0, -5}) {
        // Starting with 16 bytes shows that the call gives up an existing block and does not
        // merely skip the allocation.
        DataBuffer b(16);
        b.allocate(size);
        EXPECT_EQ(b.size(), 0);
        EXPECT_EQ(b.data(), nullptr);
    }
}

TEST(DataBufferTest, AssignCopiesBytesIntoNewBlock)
{
    DataBuffer a(8);
    std::memcpy(a.data(), "01234567", 8);
    // The target starts with a different size, so both its length and its block have to be
    // replaced.
    DataBuffer b(3);
    b.assign(a);
    EXPECT_EQ(b.size(), 8);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(std::memcmp(b.data(), "01234567", 8), 0);
}

TEST(DataBufferTest, AssignFromEmptyBufferEmpties)
{
    DataBuffer a;
    DataBuffer b(8);
    b.assign(a);
    EXPECT_EQ(b.size(), 0);
    EXPECT_EQ(b.data(), nullptr);
}

TEST(DataBufferTest, AssignToItselfKeepsBlock)
{
    DataBuffer a(8);
    std::memcpy(a.data(), "abcdefgh", 8);
    unsigned char* before = a.data();
    // Releasing the old block before copying would destroy the source here, so the same pointer
    // and bytes must remain.
    a.assign(a);
    EXPECT_EQ(a.data(), before);
    EXPECT_EQ(std::memcmp(a.data(), "abcdefgh", 8), 0);
}

TEST(DataBufferTest, BufferOverCallerMemoryLeavesItUntouched)
{
    std::vector<unsigned char> memory(32, 0x5A);
    {
        ViewBuffer v(memory.data(), 32);
        EXPECT_EQ(v.data(), memory.data());
        EXPECT_EQ(v.size(), 32);
    }
    EXPECT_EQ(memory, std::vector<unsigned char>(32, 0x5A));
}

TEST(DataBufferTest, AllocateOverCallerMemoryDoesNotFreeIt)
{
    std::vector<unsigned char> memory(16, 1);
    ViewBuffer v(memory.data(), 16);
    v.allocate(8); // gives up the view, gets its own block
    EXPECT_NE(v.data(), memory.data());
    EXPECT_EQ(memory, std::vector<unsigned char>(16, 1));
}

struct Tracked : Ivra::HeapOperators {
    double value = 1.5;
};

TEST(HeapOperatorsTest, ObjectsAndArraysComeAndGo)
{
    auto* one = new Tracked;
    EXPECT_EQ(one->value, 1.5);
    // The inherited operator new must return memory aligned for any ordinary type, as the global
    // one does.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(one) % alignof(std::max_align_t), 0u);
    delete one;
    auto* many = new Tracked[5];
    many[4].value = 2;
    delete[] many;
    Ivra::heapDeallocate(nullptr);
}

} // namespace
