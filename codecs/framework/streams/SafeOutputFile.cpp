#include "codecs/framework/streams/SafeOutputFile.h"

#include "core/base/Exceptions.h"
#include "core/platform/FileSystem.h"

namespace FA = Ivra::FileSystem;

SafeOutputFile::SafeOutputFile(const Ivra::FileSpecifier& target) {
    const int fd = FA::createReplacement(target.path().toUtf8(), temporary_, final_);
    if (fd < 0) throw Ivra::IVRAException(Ivra::AsciiStringBuffer("Bad File name. Cannot open file."));
    stream_.adoptForWriting(fd);
}

SafeOutputFile::~SafeOutputFile() {
    if (committed_) return;
    if (published_) {
        stream_.close();
        return;
    }
    stream_.close();
    FA::removeFile(temporary_);
}

bool SafeOutputFile::commit() {
    if (committed_) return true;
    if (stream_.mode() != 2) return false;
    const bool written = stream_.flushPending() && !stream_.writeFailed_ && FA::syncFile(stream_.fd_);
    if (published_) {
        committed_ = stream_.close() && written;
        return committed_;
    }
    if (!stream_.close() || !written || !FA::renameFile(temporary_, final_)) return false;
    committed_ = true;
    return true;
}

bool SafeOutputFile::publish() {
    if (committed_ || stream_.mode() != 2) return false;
    if (!stream_.flushPending() || stream_.writeFailed_ || !FA::syncFile(stream_.fd_)) return false;
    if (!published_) {
        if (!FA::renameFile(temporary_, final_)) return false;
        published_ = true;
    }
    return true;
}
