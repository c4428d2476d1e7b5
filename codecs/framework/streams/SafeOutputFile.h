#pragma once

#include "codecs/framework/streams/FormatStreamIo.h"

#include <string>

// The output of a codec writing to a path. Bytes go to a new file beside the target, which
// commit() renames over the target; until then the target is untouched, and the new file is
// removed unless it was committed. So a failed write leaves no partial file and keeps a file
// that was there before.
class SafeOutputFile {
public:
    // Throws the stream's "Bad File name. Cannot open file." when the target cannot be written
    // (an existing target must be a writable regular file) or nothing can be made beside it.
    explicit SafeOutputFile(const Ivra::FileSpecifier& target);
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;
    // Removes the new file unless it was committed.
    ~SafeOutputFile();

    // Open for writing until commit.
    FormatStreamIo& stream() { return mStream; }
    // Writes out pending bytes, syncs, closes and renames over the target. False when any of
    // that failed; the new file is then removed and the target left as it was.
    bool commit();
    // For a file written in parts: writes out pending bytes, syncs and renames over the target
    // like commit, but the stream stays open, so that later bytes go on into the target. Once
    // published the file is never removed. A later commit only writes out, syncs and closes.
    bool publish();
    bool committed() const { return mCommitted; }

private:
    FormatStreamIo mStream;
    std::string mTemporary;
    std::string mFinal;
    bool mCommitted = false;
    bool mPublished = false;
};
