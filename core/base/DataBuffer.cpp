/*
 * Manages one block that is either owned heap memory or a borrowed view; mOwned decides whether
 * release() frees it.
 */
#include "core/base/DataBuffer.h"

#include <cstring>
#include <new>

#include "core/base/HeapOperators.h"

namespace Ivra {

DataBuffer::DataBuffer(std::int64_t size) { allocate(size); }

DataBuffer::~DataBuffer() { release(); }

void DataBuffer::release() noexcept
{
    if (mOwned)
        heapDeallocate(mData);
    mData = nullptr;
    mSize = 0;
    mOwned = false;
}

void DataBuffer::allocate(std::int64_t size)
{
    // Emptying first means that a throwing heapAllocate leaves no stale pointer or size.
    release();
    if (size <= 0)
        return;
    mData = static_cast<unsigned char*>(heapAllocate(static_cast<std::size_t>(size)));
    mOwned = true;
    mSize = size;
}

void DataBuffer::assign(const DataBuffer& other)
{
    // Also covers self-assignment, where allocate() would free the bytes about to be copied.
    if (mData == other.mData)
        return;
    allocate(other.mSize);
    if (mSize > 0)
        std::memcpy(mData, other.mData, static_cast<std::size_t>(mSize));
}

void DataBuffer::setUnowned(std::int64_t size, unsigned char* data) noexcept
{
    release();
    mSize = size;
    mData = data;
}

void DataBuffer::detach() noexcept
{
    if (mOwned)
        return;
    mData = nullptr;
    mSize = 0;
}

} // namespace Ivra
