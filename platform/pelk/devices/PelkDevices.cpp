/*
 * Implements the device layer in plain memory: textures and render targets that own a copy of the
 * caller's pixels, packing of float colours into host pixel formats, a file handler over
 * std::filesystem, and the process-wide report hook, file handler and image handler. A texture's
 * Save describes its pixels and passes them to the registered image handler, so one has to be set
 * first. Surfaces borrow the pixels of the texture or target that made them and must not be used
 * after it is gone. Pixel copies come from the object model's default allocator and go back
 * through PelkDelete.
 */
#include "platform/pelk/devices/PelkDevices.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

#include <Imath/half.h>

#include "platform/pelk/objects/PelkText.h"

namespace Pelk::Devices {

using Objects::KString;

// With the destructors defined here, the vtables and type information of these interfaces are
// emitted once, in this library.
ImageDesc::~ImageDesc() = default;
ISurface::~ISurface() = default;
ASimpleTexture::~ASimpleTexture() = default;
ATarget::~ATarget() = default;
IImageHandler::~IImageHandler() = default;
IImage::~IImage() = default;
IFileHandler::~IFileHandler() = default;

// Loads frame 0 and passes it to the overload that averages pixels, which the concrete handler
// supplies. A failed load gives a colour of four zeros, the same answer as a fully transparent
// black image.
vec4 IImageHandler::GetAverageColor(const KString& path)
{
    ImageDescription description;
    Objects::IMemoryWrapper<void>* block = LoadTexture(description, path, 0x7fffffff, 0x7fffffff, 1, FormatR8G8B8A8, 0);
    if (block == nullptr)
        return vec4{};
    vec4 colour = GetAverageColor(description, block->Data());
    // The block holds the pixels being averaged, so it is given back only after the colour has
    // been computed.
    block->Delete();
    return colour;
}

namespace {

// A surface over memory that stays its owner's.
class MemorySurface final : public ISurface {
public:
    // Stores the pointer without copying or counting a reference; Release deletes the surface but
    // leaves the pixels alone.
    MemorySurface(const unsigned char* pixels, int pitch) : mPixels(pixels), mPitch(pitch) {}
    bool Map(const void*& data, int& pitch) override
    {
        if (mPixels == nullptr)
            return false;
        data = mPixels;
        pitch = mPitch;
        return true;
    }
    void Unmap() override {}
    void Release() override { delete this; }

private:
    const unsigned char* mPixels;
    int mPitch;
};

// Copies pitch x height bytes, row padding included: a pitch of 16 and a height of 4 copy 64
// bytes, whatever the width. Null pixels or a pitch or height of 0 or less give null, which the
// callers keep as "no pixels". The block must be freed with PelkDelete.
unsigned char* copyPixels(const void* pixels, int pitch, int height)
{
    if (pixels == nullptr || pitch <= 0 || height <= 0)
        return nullptr;
    // Both factors are widened before multiplying, so the product is not limited to the range of
    // int.
    std::size_t bytes = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    auto* copy = static_cast<unsigned char*>(::operator new(bytes, Objects::ObjModel::mDefaultAllocator));
    std::memcpy(copy, pixels, bytes);
    return copy;
}

} // namespace

// The texture is returned even when no pixels could be copied; Surface then answers null and Save
// false, so callers cannot take a non-null texture as proof of pixels.
MemoryTexture* MemoryTexture::Create(int width, int height, _EFormat format, const void* pixels, int pitch)
{
    auto* texture = new MemoryTexture();
    texture->mWidth = width;
    texture->mHeight = height;
    texture->mFormat = format;
    texture->mPitch = pitch;
    texture->mPixels = copyPixels(pixels, pitch, height);
    return texture;
}

MemoryTexture::~MemoryTexture() { Objects::PelkDelete(mPixels); }

// The caller must not touch the texture after its last Release, since the object deletes itself
// here.
void MemoryTexture::Release()
{
    if (--mReferences == 0)
        delete this;
}

// Each call makes a new surface that the caller must release. It holds no reference to the
// texture, so the texture has to outlive it.
ISurface* MemoryTexture::Surface() { return mPixels == nullptr ? nullptr : new MemorySurface(mPixels, mPitch); }

// Hands the stored pixels to the registered image handler and answers its result. The alpha and
// validity flags of the description keep their default of 0.
bool MemoryTexture::Save(const KString& path)
{
    // Counted before the checks, so SaveCount includes calls that fail for want of a handler or
    // pixels.
    ++mSaves;
    IImageHandler* handler = Sys::ImageHandler();
    if (handler == nullptr || mPixels == nullptr)
        return false;
    ImageDescription description;
    description.width = mWidth;
    description.height = mHeight;
    description.depth = 1;
    description.format = mFormat;
    description.pitch = mPitch;
    description.size = mPitch * mHeight;
    description.textureType = TextureType2D;
    return handler->SaveTexture(path, description, mPixels);
}

MemoryTarget::MemoryTarget(int width, int height, _EFormat format, const void* pixels, int pitch)
    : mWidth(width), mHeight(height), mFormat(format), mPitch(pitch), mPixels(copyPixels(pixels, pitch, height))
{
}

MemoryTarget::~MemoryTarget() { Objects::PelkDelete(mPixels); }

ISurface* MemoryTarget::Surface() { return mPixels == nullptr ? nullptr : new MemorySurface(mPixels, mPitch); }

// The formats listed are the same ones FloatToFormat writes, and each size equals the bytes it
// stores there. A format added to one switch needs its entry in the other, or a buffer sized by
// this function will not match what is written.
int AFormatConvertor::BytesPerPixel(_EFormat format)
{
    switch (format) {
    case FormatOneChannel8A:
    case FormatOneChannel8B:
    case FormatL8: return 1;
    case FormatR16F:
    case FormatR16:
    case FormatB5G5R5A1:
    case FormatR5G6B5: return 2;
    case FormatR32F:
    case FormatR16G16:
    case FormatR8G8B8A8:
    case FormatR10G10B10A2:
    case FormatB8G8R8A8:
    case FormatB8G8R8X8:
    case FormatR8G8B8X8: return 4;
    case FormatR16G16B16A16F:
    case FormatR16G16B16A16: return 8;
    case FormatR32G32B32F: return 12;
    case FormatR32G32B32A32F: return 16;
    default: return 0;
    }
}

namespace {

float clampUnit(float v)
{
    // NaN fails both comparisons below and would pass through unclamped to lround, whose result
    // for it is unspecified.
    if (std::isnan(v))
        return 0.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Maps 0..1 onto 0..maximum, rounding halves up: 0.5 with 255 gives 127.5 and so 128, and 0.5 with
// 1 gives 1. The result never exceeds maximum, which lets the callers shift and combine fields
// without masking.
std::uint32_t quantise(float v, std::uint32_t maximum)
{
    return static_cast<std::uint32_t>(std::lround(clampUnit(v) * static_cast<float>(maximum)));
}

// The index counts samples of T, not bytes: index 3 of a 16-bit type writes at byte 6. Copying
// with memcpy allows a pixel address that is not aligned for T.
template <class T> void store(void* pixel, std::size_t index, T value)
{
    std::memcpy(static_cast<unsigned char*>(pixel) + index * sizeof(T), &value, sizeof(T));
}

} // namespace

// Integer formats go through quantise; float formats store the value unclamped. One-channel
// formats take red alone, with no luminance weighting. The pixel must have room for
// BytesPerPixel(format) bytes, and nothing is written when the answer is false.
bool AFormatConvertor::FloatToFormat(const vec4& c, _EFormat format, void* pixel)
{
    if (pixel == nullptr)
        return false;
    switch (format) {
    case FormatOneChannel8A:
    case FormatOneChannel8B:
    case FormatL8: store<std::uint8_t>(pixel, 0, static_cast<std::uint8_t>(quantise(c.x, 255))); return true;
    // Half floats keep values outside 0..1, but one beyond their range, such as 100000, becomes
    // infinity.
    case FormatR16F: store<std::uint16_t>(pixel, 0, Imath::half(c.x).bits()); return true;
    case FormatR16: store<std::uint16_t>(pixel, 0, static_cast<std::uint16_t>(quantise(c.x, 65535))); return true;
    case FormatB5G5R5A1:
        // Blue sits in the lowest bits and alpha in the top one: opaque red is 31 << 10 | 1 << 15,
        // or 0xFC00.
        store<std::uint16_t>(pixel, 0,
                             static_cast<std::uint16_t>(quantise(c.z, 31) | (quantise(c.y, 31) << 5) |
                                                        (quantise(c.x, 31) << 10) | (quantise(c.w, 1) << 15)));
        return true;
    case FormatR5G6B5:
        // Red sits in the lowest bits here, the reverse of the 5-5-5-1 case: pure red is 0x001F
        // and pure blue 0xF800.
        store<std::uint16_t>(
            pixel, 0,
            static_cast<std::uint16_t>(quantise(c.x, 31) | (quantise(c.y, 63) << 5) | (quantise(c.z, 31) << 11)));
        return true;
    case FormatR32F: store<float>(pixel, 0, c.x); return true;
    case FormatR16G16:
        store<std::uint16_t>(pixel, 0, static_cast<std::uint16_t>(quantise(c.x, 65535)));
        store<std::uint16_t>(pixel, 1, static_cast<std::uint16_t>(quantise(c.y, 65535)));
        return true;
    case FormatR8G8B8A8:
    case FormatR8G8B8X8:
    case FormatB8G8R8A8:
    case FormatB8G8R8X8: {
        bool bgr = format == FormatB8G8R8A8 || format == FormatB8G8R8X8;
        bool x8 = format == FormatB8G8R8X8 || format == FormatR8G8B8X8;
        auto* p = static_cast<unsigned char*>(pixel);
        // Red and blue trade places in the BGR orders, while green and the fourth byte stay put.
        p[bgr ? 2 : 0] = static_cast<unsigned char>(quantise(c.x, 255));
        p[1] = static_cast<unsigned char>(quantise(c.y, 255));
        p[bgr ? 0 : 2] = static_cast<unsigned char>(quantise(c.z, 255));
        // The X formats ignore the alpha given and fill the unused byte with 255, so reading it as
        // alpha gives opaque.
        p[3] = x8 ? 255 : static_cast<unsigned char>(quantise(c.w, 255));
        return true;
    }
    case FormatR10G10B10A2:
        // Alpha has only two bits, so it takes four levels: 0.5 x 3 is 1.5 and is stored as 2.
        store<std::uint32_t>(pixel, 0,
                             quantise(c.x, 1023) | (quantise(c.y, 1023) << 10) | (quantise(c.z, 1023) << 20) |
                                 (quantise(c.w, 3) << 30));
        return true;
    case FormatR16G16B16A16F:
        store<std::uint16_t>(pixel, 0, Imath::half(c.x).bits());
        store<std::uint16_t>(pixel, 1, Imath::half(c.y).bits());
        store<std::uint16_t>(pixel, 2, Imath::half(c.z).bits());
        store<std::uint16_t>(pixel, 3, Imath::half(c.w).bits());
        return true;
    case FormatR16G16B16A16:
        store<std::uint16_t>(pixel, 0, static_cast<std::uint16_t>(quantise(c.x, 65535)));
        store<std::uint16_t>(pixel, 1, static_cast<std::uint16_t>(quantise(c.y, 65535)));
        store<std::uint16_t>(pixel, 2, static_cast<std::uint16_t>(quantise(c.z, 65535)));
        store<std::uint16_t>(pixel, 3, static_cast<std::uint16_t>(quantise(c.w, 65535)));
        return true;
    case FormatR32G32B32F:
        store<float>(pixel, 0, c.x);
        store<float>(pixel, 1, c.y);
        store<float>(pixel, 2, c.z);
        return true;
    case FormatR32G32B32A32F:
        store<float>(pixel, 0, c.x);
        store<float>(pixel, 1, c.y);
        store<float>(pixel, 2, c.z);
        store<float>(pixel, 3, c.w);
        return true;
    default: return false;
    }
}

namespace {

class StandardFileHandler final : public IFileHandler {
public:
    // An empty environment variable counts as unset. The chosen folder must already exist, as it
    // is not created here, and the output is left unchanged on failure.
    bool GetSwapFolder(KString& folder) override
    {
        std::string path;
        if (const char* env = std::getenv("PELK_SWAP_FOLDER"); env != nullptr && *env != 0) {
            path = env;
        } else {
            std::error_code error;
            path = std::filesystem::temp_directory_path(error).string();
            if (error)
                return false;
        }
        std::error_code error;
        if (!std::filesystem::is_directory(path, error))
            return false;
        folder = Text::toUtf16(path).c_str();
        return true;
    }
    bool DirectoryExists(const KString& folder) override
    {
        std::error_code error;
        return std::filesystem::is_directory(Text::toUtf8(folder.ToChars()), error);
    }
    bool CreateDirectory(const KString& folder) override
    {
        std::string path = Text::toUtf8(folder.ToChars());
        if (path.empty())
            return true;
        // The error_code overloads report failure without throwing. create_directories also
        // answers false for a folder that already exists, so the result comes from checking the
        // path afterwards; a regular file at that path gives false.
        std::error_code error;
        std::filesystem::create_directories(path, error);
        return std::filesystem::is_directory(path, error);
    }
    bool NotifyPath(const KString&) override { return true; }
};

StandardFileHandler gStandardFileHandler;
IFileHandler* gFileHandler = &gStandardFileHandler;
IImageHandler* gImageHandler = nullptr;
// Reports come from any thread: the hook and its context are read and replaced together.
std::mutex gHookLock;
Sys::ReportHook gHook = nullptr;
void* gHookContext = nullptr;

// Sends a report to the hook if one is set, else prints it, as in "warning: text: detail". The
// detail and its colon are dropped when it is null or empty.
void report(int kind, const char16_t* text, const char16_t* detail)
{
    Sys::ReportHook hook = nullptr;
    void* context = nullptr;
    {
        // The lock covers only the copy. The hook runs without it, so it may itself report or
        // replace the hook without deadlocking; a context must therefore outlive calls already
        // under way when it is replaced.
        std::lock_guard<std::mutex> hold(gHookLock);
        hook = gHook;
        context = gHookContext;
    }
    if (hook != nullptr) {
        hook(kind, text, detail, context);
        return;
    }
    std::string line = Text::toUtf8(text != nullptr ? text : u"");
    if (detail != nullptr && *detail != u'\0')
        line += ": " + Text::toUtf8(detail);
    std::fprintf(stderr, "%s: %s\n", kind == 0 ? "warning" : "error", line.c_str());
}

} // namespace

namespace Sys {

void Warning(const char16_t* text, const char16_t* detail) { report(0, text, detail); }

void Error(const char16_t* text, const char16_t* detail) { report(1, text, detail); }

ReportHook SetReportHook(ReportHook hook, void* context)
{
    std::lock_guard<std::mutex> hold(gHookLock);
    ReportHook previous = gHook;
    gHook = hook;
    gHookContext = context;
    return previous;
}

IFileHandler* FileHandler() { return gFileHandler; }

// The handler is borrowed and must live as long as it is installed. The answer is never null, so
// it can be passed back later to restore the previous handler.
IFileHandler* SetFileHandler(IFileHandler* handler)
{
    IFileHandler* previous = gFileHandler;
    gFileHandler = handler != nullptr ? handler : &gStandardFileHandler;
    return previous;
}

IImageHandler* ImageHandler() { return gImageHandler; }

void SetImageHandler(IImageHandler* handler) { gImageHandler = handler; }

} // namespace Sys

} // namespace Pelk::Devices
