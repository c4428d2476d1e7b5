#pragma once

// Stand-in for the host's device library: the image-handler and image interfaces the module
// implements, the host's texture types, reports, file handler and format helpers.

#include <cstddef>
#include <cstdint>

#include "platform/pelk/objects/PelkObjects.h"

#define PELK_DEVICES_API __attribute__((visibility("default")))

namespace Pelk {

struct vec4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;
};

} // namespace Pelk

namespace Pelk::Devices {

// Host pixel-format codes (the host knows only the numbers).
enum _EFormat : int {
    FormatNone = 0,
    FormatDXT1 = 6,
    FormatDXT2 = 8,
    FormatDXT3 = 10,
    FormatDXT4 = 11,
    FormatDXT5 = 13,
    FormatOneChannel8A = 20,
    FormatOneChannel8B = 21,
    FormatL8 = 25,
    FormatR16F = 26,
    FormatR16 = 27,
    FormatB5G5R5A1 = 36,
    FormatR5G6B5 = 37,
    FormatR32F = 38,
    FormatR16G16 = 42,
    FormatR8G8B8A8 = 46,
    FormatR10G10B10A2 = 50,
    FormatB8G8R8A8 = 52,
    FormatB8G8R8X8 = 53,
    FormatR8G8B8X8 = 54,
    FormatR16G16B16A16F = 58,
    FormatR16G16B16A16 = 59,
    FormatR32G32B32F = 63,
    FormatR32G32B32A32F = 66,
};

// Compressed block formats are the codes 6 to 17.
inline bool isCompressedFormat(int format) { return format >= 6 && format <= 17; }

enum _ETextureType : int {
    TextureType1D = 1,
    TextureType2D = 3,
    TextureTypeCube = 5,
    TextureTypeVolume = 6,
};

enum _EResizeMethod : int {
    ResizeCopy = 0,
    ResizeResample = 1,
    ResizeCropPad = 2,
};

enum _EImageFilterType : int {
    FilterPoint = 0,
    FilterMitchell = 1,
};

// A texture description that a load fills.
struct ImageDescription {
    int width = 0;
    int height = 0;
    int depth = 0;
    _EFormat format = FormatNone;
    int pitch = 0;
    int size = 0;
    _ETextureType textureType = TextureType2D;
    unsigned char fullyTransparent = 0;
    unsigned char partlyTransparent = 0;
    unsigned char hasAlpha = 0;
    unsigned char valid = 0;
};

// The description of an image file.
class PELK_DEVICES_API ImageDesc : public Objects::IDelete, public Objects::HeapOperators {
public:
    ~ImageDesc() override;
    int width = 0;
    int height = 0;
    int depth = 0;
    _EFormat format = FormatNone;
    _ETextureType textureType = TextureType2D;
    int frameCount = 0;
};

// A surface of a texture or render target.
class PELK_DEVICES_API ISurface {
public:
    virtual ~ISurface();
    // The pixels and the bytes between rows; false when the surface cannot be mapped.
    virtual bool Map(const void*& data, int& pitch) = 0;
    virtual void Unmap() = 0;
    // Gives the surface back (the caller's reference ends).
    virtual void Release() = 0;
};

// A host texture, counted by references; it starts with one, its creator's.
class PELK_DEVICES_API ASimpleTexture {
public:
    virtual ~ASimpleTexture();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual _EFormat Format() const = 0;
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // A surface the caller releases, or null.
    virtual ISurface* Surface() = 0;
    virtual bool Save(const Objects::KString& path) = 0;
};

// A host render target.
class PELK_DEVICES_API ATarget {
public:
    virtual ~ATarget();
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual _EFormat Format() const = 0;
    virtual ISurface* Surface() = 0;
};

// A texture or target over a copy of caller pixels (rows pitch bytes apart). The texture's own
// save goes through the registered image handler.
class PELK_DEVICES_API MemoryTexture final : public ASimpleTexture {
public:
    // Starts with one reference; Release of the last deletes it.
    static MemoryTexture* Create(int width, int height, _EFormat format, const void* pixels, int pitch);
    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }
    _EFormat Format() const override { return mFormat; }
    void AddRef() override { ++mReferences; }
    void Release() override;
    ISurface* Surface() override;
    bool Save(const Objects::KString& path) override;
    int References() const { return mReferences; }
    const unsigned char* Pixels() const { return mPixels; }
    int Pitch() const { return mPitch; }
    // Counts the calls of Save.
    int SaveCount() const { return mSaves; }

private:
    MemoryTexture() = default;
    ~MemoryTexture() override;
    int mWidth = 0;
    int mHeight = 0;
    _EFormat mFormat = FormatNone;
    int mPitch = 0;
    unsigned char* mPixels = nullptr;
    int mReferences = 1;
    int mSaves = 0;
};

class PELK_DEVICES_API MemoryTarget final : public ATarget {
public:
    MemoryTarget(int width, int height, _EFormat format, const void* pixels, int pitch);
    ~MemoryTarget() override;
    MemoryTarget(const MemoryTarget&) = delete;
    MemoryTarget& operator=(const MemoryTarget&) = delete;
    int Width() const override { return mWidth; }
    int Height() const override { return mHeight; }
    _EFormat Format() const override { return mFormat; }
    ISurface* Surface() override;

private:
    int mWidth;
    int mHeight;
    _EFormat mFormat;
    int mPitch;
    unsigned char* mPixels = nullptr;
};

// The host's image-handler interface.
class PELK_DEVICES_API IImageHandler : public Objects::IDelete, public Objects::HeapOperators {
public:
    ~IImageHandler() override;
    virtual int GetNumberOfFrames(const Objects::KString& path) = 0;
    virtual Objects::_int3 GetImageSize(const Objects::KString& path) = 0;
    virtual Objects::IMemoryWrapper<void>* LoadTexture(ImageDescription& description, const Objects::KString& path,
                                                       int width, int height, int depth, _EFormat format,
                                                       int frame) = 0;
    virtual ImageDesc* GetImageDesc(const Objects::KString& path) = 0;
    virtual bool SaveTexture(const Objects::KString& path, const ImageDescription& description, const void* pixels) = 0;
    virtual bool SaveTexture(const Objects::KString& path) = 0;
    virtual _EFormat GetActualFormat(const Objects::KString& path) = 0;
    virtual _ETextureType GetTextureType(const Objects::KString& path) = 0;
    virtual Objects::IMemoryWrapper<void>* Resize(_EResizeMethod method, const void* pixels, int bytes, int pitch,
                                                  const Objects::_int3& size, _EFormat format,
                                                  _ETextureType textureType, const Objects::_int3& targetSize,
                                                  int& targetPitch, _EImageFilterType filter) = 0;
    virtual vec4 GetAverageColor(const ImageDescription& description, const void* pixels) = 0;
    // The host's own: loads the file at its size in FormatR8G8B8A8 and averages that.
    virtual vec4 GetAverageColor(const Objects::KString& path);
};

// The host's image interface.
class PELK_DEVICES_API IImage : public Objects::IDelete, public Objects::HeapOperators {
public:
    ~IImage() override;
    virtual int Width() = 0;
    virtual int Height() = 0;
    virtual _EFormat Format() = 0;
    virtual void* RowData(ImageDescription& description) = 0;
    virtual bool Paste(IImage* source, int sourceX, int sourceY, int width, int height, int destinationX,
                       int destinationY) = 0;
    virtual bool Save(const Objects::KString& path) = 0;
};

// Pixel-format helpers.
class PELK_DEVICES_API AFormatConvertor {
public:
    // Bytes of one pixel of an uncompressed format; 0 for compressed and unknown formats.
    static int BytesPerPixel(_EFormat format);
    // Writes the colour (red, green, blue, alpha in 0..1 for integer formats; clamped, rounded
    // to nearest, NaN as 0) as one pixel of the format at pixel; false for a format it cannot write.
    static bool FloatToFormat(const vec4& colour, _EFormat format, void* pixel);
};

// The host's file services.
class PELK_DEVICES_API IFileHandler {
public:
    virtual ~IFileHandler();
    // The folder for swap files; false when there is none.
    virtual bool GetSwapFolder(Objects::KString& folder) = 0;
    virtual bool DirectoryExists(const Objects::KString& folder) = 0;
    // Creates the folder and its parents; true when it exists afterwards.
    virtual bool CreateDirectory(const Objects::KString& folder) = 0;
    // Told of a path before something is saved there.
    virtual bool NotifyPath(const Objects::KString& path) = 0;
};

namespace Sys {

// A receiver of the host's reports: kind 0 warning, 1 error.
using ReportHook = void (*)(int kind, const char16_t* text, const char16_t* detail, void* context);

// Reports a failure of a request; the detail text may be null.
PELK_DEVICES_API void Warning(const char16_t* text, const char16_t* detail);
// Reports a state that should not occur.
PELK_DEVICES_API void Error(const char16_t* text, const char16_t* detail);
// Replaces the receiver (null: print to standard error); answers the previous context's hook.
PELK_DEVICES_API ReportHook SetReportHook(ReportHook hook, void* context);

// The host's file handler. Its swap folder is the folder named by the environment variable
// PELK_SWAP_FOLDER, else the system temporary folder.
PELK_DEVICES_API IFileHandler* FileHandler();
// Replaces the file handler (null: the standard one); answers the previous one.
PELK_DEVICES_API IFileHandler* SetFileHandler(IFileHandler* handler);

// The registered image handler, or null.
PELK_DEVICES_API IImageHandler* ImageHandler();
PELK_DEVICES_API void SetImageHandler(IImageHandler* handler);

} // namespace Sys

} // namespace Pelk::Devices
