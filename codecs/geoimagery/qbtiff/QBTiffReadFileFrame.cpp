/*
 * Serves one band of one directory as an image frame with rows and properties. The constructor
 * opens a handle and runs analyse, which tests the directory, fills the pixel layout and the frame
 * description, and throws if the sizes or strips do not hold, so a frame that exists has passed
 * these checks. Later calls share that handle and its current directory; they go through
 * atDirectory before they read from it.
 */
#include "codecs/geoimagery/qbtiff/QBTiffReadFileFrame.h"

#include <tiffio.h>

#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/geotiff/GeoTIFFUtils.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/lock/CodecLock.h"
#include "codecs/geoimagery/qbtiff/QBTiffFormatCodec.h"
#include "codecs/geoimagery/qbtiff/QBTiffProperties.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/platform/AvailableMemory.h"

namespace {

// Strips larger than this are read a scan line at a time.
constexpr std::int64_t kScanlineStripBytes = 0xA00000;

} // namespace

QBTiffReadFileFrame::QBTiffReadFileFrame(QBTiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                                         CorrelationPropertySetIterator* correlations, std::int32_t index,
                                         std::int32_t directory, std::int32_t band)
    : ReadFrameBase(correlations, index), mCodec(codec), mFile(file), mHandle(TiffHandle::openFile(file)),
      mDirectory(directory), mBand(band)
{
    analyse();
}

// Defined here because the header only declares TiffHandle, and unique_ptr needs the full type to
// delete it.
QBTiffReadFileFrame::~QBTiffReadFileFrame() = default;

bool QBTiffReadFileFrame::atDirectory()
{
    TIFF* tif = mHandle ? mHandle->tif() : nullptr;
    // Setting a directory makes libtiff read it again, so the call is skipped when the handle is
    // already there.
    return tif && (TIFFCurrentDirectory(tif) == tdir_t(mDirectory) || TIFFSetDirectory(tif, tdir_t(mDirectory)));
}

void QBTiffReadFileFrame::analyse()
{
    // The file may have changed since the reader listed it: the directory is tested again.
    if (!mHandle || !isSupportedQBTiffDirectory(mHandle->tif(), mDirectory, true))
        Ivra::CodecErrors::corrupt();
    TIFF* tif = mHandle->tif();
    TiffPixelLayout& l = mLayout;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    // The upper limit lets width and height be cast to int32 below. The band is tested because the
    // directory may now hold fewer samples than when it was listed.
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFEu || l.height > 0x7FFFFFFEu || mBand < 0 ||
        mBand >= l.samples)
        Ivra::CodecErrors::corrupt();
    l.planar = PLANARCONFIG_SEPARATE;
    l.compression = COMPRESSION_NONE;
    l.band = mBand;
    const bool wide = l.bits == 16;
    l.output = wide ? TiffPixelLayout::kBytes16 : TiffPixelLayout::kBytes8;
    // The row size must fit an int32: a width of 1200000000 passes with 8-bit samples, but with
    // 16-bit samples it gives 2400000000 bytes and is refused.
    const std::int64_t rowBytes = Ivra::checkedProduct(l.width, wide ? 2 : 1);
    if (rowBytes < 0 || rowBytes > 0x7FFFFFFF)
        Ivra::CodecErrors::corrupt();
    l.rowBytes = std::int32_t(rowBytes);
    mDescription = wide ? Ivra::FrameDescription::of(std::int32_t(l.height), std::int32_t(l.width), 0, 2, 11)
                        : Ivra::FrameDescription::of(std::int32_t(l.height), std::int32_t(l.width), 3, 1, 8);

    // Every strip of every band within the file.
    l.rowsPerStrip = l.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
    // A missing tag yields a huge default, which becomes one strip per band. Zero is replaced too,
    // as it would divide by zero in the next step.
    if (l.rowsPerStrip == 0 || l.rowsPerStrip > l.height)
        l.rowsPerStrip = l.height;
    // Strips per band rounded up, times the bands: 1000 rows at 300 a strip give 1299 / 300 = 4,
    // and four bands need 16 strips. The sum is made in 64 bits so that it cannot wrap.
    const std::uint64_t expected = (std::uint64_t(l.height) + l.rowsPerStrip - 1) / l.rowsPerStrip * l.samples;
    const std::uint32_t stored = TIFFNumberOfStrips(tif);
    if (stored < expected)
        Ivra::CodecErrors::corrupt();
    const std::uint64_t fileSize = std::uint64_t(mHandle->size());
    for (std::uint32_t s = 0; s < stored; ++s) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, s);
        const std::uint64_t count = TIFFGetStrileByteCount(tif, s);
        // The offset is tested first so that the subtraction cannot wrap. In a file of 1000 bytes,
        // a strip at 900 may hold at most 100.
        if (offset > fileSize || count > fileSize - offset)
            Ivra::CodecErrors::corrupt();
    }
    // A strip of one row is already a single line. For taller strips the limit is 10485760 bytes:
    // 1000 rows of 20000 bytes make 20000000 and are read by line. A negative size also selects
    // lines.
    if (l.rowsPerStrip > 1) {
        const std::int64_t strip = TiffDecodedRows::chunkBytes(tif, l);
        l.scanlines = strip < 0 || strip > kScanlineStripBytes;
    }
    // Asked again rather than reusing the size above, because the layout passed in now carries the
    // choice of scanlines.
    if (!Ivra::withinAllocationCap(TiffDecodedRows::chunkBytes(tif, l)))
        throw Ivra::FormatCodecException(Ivra::kImageTooLargeForMemory, 8);

    // Must follow the assignment of mDescription above, which replaces the whole description.
    mDescription.orientation = readOrientation();
    readSideFiles();
}

// From the signs of the GeoTIFF pixel scale (or the matrix), else the Orientation tag.
std::int32_t QBTiffReadFileFrame::readOrientation()
{
    TIFF* tif = mHandle->tif();
    {
        Ivra::GeoTIFFUtils geo(tif, Ivra::AsciiStringBuffer(), false, InternalFormats::qbGeoTiffLockSlot());
        if (geo.hasGeoTransform() && geo.hasGeoReference()) {
            const bool flipX = geo.hasNegativeXScale();
            const bool flipY = geo.hasNegativeYScale();
            // The same codes as in the table below: 1 for a flip in x, 2 for a flip in y, 3 for
            // both.
            return flipX && flipY ? 3 : flipX ? 1 : flipY ? 2 : 0;
        }
    }
    std::uint16_t tag = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tag);
    // Indexed by the TIFF tag, 1 to 8: tag 4 (bottom left) gives 2, a flip in y. Tag 0 and values
    // above 8 count as upright.
    static constexpr std::int32_t kCodes[9] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    return tag <= 8 ? kCodes[tag] : 0;
}

bool QBTiffReadFileFrame::supports(std::int32_t capability)
{
    // Depends on the choice of scanlines made in analyse: a frame read by line offers sequential
    // rows only.
    return capability == Ivra::FrameCapability::kSequentialRows ||
           (capability == Ivra::FrameCapability::kRandomAccess && !mLayout.scanlines);
}

Ivra::RowIteratorInterface* QBTiffReadFileFrame::createRowIterator()
{
    // The handle's directory moves: other codecs' libtiff work waits.
    InternalFormats::SdkLockGuard lock;
    if (!atDirectory())
        Ivra::CodecErrors::corrupt();
    return new TiffRowIterator(mHandle->tif(), mLayout);
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> QBTiffReadFileFrame::newPropertySet()
{
    return std::make_unique<QBTiffFormatCodecPropertySetIterator>();
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> QBTiffReadFileFrame::ownPropertySet()
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set = newPropertySet();
    // Unlike createRowIterator, this does not throw when the directory cannot be reached; the set
    // is returned empty.
    if (!atDirectory())
        return set;
    TIFF* tif = mHandle->tif();
    addTiffProperties(tif, false, false, *set, false);
    addQBTiffByteOrder(tif, *set);
    QBGeoTiffCorrelation geo(tif);
    if (geo.isValid())
        set->addProperty(&geo);
    // The side file is searched for and read anew each time the set is built.
    QBTIFFExternalMetaData metadata(mFile);
    if (metadata.isValid())
        set->addProperty(&metadata);
    return set;
}

Ivra::FormatCodecPropertyInterface* QBTiffReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    // A private tag is read straight from the directory, without building the set. The name must
    // not be null, as it is dereferenced at once.
    if (isPrivateTagName(*name))
        return atDirectory() ? readPrivateTag(mHandle->tif(), *name).release() : nullptr;
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    // The set ends with this call, so the caller receives a clone of the property.
    return Ivra::clonePropertyByName(*set, *name);
}
