#pragma once

#include <cstdint>
#include <vector>

namespace Ivra {

class FileIOTicket;
class RunTimeInterface;

// Issues page-file requests before waiting for any (at most 100 outstanding), splitting
// requests larger than one platform request can carry, and tells whether all succeeded.
class PageIoBatch {
public:
    explicit PageIoBatch(RunTimeInterface* runTime) : mRunTime(runTime) {}
    ~PageIoBatch() { collect(); }
    PageIoBatch(const PageIoBatch&) = delete;
    PageIoBatch& operator=(const PageIoBatch&) = delete;

    void read(void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t fileId);
    void write(const void* buffer, std::uint64_t bytes, std::uint64_t offset, std::int32_t fileId);
    // Collects every outstanding request; false when any request of the batch failed.
    bool finish()
    {
        collect();
        return mOk;
    }
    std::int32_t requestCount() const { return mRequests; }

    // Waits for a request and gives its ticket back (a ticket whose request could not be
    // issued is already free). False when the request failed.
    static bool complete(RunTimeInterface* runTime, FileIOTicket* ticket);

private:
    void add(FileIOTicket* ticket);
    void collect();

    RunTimeInterface* mRunTime; // not owned
    std::vector<FileIOTicket*> mTickets;
    bool mOk = true;
    std::int32_t mRequests = 0;
};

} // namespace Ivra
