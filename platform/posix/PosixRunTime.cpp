/*
 * Provides files, memory, locks and small services to the rest of the program over Linux calls.
 * Opening a file stores its descriptor in a table and gives back an id, which the transfer calls
 * turn into a descriptor again. A read or write takes a ticket from a fixed pool, does the whole
 * transfer at once and leaves the outcome in the ticket. The caller then asks wait for the result
 * and must hand the ticket to resetTicket, or the pool runs dry. The file table and the ticket
 * pool each have their own mutex.
 */
#include "platform/posix/PosixRunTime.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/contracts/FileSpecifier.h"
#include "core/base/StringBuffer.h"
#include "platform/posix/PosixAllocators.h"
#include "platform/posix/PosixHeap.h"
#include "platform/posix/PosixLocks.h"

namespace Ivra {

namespace {

// Linux moves at most this much in one read or write call.
constexpr std::uint64_t kMaxChunk = 0x40000000u;

// The UTF-8 path of a specifier that names a file; empty when it names none.
std::string filePath(const FileSpecifier* file)
{
    if (!file || file->kind() != 0 || file->path().isEmpty())
        return std::string();
    return file->path().toUtf8();
}

int openAnonymousIn(const std::string& folder)
{
    // The file never gets a name, so it disappears when its descriptor is closed.
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // File systems without O_TMPFILE: a unique name, removed at once.
    std::string name = folder + "/ivra-page-XXXXXX";
    // mkostemp replaces the X characters in place, which is why it needs a writable buffer.
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The data stays usable through the descriptor until that is closed.
    unlink(name.c_str());
    return fd;
}

// Creates the file at path without following a link and without replacing anything, then
// removes the name, provided it still names the file just made.
int openAnonymousAt(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat made {};
    struct stat named {};
    // Device and inode together identify a file. If the name was moved or replaced in the
    // meantime, the other file is left alone.
    if (fstat(fd, &made) == 0 && lstat(path.c_str(), &named) == 0 && made.st_dev == named.st_dev &&
        made.st_ino == named.st_ino)
        unlink(path.c_str());
    return fd;
}

bool isFolderNoFollow(const std::string& path)
{
    // O_PATH needs no read permission on the folder itself. A symbolic link to a folder answers
    // false because of O_NOFOLLOW.
    const int fd = open(path.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Answers 0 when the figure cannot be read, which memoryStatus takes as unknown.
std::uint64_t availableMemoryKB()
{
    std::FILE* info = std::fopen("/proc/meminfo", "r");
    if (!info)
        return 0;
    char line[256];
    std::uint64_t kb = 0;
    while (std::fgets(line, sizeof line, info)) {
        if (std::strncmp(line, "MemAvailable:", 13) == 0) {
            // Skips the 13 characters of the label; strtoull passes over the blanks and stops
            // before the unit, so "MemAvailable:  2048 kB" gives 2048.
            kb = std::strtoull(line + 13, nullptr, 10);
            break;
        }
    }
    std::fclose(info);
    return kb;
}

} // namespace

// The time-out has no use, as nothing is still in flight. A non-zero mResult marks a ticket that
// carries no request, such as a cleared or the refused one. A request for 0 bytes on an open file
// completes, because 0 of 0 bytes were moved.
bool PosixFileIOTicket::wait(std::uint32_t)
{
    if (mResult != 0)
        return false;
    if (mError == 0 && mTransferred == mRequested)
        mState = kCompleted;
    return mState == kCompleted;
}

// Leaves mTaken and mHolder alone; resetTicket changes those under the pool mutex.
void PosixFileIOTicket::clear()
{
    mBuffer = nullptr;
    mOffset = 0;
    mRequested = 0;
    mTransferred = 0;
    mError = 0;
    mState = kIdle;
    mResult = 1;
}

PosixRunTime::PosixRunTime()
    : mFixedBlockHeapCreator(std::make_unique<DefaultFixedBlockHeapCreator>()),
      mLargeAllocator(std::make_unique<DefaultLargeMemoryAllocator>()),
      mGeneralAllocator(std::make_unique<DefaultMemoryAllocator>())
{
    // mResult keeps its initial 1, so wait on this ticket answers false.
    mRefusedTicket.mError = EBUSY;
}

PosixRunTime::~PosixRunTime()
{
    std::lock_guard<std::mutex> hold(mFilesLock);
    for (OpenFile& file : mFiles) {
        if (file.descriptor >= 0)
            ::close(file.descriptor);
        file.descriptor = -1;
    }
}

double PosixRunTime::hypot(double x, double y) { return std::hypot(x, y); }

ReadManyWriteOneLock* PosixRunTime::newReadWriteLock() { return new (std::nothrow) PosixReadWriteLock; }

MutexLock* PosixRunTime::newMutex() { return new (std::nothrow) Light_Mutex; }

Event* PosixRunTime::newEvent() { return new (std::nothrow) PosixEvent; }

bool PosixRunTime::memoryStatus(std::uint64_t& totalPhysicalKB, std::uint64_t& availablePhysicalKB)
{
    struct sysinfo info {};
    totalPhysicalKB = 0;
    availablePhysicalKB = 0;
    if (sysinfo(&info) == 0) {
        // sysinfo counts in blocks of mem_unit bytes: 2097152 blocks of 4096 bytes make 8388608
        // KB.
        totalPhysicalKB = static_cast<std::uint64_t>(info.totalram) * info.mem_unit / 1024u;
        availablePhysicalKB = (static_cast<std::uint64_t>(info.freeram) + info.bufferram) * info.mem_unit / 1024u;
    }
    // Preferred over the sysinfo figure because MemAvailable also counts page cache that the
    // kernel can reclaim.
    if (const std::uint64_t available = availableMemoryKB())
        availablePhysicalKB = available;
    return true;
}

TileHeap* PosixRunTime::newTileHeap(std::uint32_t unitKB, std::uint32_t unitCount)
{
    std::uint64_t total = 0;
    std::uint64_t available = 0;
    // The memory figures matter only for the automatic budget, so a given unit count skips the
    // query.
    if (unitCount == 0)
        memoryStatus(total, available);
    return new (std::nothrow) PosixHeap(unitKB, unitCount, total, available);
}

std::uint64_t PosixRunTime::capFreeSpace(std::uint64_t freeBytes, std::int64_t fileSystemType)
{
    // On FAT 5000000000 free bytes become 4294967294, while 3000000000 stay as they are.
    if (fileSystemType == MSDOS_SUPER_MAGIC && freeBytes > 4294967294u)
        return 4294967294u;
    return freeBytes;
}

std::uint64_t PosixRunTime::volumeFreeSpace(const StringBuffer& path)
{
    std::string at = path.isEmpty() ? std::string(".") : path.toUtf8();
    // A path that does not exist yet (a paging file to be made) is measured at its nearest
    // existing folder.
    for (;;) {
        struct statvfs vfs {};
        if (statvfs(at.c_str(), &vfs) == 0) {
            struct statfs fs {};
            // If statfs fails, type 0 matches no FAT volume and the figure goes uncapped.
            const std::int64_t type = statfs(at.c_str(), &fs) == 0 ? static_cast<std::int64_t>(fs.f_type) : 0;
            // f_bavail leaves out the blocks reserved for privileged users.
            return capFreeSpace(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize, type);
        }
        // Drops the last path part and tries again: "data/new/page" goes to "data/new", "data" and
        // then ".", while "/x/y" goes to "/x" and then "/". Failing at "." or "/" ends the loop
        // with 0.
        const std::size_t slash = at.find_last_of('/');
        if (slash == std::string::npos) {
            if (at == ".")
                return 0;
            at = ".";
        } else if (slash == 0) {
            if (at == "/")
                return 0;
            at = "/";
        } else {
            at.resize(slash);
        }
    }
}

// Takes over the descriptor: it is stored in the table, or closed if the table cannot grow. Ids
// start at 1, so with three entries and no free id the new file gets id 4 at index 3.
std::int32_t PosixRunTime::addFile(int descriptor, std::string path)
{
    try {
        std::lock_guard<std::mutex> hold(mFilesLock);
        if (!mFreeIds.empty()) {
            // The most recently closed id is reused first, so an id kept after close may come to
            // name another file.
            const std::int32_t id = mFreeIds.back();
            mFreeIds.pop_back();
            mFiles[static_cast<std::size_t>(id - 1)] = OpenFile{descriptor, std::move(path)};
            return id;
        }
        mFiles.push_back(OpenFile{descriptor, std::move(path)});
        return static_cast<std::int32_t>(mFiles.size());
    } catch (const std::bad_alloc&) {
        ::close(descriptor);
        return kInvalidFileId;
    }
}

// The mutex is released on return, so the caller must not let the id be closed while it still uses
// the descriptor. A closed entry holds -1, which serves as the answer here too.
int PosixRunTime::descriptorOf(std::int32_t fileId)
{
    std::lock_guard<std::mutex> hold(mFilesLock);
    if (fileId < 1 || static_cast<std::size_t>(fileId) > mFiles.size())
        return -1;
    return mFiles[static_cast<std::size_t>(fileId - 1)].descriptor;
}

std::int32_t PosixRunTime::openRead(const FileSpecifier* file)
{
    const std::string path = filePath(file);
    if (path.empty())
        return kInvalidFileId;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? kInvalidFileId : addFile(fd, path);
}

std::int32_t PosixRunTime::openWrite(const FileSpecifier* file)
{
    const std::string path = filePath(file);
    if (path.empty())
        return kInvalidFileId;
    // O_EXCL makes this fail when the file already exists, so nothing is overwritten. The
    // descriptor is write-only, and a read through this id ends with an error in the ticket.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? kInvalidFileId : addFile(fd, path);
}

std::int32_t PosixRunTime::openTemporary(const FileSpecifier* file)
{
    const std::string path = filePath(file);
    if (path.empty())
        return kInvalidFileId;
    // A folder gets a nameless file inside it; any other path is taken as the name of the file to
    // create, which must not exist yet.
    const int fd = isFolderNoFollow(path) ? openAnonymousIn(path) : openAnonymousAt(path);
    return fd < 0 ? kInvalidFileId : addFile(fd, path);
}

std::uint64_t PosixRunTime::setFileSize(std::int32_t fileId, std::uint64_t size)
{
    const int fd = descriptorOf(fileId);
    if (fd < 0)
        return 0;
    // Larger values do not fit the signed off_t, so the file keeps its size.
    if (size <= static_cast<std::uint64_t>(INT64_MAX))
        ftruncate(fd, static_cast<off_t>(size));
    // The size is read back from the file rather than assumed, so a refused change shows as a
    // result that differs from the request.
    struct stat status {};
    if (fstat(fd, &status) != 0)
        return 0;
    return static_cast<std::uint64_t>(status.st_size);
}

void PosixRunTime::close(std::int32_t fileId)
{
    std::lock_guard<std::mutex> hold(mFilesLock);
    if (fileId < 1 || static_cast<std::size_t>(fileId) > mFiles.size())
        return;
    OpenFile& file = mFiles[static_cast<std::size_t>(fileId - 1)];
    // Makes a second close of the same id harmless: without it the id would enter mFreeIds twice
    // and two files would share it.
    if (file.descriptor < 0)
        return;
    ::close(file.descriptor);
    file = OpenFile();
    try {
        mFreeIds.push_back(fileId);
    } catch (const std::bad_alloc&) {
        // The id is simply not reused.
    }
}

// Finds a free ticket, waiting if need be. It gives null when the calling thread itself holds all
// of them, since it would then wait for itself forever.
PosixFileIOTicket* PosixRunTime::takeTicket()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> hold(mTicketPoolLock);
    for (;;) {
        bool heldElsewhere = false;
        for (PosixFileIOTicket& ticket : mTickets) {
            if (!ticket.mTaken) {
                ticket.mTaken = true;
                ticket.mHolder = self;
                return &ticket;
            }
            // One ticket held by another thread is enough to make waiting worthwhile.
            heldElsewhere = heldElsewhere || ticket.mHolder != self;
        }
        // Requests complete when issued, so only another thread can give a ticket back.
        if (!heldElsewhere)
            return nullptr;
        // Waiting releases the pool mutex so that resetTicket can get in. The pool is scanned
        // afresh after waking, because another thread may have taken the ticket first.
        mTicketFreed.wait(hold);
    }
}

// A non-null buffer means read into it; otherwise source is written. Except for the refused
// ticket, the result belongs to the caller until resetTicket, even when the transfer failed.
FileIOTicket* PosixRunTime::transfer(void* buffer, const void* source, std::uint64_t byteCount, std::uint64_t offset,
                                     std::int32_t fileId)
{
    PosixFileIOTicket* ticket = takeTicket();
    if (!ticket)
        return &mRefusedTicket;
    // The const is cast away only for storing the pointer; the write below uses source itself.
    ticket->mBuffer = buffer ? buffer : const_cast<void*>(source);
    ticket->mOffset = offset;
    ticket->mRequested = byteCount;
    ticket->mTransferred = 0;
    ticket->mError = 0;
    ticket->mState = FileIOTicket::kPending;
    // 0 marks the ticket as carrying a request, which lets wait judge the outcome.
    ticket->mResult = 0;

    const int fd = descriptorOf(fileId);
    if (fd < 0) {
        ticket->mError = EBADF;
        ticket->mState = FileIOTicket::kIdle;
        return ticket;
    }
    std::uint64_t done = 0;
    while (done < byteCount) {
        // Stops before an offset that off_t cannot hold; the second test catches a sum that
        // wrapped round 64 bits.
        if (offset + done > static_cast<std::uint64_t>(INT64_MAX) || offset + done < offset) {
            ticket->mError = EOVERFLOW;
            break;
        }
        // A request of 2.5 GiB goes out as 1 GiB, 1 GiB and 0.5 GiB if each call moves all it is
        // given.
        const std::uint64_t chunk = std::min(byteCount - done, kMaxChunk);
        const auto at = static_cast<off_t>(offset + done);
        // pread and pwrite take the position as an argument, so threads sharing a file do not
        // disturb each other's offset.
        const ssize_t moved = buffer ? pread(fd, static_cast<unsigned char*>(buffer) + done, chunk, at)
                                     : pwrite(fd, static_cast<const unsigned char*>(source) + done, chunk, at);
        if (moved < 0) {
            // A signal came before anything moved, so the same chunk is tried again.
            if (errno == EINTR)
                continue;
            ticket->mError = errno;
            break;
        }
        if (moved == 0) {
            ticket->mError = EIO; // end of file (or a device that takes nothing)
            break;
        }
        // Short transfers are normal; the loop goes on from where the last one stopped.
        done += static_cast<std::uint64_t>(moved);
    }
    // Set after a failure too, so the caller can see how much was moved before it.
    ticket->mTransferred = done;
    // A successful ticket stays pending until wait turns it to completed.
    if (ticket->mError != 0)
        ticket->mState = FileIOTicket::kIdle;
    return ticket;
}

FileIOTicket* PosixRunTime::readAsync(void* buffer, std::uint64_t byteCount, std::uint64_t offset, std::int32_t fileId)
{
    if (!buffer && byteCount > 0)
        return &mRefusedTicket;
    // Gives an empty read a non-null address, because transfer would take a null buffer for a
    // write.
    static unsigned char none;
    return transfer(buffer ? buffer : &none, nullptr, byteCount, offset, fileId);
}

FileIOTicket* PosixRunTime::writeAsync(const void* buffer, std::uint64_t byteCount, std::uint64_t offset,
                                       std::int32_t fileId)
{
    if (!buffer && byteCount > 0)
        return &mRefusedTicket;
    static const unsigned char none = 0;
    return transfer(nullptr, buffer ? buffer : &none, byteCount, offset, fileId);
}

void PosixRunTime::resetTicket(FileIOTicket* ticket)
{
    // The refused ticket is shared and not part of the pool; clearing it would lose its EBUSY.
    if (!ticket || ticket == &mRefusedTicket)
        return;
    // The pointer is matched by address, so a ticket from elsewhere is ignored.
    for (PosixFileIOTicket& own : mTickets) {
        if (&own != ticket)
            continue;
        // Clearing and releasing happen under one lock, so no thread can take the ticket half
        // cleared.
        std::lock_guard<std::mutex> hold(mTicketPoolLock);
        own.clear();
        own.mTaken = false;
        own.mHolder = std::thread::id();
        // One ticket came free, so one waiting thread is enough to wake.
        mTicketFreed.notify_one();
        return;
    }
}

void PosixRunTime::convertString(const StringBuffer& source, StringBuffer& destination, std::uint32_t targetEncoding)
{
    StringBuffer::convert(source, destination, targetEncoding);
}

void PosixRunTime::toWide(const StringBuffer& source, StringBuffer& destination)
{
    // Text that is already wide is assigned directly, without a conversion.
    if (source.encoding() == StringBuffer::kWide)
        destination.assign(source);
    else
        convertString(source, destination, StringBuffer::kWide);
}

std::int32_t PosixRunTime::multibyteLength(const unsigned char* text)
{
    if (!text)
        return 0;
    // Counts bytes, not characters, and includes the final zero: "abc" gives 4 and an empty text
    // 1, while null gives 0.
    return static_cast<std::int32_t>(std::strlen(reinterpret_cast<const char*>(text)) + 1);
}

void PosixRunTime::reportAssertion(const char* expression, const char* file, std::uint32_t line)
{
    // Only prints; execution goes on afterwards. Null texts are replaced because %s must not
    // receive null.
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %u\n", expression ? expression : "", file ? file : "",
                 line);
}

bool PosixRunTime::loggingEnabled()
{
    const char* value = std::getenv("IVRALOGGING");
    // Only the exact value "1" turns logging on; the environment is read at each call.
    return value && std::strcmp(value, "1") == 0;
}

// The three getters lend out objects that the run-time owns; they are destroyed along with it.
MemoryAllocatorInterface* PosixRunTime::memoryAllocator() { return mGeneralAllocator.get(); }

MemoryAllocatorInterface* PosixRunTime::largeMemoryAllocator() { return mLargeAllocator.get(); }

FixedBlockHeapCreatorInterface* PosixRunTime::fixedBlockHeapCreator() { return mFixedBlockHeapCreator.get(); }

} // namespace Ivra

Ivra::RunTimeInterface* createPosixRunTime() { return new (std::nothrow) Ivra::PosixRunTime; }

// Each call makes a new run-time object, with its own file table and ticket pool.
Ivra::RunTimeInterface* Ivra::createPlatformRunTime() { return createPosixRunTime(); }
