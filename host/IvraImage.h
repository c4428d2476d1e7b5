#pragma once

#include <memory>

#include "host/HostExport.h"
#include "platform/pelk/devices/PelkDevices.h"

namespace Ivra {
class Image;
}

namespace Pelk::Devices {

// The host's image over an imaging-library image, made from a size and format, a host texture
// (whose pixels are copied) or a render target. Copies share the image and the pixel copy.
class IVRA_HOST_API IvraImage final : public IImage {
public:
    IvraImage(int width, int height, _EFormat format);
    explicit IvraImage(ASimpleTexture* texture);
    explicit IvraImage(ATarget* target);
    IvraImage(const IvraImage& other);
    IvraImage& operator=(const IvraImage& other);
    ~IvraImage() override;

    int Width() override { return mWidth; }
    int Height() override { return mHeight; }
    _EFormat Format() override { return mFormat; }
    void* RowData(ImageDescription& description) override;
    bool Paste(IImage* source, int sourceX, int sourceY, int width, int height, int destinationX,
               int destinationY) override;
    bool Save(const Objects::KString& path) override;

    bool hasImage() const;
    // The pixel copy of a texture or target, or null.
    const unsigned char* pixels() const;

private:
    struct Shared;
    void fromSurface(ISurface* surface, bool swap, const char16_t* unmapped);

    std::shared_ptr<Shared> mShared; // the image and the pixel copy it lies over
    _EFormat mFormat = FormatNone;
    int mWidth = 0;
    int mHeight = 0;
    bool mPasted = false;
    ASimpleTexture* mTexture = nullptr; // held through its reference count
};

} // namespace Pelk::Devices
