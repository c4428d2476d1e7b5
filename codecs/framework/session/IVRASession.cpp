/*
 * Builds, serves and tears down the single session object on which the rest of the library relies.
 * Construction publishes the session, then makes the run-time object, the locks and allocators
 * taken from it, the job manager and its paging side, in that order because later steps use
 * earlier ones. Teardown runs the clean-up hooks before it takes these parts away. In between,
 * codecs are registered in an array under the session lock, and findFormatCodec asks a copy of
 * that array which codec can read a file, remembering the answer until the codecs or the search
 * context change.
 */
#include "codecs/framework/session/IVRASession.h"

#include <mutex>
#include <new>
#include <vector>

#include "codecs/framework/contracts/FormatCodecApiVersionInterface.h"
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"
#include "codecs/framework/contracts/ImageFormatCodec.h"
#include "core/platform/GlobalCleanupInterface.h"
#include "codecs/framework/session/LastLookup.h"
#include "codecs/framework/streams/FileProbe.h"
#include "codecs/framework/xml/ImageDescription.h"
#include "core/base/Exceptions.h"
#include "core/images/Image.h"
#include "core/images/TiledImage.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/paging/PagingExceptions.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "core/platform/CpuId.h"
#include "core/platform/FixedBlockHeapCreatorInterface.h"
#include "core/platform/LockGuards.h"
#include "core/platform/MemoryAllocatorInterface.h"
#include "core/platform/FileSystem.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

std::atomic<IVRASession*> IVRASession::sInstance{nullptr};

namespace {

std::atomic<IVRASession::RunTimeFactory> gRunTimeFactory{&createPlatformRunTime};
// Incremented before use, so the first session of the process gets serial 1 and a later one does
// not reuse it until the 32-bit counter wraps.
std::atomic<std::uint32_t> gLastSerial{0};

// Serialises making and ending the singleton.
std::mutex& singletonMutex()
{
    // A local static is initialised on first use, under the language's own guard, so the mutex is
    // ready even if a session is made during static initialisation.
    static std::mutex m;
    return m;
}

} // namespace

IVRASession::RunTimeFactory IVRASession::setRunTimeFactory(RunTimeFactory factory) noexcept
{
    // Null brings back the platform's factory, so the stored pointer can be called without a
    // check.
    return gRunTimeFactory.exchange(factory ? factory : &createPlatformRunTime);
}

IVRASession::IVRASession(const FileSpecifier& temporaryLocation, std::uint64_t size)
    : mImages(0x7fffffff), mCleanups(0x7fffffff), mLastLookup(std::make_unique<LastLookup>()), mSerial(++gLastSerial),
      mTemporaryLocation(temporaryLocation)
{
    // Published before the run-time object exists: the steps below reach the session
    // through getSession.
    sInstance.store(this, std::memory_order_release);
    publishSessionServices(this);
    try {
        mRunTime.reset(gRunTimeFactory.load()());
        // A factory that returns null counts as a lack of memory, which createSession turns into a
        // null session.
        if (!mRunTime)
            throw std::bad_alloc();
        mSessionLock.reset(mRunTime->newMutex());
        mCreationLock.reset(mRunTime->newMutex());
        if (!mSessionLock || !mCreationLock)
            throw std::bad_alloc();
        // Current and default start out equal. The exchange methods replace the current pointers
        // alone, so the defaults keep naming the run-time's own objects.
        mDefaultFixedBlockHeapCreator = mFixedBlockHeapCreator = mRunTime->fixedBlockHeapCreator();
        mDefaultLargeMemoryAllocator = mLargeMemoryAllocator = mRunTime->largeMemoryAllocator();
        mDefaultMemoryAllocator = mMemoryAllocator = mRunTime->memoryAllocator();

        mJobManager = createTemporaryPagingAndJobManager();
        try {
            // Until this assignment succeeds, mJobManager is the sole pointer to the manager,
            // which is why destroyParts has a branch that deletes through the job side.
            mPagingSystem = createSessionPagingSystem(&temporaryLocation);
            if (size > 0)
                mPagingSystem->setVolumeSizeLimit(0, size);
        } catch (const TemporaryFilePagingSystemException& e) {
            // Paging codes are mapped to file error codes: 0 becomes 1, 1 becomes 3, 2 becomes 9,
            // and others move up by 10, so 5 becomes 15.
            const int code = e.getErrorCode();
            throw FileIOException("Unable to create temporary file", code == 0   ? 1
                                                                     : code == 1 ? 3
                                                                     : code == 2 ? 9
                                                                                 : code + 10);
        }

        mImages.createMutex(mRunTime.get());
        mCleanups.createMutex(mRunTime.get());
        if (!mImages.mutex() || !mCleanups.mutex())
            throw std::bad_alloc();
        initCpuFeatureFlags();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the parts made so
        // far are released here, in the same order as there.
        destroyParts();
        withdrawSessionServices(this);
        IVRASession* self = this;
        sInstance.compare_exchange_strong(self, nullptr);
        throw;
    }
}

IVRASession::~IVRASession()
{
    // The instance pointer is cleared last, so clean-up hooks can still reach the session through
    // getSession while the parts are taken down.
    destroyParts();
    withdrawSessionServices(this);
    // The exchange clears the pointer if it still names this session. It needs a local copy
    // because a failed exchange writes the found value into its first argument.
    IVRASession* self = this;
    sInstance.compare_exchange_strong(self, nullptr);
}

void IVRASession::destroyParts() noexcept
{
    // Clean-up hooks first, while everything they may use still exists.
    while (mCleanups.count() > 0) {
        // The lock covers taking the hook off the list but not running it, so a hook may register
        // another one; the loop reads the count again and runs that too.
        mCleanups.lock();
        auto* hook = static_cast<GlobalCleanupInterface*>(mCleanups.at(0));
        mCleanups.remove(hook);
        mCleanups.unlock();
        try {
            hook->cleanup();
        } catch (...) {
            // A destructor must not throw; the hook is still deleted.
        }
        delete hook;
    }

    // The delay-load and direct-read systems read through the paging and job manager: they
    // go first. The manager is one object, deleted once through its paging side (or through
    // its job side when construction failed before the paging side was kept).
    deletePagingSystem(mDelayLoadPagingSystem);
    mDelayLoadPagingSystem = nullptr;
    deletePagingSystem(mDirectReadPagingSystem);
    mDirectReadPagingSystem = nullptr;
    if (mPagingSystem)
        deletePagingSystem(mPagingSystem);
    else
        delete mJobManager;
    mPagingSystem = nullptr;
    mJobManager = nullptr;
    delete mCorrelationSearchContext;
    mCorrelationSearchContext = nullptr;

    mRunTime.reset();
    if (mLastLookup)
        mLastLookup->forget();
    delete[] mCodecs;
    mCodecs = nullptr;
    mCodecCount = mCodecCapacity = 0;
    mSessionLock.reset();
    mCreationLock.reset();
    // The defaults came from the run-time object, which is gone by now. With the pointers null,
    // allocate answers null instead of calling into it.
    mFixedBlockHeapCreator = mDefaultFixedBlockHeapCreator = nullptr;
    mLargeMemoryAllocator = mDefaultLargeMemoryAllocator = nullptr;
    mMemoryAllocator = mDefaultMemoryAllocator = nullptr;
}

bool IVRASession::setTemporaryFileLocation(const FileSpecifier& location, std::int32_t size)
{
    // Every call adds one more page volume; a size of 0 or less asks for the automatic limit.
    std::int32_t index = -1;
    try {
        // A missing paging system raises SystemException from pagingSystem, which the handler
        // below does not translate.
        return pagingSystem()->addPageVolume(&location, size > 0 ? static_cast<std::uint64_t>(size) : 0, &index);
    } catch (const TemporaryFilePagingSystemException& e) {
        const int code = e.getErrorCode();
        throw FileIOException("Unable to create temporary file", code == 0   ? 1
                                                                 : code == 1 ? 3
                                                                 : code == 2 ? 9
                                                                             : code + 10);
    }
}

std::int32_t IVRASession::setMemoryLimit(std::int32_t kilobytes)
{
    return mJobManager ? mJobManager->setMemoryLimit(kilobytes) : 0;
}

std::int32_t IVRASession::memoryLimit() { return mJobManager ? mJobManager->memoryLimit() : 0; }

PageVolumeProvider* IVRASession::setPagingOption(PageVolumeProvider* provider)
{
    PageVolumeProvider* previous = mPagingOption;
    mPagingOption = provider;
    // The provider is kept in mPagingOption even without a paging system, so the next call still
    // returns it as the previous one.
    if (mPagingSystem)
        mPagingSystem->setVolumeProvider(provider);
    return previous;
}

bool IVRASession::isSupportedApiVersion(const FormatCodecApiVersionInterface& version)
{
    return version.majorVersion() == kCodecApiMajorVersion;
}

bool IVRASession::registerFormatCodec(ImageFormatCodec* codec)
{
    if (!codec)
        return false;
    std::int32_t major = 0, minor = 0;
    codec->apiVersion(major, minor);
    // Only the major number has to match; the minor one is read because apiVersion delivers both.
    if (major != kCodecApiMajorVersion)
        return false;
    MutexLockGuard hold(mSessionLock.get());
    if (mCodecCount == mCodecCapacity) {
        // Keeps the capacity plus 10 within a signed 32-bit number.
        if (mCodecCapacity > 0x7fffffff - 10)
            return false;
        // The larger array is allocated before the old one is touched, so a failed allocation
        // leaves the registered codecs as they were. The eleventh codec, for example, takes the
        // capacity from 10 to 20.
        auto* grown = new ImageFormatCodec*[static_cast<std::size_t>(mCodecCapacity) + 10];
        for (std::int32_t i = 0; i < mCodecCount; ++i)
            grown[i] = mCodecs[i];
        delete[] mCodecs;
        mCodecs = grown;
        mCodecCapacity += 10;
    }
    mCodecs[mCodecCount++] = codec;
    // The new codec may recognise a file for which the remembered answer says that none did.
    mLastLookup->forget();
    return true;
}

std::int32_t IVRASession::findFormatCodec(const FileSpecifier& file, ImageFormatCodec*& out)
{
    if (file.kind() != FileSpecifier::kFilePath)
        return IdentifyAnswer::kNotThisFormat;

    std::int32_t remembered = IdentifyAnswer::kNotThisFormat;
    ImageFormatCodec* rememberedCodec = nullptr;
    if (mLastLookup->recall(file, remembered, rememberedCodec)) {
        // A remembered answer without a codec leaves out as the caller set it, just as the full
        // lookup does.
        if (rememberedCodec)
            out = rememberedCodec;
        return remembered;
    }

    // Every path the codecs examine while they identify the file keys the remembered answer.
    const FileSystem::PathRecord examined;
    const FileProbe probe(file);
    // Only a file whose version the probe saw can be recognised again.
    auto decided = [&](std::int32_t answer, ImageFormatCodec* codec) {
        if (probe.readable())
            mLastLookup->remember(file, probe.status(), examined.entries(), answer, codec);
        if (codec)
            out = codec;
        return answer;
    };

    // An identification that throws is skipped: its answer does not count.
    auto ask = [&](ImageFormatCodec* codec, std::int32_t& answer) {
        // Only IVRAException counts as a skipped identification; others, such as std::bad_alloc,
        // leave the whole lookup.
        try {
            answer = codec->identifyFromProbe(probe, mCorrelationSearchContext);
            return true;
        } catch (const IVRAException&) {
            return false;
        }
    };

    // The array may grow under another thread's registration: walk a copy taken under the lock.
    std::vector<ImageFormatCodec*> codecs;
    {
        // The lock ends with this block, so the identifications, which may read files, do not hold
        // up threads waiting for it. The codecs are not owned, so they must outlive the lookup.
        MutexLockGuard hold(mSessionLock.get());
        codecs.assign(mCodecs, mCodecs + mCodecCount);
    }

    for (ImageFormatCodec* codec : codecs) {
        std::int32_t answer = IdentifyAnswer::kNotThisFormat;
        // The late-probe test stands before ask, so late probes are not run in this pass.
        if (!codec || codec->isLateProbe() || !ask(codec, answer))
            continue;
        if (answer != IdentifyAnswer::kNotThisFormat)
            return decided(answer, codec);
    }

    std::int32_t last = IdentifyAnswer::kNotThisFormat;
    // Readability outranks registration order here: if late probe A answers kUnsupportedVariant
    // and a later B answers kReadable, B wins in the first round. If neither can read the file,
    // both are asked again and A wins in the second, so a late probe must give the same answer
    // twice.
    for (const std::int32_t wanted : {IdentifyAnswer::kReadable, IdentifyAnswer::kUnsupportedVariant}) {
        for (ImageFormatCodec* codec : codecs) {
            std::int32_t answer = IdentifyAnswer::kNotThisFormat;
            if (!codec || !codec->isLateProbe() || !ask(codec, answer))
                continue;
            last = answer;
            if (answer == wanted)
                return decided(answer, codec);
        }
    }
    // The failure is remembered as well, provided the probe was readable, so an unrecognised file
    // need not be identified again while it stays unchanged.
    return decided(last, nullptr);
}

CorrelationSearchContext* IVRASession::setCorrelationSearchContext(CorrelationSearchContext* context)
{
    // The session deletes the context it holds at its end, so ownership of the returned one passes
    // to the caller.
    CorrelationSearchContext* previous = mCorrelationSearchContext;
    mCorrelationSearchContext = context;
    mLastLookup->forget();
    return previous;
}

std::int32_t IVRASession::formatCodecCount()
{
    MutexLockGuard hold(mSessionLock.get());
    return mCodecCount;
}

ImageFormatCodec* IVRASession::formatCodec(std::int32_t index)
{
    // Reading needs the lock too, because a registration may replace and delete the array between
    // the range check and the access.
    MutexLockGuard hold(mSessionLock.get());
    return index >= 0 && index < mCodecCount ? mCodecs[index] : nullptr;
}

ProgressMonitorInterface* IVRASession::setProgressMonitor(ProgressMonitorInterface* monitor)
{
    ProgressMonitorInterface* previous = mProgressMonitor;
    mProgressMonitor = monitor;
    return previous;
}

void IVRASession::setImageLoadMode(int mode)
{
    // Images already listed were loaded under the old mode, so the mode can change only while the
    // list is empty.
    if (imageCount() > 0)
        throw IVRASettingsException("Must be called before loading any images", 0);
    mImageLoadMode = mode;
}

void IVRASession::releaseSourceFile(Image& image)
{
    MutexLockGuard hold(mSessionLock.get());
    // A representation that is not tiled, or none at all, makes the cast null and the call does
    // nothing.
    if (auto* tiled = dynamic_cast<TiledImage*>(image.rep()))
        tiled->releaseSourceFile();
}

void IVRASession::version(int& apiMajor, int& apiMinor, int& major, int& minor, int& build)
{
    apiMajor = 6;
    apiMinor = 0;
    major = 3;
    minor = 0;
    build = 108;
}

MemoryAllocatorInterface* IVRASession::setMemoryAllocator(MemoryAllocatorInterface* allocator)
{
    MutexLockGuard hold(mSessionLock.get());
    MemoryAllocatorInterface* previous = mMemoryAllocator;
    mMemoryAllocator = allocator;
    return previous;
}

MemoryAllocatorInterface* IVRASession::setLargeMemoryAllocator(MemoryAllocatorInterface* allocator)
{
    MutexLockGuard hold(mSessionLock.get());
    MemoryAllocatorInterface* previous = mLargeMemoryAllocator;
    mLargeMemoryAllocator = allocator;
    return previous;
}

FixedBlockHeapCreatorInterface* IVRASession::setFixedBlockHeapCreator(FixedBlockHeapCreatorInterface* creator)
{
    MutexLockGuard hold(mSessionLock.get());
    FixedBlockHeapCreatorInterface* previous = mFixedBlockHeapCreator;
    mFixedBlockHeapCreator = creator;
    return previous;
}

TemporaryFilePagingSystemInterface* IVRASession::pagingSystem() const
{
    if (!mPagingSystem)
        throw SystemException("Invalid Page Volume", 2);
    return mPagingSystem;
}

void* IVRASession::allocate(std::uint32_t bytes)
{
    return mMemoryAllocator ? mMemoryAllocator->allocate(bytes) : nullptr;
}

void IVRASession::deallocate(void* block)
{
    // The block goes to the allocator current now, so blocks must be given back before
    // setMemoryAllocator exchanges it.
    if (mMemoryAllocator && block)
        mMemoryAllocator->free(block);
}

void IVRASession::obtainFixedBlockHeap(std::int32_t blockSize, FixedBlockAllocatorInterface*& slot)
{
    MutexLockGuard hold(mSessionLock.get());
    // The slot is tested under the lock, so two threads asking for the same slot do not both
    // create a heap. A null creator or a block size of 0 or less leaves it empty, and a later call
    // can try again.
    if (!slot && mFixedBlockHeapCreator && blockSize > 0)
        slot = mFixedBlockHeapCreator->createFixedBlockHeap(static_cast<std::uint32_t>(blockSize), 50);
}

int IVRASession::countImageComponents(const FileSpecifier& description) const
{
    // The qualifier selects the free function; the bare name would find this member itself.
    return Ivra::countImageComponents(description);
}

bool IVRASession::resolveImageComponent(const FileSpecifier& description, int index, FileSpecifier& out,
                                        int& frame) const
{
    return Ivra::resolveImageComponent(description, index, out, frame);
}

void IVRASession::registerCleanup(GlobalCleanupInterface* hook)
{
    if (!hook)
        return;
    ReactorListLock hold(mCleanups);
    mCleanups.add(hook);
}

IVRASession* createSession(const FileSpecifier& temporaryLocation, std::uint64_t size)
{
    // Held across both the check and the construction, so two threads cannot make two sessions.
    // The mutex is not recursive: nothing the constructor calls may call createSession or
    // destroySession on this thread.
    std::lock_guard<std::mutex> hold(singletonMutex());
    if (IVRASession* existing = IVRASession::current())
        return existing;
    try {
        // Of the failures, std::bad_alloc alone becomes null. Others, such as the FileIOException
        // for the temporary file, reach the caller.
        return new IVRASession(temporaryLocation, size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

IVRASession* getSession()
{
    // Takes no mutex, which lets construction steps and clean-up hooks call it while
    // singletonMutex is held.
    IVRASession* session = IVRASession::current();
    if (!session)
        throw IVRASettingsException("Session probably not initialized correctly if at all.", 2);
    return session;
}

void destroySession() noexcept
{
    std::lock_guard<std::mutex> hold(singletonMutex());
    // Deleting null does nothing, so a call without a session is harmless. The destructor itself
    // resets the instance pointer, after which createSession can make a new session.
    delete IVRASession::current();
}

} // namespace Ivra
