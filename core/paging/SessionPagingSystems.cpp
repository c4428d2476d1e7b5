// The session's paging systems: the paging and job manager over the session's run-time object,
// and the delay-load and direct-read systems made on first request.

#include "codecs/framework/session/IVRASession.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/paging/TemporaryPagingAndJobManager.h"
#include "core/platform/LockGuards.h"

namespace Ivra {

JobManager* createTemporaryPagingAndJobManager()
{
    return createTemporaryPagingAndJobManager(getSession()->runTime());
}

TemporaryFilePagingSystemInterface* createSessionPagingSystem(const FileSpecifier* location)
{
    return createSessionPagingSystem(getSession()->jobManager(), location);
}

PagingSystemInterface* IVRASession::delayLoadPagingSystem()
{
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

} // namespace Ivra
