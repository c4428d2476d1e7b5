/*
 * Turns an initialised MrSID reader into a frame, its properties and its pixel rows. The frame
 * derives its description from the colour space and sample type, and the depth in that description
 * later selects the row iterator. The iterator's onBegin fixes the resolution level, scene and
 * strip size; decodeRow and advance then walk through the strips, decoding each when its first row
 * is needed. Frames and iterators hold the reader by reference, so the read file that shares its
 * ownership must outlive them.
 */
#include "codecs/elevation/mrsid/MrSidReadFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/lock/CodecLock.h"

namespace {

// The highest level index, which chooseSubSampling and chooseLevel treat as an inclusive bound.
std::int32_t levelsOf(const LizardTech::LTIImage& image)
{
    return LizardTech::magnificationToLevel(image.minimumMagnification());
}

} // namespace

MrSidReadFile::MrSidReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                             std::unique_ptr<CorrelationPropertySetIterator> sideFiles,
                             std::shared_ptr<LizardTech::MrSIDImageReader> image)
    : ReadFileBase(codec, file, std::move(sideFiles), 1), mImage(std::move(image))
{
}

Ivra::ReadImageFileFrameInterface* MrSidReadFile::makeFrame(std::int32_t)
{
    if (!mImage)
        return nullptr;
    // Held across the frame's constructor, which queries the kit for size, colour space and sample
    // type.
    InternalFormats::SdkLockGuard hold;
    return new MrSidReadFileFrame(*mImage, sideFiles());
}

// Combinations the iterator cannot deliver still get a description, with a depth of 64 bits. No
// case in createRowIterator matches that depth, so such a frame can be inspected but yields no
// rows.
MrSidReadFileFrame::MrSidReadFileFrame(LizardTech::MrSIDImageReader& image, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles), mImage(image)
{
    const std::int32_t h = image.height(), w = image.width();
    if (image.colorSpace() == LizardTech::kColorSpaceGray) {
        if (image.dataType() == LizardTech::kDataTypeUint8)
            mDescription = Ivra::FrameDescription::of(h, w, 3, 1, 8);
        else if (image.dataType() == LizardTech::kDataTypeUint16)
            mDescription = Ivra::FrameDescription::of(h, w, 0, 2, 16);
        else
            mDescription = Ivra::FrameDescription::of(h, w, 0, 4, 64);
    } else if (image.colorSpace() == LizardTech::kColorSpaceRgb) {
        mDescription = Ivra::FrameDescription::of(h, w, 1, 3, 24);
    } else {
        mDescription = Ivra::FrameDescription::of(h, w, 0, 4, 64);
    }
    readSideFiles();
}

Ivra::RowIteratorInterface* MrSidReadFileFrame::createRowIterator()
{
    InternalFormats::SdkLockGuard hold;
    switch (mDescription.bitsPerPixel) {
    case 8: return new MrSidRowIteratorUC(mImage, 8);
    case 16: return new MrSidRowIteratorUC(mImage, 16);
    // The frame says 24 bits, yet rows come with four bytes a pixel, so callers must size buffers
    // by the iterator's rowBytes.
    case 24: return new MrSidRowIteratorUC(mImage, 32);
    default: return nullptr;
    }
}

// Only the heights decide the level. With a 4000 x 4000 source, a request for 1000 x 1000 has
// ratio 4, equal to level 2, and is taken as it stands. A request for 1500 x 1500 has ratio 2.67:
// the loop stops at level 2, giving delivered 1000 x 1000 and subSampling 2000 x 2000, the level
// before.
bool MrSidReadFileFrame::chooseSubSampling(const Ivra::Size& source, const Ivra::Size& requested, Ivra::Size& delivered,
                                           Ivra::Size& subSampling)
{
    if (requested.width >= source.width || requested.height >= source.height || requested.width < 1 ||
        requested.height < 1) {
        delivered = subSampling = source;
        return true;
    }
    const double ratio = double(source.height) / requested.height;
    const std::int32_t levels = levelsOf(mImage);
    auto divided = [&](std::int32_t i) { return Ivra::Size(source.width >> i, source.height >> i); };
    // The early return above guarantees a ratio over 1, so level 0 never stops the loop and
    // divided(i - 1) never gets a negative shift.
    for (std::int32_t i = 0; i <= levels; ++i) {
        const double power = std::ldexp(1.0, i);
        if (power == ratio) {
            delivered = subSampling = requested;
            return true;
        }
        if (power > ratio) {
            delivered = divided(i);
            subSampling = divided(i - 1);
            return true;
        }
    }
    // The ratio exceeds the coarsest level's power of two, so both sizes settle on that level.
    delivered = subSampling = divided(levels);
    return true;
}

bool MrSidReadFileFrame::isGray16() const
{
    return mImage.colorSpace() == LizardTech::kColorSpaceGray && mImage.dataType() == LizardTech::kDataTypeUint16;
}

void MrSidReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const MrSidCorrelation correlation(mImage);
    if (correlation.isValid())
        set.addProperty(&correlation);
    if (isGray16()) {
        const MrSidSampleFormat format;
        set.addProperty(&format);
    }
}

// Offers the same properties under the same conditions as addOwnProperties; keep the two in step.
// An invalid correlation is destroyed here and answered as null.
Ivra::FormatCodecPropertyInterface* MrSidReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    if (kind == Ivra::kPropertyKindSampleFormat)
        return isGray16() ? new MrSidSampleFormat() : nullptr;
    if (kind == Ivra::kPropertyKindCorrelation) {
        auto own = std::make_unique<MrSidCorrelation>(mImage);
        return own->isValid() ? own.release() : nullptr;
    }
    return nullptr;
}

MrSidRowIteratorUC::MrSidRowIteratorUC(LizardTech::MrSIDImageReader& image, std::int32_t bitsPerPixel)
    : RowIteratorBase(image.height(), image.width(), std::max(image.width(), 1) * (bitsPerPixel / 8)), mImage(image),
      mBytesPerPixel(bitsPerPixel / 8)
{
}

void MrSidRowIteratorUC::setSubSampling(const Ivra::Size& size)
{
    if (size.width < frameWidth() && size.height < frameHeight() && size.width > 0 && size.height > 0)
        RowIteratorBase::setSubSampling(size);
    else
        clearSubSampling();
}

// The byte budget sets the row count, the minimum of 10 overrides it, and the scene height caps
// both. Rows of 16000 bytes give 209715200 / 16000 = 13107 rows, cut to 3000 for a scene of 3000.
// Rows of 30000000 bytes would give 6 and are raised to 10.
std::int32_t MrSidRowIteratorUC::stripHeight(std::int64_t sceneRowBytes, std::int32_t sceneHeight,
                                             std::int64_t stripBytes)
{
    std::int64_t rows = sceneRowBytes > 0 ? stripBytes / sceneRowBytes : sceneHeight;
    rows = std::max<std::int64_t>(rows, 10);
    return std::int32_t(std::min<std::int64_t>(rows, std::max(sceneHeight, 1)));
}

// Rounds the reduction to a whole number, then picks the nearer power of two, with ties going to
// the coarser level. 1000 rows delivered as 300 give q = 3, midway between 2 and 4, hence level 2;
// q = 5 is nearer 4 and also gives level 2. The result is clamped to the available levels.
std::int32_t MrSidRowIteratorUC::chooseLevel(std::int32_t regionRows, std::int32_t subRows, std::int32_t levels)
{
    const std::int64_t q = subRows > 0 ? std::int64_t(double(regionRows) / subRows + 0.5) : 0;
    // No rows wanted, or a ratio that rounds to zero, selects the coarsest level.
    if (q <= 0)
        return std::max(levels, 0);
    std::int64_t lower = 1;
    std::int32_t lowerExponent = 0;
    while (lower * 2 <= q) {
        lower *= 2;
        ++lowerExponent;
    }
    const std::int64_t upper = lower == q ? lower : lower * 2;
    const std::int32_t exponent =
        (q - lower < upper - q) ? lowerExponent : (upper == lower ? lowerExponent : lowerExponent + 1);
    return std::clamp(exponent, 0, std::max(levels, 0));
}

void MrSidRowIteratorUC::onBegin()
{
    // Drops the navigator and strip of an earlier pass, so the iterator can be begun again.
    onEnd();
    mLevel = subSampled() ? chooseLevel(regionRows(), height(), levelsOf(mImage)) : 0;
    const std::int32_t factor = 1 << mLevel;
    const std::int32_t sceneRow = subSampled() ? startRow() / factor : startRow();
    mSceneWidth = width();
    mSceneHeight = height();
    mSceneRowBytes = std::int64_t(mSceneWidth) * mBytesPerPixel;
    setRowBytes(std::int32_t(mSceneRowBytes));
    mStripHeight = stripHeight(mSceneRowBytes, mSceneHeight, mStripBytes);
    mStrip.assign(std::size_t(mSceneRowBytes) * std::size_t(mStripHeight), 0xFF);
    mDecodeNext = true;
    mRowInStrip = 0;
    // Scene positions count pixels of the chosen level, so start column 1024 at level 2 becomes
    // 256. The scene is one strip high; decodeStrip moves it down.
    const LizardTech::Scene scene{double(startColumn() / factor), double(sceneRow), double(mSceneWidth),
                                  double(mStripHeight), 1.0 / factor};
    mNavigator = std::make_unique<LizardTech::SceneNavigator>(mImage, scene);
    mNavigator->prepare();
}

void MrSidRowIteratorUC::decodeStrip()
{
    const LizardTech::Scene& scene = mNavigator->currentScene();
    // Columns and rows the clipped scene does not cover stay 0xFF, never a previous strip's.
    std::fill(mStrip.begin(), mStrip.end(), 0xFF);
    if (scene.columns() < 1 || scene.rows() < 1) {
        // Rows below the level (a height that is no level's): nothing to decode.
        mNavigator->moveBy(0, mStripHeight, 3);
        // The strip counts as decoded although it holds just the 0xFF fill, so its rows are served
        // as blank.
        mDecodeNext = false;
        mRowInStrip = 0;
        return;
    }
    LizardTech::SceneBuffer buffer(mImage.pixelProperties(), scene.columns(), scene.rows());
    int status = LizardTech::kStatusOk;
    {
        InternalFormats::SdkLockGuard hold;
        status = mImage.read(scene, buffer);
    }
    if (status != LizardTech::kStatusOk)
        fail();
    const LizardTech::PixelProperties& pixel = buffer.pixelProperties();
    // Samples are written one byte each at a stride of four, leaving the fill value in the fourth
    // byte. The full scene row stride keeps rows aligned even when the clipped scene is narrower.
    if (mBytesPerPixel == 4)
        buffer.exportBip(mStrip.data(), 4, mSceneRowBytes, 1);
    else
        buffer.exportBip(mStrip.data(), pixel.bytesPerPixel(), mSceneRowBytes, pixel.bytesPerSample());
    mNavigator->moveBy(0, mStripHeight, 3);
    mDecodeNext = false;
    mRowInStrip = 0;
}

// Ignores the row number: the row comes from mRowInStrip, so rows must be taken in order with
// advance between them. Repeating the call without advance copies the same row.
void MrSidRowIteratorUC::decodeRow(std::int32_t, unsigned char* out)
{
    if (!mNavigator)
        fail();
    if (mDecodeNext)
        decodeStrip();
    std::memcpy(out, mStrip.data() + std::size_t(mRowInStrip) * std::size_t(mSceneRowBytes),
                std::size_t(mSceneRowBytes));
}

void MrSidRowIteratorUC::advance(std::int32_t)
{
    if (mDecodeNext) {
        // The row was never read: decode its strip so that the strip rows stay in step.
        decodeStrip();
    }
    // Only marks the strip as used up. The next one is decoded on demand, so finishing the last
    // row costs no further read.
    if (++mRowInStrip >= mStripHeight)
        mDecodeNext = true;
}

void MrSidRowIteratorUC::onEnd()
{
    mNavigator.reset();
    // Swapping with an empty vector gives the memory back, where clear would keep a capacity that
    // can reach the whole strip budget.
    std::vector<unsigned char>().swap(mStrip);
}

MrSidCorrelation::MrSidCorrelation(const LizardTech::LTIImage& image)
{
    loadNameAndDescription(9104, 9105);
    access = 1;
    valid = false;
    const LizardTech::GeoCoordinates geo = image.geoCoordinates();
    if (geo.implicit)
        return;
    mHeight = image.height();
    mWidth = image.width();
    const double xres = std::fabs(geo.xResolution), yres = std::fabs(geo.yResolution);
    scale = Ivra::Vector2d(xres, yres);
    // Moves the reference from the centre of the top left pixel to the bottom left corner of the
    // image. With x 100, y 200, resolution 2 and height 50 the origin is (99, 101).
    origin = Ivra::Point3d(geo.x - 0.5 * xres, geo.y - yres * (mHeight - 0.5), 0.0);
    // The rotation term is a model offset per pixel: its angle against the pixel's width.
    rotation = std::atan2(geo.xRotation, xres);
    valid = true;
}

MrSidSampleFormat::MrSidSampleFormat() : FormatCodecSampleFormatProperty(0)
{
    loadNameAndDescription(9106, 9107);
    access = 1;
}
