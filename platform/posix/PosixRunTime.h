#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/RunTimeInterface.h"

namespace Ivra {

class DefaultFixedBlockHeapCreator;
class DefaultLargeMemoryAllocator;
class DefaultMemoryAllocator;

// A ticket of the run-time's pool. Requests are carried out when they are issued, so a ticket
// is complete when the caller gets it; it keeps the outcome for wait.
class PosixFileIOTicket : public FileIOTicket {
public:
    using FileIOTicket::wait;
    void* buffer() const override { return mBuffer; }
    bool wait(std::uint32_t timeoutMs) override;
    std::int32_t state() const override { return mState; }
    std::int32_t result() const override { return mResult; }
    std::int32_t errorCode() const override { return mError; }
    std::uint64_t bytesTransferred() const override { return mTransferred; }

private:
    friend class PosixRunTime;

    void clear();

    void* mBuffer = nullptr;
    bool mTaken = false; // guarded by the pool mutex
    std::thread::id mHolder;
    std::uint64_t mOffset = 0;
    std::uint64_t mRequested = 0;
    std::uint64_t mTransferred = 0;
    std::int32_t mError = 0;
    std::int32_t mState = kIdle;
    std::int32_t mResult = 1;
};

// The run-time object over POSIX and the C++ standard library.
class PosixRunTime : public RunTimeInterface {
public:
    static constexpr int kTicketCount = 200;

    PosixRunTime();
    ~PosixRunTime() override;
    PosixRunTime(const PosixRunTime&) = delete;
    PosixRunTime& operator=(const PosixRunTime&) = delete;

    double hypot(double x, double y) override;
    ReadManyWriteOneLock* newReadWriteLock() override;
    MutexLock* newMutex() override;
    Event* newEvent() override;
    bool memoryStatus(std::uint64_t& totalPhysicalKB, std::uint64_t& availablePhysicalKB) override;
    TileHeap* newTileHeap(std::uint32_t unitKB, std::uint32_t unitCount) override;
    std::uint64_t volumeFreeSpace(const StringBuffer& path) override;
    std::int32_t openRead(const FileSpecifier* file) override;
    std::int32_t openWrite(const FileSpecifier* file) override;
    std::int32_t openTemporary(const FileSpecifier* file) override;
    std::uint64_t setFileSize(std::int32_t fileId, std::uint64_t size) override;
    void close(std::int32_t fileId) override;
    FileIOTicket* readAsync(void* buffer, std::uint64_t byteCount, std::uint64_t offset, std::int32_t fileId) override;
    FileIOTicket* writeAsync(const void* buffer, std::uint64_t byteCount, std::uint64_t offset,
                             std::int32_t fileId) override;
    void resetTicket(FileIOTicket* ticket) override;
    void convertString(const StringBuffer& source, StringBuffer& destination, std::uint32_t targetEncoding) override;
    void toWide(const StringBuffer& source, StringBuffer& destination) override;
    std::int32_t multibyteLength(const unsigned char* text) override;
    void reportAssertion(const char* expression, const char* file, std::uint32_t line) override;
    void platformReserved1(std::uint32_t) override {}
    std::uint32_t platformReserved2(std::uint32_t, std::uint32_t) override { return 0; }
    std::uint32_t platformReserved3(std::uint32_t) override { return 0; }
    void platformReserved4(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override {}
    bool loggingEnabled() override;
    MemoryAllocatorInterface* memoryAllocator() override;
    MemoryAllocatorInterface* largeMemoryAllocator() override;
    FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() override;
    virtual void platformReserved5(std::uint32_t) {}

    // The file descriptor behind a file id, -1 when the id is not open (for inspection).
    int descriptorOf(std::int32_t fileId);
    // Free bytes capped for the file system type that statfs reports: FAT volumes cannot hold
    // files of 4 GiB, so their free space counts as at most 4294967294 bytes.
    static std::uint64_t capFreeSpace(std::uint64_t freeBytes, std::int64_t fileSystemType);

private:
    struct OpenFile {
        int descriptor = -1;
        std::string path;
    };

    std::int32_t addFile(int descriptor, std::string path);
    PosixFileIOTicket* takeTicket();
    FileIOTicket* transfer(void* buffer, const void* source, std::uint64_t byteCount, std::uint64_t offset,
                           std::int32_t fileId);

    std::mutex mTicketPoolLock;
    std::condition_variable mTicketFreed;
    std::unique_ptr<DefaultFixedBlockHeapCreator> mFixedBlockHeapCreator;
    std::unique_ptr<DefaultLargeMemoryAllocator> mLargeAllocator;
    std::unique_ptr<DefaultMemoryAllocator> mGeneralAllocator;
    std::array<PosixFileIOTicket, kTicketCount> mTickets;
    PosixFileIOTicket mRefusedTicket; // handed out when waiting for a ticket could never end

    std::mutex mFilesLock;
    std::vector<OpenFile> mFiles; // index = id - 1
    std::vector<std::int32_t> mFreeIds; // most recently closed last
};

} // namespace Ivra

// Makes the POSIX run-time object; the caller (the session) owns it and deletes it last.
Ivra::RunTimeInterface* createPosixRunTime();
