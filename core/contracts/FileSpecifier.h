#pragma once

#include <cstdint>

#include "core/base/StringBuffer.h"

namespace Ivra {

// What a codec, stream or descriptor works on: a file path, no file (the data comes through
// a stream) or an XML image description whose text is the path itself.
class FileSpecifier {
public:
    static constexpr std::int32_t kFilePath = 0;
    static constexpr std::int32_t kNoFile = 1;
    static constexpr std::int32_t kXmlDescription = 2;

    // Empty path, kind 1.
    FileSpecifier() = default;
    FileSpecifier(const StringBuffer& path, std::int32_t kind) : mPath(path), mKind(kind) {}
    FileSpecifier(const FileSpecifier&) = default;
    virtual ~FileSpecifier() = default;

    virtual std::int32_t kind() const { return mKind; }
    virtual const StringBuffer& path() const { return mPath; }
    virtual FileSpecifier& operator=(const FileSpecifier& other);
    // Equal when kinds, path encodings, path byte lengths and every path byte are equal (two
    // empty paths are equal). Another encoding or letter case makes another specifier.
    virtual bool operator==(const FileSpecifier& other) const;
    virtual bool operator!=(const FileSpecifier& other) const { return !(*this == other); }
    virtual void set(const StringBuffer& path, std::int32_t kind);

    // A kind-0 specifier of a UTF-8 path, held as wide text like the host's paths.
    static FileSpecifier fromPath(std::string_view utf8Path);

private:
    StringBuffer mPath;
    std::int32_t mKind = kNoFile;
};

} // namespace Ivra
