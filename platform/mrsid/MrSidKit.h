#pragma once
// The MrSID decoding kit as the MrSID codec calls it: images opened from a file name,
// scenes (a window of one resolution level), a navigator that walks a scene down the image,
// scene buffers and their export into caller memory.
//
// Pixels come from an ImageSource. The built-in provider recognises MrSID files by their
// "msid" signature and answers that no decoder is available on this platform; a test kit
// installs its own provider to serve synthetic images.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace LizardTech {

inline constexpr int kColorSpaceGray = 257;
inline constexpr int kColorSpaceRgb = 769;
inline constexpr int kDataTypeUint8 = 1;
inline constexpr int kDataTypeUint16 = 3;

// Kit statuses; 0 is success.
enum Status : int {
    kStatusOk = 0,
    kStatusNotMrSid = 1, // the file is not a MrSID image
    kStatusNoDecoder = 2, // a MrSID image, but no decoder is available here
    kStatusOpenFailed = 3, // the file could not be opened
    kStatusReadFailed = 4, // a scene could not be decoded
    kStatusBadArgument = 5, // a scene outside the image, a buffer of another size
};
// A sentence for the status.
const char* statusMessage(int status);

// A path and its extension (the text after the last '.', without it; empty when none).
class FileSpecification {
public:
    explicit FileSpecification(std::string path) : mPath(std::move(path)) {}
    const std::string& path() const { return mPath; }
    std::string extension() const;

private:
    std::string mPath;
};

struct PixelProperties {
    int colorSpace = kColorSpaceGray;
    int dataType = kDataTypeUint8;
    int bands() const { return colorSpace == kColorSpaceRgb ? 3 : 1; }
    int bytesPerSample() const { return dataType == kDataTypeUint16 ? 2 : 1; }
    int bytesPerPixel() const { return bands() * bytesPerSample(); }
};

// The position of the upper-left pixel's centre, the size of a pixel and the rotation terms, in
// model units. implicit: the image carries no georeferencing (the values are pixel units).
struct GeoCoordinates {
    double x = 0.0;
    double y = 0.0;
    double xResolution = 1.0;
    double yResolution = -1.0;
    double xRotation = 0.0;
    double yRotation = 0.0;
    bool implicit = true;
};

// A window of the level whose magnification is given (1 full size, 0.5 half, ...), in pixels of
// that level.
struct Scene {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    double magnification = 1.0;

    std::int32_t columns() const { return std::int32_t(width); }
    std::int32_t rows() const { return std::int32_t(height); }
};

// The level of a magnification: round(-log2(m)), never below 0.
std::int32_t magnificationToLevel(double magnification);

// What an opened image serves.
class ImageSource {
public:
    virtual ~ImageSource() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    virtual PixelProperties pixelProperties() const = 0;
    // The smallest magnification decoded (1 / 2^levels).
    virtual double minimumMagnification() const = 0;
    virtual GeoCoordinates geoCoordinates() const = 0;
    virtual bool locked() const { return false; }
    // Writes columns x rows pixels of the level from (x, y), band-interleaved by pixel, rows
    // packed, samples in native byte order. The window lies inside the level. A status.
    virtual int read(std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t columns, std::int32_t rows,
                     unsigned char* out) = 0;
};

class ImageSourceProvider {
public:
    virtual ~ImageSourceProvider() = default;
    // A status; on kStatusOk out holds the image.
    virtual int open(const FileSpecification& file, std::unique_ptr<ImageSource>& out) = 0;
};

// Installs a provider (not owned; it must outlive the images it opens); null restores the
// built-in one. Answers the previous provider (null for the built-in one).
ImageSourceProvider* setImageSourceProvider(ImageSourceProvider* provider);

class SceneBuffer;

// An open image: its size, pixels, levels and georeferencing, and the stage that decodes a scene.
class LTIImage {
public:
    virtual ~LTIImage() = default;
    std::int32_t width() const;
    std::int32_t height() const;
    int colorSpace() const { return pixelProperties().colorSpace; }
    int dataType() const { return pixelProperties().dataType; }
    PixelProperties pixelProperties() const;
    double minimumMagnification() const;
    GeoCoordinates geoCoordinates() const;
    bool geoCoordinatesImplicit() const { return geoCoordinates().implicit; }
    // The size of a level (each halving rounds up).
    std::int32_t levelWidth(std::int32_t level) const;
    std::int32_t levelHeight(std::int32_t level) const;
    // Decodes the scene into the buffer, whose size must be the scene's. A status.
    int read(const Scene& scene, SceneBuffer& buffer);

protected:
    std::unique_ptr<ImageSource> mSource;
};

// The reader of a MrSID file. Reference counted: the creator holds the first reference.
class MrSIDImageReader : public LTIImage {
public:
    static std::shared_ptr<MrSIDImageReader> create();
    // Opens the file. The three numbers select the kit's defaults and are kept as given. A status.
    int initialize(const FileSpecification& file, int memoryUsage, int streamUsage, int options);
    bool isLocked() const;
};

// A scene that moves over an image. The current scene is the requested one clipped to the level.
class SceneNavigator {
public:
    SceneNavigator(const LTIImage& image, const Scene& scene) : mImage(image), mScene(scene) {}
    // Clips the scene; a status.
    int prepare();
    const Scene& currentScene() const { return mCurrent; }
    // Moves the requested scene by (dx, dy) and clips it again (clip mode 3: to the image).
    int moveBy(double dx, double dy, int clipMode);

private:
    const LTIImage& mImage; // borrowed
    Scene mScene;
    Scene mCurrent;
};

// Decoded pixels of a scene, band-interleaved by pixel.
class SceneBuffer {
public:
    SceneBuffer(const PixelProperties& pixel, std::int32_t columns, std::int32_t rows);
    std::int32_t columns() const { return mColumns; }
    std::int32_t rows() const { return mRows; }
    const PixelProperties& pixelProperties() const { return mPixel; }
    unsigned char* data() { return mData.data(); }
    // Copies each pixel's samples to out + row x rowStride + column x pixelStride; each sample
    // takes bytesPerSample bytes (its own size when 0).
    void exportBip(unsigned char* out, std::int64_t pixelStride, std::int64_t rowStride, int bytesPerSample) const;
    // The pixels as stored, rows packed.
    void exportPacked(unsigned char* out) const;

private:
    PixelProperties mPixel;
    std::int32_t mColumns;
    std::int32_t mRows;
    std::vector<unsigned char> mData;
};

} // namespace LizardTech
