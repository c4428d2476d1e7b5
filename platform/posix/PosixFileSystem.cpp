/*
 * Wraps the POSIX file calls behind descriptors and plain results, and keeps notes about them on
 * the side. Looking at or opening a path for reading tells a process-wide observer and the calling
 * thread's chain of path records. Failed output steps leave their first error in a per-thread
 * output record, which stays until it is reset. A file is replaced in steps: createReplacement
 * opens a locked temporary beside the target, the data is written through its descriptor, and
 * renameFile puts it in place.
 */
#include "core/platform/FileSystem.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <random>

namespace Ivra::FileSystem {

namespace {

std::atomic<PathObserver> gObserver{nullptr};
// The innermost record of this thread; the others follow through mOuter.
thread_local PathRecord* gRecord = nullptr;

void report(PathUse use, const std::string& path)
{
    // The pointer is loaded once, so an observer removed by another thread between the test and
    // the call cannot turn into a null call.
    if (PathObserver observer = gObserver.load(std::memory_order_acquire))
        observer(use, path);
}

void fill(const struct stat& st, FileStatus& out)
{
    out.size = std::int64_t(st.st_size);
    out.modifiedNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + std::int64_t(st.st_mtim.tv_nsec);
    out.device = std::uint64_t(st.st_dev);
    out.inode = std::uint64_t(st.st_ino);
    out.regular = S_ISREG(st.st_mode);
}

// The active path records are told what an examination of path found (st null: nothing).
void record(const std::string& path, const struct stat* st)
{
    if (!gRecord)
        return;
    FileStatus status;
    if (st)
        fill(*st, status);
    notePath(path, st ? &status : nullptr);
}

// Per thread, so one thread's failed save does not show up in the result of another.
thread_local OutputRecord gOutput;

// Keeps the first failure's reason; a failure without errno counts as an I/O error.
void noteOutputError(int error)
{
    if (gOutput.error == 0)
        gOutput.error = error != 0 ? error : EIO;
}

} // namespace

PathObserver setPathObserver(PathObserver observer) noexcept { return gObserver.exchange(observer); }

// Records nest like a stack: the constructor puts this one in front and the destructor restores
// the outer one. They must therefore end in reverse order, on the thread that made them.
PathRecord::PathRecord() noexcept : mOuter(gRecord) { gRecord = this; }

PathRecord::~PathRecord() { gRecord = mOuter; }

// Adds the path to each record of the chain that lacks it. The first finding stays, even if the
// file changes later. A record that already has the path is skipped rather than ending the walk,
// since an outer one may have started at a different time.
void notePath(const std::string& path, const FileStatus* status)
{
    for (PathRecord* r = gRecord; r; r = r->mOuter) {
        auto same = [&](const PathRecord::Entry& e) { return e.path == path; };
        if (std::find_if(r->mEntries.begin(), r->mEntries.end(), same) != r->mEntries.end())
            continue;
        PathRecord::Entry entry;
        entry.path = path;
        entry.present = status != nullptr;
        if (status)
            entry.status = *status;
        r->mEntries.push_back(std::move(entry));
    }
}

// Follows symbolic links. When nothing is found, out is left untouched, but the absence is still
// recorded.
bool statusOf(const std::string& path, FileStatus& out)
{
    if (path.empty())
        return false;
    report(PathUse::kStatus, path);
    struct stat st;
    const bool found = ::stat(path.c_str(), &st) == 0;
    record(path, found ? &st : nullptr);
    if (!found)
        return false;
    fill(st, out);
    return true;
}

// Works on an open file, so there is no path to report or record.
bool statusOf(int fd, FileStatus& out)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return false;
    fill(st, out);
    return true;
}

OutputRecord outputRecord() { return gOutput; }

void resetOutputRecord() { gOutput = OutputRecord{}; }

int openForReading(const std::string& path)
{
    if (path.empty())
        return -1;
    report(PathUse::kOpen, path);
    int fd;
    do {
        // A signal can interrupt the open before it finishes, so it is tried again. O_CLOEXEC
        // keeps the descriptor from passing to programs this process starts.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (gRecord) {
        // What the open reached; a path that did not open may still hold something.
        struct stat st;
        const bool found = fd >= 0 ? ::fstat(fd, &st) == 0 : ::stat(path.c_str(), &st) == 0;
        record(path, found ? &st : nullptr);
    }
    return fd < 0 ? -1 : fd;
}

// Empties an existing file as soon as it opens, so the old content is lost even if nothing is
// written afterwards. The mode 0666 is narrowed by the process's umask.
int openForWriting(const std::string& path)
{
    if (path.empty())
        return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        noteOutputError(errno);
    return fd < 0 ? -1 : fd;
}

int createExclusive(const std::string& path)
{
    if (path.empty())
        return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    } while (fd < 0 && errno == EINTR);
    // A name already taken is an ordinary answer for an exclusive create, so it returns -1 without
    // counting as an output error.
    if (fd < 0 && errno != EEXIST)
        noteOutputError(errno);
    return fd < 0 ? -1 : fd;
}

bool closeFile(int fd)
{
    if (fd < 0)
        return false;
    // Linux releases the descriptor even when close reports EINTR: never retry.
    return ::close(fd) == 0;
}

// May deliver fewer bytes than asked for. 0 means the end of the file, or a count of 0.
std::int64_t readSome(int fd, void* buffer, std::int64_t count)
{
    if (fd < 0 || count < 0)
        return -1;
    if (count == 0)
        return 0;
    ssize_t n;
    do {
        n = ::read(fd, buffer, std::size_t(count));
    } while (n < 0 && errno == EINTR);
    return n;
}

std::int64_t writeSome(int fd, const void* data, std::int64_t count)
{
    if (fd < 0 || count < 0)
        return -1;
    if (count == 0)
        return 0;
    ssize_t n;
    do {
        n = ::write(fd, data, std::size_t(count));
    } while (n < 0 && errno == EINTR);
    return n;
}

std::int64_t readFully(int fd, void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    auto* p = static_cast<unsigned char*>(buffer);
    while (done < count) {
        const std::int64_t n = readSome(fd, p + done, count - done);
        // An error after some bytes were read returns those bytes, so a short count can mean an
        // error as well as the end of the file. -1 means that nothing was read.
        if (n < 0)
            return done > 0 ? done : -1;
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

bool writeFully(int fd, const void* data, std::int64_t count)
{
    std::int64_t done = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    while (done < count) {
        const std::int64_t n = writeSome(fd, p + done, count - done);
        // A write that accepts nothing counts as a failure, as repeating it might never end. It
        // passes 0, which noteOutputError turns into EIO.
        if (n <= 0) {
            noteOutputError(n < 0 ? errno : 0);
            return false;
        }
        done += n;
    }
    return true;
}

std::int64_t seek(int fd, std::int64_t offset, int origin)
{
    if (fd < 0)
        return -1;
    int whence;
    // The numbering is this function's own: 1 is the end and 2 the current position, the reverse
    // of the Linux SEEK_ values, so origin must not be passed on directly.
    switch (origin) {
    case 0: whence = SEEK_SET; break;
    case 1: whence = SEEK_END; break;
    case 2: whence = SEEK_CUR; break;
    default: return -1;
    }
    const off_t r = ::lseek(fd, off_t(offset), whence);
    return r < 0 ? -1 : std::int64_t(r);
}

std::int64_t fileSize(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return std::int64_t(st.st_size);
}

bool syncFile(int fd)
{
    if (fd < 0)
        return false;
    // Success means that the kernel has flushed the file's data to its device; a write alone may
    // leave it in memory.
    if (::fsync(fd) == 0)
        return true;
    noteOutputError(errno);
    return false;
}

bool isReadableFile(const std::string& path)
{
    if (path.empty())
        return false;
    report(PathUse::kStatus, path);
    struct stat st;
    const bool found = ::stat(path.c_str(), &st) == 0;
    record(path, found ? &st : nullptr);
    // The type is tested first because access would also accept a readable folder.
    if (!found || !S_ISREG(st.st_mode))
        return false;
    return ::access(path.c_str(), R_OK) == 0;
}

bool isRegularFile(const std::string& path)
{
    if (path.empty())
        return false;
    report(PathUse::kStatus, path);
    struct stat st;
    const bool found = ::stat(path.c_str(), &st) == 0;
    record(path, found ? &st : nullptr);
    return found && S_ISREG(st.st_mode);
}

bool renameFile(const std::string& from, const std::string& to)
{
    if (from.empty() || to.empty())
        return false;
    // rename swaps the name in one step, so others see either the old file or the new one. It
    // fails across file systems, which is why the temporaries are made in the target's folder.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        noteOutputError(errno);
        return false;
    }
    ++gOutput.replaced;
    return true;
}

namespace {

// The suffix of a temporary: twelve lower-case hex digits and ".tmp".
bool isTemporarySuffix(const char* rest)
{
    // The terminating zero is no hex digit, so a short name stops the loop before it reads past
    // the end.
    for (int i = 0; i < 12; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(rest[i])) || std::isupper(static_cast<unsigned char>(rest[i])))
            return false;
    return std::strcmp(rest + 12, ".tmp") == 0;
}

// Removes the temporaries of the same target that a process left when it died: each is locked by
// its writer for as long as that process lives, so one whose lock can be taken, and that is
// not brand new (a writer takes the lock right after it creates the file), has no writer.
void removeStaleTemporaries(const std::string& folder, const std::string& base)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + base + ".";
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // The 16 is twelve digits plus ".tmp". For the base "a.dat", ".a.dat.0123456789ab.tmp"
        // matches.
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0 || std::strlen(name) != prefix.size() + 16 ||
            !isTemporarySuffix(name + prefix.size()))
            continue;
        const std::string path = folder + name;
        // O_NONBLOCK keeps a pipe of that name from stalling the open, and O_NOFOLLOW refuses a
        // symbolic link.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat held, named;
        // The lock is tried without waiting, so a live writer's file is passed over. The name is
        // looked up again after locking, because it may have been removed or given to another file
        // since the open; unlinking goes by name and would hit that one.
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && now.tv_sec - held.st_mtim.tv_sec >= 2 &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_ino == held.st_ino &&
            named.st_dev == held.st_dev)
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace

// Returns the descriptor of a new, empty temporary, with its name and the path it should be
// renamed to. A refusal returns -1 and notes the reason in the output record.
int createReplacement(const std::string& target, std::string& temporary, std::string& finalPath)
{
    auto refuse = [](int error) {
        noteOutputError(error);
        return -1;
    };
    if (target.empty())
        return refuse(ENOENT);
    if (target.back() == '/')
        return refuse(EISDIR);
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        // A folder or a device is never replaced by a file.
        if (S_ISDIR(st.st_mode))
            return refuse(EISDIR);
        if (!S_ISREG(st.st_mode))
            return refuse(EINVAL);
        // Renaming over a file needs write access to its folder, not to the file, so without this
        // test a read-only target would be replaced.
        if (::access(target.c_str(), W_OK) != 0)
            return refuse(errno);
        finalPath = target;
        struct stat link;
        // A rename onto a link would replace the link itself. Resolving it first keeps the link
        // and puts both the temporary and the new file where the real file is.
        if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            char resolved[PATH_MAX];
            if (!::realpath(target.c_str(), resolved))
                return refuse(errno);
            finalPath = resolved;
        }
    } else if (errno == ENOENT) {
        finalPath = target;
    } else {
        return refuse(errno);
    }
    const std::size_t slash = finalPath.rfind('/');
    // Keeps the trailing slash, so names can be appended directly: "a/b.txt" splits into "a/" and
    // "b.txt". Without a slash it is empty, meaning the current folder.
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    // Short enough that the suffix keeps the name within the file system's limit.
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    if (base.size() > 128)
        base.resize(128);

    removeStaleTemporaries(folder, base);

    static std::atomic<unsigned> counter{0};
    std::random_device device;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[40];
        // Eight random digits and four from the counter make the twelve that isTemporarySuffix
        // expects; a change of this format must be made there and in the length test too. The
        // counter separates threads of one process.
        std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", unsigned(device()), counter.fetch_add(1) & 0xFFFFu);
        const std::string path = folder + "." + base + suffix;
        int fd;
        do {
            fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            // Held until the descriptor closes: while this process lives, no later save takes
            // the file for a dead one's.
            ::flock(fd, LOCK_EX | LOCK_NB);
            temporary = path;
            return fd;
        }
        // Only a name collision is worth another attempt with a new suffix; other errors would
        // most likely repeat.
        if (errno != EEXIST)
            return refuse(errno);
    }
    return refuse(EEXIST);
}

// Removes a symbolic link itself, not the file it leads to. A failure is not noted in the output
// record.
bool removeFile(const std::string& path) { return !path.empty() && ::unlink(path.c_str()) == 0; }

} // namespace Ivra::FileSystem
