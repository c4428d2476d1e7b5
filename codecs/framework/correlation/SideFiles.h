#pragma once
// Path and file helpers shared by the side-file correlations.

#include <cstdint>
#include <string>

namespace Ivra::SideFiles {

// The first of path, path with its extension in lower case and in upper case that names a
// readable regular file.
bool findExisting(const std::u16string& path, std::u16string& found);
bool isReadable(const std::u16string& path);

// Reads a whole file of at least minimumSize and fewer than limit bytes; false otherwise.
bool readWholeFile(const std::u16string& path, std::int64_t minimumSize, std::int64_t limit,
                   std::string& out);

// Writes a side file through a temporary file in the same folder that replaces the target only
// once everything was written. An uncommitted writer removes its temporary file.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
    ~AtomicFileWriter();

    bool open(const std::u16string& target);
    bool write(const void* data, std::int64_t count);
    // Closes and renames over the target; false (and nothing replaced) on any failure.
    bool commit();
    void abandon();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    bool failed_ = false;
};

} // namespace Ivra::SideFiles
