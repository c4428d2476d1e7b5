/*
 * Splits page transfers into asynchronous requests and gathers their outcome in one flag. Each
 * piece's ticket is queued by add and waited for in collect, which runs when the queue fills, on
 * finish and on destruction. A failure does not stop later requests, so the buffers must stay
 * valid until the batch is collected.
 */
#include "core/paging/PageIoBatch.h"

#include <algorithm>

#include "core/platform/FileIOTicket.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

namespace {

constexpr std::size_t kMaxOutstanding = 100;
constexpr std::uint64_t kMaxRequestBytes = std::uint64_t{1} << 30;

} // namespace

bool PageIoBatch::complete(RunTimeInterface* runTime, FileIOTicket* ticket)
{
    if (ticket == nullptr)
        return false;
    if (ticket->result() != 0)
        return false; // never issued; the run-time has freed it
    const bool ok = ticket->wait();
    runTime->resetTicket(ticket);
    return ok;
}

void PageIoBatch::read(void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t fileId)
{
    auto* at = static_cast<unsigned char*>(buffer);
    while (bytes > 0) {
        // A transfer of 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB; zero bytes issue nothing.
        const std::uint64_t n = std::min(bytes, kMaxRequestBytes);
        add(mRunTime->readAsync(at, n, offset, fileId));
        at += n;
        offset += n;
        bytes -= n;
    }
}

void PageIoBatch::write(const void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t fileId)
{
    const auto* at = static_cast<const unsigned char*>(buffer);
    while (bytes > 0) {
        const std::uint64_t n = std::min(bytes, kMaxRequestBytes);
        add(mRunTime->writeAsync(at, n, offset, fileId));
        at += n;
        offset += n;
        bytes -= n;
    }
}

void PageIoBatch::add(FileIOTicket* ticket)
{
    ++mRequests;
    // A request without a ticket still counts in mRequests, but marks the whole batch as failed.
    if (ticket == nullptr) {
        mOk = false;
        return;
    }
    mTickets.push_back(ticket);
    if (mTickets.size() >= kMaxOutstanding)
        collect();
}

void PageIoBatch::collect()
{
    for (FileIOTicket* t : mTickets)
        if (!complete(mRunTime, t))
            mOk = false;
    mTickets.clear();
}

} // namespace Ivra
