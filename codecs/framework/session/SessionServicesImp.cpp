// The session's side of the services the library below the framework uses: the delay-load and
// direct-read paging systems, made on first request, and the image registry.

#include "codecs/framework/session/IVRASession.h"
#include "core/images/ImageRep.h"
#include "core/images/TiledImage.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/platform/LockGuards.h"

namespace Ivra {

PagingSystemInterface* IVRASession::delayLoadPagingSystem()
{
    // Test and creation share one lock, so two threads asking at once get the same object.
    MutexLockGuard hold(mCreationLock.get());
    if (!mDelayLoadPagingSystem)
        mDelayLoadPagingSystem = new DelayLoadPageSystem(pagingSystem(), mRunTime.get());
    return mDelayLoadPagingSystem;
}

PagingSystemInterface* IVRASession::directReadPagingSystem()
{
    MutexLockGuard hold(mCreationLock.get());
    if (!mDirectReadPagingSystem)
        mDirectReadPagingSystem = new DirectReadPagingSystem(mRunTime.get());
    return mDirectReadPagingSystem;
}

void IVRASession::registerImage(ImageRep* image)
{
    auto* imp = dynamic_cast<ImageImp*>(image);
    if (!imp)
        return;
    ReactorListLock hold(mImages);
    // The id from add() is stored in the image, where unregisterImage() reads it to find the
    // entry.
    imp->setId(mImages.add(image));
}

void IVRASession::unregisterImage(ImageRep* image)
{
    auto* imp = dynamic_cast<ImageImp*>(image);
    if (!imp)
        return;
    ReactorListLock hold(mImages);
    // The entry goes only if it is this very image, so an id whose slot holds another image
    // removes nothing.
    if (mImages.entry(imp->id()) == image)
        mImages.removeAt(imp->id());
}

// The lock covers this call alone: the count may be out of date by the time image() runs.
std::int32_t IVRASession::imageCount() const
{
    ReactorListLock hold(mImages);
    return mImages.count();
}

ImageRep* IVRASession::image(std::int32_t n) const
{
    ReactorListLock hold(mImages);
    // The cast matches registerImage(), which adds the ImageRep pointer and not the ImageImp one.
    return static_cast<ImageRep*>(mImages.at(n));
}

} // namespace Ivra
