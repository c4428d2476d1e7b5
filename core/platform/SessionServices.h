#pragma once

#include <cstdint>

namespace Ivra {

class FileSpecifier;
class FixedBlockAllocatorInterface;
class GlobalCleanupInterface;
class ImageRep;
class JobManager;
class MemoryAllocatorInterface;
class MutexLock;
class PagingSystemInterface;
class ProgressMonitorInterface;
class RunTimeInterface;
class TemporaryFilePagingSystemInterface;

// What the library below the codec framework needs of the session: its run-time object and
// locks, the allocators, the paging systems, the progress object, the load settings, the
// clean-up registry and the image registry. The session implements it and publishes itself
// while it exists (setSessionServices).
class SessionServices {
public:
    virtual ~SessionServices() = default;

    // Run time.
    virtual RunTimeInterface* runTime() const noexcept = 0;
    // Taken only around the lazy creation of process-wide objects.
    virtual MutexLock* creationLock() const noexcept = 0;
    // Distinguishes this session from earlier and later ones in the same process.
    virtual std::uint32_t serial() const noexcept = 0;

    // Allocators. allocate and deallocate use the current general allocator; its failures
    // pass through unchanged (null).
    virtual MemoryAllocatorInterface* memoryAllocator() const noexcept = 0;
    virtual MemoryAllocatorInterface* defaultMemoryAllocator() const noexcept = 0;
    virtual void* allocate(std::uint32_t bytes) = 0;
    virtual void deallocate(void* block) = 0;
    // Fills an empty slot with a heap of that block size.
    virtual void obtainFixedBlockHeap(std::int32_t blockSize, FixedBlockAllocatorInterface*& slot) = 0;

    // Paging and jobs. pagingSystem throws when there is none; the delay-load and direct-read
    // systems are made on first request.
    virtual JobManager* jobManager() const noexcept = 0;
    virtual TemporaryFilePagingSystemInterface* pagingSystem() const = 0;
    virtual PagingSystemInterface* delayLoadPagingSystem() = 0;
    virtual PagingSystemInterface* directReadPagingSystem() = 0;
    // Where the session's first paging file was made (a folder or a file name); other
    // temporary files of the session are made there too.
    virtual const FileSpecifier& temporaryLocation() const noexcept = 0;

    // Progress: the optional progress object, or null.
    virtual ProgressMonitorInterface* progressMonitor() const noexcept = 0;

    // Load settings.
    virtual int imageLoadMode() = 0;
    virtual bool isDirectReadEnabled() = 0;
    virtual int keepFileOpenMode() = 0;

    // Clean-up registry: the session owns the hook, runs its cleanup and deletes it at its end.
    virtual void registerCleanup(GlobalCleanupInterface* hook) = 0;

    // Image registry: an entry's index is the image's session id.
    virtual void registerImage(ImageRep* image) = 0;
    virtual void unregisterImage(ImageRep* image) = 0;
    virtual std::int32_t imageCount() const = 0;
    virtual ImageRep* image(std::int32_t n) const = 0;
    // Held across a walk of the image list (recursive).
    virtual void lockImages() const = 0;
    virtual void unlockImages() const = 0;
};

// The published services, or null when there is no session (never throws).
SessionServices* currentSessionServices() noexcept;
// The published services; throws IVRASettingsException "Session probably not initialized
// correctly if at all." (code 2) when there are none.
SessionServices* sessionServices();
// Called by the session: publishes its services, and withdraws them (only when they are
// still the published ones).
void publishSessionServices(SessionServices* services) noexcept;
void withdrawSessionServices(SessionServices* services) noexcept;

} // namespace Ivra
