#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/session/IVRASettingsInterface.h"
#include "core/platform/ReactorList.h"
#include "core/platform/SessionServices.h"

namespace Ivra {

class FixedBlockAllocatorInterface;
class FixedBlockHeapCreatorInterface;
class GlobalCleanupInterface;
class ImageFormatCodec;
class ImageRep;
class JobManager;
class LastLookup;
class MemoryAllocatorInterface;
class MutexLock;
class PagingSystemInterface;
class RunTimeInterface;
class TemporaryFilePagingSystemInterface;

// The process-wide session: owns the run-time object, the paging and job manager, the
// exchangeable allocators, the array of registered codecs (not the codecs), the list of live
// images and the clean-up hooks, and holds the library's settings.
// Made by createSession, reached by getSession, ended by destroySession. While it exists it is
// also the published SessionServices of the library below the framework.
class IVRASession : public IVRASettingsInterfaceEx, public SessionServices {
public:
    // Makes the session's run-time object; the platform's (createPlatformRunTime) unless a test replaces it.
    using RunTimeFactory = RunTimeInterface* (*)();

    // Construction publishes the session first, so its later steps and everything they call
    // reach it through getSession. A construction that throws leaves no session behind.
    IVRASession(const FileSpecifier& temporaryLocation, std::uint64_t size);
    ~IVRASession() override;
    IVRASession(const IVRASession&) = delete;
    IVRASession& operator=(const IVRASession&) = delete;

    // The session, or null when there is none (never throws).
    static IVRASession* current() noexcept { return sInstance.load(std::memory_order_acquire); }
    // Replaces the run-time factory of sessions made from now on; returns the previous one.
    static RunTimeFactory setRunTimeFactory(RunTimeFactory factory) noexcept;

    // Settings.
    bool setTemporaryFileLocation(const FileSpecifier& location, std::int32_t size) override;
    std::int32_t setMemoryLimit(std::int32_t kilobytes) override;
    std::int32_t memoryLimit() override;
    bool isSupportedApiVersion(const FormatCodecApiVersionInterface& version) override;
    bool registerFormatCodec(ImageFormatCodec* codec) override;
    // The codec array is guarded by the session lock (registration may come from any thread).
    std::int32_t formatCodecCount() override;
    ImageFormatCodec* formatCodec(std::int32_t index) override;
    CorrelationSearchContext* setCorrelationSearchContext(CorrelationSearchContext* context) override;
    PageVolumeProvider* setPagingOption(PageVolumeProvider* provider) override;
    ProgressMonitorInterface* setProgressMonitor(ProgressMonitorInterface* monitor) override;
    void setImageLoadMode(int mode) override;
    int imageLoadMode() override { return mImageLoadMode; }
    void setDirectReadDisabled(bool disabled) override { mDirectReadDisabled = disabled; }
    bool isDirectReadEnabled() override { return !mDirectReadDisabled; }
    void setKeepFileOpenMode(int mode) override { mKeepFileOpenMode = mode; }
    int keepFileOpenMode() override { return mKeepFileOpenMode; }
    // Under the session lock.
    void releaseSourceFile(Image& image) override;
    // 6, 0, 3, 0, 108.
    void version(int& apiMajor, int& apiMinor, int& major, int& minor, int& build) override;
    // The session's version record.
    static const char* versionRecord() noexcept { return "6,0,3,0,108,0,007,Ivra,IVRAVANTHEBUILD"; }
    MemoryAllocatorInterface* setMemoryAllocator(MemoryAllocatorInterface* allocator) override;
    MemoryAllocatorInterface* setLargeMemoryAllocator(MemoryAllocatorInterface* allocator) override;
    FixedBlockHeapCreatorInterface* setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator) override;

    // What the library reads of the session.
    RunTimeInterface* runTime() const noexcept override { return mRunTime.get(); }
    // The session lock: guards the allocator exchange, the codec array, releaseSourceFile and
    // obtainFixedBlockHeap.
    MutexLock* sessionLock() const noexcept { return mSessionLock.get(); }
    // Taken only around the lazy creation of process-wide objects.
    MutexLock* creationLock() const noexcept override { return mCreationLock.get(); }
    JobManager* jobManager() const noexcept override { return mJobManager; }
    // The temporary-file paging system; throws SystemException "Invalid Page Volume" (code 2)
    // when there is none.
    TemporaryFilePagingSystemInterface* pagingSystem() const override;
    // The delay-load and direct-read paging systems, made on first request and kept.
    PagingSystemInterface* delayLoadPagingSystem() override;
    PagingSystemInterface* directReadPagingSystem() override;
    const FileSpecifier& temporaryLocation() const noexcept override { return mTemporaryLocation; }
    ProgressMonitorInterface* progressMonitor() const noexcept override { return mProgressMonitor; }
    PageVolumeProvider* pagingOption() const noexcept { return mPagingOption; }

    // The three-pass codec lookup for a kind-0 specifier: the codecs that are not late probes in
    // registration order, the first answer other than 2 deciding; then the late probes, first an
    // answer of 0 winning, then an answer of 1. Otherwise the last answer a late probe gave (2 when
    // none) with out untouched. An identification that throws is skipped. Another kind answers 2.
    // Every codec identifies from one probe of the file (one open); the answer is remembered,
    // and a lookup of the same unchanged file answers it again without reading the file.
    std::int32_t findFormatCodec(const FileSpecifier& file, ImageFormatCodec*& out);
    // The optional side-file search helper passed to identifications and opens; null unless set.
    CorrelationSearchContext* correlationSearchContext() const noexcept { return mCorrelationSearchContext; }
    // Room in the codec array (grows by 10).
    std::int32_t formatCodecCapacity() const noexcept { return mCodecCapacity; }

    // The current allocators and the defaults taken from the run-time object.
    MemoryAllocatorInterface* memoryAllocator() const noexcept override { return mMemoryAllocator; }
    MemoryAllocatorInterface* largeMemoryAllocator() const noexcept { return mLargeMemoryAllocator; }
    FixedBlockHeapCreatorInterface* fixedBlockHeapCreator() const noexcept { return mFixedBlockHeapCreator; }
    MemoryAllocatorInterface* defaultMemoryAllocator() const noexcept override { return mDefaultMemoryAllocator; }
    // Distinguishes this session from earlier and later ones in the same process.
    std::uint32_t serial() const noexcept override { return mSerial; }

    // A block from the current general allocator, given back to the same allocator. The
    // allocator's failures pass through unchanged (null).
    void* allocate(std::uint32_t bytes) override;
    void deallocate(void* block) override;

    // XML image descriptions (kind 2): the number of components, and one component resolved
    // into a file path specifier and a frame.
    int countImageComponents(const FileSpecifier& description) const;
    bool resolveImageComponent(const FileSpecifier& description, int index, FileSpecifier& out, int& frame) const;

    // Under the session lock, fills an empty slot with a heap of that block size (50 blocks a
    // pool) from the current fixed-block heap creator.
    void obtainFixedBlockHeap(std::int32_t blockSize, FixedBlockAllocatorInterface*& slot) override;

    // Adds the hook under the list's lock; the session owns it, runs its cleanup and deletes
    // it when the session ends.
    void registerCleanup(GlobalCleanupInterface* hook) override;

    // The image list: an entry's index is the image's session id. registerImage adds an
    // ImageImp (tiled or static) and gives it its id; other representations are ignored.
    // unregisterImage empties the entry of the image's id. image answers the n-th live entry.
    // Each takes the list's lock; a caller that walks the list holds it across the walk with
    // lockImages (recursive), so that no listed image is deleted meanwhile (an image leaves the
    // list before it is deleted).
    void registerImage(ImageRep* image) override;
    void unregisterImage(ImageRep* image) override;
    std::int32_t imageCount() const override;
    ImageRep* image(std::int32_t n) const override;
    void lockImages() const override { mImages.lock(); }
    void unlockImages() const override { mImages.unlock(); }

private:
    void destroyParts() noexcept;

    static std::atomic<IVRASession*> sInstance;

    // Paging: the paging and job manager is one object seen from two sides.
    TemporaryFilePagingSystemInterface* mPagingSystem = nullptr; // owned (deleted through this side)
    PagingSystemInterface* mDelayLoadPagingSystem = nullptr; // owned, made on first request
    PagingSystemInterface* mDirectReadPagingSystem = nullptr; // owned, made on first request
    ImageFormatCodec** mCodecs = nullptr; // the array is owned, not the codecs
    std::int32_t mCodecCount = 0;
    std::int32_t mCodecCapacity = 0;
    CorrelationSearchContext* mCorrelationSearchContext = nullptr; // owned
    PageVolumeProvider* mPagingOption = nullptr; // not owned
    ProgressMonitorInterface* mProgressMonitor = nullptr; // not owned
    std::unique_ptr<RunTimeInterface> mRunTime;
    JobManager* mJobManager = nullptr; // the job side of mPagingSystem
    mutable ReactorList mImages; // shared by the loading threads: has its mutex
    ReactorList mCleanups; // owns its hooks
    std::unique_ptr<LastLookup> mLastLookup; // forgotten when the codecs or the context change
    int mKeepFileOpenMode = 1;
    int mImageLoadMode = 0;
    std::unique_ptr<MutexLock> mSessionLock;
    std::unique_ptr<MutexLock> mCreationLock;
    FixedBlockHeapCreatorInterface* mFixedBlockHeapCreator = nullptr; // not owned
    MemoryAllocatorInterface* mLargeMemoryAllocator = nullptr; // not owned
    MemoryAllocatorInterface* mMemoryAllocator = nullptr; // not owned
    FixedBlockHeapCreatorInterface* mDefaultFixedBlockHeapCreator = nullptr; // the run-time's
    MemoryAllocatorInterface* mDefaultLargeMemoryAllocator = nullptr; // the run-time's
    MemoryAllocatorInterface* mDefaultMemoryAllocator = nullptr; // the run-time's
    bool mDirectReadDisabled = false;
    std::uint32_t mSerial = 0;
    FileSpecifier mTemporaryLocation; // as given at construction
};

// Creates the session on the first call and returns it; later calls return it and ignore
// their arguments. Null when the session cannot be allocated.
IVRASession* createSession(const FileSpecifier& temporaryLocation, std::uint64_t size);
// The session; throws IVRASettingsException "Session probably not initialized correctly if
// at all." (code 2) when there is none.
IVRASession* getSession();
// Deletes the session, if any, and forgets it.
void destroySession() noexcept;

} // namespace Ivra
