#pragma once

#include <cstdint>

namespace Ivra {

// An owned raw block through which rows travel. The block comes from session memory
// (heapAllocate); its contents are undefined after allocation.
// Derived classes may lay the buffer over memory they do not own (setUnowned); such memory
// is never released by the buffer.
class DataBuffer {
public:
    DataBuffer() noexcept = default;
    // A block of size bytes (none for size <= 0); throws std::bad_alloc when refused.
    explicit DataBuffer(std::int64_t size);
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;
    virtual ~DataBuffer();

    virtual std::int64_t size() const noexcept { return mSize; }
    virtual unsigned char* data() const noexcept { return mData; }
    virtual unsigned char* buffer() const noexcept { return mData; }
    // Gives the old block back, then holds a new block of size bytes (contents undefined), or
    // no block and size 0 for size <= 0. On std::bad_alloc the buffer is left empty.
    virtual void allocate(std::int64_t size);
    // Nothing when both hold the same block (or none); otherwise a copy of the other's bytes
    // in a new block (none for size <= 0). On std::bad_alloc the buffer is left empty.
    virtual void assign(const DataBuffer& other);

protected:
    // Lays the buffer over memory it does not own, giving back a block it held.
    void setUnowned(std::int64_t size, unsigned char* data) noexcept;
    // Drops the view of memory the buffer does not own (size 0, no data); a block of its own
    // stays and is released as usual.
    void detach() noexcept;

private:
    void release() noexcept;

    std::int64_t mSize = 0;
    unsigned char* mData = nullptr;
    bool mOwned = false;
};

} // namespace Ivra
