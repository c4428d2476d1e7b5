// The session's paging and job manager, over the session's run-time object.

#include "core/paging/TemporaryPagingAndJobManager.h"
#include "core/platform/SessionServices.h"

namespace Ivra {

JobManager* createTemporaryPagingAndJobManager()
{
    return createTemporaryPagingAndJobManager(sessionServices()->runTime());
}

TemporaryFilePagingSystemInterface* createSessionPagingSystem(const FileSpecifier* location)
{
    return createSessionPagingSystem(sessionServices()->jobManager(), location);
}

} // namespace Ivra
