#pragma once
// Sessions made while a TightMemory lives see a machine with little memory free: their run
// time is the platform's, except that its memory status reports the given available bytes.
// Tests of refusals that depend on the memory the machine can give run the same everywhere.

#include <atomic>
#include <cstdint>
#include <memory>

#include "codecs/framework/session/IVRASession.h"
#include "core/platform/RunTimeInterface.h"

namespace codectest {

class TightMemoryRunTime final : public Ivra::RunTimeInterface {
public:
    explicit TightMemoryRunTime(std::uint64_t availableBytes)
        : mInner(Ivra::createPlatformRunTime()), mAvailable(availableBytes)
    {
    }
    double hypot(double x, double y) override { return mInner->hypot(x, y); }
    Ivra::ReadManyWriteOneLock* newReadWriteLock() override { return mInner->newReadWriteLock(); }
    Ivra::MutexLock* newMutex() override { return mInner->newMutex(); }
    Ivra::Event* newEvent() override { return mInner->newEvent(); }
    bool memoryStatus(std::uint64_t& total, std::uint64_t& available) override
    {
        if (!mInner->memoryStatus(total, available))
            return false;
        available = mAvailable / 1024; // the status counts kilobytes
        return true;
    }
    Ivra::TileHeap* newTileHeap(std::uint32_t k, std::uint32_t c) override { return mInner->newTileHeap(k, c); }
    std::uint64_t volumeFreeSpace(const Ivra::StringBuffer& p) override { return mInner->volumeFreeSpace(p); }
    std::int32_t openRead(const Ivra::FileSpecifier* f) override { return mInner->openRead(f); }
    std::int32_t openWrite(const Ivra::FileSpecifier* f) override { return mInner->openWrite(f); }
    std::int32_t openTemporary(const Ivra::FileSpecifier* f) override { return mInner->openTemporary(f); }
    std::uint64_t setFileSize(std::int32_t id, std::uint64_t s) override { return mInner->setFileSize(id, s); }
    void close(std::int32_t id) override { mInner->close(id); }
    Ivra::FileIOTicket* readAsync(void* b, std::uint64_t n, std::uint64_t o, std::int32_t id) override
    {
        return mInner->readAsync(b, n, o, id);
    }
    Ivra::FileIOTicket* writeAsync(const void* b, std::uint64_t n, std::uint64_t o, std::int32_t id) override
    {
        return mInner->writeAsync(b, n, o, id);
    }
    void resetTicket(Ivra::FileIOTicket* t) override { mInner->resetTicket(t); }
    void convertString(const Ivra::StringBuffer& s, Ivra::StringBuffer& d, std::uint32_t e) override
    {
        mInner->convertString(s, d, e);
    }
    void toWide(const Ivra::StringBuffer& s, Ivra::StringBuffer& d) override { mInner->toWide(s, d); }
    std::int32_t multibyteLength(const unsigned char* t) override { return mInner->multibyteLength(t); }
    void reportAssertion(const char* e, const char* f, std::uint32_t l) override { mInner->reportAssertion(e, f, l); }
    void platformReserved1(std::uint32_t a) override { mInner->platformReserved1(a); }
    std::uint32_t platformReserved2(std::uint32_t a, std::uint32_t b) override
    {
        return mInner->platformReserved2(a, b);
    }
    std::uint32_t platformReserved3(std::uint32_t a) override { return mInner->platformReserved3(a); }
    void platformReserved4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) override
    {
        mInner->platformReserved4(a, b, c, d);
    }
    bool loggingEnabled() override { return mInner->loggingEnabled(); }
    Ivra::MemoryAllocatorInterface* memoryAllocator() override { return mInner->memoryAllocator(); }
    Ivra::MemoryAllocatorInterface* largeMemoryAllocator() override { return mInner->largeMemoryAllocator(); }
    Ivra::FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() override { return mInner->fixedBlockHeapCreator(); }

private:
    std::unique_ptr<Ivra::RunTimeInterface> mInner;
    std::uint64_t mAvailable;
};

// While it lives, new sessions get a TightMemoryRunTime reporting availableBytes free.
class TightMemory {
public:
    explicit TightMemory(std::uint64_t availableBytes)
    {
        bytes().store(availableBytes);
        mPrevious = Ivra::IVRASession::setRunTimeFactory(&make);
    }
    ~TightMemory() { Ivra::IVRASession::setRunTimeFactory(mPrevious); }
    TightMemory(const TightMemory&) = delete;
    TightMemory& operator=(const TightMemory&) = delete;

private:
    static std::atomic<std::uint64_t>& bytes()
    {
        static std::atomic<std::uint64_t> value{0};
        return value;
    }
    static Ivra::RunTimeInterface* make() { return new TightMemoryRunTime(bytes().load()); }
    Ivra::IVRASession::RunTimeFactory mPrevious = nullptr;
};

} // namespace codectest
