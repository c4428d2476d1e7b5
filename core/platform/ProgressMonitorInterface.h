#pragma once

namespace Ivra {

// The session's optional progress object. progress answers false to ask the caller to stop.
class ProgressMonitorInterface {
public:
    virtual ~ProgressMonitorInterface() = default;
    virtual bool progress(int done, int total) = 0;
};

} // namespace Ivra
