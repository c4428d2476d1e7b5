#pragma once
// Path and file helpers shared by the side-file correlations.

#include <cstdint>
#include <string>

namespace Ivra {
class FileSpecifier;
}

namespace Ivra::SideFiles {

// The first of path, path with its extension in lower case and in upper case that names a
// readable regular file.
bool findExisting(const std::u16string& path, std::u16string& found);
bool isReadable(const std::u16string& path);

// Reads a whole file of at least minimumSize and fewer than limit bytes; false otherwise.
bool readWholeFile(const std::u16string& path, std::int64_t minimumSize, std::int64_t limit, std::string& out);

// How a side-file write ended.
enum class WriteOutcome { written, notCreated, notWritten };

// Writes bytes as the whole side file through the codecs' safe output file: a new file beside
// the target, renamed over it once everything was written. notCreated when the target cannot be
// written or nothing can be made beside it; notWritten when nothing was given or writing,
// syncing or the rename failed. On either failure the target is as it was and the new file is
// gone.
WriteOutcome writeReplacing(const FileSpecifier& target, const std::string& bytes);

} // namespace Ivra::SideFiles
