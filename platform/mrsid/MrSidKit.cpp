/*
 * Implements the MrSID kit interface on top of a replaceable decoder. MrSIDImageReader::initialize
 * asks the current ImageSourceProvider for an ImageSource, and LTIImage then forwards queries and
 * reads to it, answering with defaults while there is none. A different provider must be set
 * before initialize to have an effect on that reader. SceneNavigator clips a requested scene to
 * the image, and SceneBuffer holds the decoded pixels and copies them out in the caller's layout.
 * Scene coordinates are pixels of the reduced level that the magnification selects.
 */
#include "platform/mrsid/MrSidKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace LizardTech {

namespace {

// The built-in provider: no MrSID decoder ships with this platform.
class NoDecoderProvider : public ImageSourceProvider {
public:
    // Opens the file only to tell three failures apart: unreadable, not MrSID, and MrSID without a
    // decoder. It never returns kStatusOk and leaves the source untouched.
    int open(const FileSpecification& file, std::unique_ptr<ImageSource>&) override
    {
        std::ifstream in(file.path(), std::ios::binary);
        if (!in)
            return kStatusOpenFailed;
        char signature[4] = {};
        in.read(signature, 4);
        // The count check makes a file shorter than four bytes fail as not MrSID.
        if (in.gcount() != 4 || std::memcmp(signature, "msid", 4) != 0)
            return kStatusNotMrSid;
        return kStatusNoDecoder;
    }
};

NoDecoderProvider gBuiltIn;
// Null selects the built-in provider. The pointer does not own its target, so an installed
// provider must stay alive while it is set and while any open call on it is still running.
std::atomic<ImageSourceProvider*> gProvider{nullptr};

ImageSourceProvider& provider()
{
    ImageSourceProvider* p = gProvider.load(std::memory_order_acquire);
    return p ? *p : gBuiltIn;
}

} // namespace

// kStatusBadArgument has no case of its own and shares the default text with unknown codes.
const char* statusMessage(int status)
{
    switch (status) {
    case kStatusOk: return "Success";
    case kStatusNotMrSid: return "Not a MrSID image";
    case kStatusNoDecoder: return "MrSID image recognised, but no MrSID decoder is available on this platform";
    case kStatusOpenFailed: return "The MrSID file could not be opened";
    case kStatusReadFailed: return "The MrSID scene could not be decoded";
    default: return "Invalid MrSID kit call";
    }
}

std::string FileSpecification::extension() const
{
    const std::size_t slash = mPath.find_last_of('/');
    const std::size_t dot = mPath.find_last_of('.');
    // A dot before the last slash belongs to a directory: "a.b/file" has no extension, while
    // "x.tar.sid" gives "sid". The letter case is kept as it is.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    return mPath.substr(dot + 1);
}

std::int32_t magnificationToLevel(double magnification)
{
    // The negated comparison also catches NaN, which would pass a plain <= 0 test. Full size and
    // enlargements use level 0.
    if (!(magnification > 0.0) || magnification >= 1.0)
        return 0;
    // Each level halves the image, and the nearest one is taken: 0.5 gives 1, 0.3 gives floor(1.74
    // + 0.5) = 2, and 0.75 gives floor(0.42 + 0.5) = 0.
    return std::max(0, std::int32_t(std::floor(-std::log2(magnification) + 0.5)));
}

ImageSourceProvider* setImageSourceProvider(ImageSourceProvider* p)
{
    // Returns the previous pointer so that a caller can restore it later; passing null brings back
    // the built-in provider.
    return gProvider.exchange(p, std::memory_order_acq_rel);
}

std::int32_t LTIImage::width() const { return mSource ? mSource->width() : 0; }
std::int32_t LTIImage::height() const { return mSource ? mSource->height() : 0; }
PixelProperties LTIImage::pixelProperties() const { return mSource ? mSource->pixelProperties() : PixelProperties{}; }
double LTIImage::minimumMagnification() const { return mSource ? mSource->minimumMagnification() : 1.0; }
GeoCoordinates LTIImage::geoCoordinates() const { return mSource ? mSource->geoCoordinates() : GeoCoordinates{}; }

std::int32_t LTIImage::levelWidth(std::int32_t level) const
{
    // The size is divided by 2^level and rounded up: 1001 columns at level 1 give (1001 + 1) / 2 =
    // 501. The clamp keeps the shift valid, and 64 bits keep the sum from overflowing.
    const std::int64_t f = std::int64_t(1) << std::clamp(level, 0, 30);
    return std::int32_t((width() + f - 1) / f);
}

std::int32_t LTIImage::levelHeight(std::int32_t level) const
{
    const std::int64_t f = std::int64_t(1) << std::clamp(level, 0, 30);
    return std::int32_t((height() + f - 1) / f);
}

// Checks the whole request before it reaches the source: the buffer must match the scene exactly,
// and the scene must lie inside the level. Nothing is clipped here; SceneNavigator does that
// beforehand.
int LTIImage::read(const Scene& scene, SceneBuffer& buffer)
{
    if (!mSource)
        return kStatusReadFailed;
    const std::int32_t level = magnificationToLevel(scene.magnification);
    // Fractions are cut off towards zero, and the bounds test below uses the truncated origin.
    const std::int32_t x = std::int32_t(scene.x), y = std::int32_t(scene.y);
    if (buffer.columns() != scene.columns() || buffer.rows() != scene.rows() || x < 0 || y < 0 || scene.columns() < 1 ||
        scene.rows() < 1 || std::int64_t(x) + scene.columns() > levelWidth(level) ||
        std::int64_t(y) + scene.rows() > levelHeight(level))
        return kStatusBadArgument;
    return mSource->read(level, x, y, scene.columns(), scene.rows(), buffer.data());
}

std::shared_ptr<MrSIDImageReader> MrSIDImageReader::create() { return std::make_shared<MrSIDImageReader>(); }

int MrSIDImageReader::initialize(const FileSpecification& file, int, int, int)
{
    // The old source goes first, so a failed initialize leaves the reader empty instead of still
    // showing the previous file.
    mSource.reset();
    std::unique_ptr<ImageSource> source;
    const int status = provider().open(file, source);
    if (status == kStatusOk) {
        // A provider that reports success without a source is turned into a failure, so kStatusOk
        // guarantees a usable image.
        if (!source)
            return kStatusOpenFailed;
        mSource = std::move(source);
    }
    return status;
}

bool MrSIDImageReader::isLocked() const { return mSource && mSource->locked(); }

// Clips mScene into mCurrent and leaves mScene as requested, so moving over an edge and back
// restores the full size. On a level 500 wide, a scene at x 450 with width 100 becomes 450 with
// width 50. A scene wholly outside gives kStatusBadArgument.
int SceneNavigator::prepare()
{
    const std::int32_t level = magnificationToLevel(mScene.magnification);
    const double w = mImage.levelWidth(level), h = mImage.levelHeight(level);
    const double x0 = std::clamp(mScene.x, 0.0, w), y0 = std::clamp(mScene.y, 0.0, h);
    const double x1 = std::clamp(mScene.x + mScene.width, 0.0, w), y1 = std::clamp(mScene.y + mScene.height, 0.0, h);
    mCurrent = Scene{x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0), mScene.magnification};
    return mCurrent.columns() > 0 && mCurrent.rows() > 0 ? kStatusOk : kStatusBadArgument;
}

int SceneNavigator::moveBy(double dx, double dy, int clipMode)
{
    // Other clip modes are refused before the scene moves. Once it has moved, the new position
    // stays even if prepare finds nothing visible.
    if (clipMode != 3)
        return kStatusBadArgument;
    mScene.x += dx;
    mScene.y += dy;
    return prepare();
}

SceneBuffer::SceneBuffer(const PixelProperties& pixel, std::int32_t columns, std::int32_t rows)
    : mPixel(pixel), mColumns(std::max(columns, 0)), mRows(std::max(rows, 0)),
      mData(std::size_t(mColumns) * std::size_t(mRows) * std::size_t(pixel.bytesPerPixel()))
{
}

void SceneBuffer::exportBip(unsigned char* out, std::int64_t pixelStride, std::int64_t rowStride,
                            int bytesPerSample) const
{
    const int own = mPixel.bytesPerSample();
    // Zero or a negative value means the buffer's own sample size, and a larger request is reduced
    // to it.
    const int n = bytesPerSample > 0 ? std::min(bytesPerSample, own) : own;
    const int bands = mPixel.bands();
    const unsigned char* in = mData.data();
    // The input advances by whole samples while only the first n bytes are copied, packed band
    // after band. With 2-byte samples and n of 1, each step reads 2 bytes on and writes 1. The
    // strides are in bytes, and out must cover every row and pixel they reach.
    for (std::int32_t r = 0; r < mRows; ++r)
        for (std::int32_t c = 0; c < mColumns; ++c)
            for (int b = 0; b < bands; ++b, in += own)
                std::memcpy(out + r * rowStride + c * pixelStride + b * n, in, std::size_t(n));
}

// Copies the rows without padding; out must hold columns * rows * bytes per pixel.
void SceneBuffer::exportPacked(unsigned char* out) const { std::memcpy(out, mData.data(), mData.size()); }

} // namespace LizardTech
