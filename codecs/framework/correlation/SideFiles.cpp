#include "codecs/framework/correlation/SideFiles.h"

#include "platform/posix/FileAccess.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/TextConversion.h"

#include <atomic>
#include <iterator>
#include <chrono>

namespace Ivra::SideFiles {

namespace FA = FileAccess;

namespace {

std::u16string withExtensionCase(const std::u16string& path, bool upper) {
    PathParts parts = splitFilePath(path);
    for (char16_t& c : parts.extension) {
        if (upper && c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
        if (!upper && c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    }
    return parts.folder + parts.name + parts.extension;
}

} // namespace

bool isReadable(const std::u16string& path) { return FA::isReadableFile(utf16ToUtf8(path)); }

bool findExisting(const std::u16string& path, std::u16string& found) {
    const std::u16string candidates[] = {path, withExtensionCase(path, false), withExtensionCase(path, true)};
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        const std::u16string& c = candidates[i];
        // A name already tried (the extension was in that case already) is not asked again.
        if ((i >= 1 && c == candidates[0]) || (i == 2 && c == candidates[1])) continue;
        if (isReadable(c)) {
            found = c;
            return true;
        }
    }
    return false;
}

bool readWholeFile(const std::u16string& path, std::int64_t minimumSize, std::int64_t limit,
                   std::string& out) {
    const int fd = FA::openForReading(utf16ToUtf8(path));
    if (fd < 0) return false;
    bool ok = false;
    const std::int64_t size = FA::fileSize(fd);
    if (size >= minimumSize && size < limit) {
        out.assign(std::size_t(size), '\0');
        ok = FA::readFully(fd, out.data(), size) == size;
    }
    FA::closeFile(fd);
    if (!ok) out.clear();
    return ok;
}

AtomicFileWriter::~AtomicFileWriter() { abandon(); }

bool AtomicFileWriter::open(const std::u16string& target) {
    abandon();
    if (target.empty()) return false;
    const PathParts parts = splitFilePath(target);
    target_ = utf16ToUtf8(target);
    const std::string folder = utf16ToUtf8(parts.folder);
    const std::string leaf = utf16ToUtf8(parts.name + parts.extension);
    static std::atomic<unsigned> counter{0};
    const auto stamp =
        static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < 64 && fd_ < 0; ++attempt) {
        const std::string candidate = folder + "." + leaf + "." + std::to_string(stamp % 1000000007ULL) +
                                      "-" + std::to_string(counter++) + ".tmp";
        fd_ = FA::createExclusive(candidate);
        if (fd_ >= 0) temporary_ = candidate;
    }
    failed_ = fd_ < 0;
    return fd_ >= 0;
}

bool AtomicFileWriter::write(const void* data, std::int64_t count) {
    if (fd_ < 0 || failed_) return false;
    if (!FA::writeFully(fd_, data, count)) failed_ = true;
    return !failed_;
}

bool AtomicFileWriter::commit() {
    if (fd_ < 0) return false;
    // Flushed before the rename, so a crash never leaves an empty file under the target's name.
    bool ok = !failed_ && FA::syncFile(fd_);
    if (!FA::closeFile(fd_)) ok = false;
    fd_ = -1;
    if (ok) ok = FA::renameFile(temporary_, target_);
    if (!ok) FA::removeFile(temporary_);
    temporary_.clear();
    return ok;
}

void AtomicFileWriter::abandon() {
    if (fd_ >= 0) {
        FA::closeFile(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        FA::removeFile(temporary_);
        temporary_.clear();
    }
    failed_ = false;
}

} // namespace Ivra::SideFiles
