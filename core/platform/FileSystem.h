#pragma once
// The file system as the codec framework and the host see it: codec streams, side files, probes
// and XML descriptions, which are used without a session and so cannot go through the run-time
// object. The platform layer implements it (platform/posix). Paths are UTF-8.

#include <cstdint>
#include <string>
#include <vector>

namespace Ivra::FileSystem {

// Descriptors are >= 0 when open, -1 on failure. Opened files are close-on-exec.
int openForReading(const std::string& path);
// Creates the file when absent and empties it when present.
int openForWriting(const std::string& path);
// Creates a new file that must not exist yet (for temporary side files).
int createExclusive(const std::string& path);
bool closeFile(int fd);

// One read or write call, retried on EINTR. Answers the bytes moved, or -1 on error.
std::int64_t readSome(int fd, void* buffer, std::int64_t count);
std::int64_t writeSome(int fd, const void* data, std::int64_t count);
// Loops until count bytes are moved, the end of the file or an error; answers the bytes moved,
// or -1 when an error came before any byte.
std::int64_t readFully(int fd, void* buffer, std::int64_t count);
bool writeFully(int fd, const void* data, std::int64_t count);

// origin: 0 from the start, 1 from the end, 2 from the current position. Answers the new
// position, or -1 on failure (the position is then unchanged).
std::int64_t seek(int fd, std::int64_t offset, int origin);
std::int64_t fileSize(int fd);
bool syncFile(int fd);

// True when path names a regular file that can be opened for reading.
bool isReadableFile(const std::string& path);
// True when path names a regular file (following links).
bool isRegularFile(const std::string& path);

// What identifies one version of a file: size, modification time (nanoseconds), device and
// inode, and whether it is a regular file.
struct FileStatus {
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool regular = false;

    bool sameVersion(const FileStatus& o) const noexcept
    {
        return size == o.size && modifiedNs == o.modifiedNs && device == o.device && inode == o.inode &&
               regular == o.regular;
    }
};
// False when the path or descriptor cannot be examined.
bool statusOf(const std::string& path, FileStatus& out);
bool statusOf(int fd, FileStatus& out);

// Test hook: told of every path this layer opens for reading (kOpen) or examines by name
// (kStatus: isReadableFile, statusOf). Answers the previous observer; null stops reporting.
enum class PathUse { kOpen, kStatus };
using PathObserver = void (*)(PathUse use, const std::string& path);
PathObserver setPathObserver(PathObserver observer) noexcept;

// The implementation tells the active path records of this thread of each path it opens or
// examines by name, with the status it found there (null: nothing there).
void notePath(const std::string& path, const FileStatus* status);

// Notes every path this thread opens for reading or examines by name while it lives, with what
// was there when it was first asked about (the session keys a remembered lookup on them).
// Records nest; each notes every path.
class PathRecord {
public:
    struct Entry {
        std::string path;
        bool present = false; // statusOf succeeded
        FileStatus status;
    };

    PathRecord() noexcept;
    ~PathRecord();
    PathRecord(const PathRecord&) = delete;
    PathRecord& operator=(const PathRecord&) = delete;

    // Each path once, in the order first seen.
    const std::vector<Entry>& entries() const noexcept { return mEntries; }

private:
    friend void notePath(const std::string& path, const FileStatus* status);
    PathRecord* mOuter;
    std::vector<Entry> mEntries;
};
bool renameFile(const std::string& from, const std::string& to);
// For replacing target safely: creates a new, uniquely named file in the folder of the file
// target names (following a symbolic link), with the permissions a plain create gives. Sets
// temporary to its path and finalPath to the path to rename it to. Answers the descriptor, or
// -1 when target exists but is not a writable regular file, or nothing can be created there.
// The new file stays locked (flock) while its descriptor is open; temporaries of the same
// target that no process holds any more (their writer died) are removed first.
int createReplacement(const std::string& target, std::string& temporary, std::string& finalPath);
bool removeFile(const std::string& path);

// What this thread's output files came to since the last resetOutputRecord: the system error of
// the first create, write, sync or rename of an output that failed (0 when none), and the
// number of output files that replaced their target (createReplacement, then renameFile).
struct OutputRecord {
    int error = 0;
    int replaced = 0;
};
OutputRecord outputRecord();
void resetOutputRecord();

} // namespace Ivra::FileSystem
