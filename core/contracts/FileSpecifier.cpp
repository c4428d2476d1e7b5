/*
 * Copies, compares and sets a path together with its kind, and builds a file specifier from UTF-8
 * by widening the path first.
 */
#include "core/contracts/FileSpecifier.h"

#include <cstring>

#include "core/base/TextConversion.h"

namespace Ivra {

FileSpecifier& FileSpecifier::operator=(const FileSpecifier& other)
{
    if (this != &other) {
        mPath = other.mPath;
        mKind = other.mKind;
    }
    return *this;
}

bool FileSpecifier::operator==(const FileSpecifier& other) const
{
    if (mKind != other.mKind || mPath.encoding() != other.mPath.encoding() || mPath.length() != other.mPath.length())
        return false;
    const std::int32_t n = mPath.length();
    // StringBuffer's own operator== finds two buffers without a block unequal, so the paths are
    // compared here, where length 0 is a match.
    if (n <= 0)
        return true;
    const unsigned char* a = mPath.data();
    const unsigned char* b = other.mPath.data();
    if (!a || !b)
        return a == b;
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0;
}

void FileSpecifier::set(const StringBuffer& path, std::int32_t kind)
{
    mPath = path;
    mKind = kind;
}

FileSpecifier FileSpecifier::fromPath(std::string_view utf8Path)
{
    // Ill-formed bytes survive as lone surrogates.
    return FileSpecifier(StringBuffer::fromUtf16(utf8ToUtf16(utf8Path)), kFilePath);
}

} // namespace Ivra
