/*
 * Finds the files of a Fast Format product from their names. From any file of the product
 * findFastHeaderFile derives the header's name, and resolveFastBandFile goes the other way, from a
 * name listed in the header to a file in the same folder. Both accept a derived name only after
 * openFastStream has opened the file.
 */
#include "codecs/geoimagery/fast/FASTNaming.h"

#include <string>

#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/streams/FormatStreamIo.h"
#include "codecs/framework/text/CodecText.h"
#include "core/base/Exceptions.h"
#include "core/base/StringBuffer.h"

namespace {

// The header suffix for the last three characters of a base name; null when the name is not
// one of a FAST product; "" when it names the header itself.
const char16_t* headerSuffix(std::u16string_view last3)
{
    // The caller guarantees three characters. "B10" leads to "HRF"; "B80" is kept out here because
    // it belongs to "HPN" below.
    if (last3[0] == u'B' && last3[1] != u'8' && last3[2] == u'0')
        return u"HRF";
    if (last3 == u"B61" || last3 == u"B62")
        return u"HTM";
    if (last3 == u"B80" || last3 == u"MTL")
        return u"HPN";
    if (last3 == u"HRF" || last3 == u"HTM" || last3 == u"HPN")
        return u"";
    return nullptr;
}

// The first existing, openable file among the path and its extension-case variants.
bool openable(const std::u16string& path, Ivra::FileSpecifier& out)
{
    std::u16string found;
    if (!Ivra::SideFiles::findExisting(path, found))
        return false;
    Ivra::FileSpecifier file(Ivra::StringBuffer::fromUtf16(found), Ivra::FileSpecifier::kFilePath);
    if (!openFastStream(file))
        return false;
    out = file;
    return true;
}

} // namespace

std::unique_ptr<InternalFormatStreamIo> openFastStream(const Ivra::FileSpecifier& file)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath || file.path().isEmpty())
        return nullptr;
    // Framework exceptions become null, so callers have a single sign of failure to test. Other
    // exceptions pass through.
    try {
        auto stream = std::make_unique<InternalFormatStreamIo>(file);
        if (!stream->open(1))
            return nullptr;
        return stream;
    } catch (const Ivra::IVRAException&) {
        return nullptr;
    }
}

bool findFastHeaderFile(const Ivra::FileSpecifier& file, Ivra::FileSpecifier& header)
{
    if (file.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    const Ivra::PathParts parts = Ivra::splitFilePath(file.path().toUtf16());
    const std::u16string& name = parts.name;
    if (name.size() < 4 || name[name.size() - 4] != u'_')
        return false;
    const char16_t* suffix = headerSuffix(std::u16string_view(name).substr(name.size() - 3));
    if (!suffix)
        return false;
    // A file that names the header itself is returned without being opened, so success here does
    // not prove that it can be read.
    if (!*suffix) {
        header = file;
        return true;
    }
    // The underscore stays and only the last three characters change: a name ending in "_B61"
    // becomes one ending in "_HTM".
    std::u16string wanted = name.substr(0, name.size() - 3) + suffix;
    if (openable(Ivra::makeCodecPath(parts.drive, parts.folder, wanted, u".FST"), header))
        return true;
    // L71 and L72 products share their band files' names but not always their header's.
    if (wanted[2] != u'1' && wanted[2] != u'2')
        return false;
    // Index 2 exists because the name had at least four characters and the replacement has as many
    // as were cut. If this lookup fails too, header is left unchanged.
    wanted[2] = wanted[2] == u'1' ? u'2' : u'1';
    return openable(Ivra::makeCodecPath(parts.drive, parts.folder, wanted, u".FST"), header);
}

bool isFastFolderLocalName(std::string_view name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

bool resolveFastBandFile(std::string_view listedName, const Ivra::FileSpecifier& header, Ivra::FileSpecifier& out)
{
    if (!isFastFolderLocalName(listedName) || header.kind() != Ivra::FileSpecifier::kFilePath)
        return false;
    const Ivra::PathParts parts = Ivra::splitFilePath(header.path().toUtf16());
    const std::u16string name = Ivra::StringBuffer::fromUtf8(listedName).toUtf16();
    return openable(parts.drive + parts.folder + name, out);
}
