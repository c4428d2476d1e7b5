#pragma once

#include "host/HostExport.h"

namespace Ivra {
class ProgressMonitorInterface;
} // namespace Ivra

namespace Pelk::Devices {

class IvraImageHandler;

// The owning handler's session settings, for hosts that do not include the library's headers.
// The memory limit for tiles and strips is in KiB (0 asks for the automatic budget); each call
// answers the limit in force afterwards, 0 without a session.
IVRA_HOST_API int setSessionMemoryLimit(const IvraImageHandler& handler, int kilobytes);
IVRA_HOST_API int sessionMemoryLimit(const IvraImageHandler& handler);
// The monitor (not owned, null for none) that loads and saves report to; answers the previous one.
IVRA_HOST_API Ivra::ProgressMonitorInterface* setSessionProgressMonitor(const IvraImageHandler& handler,
                                                                        Ivra::ProgressMonitorInterface* monitor);

} // namespace Pelk::Devices
