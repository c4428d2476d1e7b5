#pragma once

#include <cstdint>
#include <utility>

namespace Ivra {

class JobManager;

// A strip buffer as its job sees it. A row is one unit of the strip (one tile).
struct JobBuffer {
    std::int32_t rows = 0;
    std::int32_t bytesPerRow = 0;
    void* data = nullptr;
};

// A memory client (a row composer or decomposer): registers with the job manager, asks for a
// strip buffer before each strip and gives it back after it. After every acquireBuffer, and
// after each readTiles into the buffer, the job must read its JobBuffer again: the manager may
// exchange the buffer for read-ahead and write-behind.
class Job {
public:
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // Removes the job from its manager when one is set.
    virtual ~Job();

    virtual std::int32_t bytesPerRow() = 0;
    // first: strips the job will visit; second: rows of a full strip buffer.
    virtual void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) = 0;
    // True when the job visits strips from the last to the first.
    virtual bool isReverse() = 0;
    // The job's position and total in its own terms; the manager does not call it.
    virtual void range(std::int32_t& position, std::int32_t& total) = 0;

    void setManager(JobManager* manager) { mManager = manager; }
    JobManager* manager() const { return mManager; }
    std::int32_t id() const { return mId; }
    void setId(std::int32_t id) { mId = id; }

    // Asks the manager for this job's strip buffer and returns the job's JobBuffer.
    const JobBuffer& acquireBuffer();
    void releaseBuffer();
    void setBuffer(std::int32_t rows, void* data);

    const JobBuffer& buffer() const { return mBuffer; }
    void* currentData() const { return mCurrentData; }
    std::int32_t currentRows() const { return mCurrentRows; }

private:
    JobManager* mManager = nullptr;
    JobBuffer mBuffer;
    void* mCurrentData = nullptr;
    std::int32_t mCurrentRows = 0;
    std::int32_t mId = -1;
};

// Sizes the strip buffers of all jobs against one memory budget.
class JobManager {
public:
    virtual ~JobManager() = default;
    // Replaces the budget; 0 kilobytes asks for the automatic budget. Returns the capacity in
    // 16 KB units.
    virtual std::int32_t setMemoryLimit(std::int32_t kilobytes) = 0;
    // The budget in kilobytes.
    virtual std::int32_t memoryLimit() = 0;
    virtual void addJob(Job* job) = 0;
    virtual void removeJob(Job* job) = 0;
    // Gives the job a strip buffer of at least one row (through Job::setBuffer), or throws
    // SystemException when not even one row of memory can be had.
    virtual void acquireBuffer(Job* job) = 0;
    virtual void releaseBuffer(Job* job) = 0;
};

} // namespace Ivra
