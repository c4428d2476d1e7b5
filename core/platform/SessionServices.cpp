/*
 * One atomic pointer holds the published session services; release on publishing pairs with
 * acquire on reading, so readers see a fully built object.
 */
#include "core/platform/SessionServices.h"

#include <atomic>

#include "core/base/Exceptions.h"

namespace Ivra {

namespace {

std::atomic<SessionServices*> gServices{nullptr};

} // namespace

SessionServices* currentSessionServices() noexcept { return gServices.load(std::memory_order_acquire); }

SessionServices* sessionServices()
{
    SessionServices* services = currentSessionServices();
    if (services == nullptr)
        throw IVRASettingsException("Session probably not initialized correctly if at all.", 2);
    return services;
}

void publishSessionServices(SessionServices* services) noexcept
{
    gServices.store(services, std::memory_order_release);
}

void withdrawSessionServices(SessionServices* services) noexcept
{
    // A failed exchange writes the current pointer into the by-value parameter only, so a newer
    // session's publication stays untouched.
    gServices.compare_exchange_strong(services, nullptr, std::memory_order_acq_rel);
}

} // namespace Ivra
