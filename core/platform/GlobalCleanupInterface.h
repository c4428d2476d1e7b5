#pragma once

namespace Ivra {

// A hook the session runs and deletes when it is destroyed (registerCleanup).
class GlobalCleanupInterface {
public:
    virtual ~GlobalCleanupInterface() = default;
    virtual void cleanup() = 0;
};

} // namespace Ivra
