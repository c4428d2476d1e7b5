/*
 * Works out where the side file of an image lies and keeps its full path in step with its folder,
 * name and extension. Changing a part goes through composeSideFilePath, which rebuilds the path;
 * finding a file goes through splitSideFilePath, which takes the parts from the path. Derived
 * classes call findSideFileForReading or nameSideFileForWriting and then read or write at
 * sideFile.
 */
#include "codecs/framework/correlation/FormatCodecExternalCorrelation.h"

#include "codecs/framework/correlation/SideFiles.h"
#include "codecs/framework/text/CodecText.h"
#include "core/platform/FileSystem.h"

namespace Ivra {

namespace {

constexpr int kFilePathKind = 0;

std::u16string textOf(const StringBuffer& b) { return b.toUtf16(); }
StringBuffer wide(const std::u16string& s) { return StringBuffer::fromUtf16(s); }

} // namespace

FormatCodecExternalCorrelationBase::FormatCodecExternalCorrelationBase() = default;

void FormatCodecExternalCorrelationBase::setSideFileName(const StringBuffer& name)
{
    baseName = name;
    composeSideFilePath();
}

void FormatCodecExternalCorrelationBase::setSideFileFolder(const FileSpecifier& folderIn)
{
    folder = folderIn;
    composeSideFilePath();
}

void FormatCodecExternalCorrelationBase::setImageSize(int rows, int columns)
{
    imageRows = rows;
    imageColumns = columns;
}

void FormatCodecExternalCorrelationBase::composeSideFilePath()
{
    // A changed name or folder makes the earlier search result obsolete, so the flag is cleared
    // even when the path cannot be composed yet.
    sideFileMissing = false;
    const std::u16string name = splitFilePath(textOf(baseName)).name;
    const std::u16string ext = textOf(extension);
    // Without a name or an extension there is no usable path; sideFile keeps its former value.
    if (textOf(baseName).empty() || ext.empty())
        return;
    const std::u16string folderPath = textOf(folder.path());
    if (folderPath.empty()) {
        sideFile.set(wide(makeCodecPath(u"", u"", name, ext)), kFilePathKind);
        return;
    }
    // A last component without a trailing separator names a file and is dropped.
    const std::u16string directory = splitFilePath(folderPath).folder;
    sideFile.set(wide(makeCodecPath(u"", directory, name, ext)), kFilePathKind);
    // Stores the folder actually used, so that getSideFileFolder agrees with sideFile.
    folder.set(wide(directory), kFilePathKind);
}

void FormatCodecExternalCorrelationBase::splitSideFilePath()
{
    const std::u16string path = textOf(sideFile.path());
    if (path.empty())
        return;
    const PathParts parts = splitFilePath(path);
    extension = wide(parts.extension);
    baseName = wide(parts.name);
    folder.set(wide(parts.folder), kFilePathKind);
}

void FormatCodecExternalCorrelationBase::findSideFileForReading(Ivra::ImageFormatCodec* codec,
                                                                const FileSpecifier& image,
                                                                CorrelationSearchContext* context, const char16_t* ext)
{
    // The failed state is set up first, so each early return below leaves an empty side file that
    // is not valid and is marked missing.
    sideFile = FileSpecifier(StringBuffer(), kFilePathKind);
    valid = false;
    sideFileMissing = true;
    extension = wide(ext);
    // A context replaces the search beside the image: when it finds nothing, there is no second
    // attempt here.
    if (context) {
        if (!context->findSideFile(codec, image, extension, sideFile))
            return;
        splitSideFilePath();
        valid = SideFiles::isReadable(textOf(sideFile.path()));
    } else {
        if (image.kind() != kFilePathKind)
            return;
        const std::u16string imagePath = textOf(image.path());
        if (imagePath.empty())
            return;
        const PathParts parts = splitFilePath(imagePath);
        std::u16string path = makeCodecPath(u"", parts.folder, parts.name, ext);
        std::u16string found;
        // findExisting answers only readable regular files: no second look is needed.
        if (SideFiles::findExisting(path, found)) {
            path = found;
            valid = true;
        }
        // The path is kept even when no file was found, so the getters still tell which file was
        // expected. When one was found, the parts take over its actual spelling, such as an
        // upper-case extension.
        sideFile.set(wide(path), kFilePathKind);
        splitSideFilePath();
    }
    sideFileMissing = !valid;
}

void FormatCodecExternalCorrelationBase::nameSideFileForWriting(const FileSpecifier& image, const std::u16string& ext)
{
    const PathParts parts = splitFilePath(textOf(image.path()));
    baseName = wide(parts.name);
    extension = wide(ext);
    folder.set(wide(parts.folder), kFilePathKind);
    composeSideFilePath();
    // There are no values to write yet; a derived class may set this once a value is given.
    valid = false;
}

} // namespace Ivra
