/*
 * Holds a library image for the host, made from a size, a texture or a target. The texture and
 * target constructors set size and format, then fromSurface copies the mapped pixels into a host
 * block and lays the image over it. When a constructor cannot make the image, mShared stays null,
 * hasImage answers false and Paste refuses. Save goes through the texture until a paste has
 * changed the image, then through the handler.
 */
#include "host/IvraImage.h"

#include <cstring>
#include <exception>

#include "core/images/Image.h"
#include "core/models/DataModel.h"
#include "core/models/PixelValue.h"
#include "host/HostReports.h"
#include "host/IvraImageHandler.h"

namespace Pelk::Devices {

struct IvraImage::Shared {
    std::unique_ptr<Ivra::Image> image;
    unsigned char* pixels = nullptr; // host block
    ~Shared()
    {
        // The image lies over pixels, so it must go before the block is freed.
        image.reset();
        Objects::PelkDelete(pixels);
    }
};

namespace {

// Blue-first formats are held red-first; X8 formats keep their opaque model.
_EFormat normalised(_EFormat format, bool& swap)
{
    // FormatB8G8R8A8 thus comes back as FormatR8G8B8A8 with swap true; formats other than these
    // two come back unchanged with swap false.
    swap = format == FormatB8G8R8A8 || format == FormatB8G8R8X8;
    if (format == FormatB8G8R8A8)
        return FormatR8G8B8A8;
    if (format == FormatB8G8R8X8)
        return FormatR8G8B8X8;
    return format;
}

} // namespace

IvraImage::IvraImage(int width, int height, _EFormat format) : mWidth(width), mHeight(height)
{
    bool swap = false;
    mFormat = normalised(format, swap);
    std::unique_ptr<Ivra::DataModel> model(IvraImageHandler::FormatToDataModel(mFormat));
    if (model == nullptr) {
        warn(u"raster format is not supported");
        return;
    }
    try {
        auto shared = std::make_shared<Shared>();
        shared->image =
            std::make_unique<Ivra::Image>(Ivra::Size(width, height), *model, Ivra::PixelValue(model->pixelType()), 5);
        mShared = std::move(shared);
    } catch (const std::exception&) {
        mShared.reset();
    }
}

IvraImage::IvraImage(ASimpleTexture* texture)
{
    if (texture == nullptr)
        return;
    // Save needs the texture later, so the reference is kept until the destructor or an assignment
    // releases it.
    texture->AddRef();
    mTexture = texture;
    mWidth = texture->Width();
    mHeight = texture->Height();
    bool swap = false;
    mFormat = normalised(texture->Format(), swap);
    // Checked before the surface is fetched, so an unsupported format gets its own warning and
    // leaves no surface to release.
    std::unique_ptr<Ivra::DataModel> probe(IvraImageHandler::FormatToDataModel(mFormat));
    if (probe == nullptr) {
        warn(u"Unsupported texture type");
        return;
    }
    ISurface* surface = texture->Surface();
    if (surface == nullptr) {
        warn(u"texture can't be mapped");
        return;
    }
    fromSurface(surface, swap, u"texture can't be mapped");
}

IvraImage::IvraImage(ATarget* target)
{
    if (target == nullptr)
        return;
    mWidth = target->Width();
    mHeight = target->Height();
    bool swap = false;
    mFormat = normalised(target->Format(), swap);
    std::unique_ptr<Ivra::DataModel> probe(IvraImageHandler::FormatToDataModel(mFormat));
    if (probe == nullptr) {
        warn(u"Unsupported target type");
        return;
    }
    ISurface* surface = target->Surface();
    if (surface == nullptr) {
        warn(u"target can't be mapped");
        return;
    }
    fromSurface(surface, swap, u"target can't be mapped");
}

// Takes over the caller's surface reference and releases it on success and on failure. mFormat,
// mWidth and mHeight must be set first, since the model and the size checks come from them.
void IvraImage::fromSurface(ISurface* surface, bool swap, const char16_t* unmapped)
{
    std::unique_ptr<Ivra::DataModel> model(IvraImageHandler::FormatToDataModel(mFormat));
    const void* data = nullptr;
    int pitch = 0;
    const int bpp = AFormatConvertor::BytesPerPixel(mFormat);
    // A row must hold all its pixels: 100 pixels of 4 bytes need a pitch of at least 400. The
    // total is passed on as an int, so a pitch of 16384 with 131072 rows, 2147483648 bytes, is
    // refused.
    if (!surface->Map(data, pitch) || data == nullptr || mHeight < 1 || mWidth < 1 ||
        static_cast<std::int64_t>(pitch) < static_cast<std::int64_t>(bpp) * mWidth ||
        static_cast<std::int64_t>(pitch) * mHeight > 0x7fffffff) {
        warn(unmapped);
        surface->Release();
        return;
    }
    try {
        auto shared = std::make_shared<Shared>();
        const std::size_t bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(mHeight);
        shared->pixels = static_cast<unsigned char*>(::operator new(bytes, Objects::ObjModel::mDefaultAllocator));
        // Rows are copied with their padding, so the same pitch serves the copy. The swap below
        // then leaves the host's own pixels alone.
        std::memcpy(shared->pixels, data, bytes);
        surface->Unmap();
        if (swap) {
            for (int r = 0; r < mHeight; ++r) {
                unsigned char* row = shared->pixels + static_cast<std::int64_t>(r) * pitch;
                for (int x = 0; x < mWidth; ++x)
                    std::swap(row[4 * x], row[4 * x + 2]);
            }
        }
        shared->image = std::make_unique<Ivra::Image>(shared->pixels, static_cast<int>(bytes), pitch,
                                                      Ivra::Size(mWidth, mHeight), *model);
        mShared = std::move(shared);
    } catch (const std::exception&) {
        mShared.reset();
    }
    surface->Release();
}

IvraImage::IvraImage(const IvraImage& other)
    : IImage(), mShared(other.mShared), mFormat(other.mFormat), mWidth(other.mWidth), mHeight(other.mHeight),
      mPasted(other.mPasted), mTexture(other.mTexture)
{
    if (mTexture != nullptr)
        mTexture->AddRef();
}

IvraImage& IvraImage::operator=(const IvraImage& other)
{
    // Taking the new reference before releasing the old one keeps self-assignment from dropping
    // the last reference.
    if (other.mTexture != nullptr)
        other.mTexture->AddRef();
    if (mTexture != nullptr)
        mTexture->Release();
    mTexture = other.mTexture;
    mShared = other.mShared;
    mFormat = other.mFormat;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mPasted = other.mPasted;
    return *this;
}

IvraImage::~IvraImage()
{
    if (mTexture != nullptr)
        mTexture->Release();
}

bool IvraImage::hasImage() const { return mShared != nullptr && mShared->image != nullptr; }

const unsigned char* IvraImage::pixels() const { return mShared != nullptr ? mShared->pixels : nullptr; }

void* IvraImage::RowData(ImageDescription&) { return nullptr; }

bool IvraImage::Paste(IImage* source, int sx, int sy, int width, int height, int dx, int dy)
{
    if (!hasImage())
        return false;
    // Only another IvraImage has a library image to read from; a null source fails the same test.
    auto* other = dynamic_cast<IvraImage*>(source);
    if (other == nullptr || !other->hasImage())
        return false;
    // Widened so the sums below cannot overflow: sx 2147483647 with width 1 gives 2147483648 and
    // is refused. In a destination 100 wide, dx 60 allows a width of 40 but not 41.
    const std::int64_t w = width;
    const std::int64_t h = height;
    const bool ok = sx >= 0 && sy >= 0 && dx >= 0 && dy >= 0 && sx + w <= other->mWidth && sy + h <= other->mHeight &&
                    w > 0 && w <= mWidth && h > 0 && h <= mHeight && dx < mWidth && dy < mHeight && dx + w <= mWidth &&
                    dy + h <= mHeight && mFormat == other->mFormat;
    if (!ok) {
        fail(u"Invalid parameter");
        return false;
    }
    try {
        Ivra::RowProviderInterface* rows =
            (*other->mShared->image)->read(Ivra::Size(width, height), Ivra::Offset(sx, sy));
        mShared->image->paste(rows, Ivra::Offset(dx, dy), false);
    } catch (const std::exception&) {
        return false;
    }
    // The texture no longer matches the image from here on, so Save must write the image instead.
    mPasted = true;
    return true;
}

bool IvraImage::Save(const Objects::KString& path)
{
    // An unpasted texture saves itself, which needs neither the library image nor the handler.
    if (mTexture != nullptr && !mPasted)
        return mTexture->Save(path);
    auto* handler = dynamic_cast<IvraImageHandler*>(Sys::ImageHandler());
    if (handler != nullptr && hasImage())
        return handler->SaveTexture(path, *mShared->image, TextureType2D);
    warn(u"Invalid image");
    return false;
}

} // namespace Pelk::Devices
