#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/HostExport.h"
#include "platform/pelk/devices/PelkDevices.h"

namespace Ivra {
class ColorModelInterface;
class CompressedBlockCodecInterface;
class DataBuffer;
class DataModel;
class FileReadDescriptor;
class FileWriteDescriptor;
class ImageFormatCodec;
class FormatCodecPropertyInterface;
class Image;
class IVRASession;
} // namespace Ivra

namespace Pelk::Devices {

class StringProvider;

// The channels of a 5-bit pixel: layout 1 (1:5:5:5 with alpha bit 15) or 2 (5:6:5, alpha untouched);
// channel order 1 takes the first channel from the low bits. Other layouts write nothing.
void unpackRgb5b(std::uint16_t pixel, std::uint8_t& first, std::uint8_t& second, std::uint8_t& third,
                 std::uint8_t& alpha, std::uint32_t layout, std::uint32_t channelOrder);

// The module's image handler. An owning handler creates the imaging library's session over
// the host's swap folder, registers the built-in codecs and installs the host string provider;
// the end of the last owning handler tears that down. Copies never own. Calls on one handler come from one thread.
// No exception leaves any operation: failures are reported through Sys::Warning or Sys::Error
// and answered with null, false or zero.
class IVRA_HOST_API IvraImageHandler : public IImageHandler {
public:
    explicit IvraImageHandler(bool own = true);
    // Owning, over the caller's swap folder and size.
    IvraImageHandler(const Objects::KString& swapFolder, int size);
    IvraImageHandler(const IvraImageHandler& other);
    IvraImageHandler& operator=(const IvraImageHandler& other);
    ~IvraImageHandler() override;

    int GetNumberOfFrames(const Objects::KString& path) override;
    Objects::_int3 GetImageSize(const Objects::KString& path) override;
    Objects::IMemoryWrapper<void>* LoadTexture(ImageDescription& description, const Objects::KString& path, int width,
                                               int height, int depth, _EFormat format, int frame) override;
    ImageDesc* GetImageDesc(const Objects::KString& path) override;
    bool SaveTexture(const Objects::KString& path, const ImageDescription& description, const void* pixels) override;
    bool SaveTexture(const Objects::KString& path) override;
    _EFormat GetActualFormat(const Objects::KString& path) override;
    _ETextureType GetTextureType(const Objects::KString& path) override;
    Objects::IMemoryWrapper<void>* Resize(_EResizeMethod method, const void* pixels, int bytes, int pitch,
                                          const Objects::_int3& size, _EFormat format, _ETextureType textureType,
                                          const Objects::_int3& targetSize, int& targetPitch,
                                          _EImageFilterType filter) override;
    vec4 GetAverageColor(const ImageDescription& description, const void* pixels) override;
    using IImageHandler::GetAverageColor;

    // Writes an image through the registered codec of the path's extension.
    bool SaveTexture(const Objects::KString& path, Ivra::Image& image, _ETextureType textureType);

    // A blank tiled image, or null.
    Ivra::Image* CreateImage(int width, int height, _EFormat format);
    // An image over the caller's pixels (read and written for the image's whole life), or null.
    // Blue-first 8-bit formats are turned to red-first in place.
    Ivra::Image* CreateImage(void* pixels, int bytes, int pitch, int width, int height, _EFormat format);
    void DestroyImage(Ivra::Image* image);
    void Paste(const Ivra::Image& source, Ivra::Image& destination, int sourceX, int sourceY, int width, int height,
               int destinationX, int destinationY);

    // A new data model for a host format (caller deletes), or null after "Raster format not
    // supported".
    static Ivra::DataModel* FormatToDataModel(_EFormat format);
    static _EFormat DataModelToFormat(const Ivra::DataModel* model);

    // The codec's compressed-block pass-through, or null when it offers none.
    static Ivra::CompressedBlockCodecInterface* compressedBlocksOf(const Ivra::ImageFormatCodec* codec);

    bool ownsSession() const { return mOwnsSession; }
    Ivra::IVRASession* session() const { return mSession; }

    // Host-side conversion of a block between formats; the output block comes from the host
    // allocator and belongs to the caller.
    static bool FormatConversion(_EFormat sourceFormat, std::uint64_t sourceBytes, unsigned char* source,
                                 _EFormat targetFormat, unsigned char*& output, std::int64_t& outputBytes);

private:
    void createSession(const Objects::KString& folder, std::int64_t size);
    void discardCache() noexcept;
    bool OpenFileSpecifier(const Objects::KString& path);
    // The open-file cache's descriptor when it holds path, unchanged since it was opened; null
    // otherwise (nothing is opened or reported). describeFile reads through it, so that
    // describing a file after GetImageDesc opens it no more.
    Ivra::FileReadDescriptor* cachedDescriptor(const Objects::KString& path);
    // The cache holds path's descriptor, opened when the file had this status.
    bool cacheHolds(const Objects::KString& path, const OS::_stat64i32& status) const;
    friend bool describeFile(IvraImageHandler& handler, const std::string& utf8Path, struct IvraFileFacts& out,
                             std::string& error, int frameLimit);
    bool cachedDescriptionValid(const Objects::KString& path);
    ImageDesc* describe();
    static bool IsDXTnCompressed(const Ivra::FormatCodecPropertyInterface* property, _EFormat& format);
    // The open file's codec passes compressed blocks through.
    bool passesBlocksThrough() const;
    static void setTextureKind(Ivra::FileWriteDescriptor& writer, Ivra::CompressedBlockCodecInterface& codec,
                               _ETextureType textureType);
    // True for a texture-kind property, with its kind (0 2-D, 1 cube, 2 volume).
    static bool textureKindOf(const Ivra::FormatCodecPropertyInterface* property, int& kind);
    unsigned char* ReadCompressedDDS(ImageDescription& description, std::int64_t& bytes);
    bool HasTransparentChannel() const;
    static bool CanConvertedByIvra(Ivra::ColorModelInterface* source, Ivra::ColorModelInterface* target);
    // The steps of one LoadTexture (LoadTexture.cpp).
    class TextureLoad;
    bool saveCompressed(const Objects::KString& path, const ImageDescription& description, const void* pixels);
    bool saveUncompressed(const Objects::KString& path, const ImageDescription& description, const void* pixels);
    bool saveImage(const Objects::KString& path, Ivra::Image& image, _ETextureType textureType);
    Objects::IMemoryWrapper<void>* resample(const void* pixels, int bytes, int pitch, const Objects::_int3& size,
                                            _EFormat format, _ETextureType textureType,
                                            const Objects::_int3& targetSize, int& targetPitch,
                                            _EImageFilterType filter);

    bool mOwnsSession = false;
    std::unique_ptr<Ivra::FileReadDescriptor> mDescriptor;
    ImageDesc* mImageDesc = nullptr; // owned
    Objects::KString mPath;
    Ivra::IVRASession* mSession = nullptr; // the process's session, not owned
    std::int64_t mModifiedTime = 0;
    // The key of mImageDesc (its own, so a query never answers for another file).
    Objects::KString mImageDescPath;
    std::int64_t mImageDescTime = 0;
    std::int64_t mFileSize = 0;
};

} // namespace Pelk::Devices
