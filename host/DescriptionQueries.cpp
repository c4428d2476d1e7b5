/*
 * Answers questions about an image file: its size, format, frame count and texture type. Two
 * caches on the handler spare repeated work. OpenFileSpecifier keeps one read descriptor open, and
 * the getters at the end share one ImageDesc, which GetImageDesc and describe build from that
 * descriptor. The query template decides whether the stored ImageDesc still answers or has to be
 * rebuilt. Both caches are checked against the file's path and modification time, so a file that
 * was rewritten is read again.
 */
#include <climits>
#include <exception>
#include <memory>

#include "core/contracts/FileSpecifier.h"
#include "codecs/framework/contracts/CodecAnswers.h"
#include "codecs/framework/descriptors/FileReadDescriptor.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "codecs/framework/session/IVRASession.h"
#include "core/base/Exceptions.h"
#include "core/base/Geometry.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

namespace {

// The buffer size is in bytes and counts the terminator: a path of 5 characters gives 2 * (5 + 1)
// = 12.
Ivra::FileSpecifier specifierOf(const Objects::KString& path)
{
    return Ivra::FileSpecifier(Ivra::StringBuffer(static_cast<std::int32_t>(2 * (path.Length() + 1)), path.ToChars(),
                                                  Ivra::StringBuffer::kWide),
                               Ivra::FileSpecifier::kFilePath);
}

} // namespace

bool IvraImageHandler::cacheHolds(const Objects::KString& path, const OS::_stat64i32& status) const
{
    // The descriptor test comes first because the path, time and size keep their old values after
    // a failed open and mean nothing without a descriptor.
    return mDescriptor != nullptr && !(path != mPath) && status.st_modified == mModifiedTime &&
           status.st_size == mFileSize;
}

// Never opens a file: a failed stat or a mismatch gives null. The handler keeps ownership, and the
// pointer dies when OpenFileSpecifier moves on to another file.
Ivra::FileReadDescriptor* IvraImageHandler::cachedDescriptor(const Objects::KString& path)
{
    OS::_stat64i32 status;
    return OS::wstat(path.ToChars(), &status) == 0 && cacheHolds(path, status) ? mDescriptor.get() : nullptr;
}

bool IvraImageHandler::OpenFileSpecifier(const Objects::KString& path)
{
    // The status is taken before the file is opened. If the file changes during the open, the
    // older time is stored and the next check reopens it.
    OS::_stat64i32 status;
    if (OS::wstat(path.ToChars(), &status) != 0) {
        warn(u"fail to retrieve the file info");
        return false;
    }
    if (cacheHolds(path, status))
        return true;
    // From here a failure leaves the cache empty, while a failed stat above leaves the previous
    // descriptor in place.
    mDescriptor.reset();
    if (mSession == nullptr || Ivra::IVRASession::current() != mSession) {
        warn(u"Unreadable file!");
        return false;
    }
    try {
        Ivra::FileSpecifier file = specifierOf(path);
        // Identification runs before the descriptor is built, so a variant the library knows but
        // cannot read gets its own message.
        const std::int32_t answer = Ivra::FileReadDescriptor::identify(file, nullptr);
        if (answer == Ivra::IdentifyAnswer::kUnsupportedVariant) {
            warn(u"Unsupported format!");
            return false;
        }
        if (answer != Ivra::IdentifyAnswer::kReadable) {
            warn(u"Unreadable file!");
            return false;
        }
        mDescriptor = std::make_unique<Ivra::FileReadDescriptor>(file);
    } catch (const Ivra::FileDescriptorException& e) {
        warn(u"Unsupported format encoding!", e);
        return false;
    } catch (const Ivra::FormatCodecException& e) {
        warn(u"Unsupported format encoding!", e);
        return false;
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
        return false;
    }
    mPath = path;
    mModifiedTime = status.st_modified;
    mFileSize = status.st_size;
    return true;
}

ImageDesc* IvraImageHandler::GetImageDesc(const Objects::KString& path)
{
    // The read file the description opens serves a later load: what the library warned of
    // while opening it is reported here.
    const LibraryWarningReport warnings;
    // OpenFileSpecifier turns its library errors into false, so this handler mainly serves
    // exceptions from describe. On success the caller owns the returned object.
    try {
        if (!OpenFileSpecifier(path))
            return nullptr;
        return describe();
    } catch (const std::exception& e) {
        warn(u"unknown error", e);
        return nullptr;
    }
}

ImageDesc* IvraImageHandler::describe()
{
    _ETextureType type = TextureType2D;
    int divisor = 1;
    _EFormat format = FormatNone;
    bool compressed = false;
    if (passesBlocksThrough()) {
        std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(mDescriptor->propertySet());
        if (set != nullptr) {
            // The walk goes on after a compressed format is found, because the property that tells
            // the texture kind may come later.
            for (set->reset(); !set->atEnd(); set->next()) {
                Ivra::FormatCodecPropertyInterface* property = set->current();
                int imageType = -1;
                if (textureKindOf(property, imageType)) {
                    type = imageType == 1 ? TextureTypeCube : imageType == 2 ? TextureTypeVolume : TextureType2D;
                    divisor = imageType == 1 ? 6 : 1;
                }
                if (!compressed)
                    compressed = IsDXTnCompressed(property, format);
            }
        }
    }
    if (!compressed)
        format = DataModelToFormat(mDescriptor->dataModel());
    // The displayed size: frames stored turned (orientations 4 to 7) load as they are shown.
    const Ivra::Size size = mDescriptor->orientedDimensions();
    auto description = std::make_unique<ImageDesc>();
    description->width = size.width;
    // A cube map stores its six faces stacked in one frame: 256 x 1536 is reported as 256 x 256.
    // Other kinds keep the divisor 1.
    description->height = size.height / divisor;
    description->depth = 1;
    // A height of one row wins over the kind found in the properties.
    description->textureType = description->height == 1 ? TextureType1D : type;
    description->frameCount = mDescriptor->frameCount();
    description->format = format;
    // The read file stays open in the open-file cache: a load or a further query of the same
    // file reads it without opening it again (a query of another file replaces it).
    return description.release();
}

bool IvraImageHandler::cachedDescriptionValid(const Objects::KString& path)
{
    if (mImageDesc == nullptr)
        return false;
    OS::_stat64i32 status;
    if (OS::wstat(path.ToChars(), &status) != 0)
        return false;
    return !(path != mImageDescPath) && status.st_modified == mImageDescTime;
}

namespace {

// The cache parameters are references to the handler's members, so an answer to one getter also
// serves the others. The caller works out valid before the call.
template <class T, class Answer>
T query(IvraImageHandler& handler, const Objects::KString& path, ImageDesc*& cache, bool valid,
        Objects::KString& cachePath, std::int64_t& cacheTime, T failure, Answer answer)
{
    OS::_stat64i32 status;
    // With a description cached, a failed stat ends the query and keeps the cache. Without one,
    // GetImageDesc does its own stat and warns.
    if (cache != nullptr && OS::wstat(path.ToChars(), &status) != 0) {
        warn(u"fail to retrieve the file info");
        return failure;
    }
    if (cache != nullptr && valid)
        return answer(*cache);
    // A null cache after a failed read makes the next query try again; the stale path and time are
    // then not consulted.
    delete cache;
    cache = nullptr;
    OS::_stat64i32 before;
    // Taken before the read for the same reason as in OpenFileSpecifier: a change during the read
    // must show up as a newer time.
    const bool known = OS::wstat(path.ToChars(), &before) == 0;
    cache = handler.GetImageDesc(path);
    if (cache == nullptr)
        return failure;
    cachePath = path;
    cacheTime = known ? before.st_modified : 0;
    return answer(*cache);
}

} // namespace

int IvraImageHandler::GetNumberOfFrames(const Objects::KString& path)
{
    return query<int>(*this, path, mImageDesc, cachedDescriptionValid(path), mImageDescPath, mImageDescTime, 0,
                      [](const ImageDesc& d) { return d.frameCount; });
}

Objects::_int3 IvraImageHandler::GetImageSize(const Objects::KString& path)
{
    return query<Objects::_int3>(*this, path, mImageDesc, cachedDescriptionValid(path), mImageDescPath, mImageDescTime,
                                 Objects::_int3{}, [](const ImageDesc& d) {
                                     return Objects::_int3{d.width, d.height, d.depth};
                                 });
}

_EFormat IvraImageHandler::GetActualFormat(const Objects::KString& path)
{
    return query<_EFormat>(*this, path, mImageDesc, cachedDescriptionValid(path), mImageDescPath, mImageDescTime,
                           FormatNone, [](const ImageDesc& d) { return d.format; });
}

_ETextureType IvraImageHandler::GetTextureType(const Objects::KString& path)
{
    // INT_MAX marks failure, since TextureType2D is already the answer for an ordinary image.
    return query<_ETextureType>(*this, path, mImageDesc, cachedDescriptionValid(path), mImageDescPath, mImageDescTime,
                                static_cast<_ETextureType>(INT_MAX), [](const ImageDesc& d) { return d.textureType; });
}

} // namespace Pelk::Devices
