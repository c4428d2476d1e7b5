#include "codecs/framework/contracts/ImageFormatCodec.h"

#include <limits>
#include <memory>

#include "codecs/framework/contracts/ReadImageFileInterface.h"
#include "codecs/framework/streams/FileProbe.h"
#include "core/platform/FileSystem.h"
#include "core/base/StringBuffer.h"

namespace Ivra {

namespace {

// Reads the decimal integer that starts at p (an optional sign, then digits), saturating; moves
// p past it. 0 when no digit starts there.
std::int32_t leadingInteger(const char*& p) noexcept
{
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    std::int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        if (value < std::numeric_limits<std::int32_t>::max())
            value = value * 10 + (*p - '0');
        ++p;
    }
    if (value > std::numeric_limits<std::int32_t>::max())
        value = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Moves p just past the next comma; false at the end of the text.
bool skipComma(const char*& p) noexcept
{
    while (*p && *p != ',')
        ++p;
    if (!*p)
        return false;
    ++p;
    return true;
}

} // namespace

void ImageFormatCodec::parseVersionRecord(const char* record, std::int32_t& major, std::int32_t& minor,
                                          std::int32_t& build) noexcept
{
    major = minor = build = 0;
    if (!record)
        return;
    const char* p = record;
    for (int i = 0; i < 3; ++i)
        if (!skipComma(p))
            return;
    major = leadingInteger(p);
    if (!skipComma(p))
        return;
    minor = leadingInteger(p);
    if (!skipComma(p))
        return;
    build = leadingInteger(p);
}

void ImageFormatCodec::version(std::int32_t& major, std::int32_t& minor, std::int32_t& build)
{
    parseVersionRecord(mVersionRecord, major, minor, build);
}

void ImageFormatCodec::apiVersion(std::int32_t& major, std::int32_t& minor)
{
    major = kCodecApiMajorVersion;
    minor = kCodecApiMinorVersion;
}

bool ImageFormatCodec::canCreateFile(const FileSpecifier& file)
{
    if (file.kind() != FileSpecifier::kFilePath || file.path().isEmpty())
        return false;
    const std::string path = file.path().toUtf8();
    if (path.empty())
        return false;
    // Exclusive creation, so an existing file is never touched.
    const int fd = FileSystem::createExclusive(path);
    if (fd < 0)
        return false;
    FileSystem::closeFile(fd);
    FileSystem::removeFile(path);
    return true;
}

bool ImageFormatCodec::canCreate(const FileSpecifier& file) { return canCreateFile(file); }

bool ImageFormatCodec::legalNotice(StringBuffer& out)
{
    out = StringBuffer();
    return true;
}

ReadImageFileInterface* ImageFormatCodec::openRead(const FileSpecifier& file)
{
    return openReadWithContext(file, nullptr);
}

ReadImageFileInterface* ImageFormatCodec::reopenRead(const ReadImageFileInterface* file)
{
    if (!file)
        return nullptr;
    // fileSpecifier is not const in the read file's interface; it does not change the file.
    const FileSpecifier copy = const_cast<ReadImageFileInterface*>(file)->fileSpecifier();
    return openRead(copy);
}

std::int32_t ImageFormatCodec::identifyFromProbe(const FileProbe& probe, CorrelationSearchContext* context)
{
    return identify(probe.file(), context);
}

} // namespace Ivra
