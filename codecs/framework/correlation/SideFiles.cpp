/*
 * Finds, reads and writes small files that lie beside an image, reporting failed opens, reads and
 * writes through return values so that callers can choose their own error handling.
 */
#include "codecs/framework/correlation/SideFiles.h"

#include "core/platform/FileSystem.h"
#include "codecs/framework/text/CodecText.h"
#include "codecs/framework/streams/SafeOutputFile.h"
#include "core/base/Exceptions.h"
#include "core/base/TextConversion.h"

#include <iterator>
#include <limits>
#include <optional>

namespace Ivra::SideFiles {

namespace FA = FileSystem;

namespace {

std::u16string withExtensionCase(const std::u16string& path, bool upper)
{
    PathParts parts = splitFilePath(path);
    for (char16_t& c : parts.extension) {
        if (upper && c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (!upper && c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    }
    return parts.folder + parts.name + parts.extension;
}

} // namespace

bool isReadable(const std::u16string& path) { return FA::isReadableFile(utf16ToUtf8(path)); }

bool findExisting(const std::u16string& path, std::u16string& found)
{
    // The name as given goes first, then its lower-case and upper-case extension, which matters on
    // case-sensitive file systems. For a.tfw the second equals the first, so only a.tfw and a.TFW
    // are asked.
    const std::u16string candidates[] = {path, withExtensionCase(path, false), withExtensionCase(path, true)};
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        const std::u16string& c = candidates[i];
        // A name already tried (the extension was in that case already) is not asked again.
        if ((i >= 1 && c == candidates[0]) || (i == 2 && c == candidates[1]))
            continue;
        if (isReadable(c)) {
            found = c;
            return true;
        }
    }
    return false;
}

bool readWholeFile(const std::u16string& path, std::int64_t minimumSize, std::int64_t limit, std::string& out)
{
    const int fd = FA::openForReading(utf16ToUtf8(path));
    if (fd < 0)
        return false;
    bool ok = false;
    const std::int64_t size = FA::fileSize(fd);
    // Checking the size before allocating lets limit, itself excluded, bound the memory used. A
    // short read counts as failure.
    if (size >= minimumSize && size < limit) {
        out.assign(std::size_t(size), '\0');
        ok = FA::readFully(fd, out.data(), size) == size;
    }
    FA::closeFile(fd);
    if (!ok)
        out.clear();
    return ok;
}

WriteOutcome writeReplacing(const FileSpecifier& target, const std::string& bytes)
{
    // The optional lets construction happen inside the try while the object lives on for the
    // writing below.
    std::optional<SafeOutputFile> out;
    try {
        out.emplace(target);
    } catch (const IVRAException&) {
        return WriteOutcome::notCreated;
    }
    // write takes an int length, so larger sizes are refused before the cast. This test follows
    // the opening, so a target that cannot be opened gives notCreated even for empty bytes.
    if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<int>::max()))
        return WriteOutcome::notWritten;
    // commit is reached only after a successful write.
    if (!out->stream().write(int(bytes.size()), bytes.data()) || !out->commit())
        return WriteOutcome::notWritten;
    return WriteOutcome::written;
}

} // namespace Ivra::SideFiles
