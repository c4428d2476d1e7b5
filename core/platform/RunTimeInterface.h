#pragma once

#include <cstddef>
#include <cstdint>

#include "core/platform/Event.h"
#include "core/platform/FileIOTicket.h"
#include "core/platform/FixedBlockHeapCreatorInterface.h"
#include "core/platform/MemoryAllocatorInterface.h"
#include "core/platform/MutexLock.h"
#include "core/platform/ReadManyWriteOneLock.h"
#include "core/platform/TileHeap.h"

namespace Ivra {

class StringBuffer;
class FileSpecifier;

// The platform layer: image code reaches locks, events, tile heaps, files, asynchronous file
// I/O, memory status, free space, text conversion and the default allocators only through
// one object of this class, which the session creates first and deletes last.
// None of these operations throws: a failed open gives file id -1, a failed creation null.
class RunTimeInterface {
public:
    static constexpr std::int32_t kInvalidFileId = -1;

    virtual ~RunTimeInterface() = default;

    virtual double hypot(double x, double y) = 0;

    // New lock and signal objects, owned by the caller; null when memory runs out.
    virtual ReadManyWriteOneLock* newReadWriteLock() = 0;
    virtual MutexLock* newMutex() = 0;
    virtual Event* newEvent() = 0;

    // Total and available physical memory in kilobytes; always true.
    virtual bool memoryStatus(std::uint64_t& totalPhysicalKB, std::uint64_t& availablePhysicalKB) = 0;
    // A new tile heap, owned by the caller. unitCount 0 asks for the automatic budget.
    virtual TileHeap* newTileHeap(std::uint32_t unitKB, std::uint32_t unitCount) = 0;
    // Free bytes available to the caller on the volume that holds path; 0 when unknown.
    virtual std::uint64_t volumeFreeSpace(const StringBuffer& path) = 0;

    // Files are known by a small integer id; -1 when the specifier is null, its path empty, its
    // kind not a file path, or the open fails. openRead opens an existing file for reading;
    // openWrite creates a new file and fails when the name exists; openTemporary creates a
    // private (0600) read-write paging file that has no name on disk while it is open: in a
    // folder it is anonymous, at a file path it is created without following links, never over
    // an existing file, and unlinked at once.
    virtual std::int32_t openRead(const FileSpecifier* file) = 0;
    virtual std::int32_t openWrite(const FileSpecifier* file) = 0;
    virtual std::int32_t openTemporary(const FileSpecifier* file) = 0;
    // Sets the file's size (sparse growth) and answers its size afterwards; 0 for an unknown id.
    virtual std::uint64_t setFileSize(std::int32_t fileId, std::uint64_t size) = 0;
    // An unknown id does nothing; a closed id is handed out again by a later open.
    virtual void close(std::int32_t fileId) = 0;

    // A request on the file. The ticket comes back completed: the transfer is done when the
    // call returns. The caller must call wait on the ticket (false for a failed or short
    // transfer or an unknown id) and then hand it back with resetTicket.
    virtual FileIOTicket* readAsync(void* buffer, std::uint64_t byteCount, std::uint64_t offset,
                                    std::int32_t fileId) = 0;
    virtual FileIOTicket* writeAsync(const void* buffer, std::uint64_t byteCount, std::uint64_t offset,
                                     std::int32_t fileId) = 0;
    virtual void resetTicket(FileIOTicket* ticket) = 0;

    // Text conversion between the string buffer's encodings.
    virtual void convertString(const StringBuffer& source, StringBuffer& destination, std::uint32_t targetEncoding) = 0;
    virtual void toWide(const StringBuffer& source, StringBuffer& destination) = 0;
    // Bytes of the terminated multibyte text, terminator included.
    virtual std::int32_t multibyteLength(const unsigned char* text) = 0;

    // Reports a failed assertion; never aborts.
    virtual void reportAssertion(const char* expression, const char* file, std::uint32_t line) = 0;

    // Reserved operations without effect.
    virtual void platformReserved1(std::uint32_t) = 0;
    virtual std::uint32_t platformReserved2(std::uint32_t, std::uint32_t) = 0;
    virtual std::uint32_t platformReserved3(std::uint32_t) = 0;
    virtual void platformReserved4(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) = 0;

    // True only when the environment variable IVRALOGGING is exactly "1".
    virtual bool loggingEnabled() = 0;

    // The default allocators, owned by the run-time object.
    virtual MemoryAllocatorInterface* memoryAllocator() = 0;
    virtual MemoryAllocatorInterface* largeMemoryAllocator() = 0;
    virtual FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() = 0;
};

// Makes this platform's run-time object (the platform layer defines it: platform/posix); the
// caller owns it. Null when it cannot be made.
RunTimeInterface* createPlatformRunTime();

} // namespace Ivra
