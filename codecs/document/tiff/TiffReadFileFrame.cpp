/*
 * Reads one frame of a TIFF directory: its description, its rows or tiles and its properties.
 * Construction opens a handle and runs analyse, which passes a Directory, the pixel layout and the
 * frame description through a fixed chain of helpers, each building on what the earlier ones
 * stored. createRowIterator and readTile later decode from that finished layout, and an output of
 * kNone means that no rows can be delivered. All of them share one libtiff handle with one current
 * directory, so the methods select their directory before they use it.
 */
#include "codecs/document/tiff/TiffReadFileFrame.h"

#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/geotiff/GeoTIFFUtils.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"

#include <algorithm>
#include <cstring>

#include <tiffio.h>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/framework/kit/CodecErrors.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/framework/properties/FormatCodecPropertySets.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/platform/AvailableMemory.h"
#include "core/platform/LockGuards.h"
#include "core/platform/SessionServices.h"

namespace {

// Strips larger than this are read a scan line at a time.
constexpr std::int64_t kScanlineStripBytes = 0xA00000;

// Null when no session is current; the result is handed to GlobalMutexLock as it is.
Ivra::RunTimeInterface* lockRunTime()
{
    Ivra::SessionServices* s = Ivra::currentSessionServices();
    return s ? s->runTime() : nullptr;
}

// What analyse gathers of a directory on its way to the frame's layout and description.
struct Directory {
    TIFF* tif = nullptr;
    std::int32_t band = 0;
    std::uint16_t photometric = 0; // as stored (0 without the field)
    std::uint16_t sampleFormat = 1;
    std::uint16_t extraCount = 0;
    std::uint16_t* extraTypes = nullptr; // held by libtiff
    std::int32_t colourSamples = 0;
    // The photometric the frame's rows follow: a band past the first is gray.
    std::uint16_t rowPhotometric = 0;
    std::int64_t pixelBits = 0;
    std::int32_t alphaExtra = -1; // the extra sample that is alpha, or -1
    std::int32_t paletteCount = 0;
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr; // held by libtiff
};

// Missing tags take libtiff's defaults where it has them. Photometric has none, so its absence is
// turned into 0 here.
void readFields(Directory& dir, TiffPixelLayout& l)
{
    TIFF* tif = dir.tif;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &dir.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &dir.extraCount, &dir.extraTypes);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &dir.photometric))
        dir.photometric = 0;
    // Untyped samples are treated as unsigned integers, so later tests need not know the void
    // format.
    if (dir.sampleFormat == SAMPLEFORMAT_VOID)
        dir.sampleFormat = SAMPLEFORMAT_UINT;
}

void checkFields(const Directory& dir, const TiffPixelLayout& l)
{
    // The size limit lets width and height fit the signed 32-bit fields of the description.
    // Keeping extras within the sample count stops colourSamples from going negative, and the band
    // must name an existing sample.
    if (l.width == 0 || l.height == 0 || l.width > 0x7FFFFFFEu || l.height > 0x7FFFFFFEu || l.samples == 0 ||
        l.bits == 0 || l.bits > 32 || dir.extraCount > l.samples || dir.band >= l.samples)
        Ivra::CodecErrors::corrupt();
}

// The bits of a pixel of the frame and the extra sample that is its alpha.
void findPixelBits(Directory& dir, const TiffPixelLayout& l)
{
    // A colour directory counts all its colour samples, while gray data and bands past the first
    // count one. 8-bit RGB gives 24, and the last step raises that to 32 when an unassociated
    // alpha sample is present.
    dir.pixelBits =
        dir.band == 0 && dir.photometric > 1 ? std::int64_t(dir.colourSamples) * l.bits : std::int64_t(l.bits);
    // The first pass looks for unassociated alpha, the second settles for an unspecified extra
    // sample. A declared alpha therefore wins even when it is stored after an unspecified one.
    for (std::int32_t pass = 0; pass < 2 && dir.alphaExtra < 0; ++pass)
        for (std::int32_t e = 0; e < dir.extraCount && dir.alphaExtra < 0; ++e)
            if (dir.extraTypes && dir.extraTypes[e] == (pass == 0 ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED))
                dir.alphaExtra = e;
    bool unassociated = false;
    for (std::int32_t e = 0; e < dir.extraCount; ++e)
        unassociated |= dir.extraTypes && dir.extraTypes[e] == EXTRASAMPLE_UNASSALPHA;
    if (dir.pixelBits == 24 && unassociated)
        dir.pixelBits = 32;
}

// 1 bit is bitonal; 2, 4 and 8 bits are gray with data type 1. Other depths become plain data:
// those below 8 bits still use type 1, wider ones take the type that matches their bits.
void grayModel(Ivra::FrameDescription& d, std::int64_t bits)
{
    if (bits == 1) {
        d.modelKind = Ivra::ModelKind::kBitonal;
        d.dataType = 0;
    } else if (bits == 2 || bits == 4 || bits == 8) {
        d.modelKind = Ivra::ModelKind::kGray;
        d.dataType = 1;
    } else {
        d.modelKind = Ivra::ModelKind::kPlain;
        d.dataType = bits < 8 ? 1 : tiffDataTypeOfBits(bits);
    }
    d.bitsPerPixel = std::int32_t(bits);
}

// Only 24 and 32 bits count as RGB; 16-bit samples, with 48 bits a pixel, become plain data.
void rgbModel(Ivra::FrameDescription& d, std::int64_t bits)
{
    if (bits == 24 || bits == 32) {
        d.modelKind = Ivra::ModelKind::kRgb;
        d.dataType = 3;
    } else {
        d.modelKind = Ivra::ModelKind::kPlain;
        d.dataType = tiffDataTypeOfBits(bits);
    }
    d.bitsPerPixel = std::int32_t(bits);
}

// The frame's model from its photometric and pixel bits; a palette directory's colour map is
// found here.
void chooseModel(Directory& dir, const TiffPixelLayout& l, Ivra::FrameDescription& d)
{
    switch (dir.rowPhotometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: grayModel(d, dir.pixelBits); break;
    case PHOTOMETRIC_RGB: rgbModel(d, dir.pixelBits); break;
    case PHOTOMETRIC_PALETTE:
        // A colour map of up to 8 bits has at most 256 entries, which is what applyPalette has
        // room for. A 1-bit palette has 1 << 1 = 2 entries and so ends up bitonal below.
        if (l.bits <= 8) {
            d.modelKind = Ivra::ModelKind::kPalette;
            d.dataType = 1;
            d.bitsPerPixel = l.bits;
            if (TIFFGetField(dir.tif, TIFFTAG_COLORMAP, &dir.red, &dir.green, &dir.blue) && dir.red && dir.green &&
                dir.blue)
                dir.paletteCount = 1 << l.bits;
            if (dir.paletteCount <= 2) {
                d.modelKind = Ivra::ModelKind::kBitonal;
                d.dataType = 0;
            }
        } else {
            // Wider palette samples are delivered as numbers, without colours, whatever model
            // grayModel chose for the depth.
            grayModel(d, l.bits);
            d.modelKind = Ivra::ModelKind::kPlain;
        }
        break;
    case PHOTOMETRIC_SEPARATED:
    case PHOTOMETRIC_YCBCR:
        // These frames are delivered as RGB, so the depth is recomputed from three samples. 8-bit
        // CMYK with four samples gets 24 here instead of the 32 that findPixelBits counted.
        dir.pixelBits = std::int64_t(3 - std::min<std::int32_t>(dir.extraCount, 3)) * l.bits;
        rgbModel(d, dir.pixelBits);
        break;
    default: break;
    }
}

// Palette entries: low bytes when every entry is below 256, else high bytes. A ramp of 256
// grays makes a gray frame; a bitonal frame is inverted when index 1 is the darker entry.
void applyPalette(const Directory& dir, TiffPixelLayout& l, Ivra::FrameDescription& d)
{
    const std::int32_t paletteCount = dir.paletteCount;
    const std::uint16_t *red = dir.red, *green = dir.green, *blue = dir.blue;
    // Decided over the whole map so that all entries are scaled alike.
    bool small = true;
    for (std::int32_t i = 0; i < paletteCount; ++i)
        small &= red[i] < 256 && green[i] < 256 && blue[i] < 256;
    unsigned char rgb[256 * 3] = {};
    // A gray ramp needs all 256 entries, each with equal channels that match its index, either
    // directly or in the high byte: entry 128 may be 128 or 0x8080.
    bool gray = paletteCount == 256;
    for (std::int32_t i = 0; i < paletteCount; ++i) {
        const std::uint16_t v[3] = {red[i], green[i], blue[i]};
        for (int c = 0; c < 3; ++c)
            rgb[3 * i + c] = static_cast<unsigned char>(small ? v[c] & 0xFF : v[c] >> 8);
        gray &= v[0] == v[1] && v[1] == v[2] && (v[0] == i || (v[0] >> 8) == i);
    }
    // A two-colour map is not stored as a palette; its colours only decide the inversion below.
    d.setPalette(paletteCount > 2 ? paletteCount : 0, rgb);
    if (gray && d.modelKind == Ivra::ModelKind::kPalette) {
        d.modelKind = Ivra::ModelKind::kGray;
        // In a gray ramp the sample already is the gray value, so the palette is dropped.
        d.setPalette(0, rgb);
    }
    if (d.modelKind == Ivra::ModelKind::kBitonal) {
        // Bitonal rows hold 1 for white: inverted when index 1 is the darker entry.
        const int light0 = rgb[0] + rgb[1] + rgb[2];
        const int light1 = paletteCount > 1 ? rgb[3] + rgb[4] + rgb[5] : 765;
        // White first and black second gives 0 < 765, so the rows are inverted. chooseOutput
        // leaves this decision alone for palette data and replaces it for min-is-white and
        // min-is-black.
        l.invert = light1 < light0;
    }
}

// Significant bits of 16-bit samples, and the colour space of the sample format.
void readSampleBits(const Directory& dir, const TiffPixelLayout& l, Ivra::FrameDescription& d)
{
    // Restricted to single-sample unsigned 16-bit data, where the maximum sample tag can tell how
    // many bits are in use.
    if (d.modelKind == Ivra::ModelKind::kPlain && dir.pixelBits == 16 && l.samples == 1 && dir.extraCount == 0 &&
        dir.sampleFormat == 1) {
        std::uint16_t maxValue = 0;
        if (TIFFGetField(dir.tif, TIFFTAG_MAXSAMPLEVALUE, &maxValue) && maxValue > 0) {
            // Finds the smallest depth from 8 to 16 whose power of two reaches the maximum: 4095
            // gives 12.
            std::int32_t b = 8;
            while (b < 16 && (1 << b) < maxValue)
                ++b;
            d.bitsPerPixel = b;
        }
    }
    // Set for all frames: 4 for signed integers, 6 for floating point, 3 for the rest.
    d.colorSpaceCode = dir.sampleFormat == SAMPLEFORMAT_INT ? 4 : dir.sampleFormat == SAMPLEFORMAT_IEEEFP ? 6 : 3;
}

// How the stored samples become rows (kNone for directories without a row layout).
void chooseOutput(const Directory& dir, TiffPixelLayout& l, const Ivra::FrameDescription& d)
{
    const std::uint16_t photometric = dir.rowPhotometric;
    const bool minIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
    // The order of the tests matters: bitonal data is settled first, then palettes with extra
    // samples are refused, then RGB, and single-channel data comes last.
    if (d.dataType == 0) {
        // 1 is white in bitonal rows: min-is-white data is inverted, min-is-black kept.
        l.output = TiffPixelLayout::kBits1;
        if (photometric == PHOTOMETRIC_MINISBLACK)
            l.invert = false;
        else if (minIsWhite)
            l.invert = true;
    } else if (photometric == PHOTOMETRIC_PALETTE && l.samples != 1) {
        l.output = TiffPixelLayout::kNone;
    } else if (d.modelKind == Ivra::ModelKind::kRgb) {
        if (photometric == PHOTOMETRIC_YCBCR && l.compression == COMPRESSION_JPEG && l.planar == PLANARCONFIG_CONTIG) {
            // libjpeg converts to RGB: three samples a pixel.
            TIFFSetField(dir.tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            l.output = TiffPixelLayout::kRgb32;
            // Changed in the layout because the rows are later unpacked by this count, whatever
            // the directory says.
            l.samples = 3;
        } else if (photometric == PHOTOMETRIC_RGB && l.bits == 8 && dir.colourSamples >= 3) {
            l.output = TiffPixelLayout::kRgb32;
            // Extra samples follow the colour samples, so RGB with one extra has its alpha at
            // index 3 + 0. With four colour samples and no alpha found, the fourth is used.
            if (dir.alphaExtra >= 0)
                l.alphaSample = dir.colourSamples + dir.alphaExtra;
            else if (dir.colourSamples == 4)
                l.alphaSample = 3;
        } else {
            // Other RGB-type data, such as CMYK, is left to libtiff's own RGBA conversion.
            l.output = TiffPixelLayout::kLibraryRgba;
        }
    } else if (l.samples == 1 || photometric <= 1 || dir.band > 0) {
        if (l.bits < 8) {
            l.output = TiffPixelLayout::kUnpack8;
            // The table has one entry for each possible sample, so a row is unpacked by lookup.
            const unsigned levels = 1u << l.bits;
            for (unsigned i = 0; i < levels; ++i) {
                unsigned v = i;
                if (d.modelKind == Ivra::ModelKind::kGray)
                    v = i * 255 / (levels - 1);
                l.lut[i] =
                    static_cast<unsigned char>(minIsWhite && d.modelKind == Ivra::ModelKind::kGray ? 255 - v : v);
            }
        } else if (l.bits == 8) {
            l.output = TiffPixelLayout::kBytes8;
            l.invert = minIsWhite;
        } else if (l.bits <= 16) {
            l.output = TiffPixelLayout::kBytes16;
            l.invert = minIsWhite;
            // 9 to 15 bits are handled only for single-sample directories, where samples are not
            // interleaved with others.
            if (l.bits != 16 && l.samples != 1)
                l.output = TiffPixelLayout::kNone;
        } else if (l.bits == 32 && l.samples == 1) {
            l.output = TiffPixelLayout::kBytes32;
        }
    }
    // Last check on the result: data types above 3, and plain data of type 3 without a 32-bit or
    // RGBA path, get no rows.
    if (d.dataType > 3 || (d.modelKind == Ivra::ModelKind::kPlain && d.dataType == 3 &&
                           l.output != TiffPixelLayout::kBytes32 && l.output != TiffPixelLayout::kLibraryRgba))
        l.output = TiffPixelLayout::kNone;
    // Taken from the delivered data type, not from the stored depth.
    l.rowBytes = std::int32_t(Ivra::DataModel::rowBytes(l.width, std::uint32_t(d.dataType)));
}

// Storage: tiles or strips, every entry within the file of fileSize bytes, and a decoded chunk
// within the allocation cap.
void checkStorage(TIFF* tif, TiffPixelLayout& l, std::int64_t fileSize)
{
    // Must follow chooseOutput, because the scan line choice and the size limit both depend on
    // l.output.
    l.tiled = TIFFIsTiled(tif) != 0;
    std::uint64_t expected = 0;
    if (l.tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &l.tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &l.tileLength);
        if (l.tileWidth == 0 || l.tileLength == 0)
            Ivra::CodecErrors::corrupt();
        // Tiles across times tiles down, each rounded up: 1000 pixels with 256-pixel tiles need 4.
        // The additions are done in 64 bits so that large sizes do not wrap.
        expected = std::uint64_t((l.width + std::uint64_t(l.tileWidth) - 1) / l.tileWidth) *
                   ((l.height + std::uint64_t(l.tileLength) - 1) / l.tileLength);
    } else {
        l.rowsPerStrip = l.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &l.rowsPerStrip);
        // The default for a missing tag is a huge number meaning one strip, so it is cut to the
        // image height.
        if (l.rowsPerStrip == 0 || l.rowsPerStrip > l.height)
            l.rowsPerStrip = l.height;
        expected = (std::uint64_t(l.height) + l.rowsPerStrip - 1) / l.rowsPerStrip;
    }
    // Separate planes store a full set of tiles or strips for each sample.
    if (l.planar == PLANARCONFIG_SEPARATE)
        expected *= l.samples;
    const std::uint32_t stored = l.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // More entries than needed are accepted, fewer are not, since rows would then have no data.
    if (stored < expected)
        Ivra::CodecErrors::corrupt();
    for (std::uint32_t s = 0; s < stored; ++s) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, s);
        const std::uint64_t count = TIFFGetStrileByteCount(tif, s);
        // Testing offset first keeps the subtraction from wrapping below zero.
        if (offset > std::uint64_t(fileSize) || count > std::uint64_t(fileSize) - offset)
            Ivra::CodecErrors::corrupt();
    }
    // A one-row strip gains nothing from reading by scan line, and the RGBA conversion does not
    // take this path.
    if (!l.tiled && l.output != TiffPixelLayout::kLibraryRgba && l.rowsPerStrip > 1) {
        const std::int64_t strip = TiffDecodedRows::chunkBytes(tif, l);
        l.scanlines = strip < 0 || strip > kScanlineStripBytes;
    }
    // The size is asked for again here, after scanlines has been set, because the layout is an
    // input of chunkBytes.
    if (l.output != TiffPixelLayout::kNone && !Ivra::withinAllocationCap(TiffDecodedRows::chunkBytes(tif, l)))
        throw Ivra::FormatCodecException(Ivra::kImageTooLargeForMemory, 8);
}

} // namespace

TiffReadFileFrame::TiffReadFileFrame(TiffFormatCodec* codec, const Ivra::FileSpecifier& file,
                                     CorrelationPropertySetIterator* correlations, std::int32_t index,
                                     std::int32_t directory, std::int32_t band, bool multiBand)
    : ReadFrameBase(correlations, index), mCodec(codec), mFile(file), mHandle(TiffHandle::openFile(file)),
      mDirectory(directory), mBand(band), mMultiBand(multiBand), mOnStream(false)
{
    analyse();
}

// The stream is checked in the body, before a handle is made from it; the base gets no side-file
// correlations.
TiffReadFileFrame::TiffReadFileFrame(TiffFormatCodec* codec, Ivra::SeekableDataStreamInterface* stream,
                                     std::int32_t index, std::int32_t directory, std::int32_t band, bool multiBand)
    : ReadFrameBase(nullptr, index), mCodec(codec), mDirectory(directory), mBand(band), mMultiBand(multiBand),
      mOnStream(true)
{
    if (!stream)
        Ivra::CodecErrors::nullParameter();
    mHandle = TiffHandle::openStream(stream);
    analyse();
}

TiffReadFileFrame::~TiffReadFileFrame() = default;

// Fills mLayout and mDescription once for the life of the frame. The steps are ordered: checked
// fields, pixel bits, model, palette, output and then storage, each using the results before it.
void TiffReadFileFrame::analyse()
{
    if (!mHandle || mDirectory < 0 || !TIFFSetDirectory(mHandle->tif(), tdir_t(mDirectory)))
        Ivra::CodecErrors::corrupt();
    TiffPixelLayout& l = mLayout;
    Directory dir;
    dir.tif = mHandle->tif();
    dir.band = mBand;
    readFields(dir, l);
    // Kept for later, because Directory ends with this method and the decoding methods still need
    // to recognise YCbCr.
    mPhotometric = dir.photometric;
    mSampleFormat = dir.sampleFormat;
    checkFields(dir, l);
    l.band = mBand;
    // Cannot be negative, since checkFields has compared the two counts.
    dir.colourSamples = l.samples - dir.extraCount;
    // A later band of a multi-sample directory is a gray plane in which 0 is black, whatever the
    // directory's own photometric.
    dir.rowPhotometric = mBand > 0 ? PHOTOMETRIC_MINISBLACK : mPhotometric;

    findPixelBits(dir, l);
    Ivra::FrameDescription& d = mDescription;
    d = Ivra::FrameDescription::of(std::int32_t(l.height), std::int32_t(l.width), 0, 0, 0);
    chooseModel(dir, l, d);
    if (dir.paletteCount > 0)
        applyPalette(dir, l, d);
    readSampleBits(dir, l, d);
    chooseOutput(dir, l, d);
    checkStorage(dir.tif, l, mHandle->size());

    // Orientation is stored before the side files are read, as the last part of the frame's own
    // description.
    d.orientation = readOrientation();
    readSideFiles();
}

std::int32_t TiffReadFileFrame::readOrientation()
{
    TIFF* tif = mHandle->tif();
    // A georeference decides the orientation: a negative pixel scale (or, with a matrix alone,
    // axes of the other handedness) runs the rows or the columns the other way.
    {
        // With a georeference the orientation tag is not consulted at all.
        Ivra::GeoTIFFUtils geo(tif, false);
        if (geo.hasGeoReference()) {
            const bool flipX = geo.hasNegativeXScale();
            const bool flipY = geo.hasNegativeYScale();
            // Bit 1 stands for mirrored columns and bit 2 for mirrored rows, so both together make
            // 3.
            return flipX && flipY ? 3 : flipX ? 1 : flipY ? 2 : 0;
        }
    }
    std::uint16_t tag = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &tag);
    // Indexed by the tag: 1 is upright and gives 0, 2 mirrors the columns and gives 1, 3 is a half
    // turn and gives 3, 4 mirrors the rows and gives 2; 5 to 8 swap rows and columns. Tag 0 and
    // values above 8 count as upright.
    static constexpr std::int32_t kCodes[9] = {0, 0, 1, 3, 2, 4, 5, 7, 6};
    return tag <= 8 ? kCodes[tag] : 0;
}

bool TiffReadFileFrame::supports(std::int32_t capability)
{
    switch (capability) {
    case Ivra::FrameCapability::kSequentialRows: return true;
    // Direct tiles need a file, square tiles and a known output; readTile tests the square shape
    // again itself.
    case Ivra::FrameCapability::kDirectTiles:
        return !mOnStream && mLayout.tiled && mLayout.tileWidth == mLayout.tileLength &&
               mLayout.output != TiffPixelLayout::kNone;
    // Random access is limited to uncompressed strips in a file, and only where whole strips are
    // read instead of scan lines.
    case Ivra::FrameCapability::kRandomAccess:
        return !mOnStream && !mLayout.tiled && mLayout.compression == COMPRESSION_NONE &&
               mLayout.output != TiffPixelLayout::kNone && !mLayout.scanlines;
    default: return false;
    }
}

// Returns null when the directory has no row layout; otherwise the caller receives a new iterator
// that works on the frame's handle.
Ivra::RowIteratorInterface* TiffReadFileFrame::createRowIterator()
{
    if (mLayout.output == TiffPixelLayout::kNone)
        return nullptr;
    Ivra::GlobalMutexLock lock(lockRunTime());
    if (!TIFFSetDirectory(mHandle->tif(), tdir_t(mDirectory)))
        Ivra::CodecErrors::corrupt();
    // Selecting a directory sets up its JPEG decoder afresh, so the RGB mode chosen during
    // analysis must be requested again. Without it the decoder would deliver YCbCr samples.
    if (mLayout.output == TiffPixelLayout::kRgb32 && mPhotometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(mHandle->tif(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    return new TiffRowIterator(mHandle->tif(), mLayout);
}

// 0 means that the frame has no square tiles; the argument is ignored.
std::int32_t TiffReadFileFrame::tileSize(std::int32_t)
{
    return mLayout.tiled && mLayout.tileWidth == mLayout.tileLength ? std::int32_t(mLayout.tileWidth) : 0;
}

// The buffer must hold a full square tile in the delivered data type, even at the image's edge. It
// is left untouched when the first test fails, and is all zero after the later failures.
bool TiffReadFileFrame::readTile(std::int32_t tileRow, std::int32_t tileColumn, unsigned char* buffer)
{
    if (!buffer || !mLayout.tiled || mLayout.tileWidth != mLayout.tileLength)
        return false;
    const std::uint32_t edge = mLayout.tileWidth;
    const std::size_t outRowBytes = std::size_t(Ivra::DataModel::rowBytes(edge, std::uint32_t(mDescription.dataType)));
    const std::size_t total = outRowBytes * edge;
    std::memset(buffer, 0, total);
    if (tileRow < 0 || tileColumn < 0 || mLayout.output == TiffPixelLayout::kNone)
        return false;
    // Tile positions are multiplied in 64 bits, so a large index cannot wrap back into the image.
    const std::uint64_t x0 = std::uint64_t(tileColumn) * edge;
    const std::uint64_t y0 = std::uint64_t(tileRow) * edge;
    if (x0 >= mLayout.width || y0 >= mLayout.height)
        return false;
    try {
        Ivra::GlobalMutexLock lock(lockRunTime());
        if (!TIFFSetDirectory(mHandle->tif(), tdir_t(mDirectory)))
            return false;
        if (mLayout.output == TiffPixelLayout::kRgb32 && mPhotometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(mHandle->tif(), TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // A tile at the edge is filled only as far as the image goes: at width 1000 and edge 256,
        // column 3 starts at 768 and has 232 columns. The remainder keeps the zeros set above.
        const std::uint32_t columns = std::uint32_t(std::min<std::uint64_t>(edge, mLayout.width - x0));
        const std::uint32_t rows = std::uint32_t(std::min<std::uint64_t>(edge, mLayout.height - y0));
        TiffDecodedTile tile;
        decodeTiffTile(mHandle->tif(), mLayout, std::uint32_t(x0), std::uint32_t(y0), tile);
        // One pointer for each decoded plane, moved on row by row, so interleaved and separate
        // samples use the same conversion.
        std::vector<const unsigned char*> planes(tile.planes.size());
        for (std::uint32_t r = 0; r < rows; ++r) {
            for (std::size_t k = 0; k < planes.size(); ++k)
                planes[k] = tile.planes[k].data() + r * tile.rowBytes;
            convertTiffRow(mLayout, planes.data(), 0, columns, buffer + r * outRowBytes);
        }
        return true;
    } catch (...) {
        // An error may come after some rows were written, so the buffer is cleared again and the
        // caller sees false instead of an exception.
        std::memset(buffer, 0, total);
        return false;
    }
}

std::unique_ptr<Ivra::FormatCodecPropertySetIterator> TiffReadFileFrame::newPropertySet()
{
    return std::make_unique<TiffFormatCodecPropertySetIterator>();
}

// The directory's tags and GeoTIFF keys, then the ZQK record of the file's first directory; the
// side files follow (the kit adds them).
std::unique_ptr<Ivra::FormatCodecPropertySetIterator> TiffReadFileFrame::ownPropertySet()
{
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set = newPropertySet();
    TIFF* tif = mHandle ? mHandle->tif() : nullptr;
    // The directory is selected only when another one is current, since selecting it again would
    // reload it. If that fails, the set is returned empty.
    if (!tif || (TIFFCurrentDirectory(tif) != tdir_t(mDirectory) && !TIFFSetDirectory(tif, tdir_t(mDirectory))))
        return set;
    // The last argument leaves the GeoTIFF correlation out, because it is added below, after the
    // byte order.
    addTiffProperties(tif, mCodec->lzwWriteAllowed(), false, *set, false);
    addTiffByteOrder(tif, *set);
    if (std::unique_ptr<Ivra::FormatCodecPropertyInterface> geo = makeTiffGeoCorrelation(tif, nullptr, true))
        set->addProperty(geo.get());
    // Comes last: on a stream it moves the shared handle to the first directory and back.
    if (std::unique_ptr<TiffZqkCorrelation> zqk = inFirstDirectory([](TIFF* t) { return readZqkCorrelation(t); }))
        set->addProperty(zqk.get());
    return set;
}

// Private tags come from the file's first directory; other names from the property set.
Ivra::FormatCodecPropertyInterface* TiffReadFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    // release hands the tag to the caller, who then owns it; a missing tag gives null.
    if (isPrivateTagName(*name))
        return inFirstDirectory([name](TIFF* t) { return readPrivateTag(t, *name); }).release();
    std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    // The set is destroyed on return, so the caller is given a clone of the property.
    return Ivra::clonePropertyByName(*set, *name);
}

// Runs read on the first directory: the frame's own handle when it is that directory, a second
// opening of the file otherwise, so that a row iterator on the frame's handle keeps its place;
// a stream frame of a later directory goes to the first one and back.
template <class Read> auto TiffReadFileFrame::inFirstDirectory(Read read) -> decltype(read(static_cast<TIFF*>(nullptr)))
{
    TIFF* tif = mHandle ? mHandle->tif() : nullptr;
    if (!tif)
        return nullptr;
    if (mDirectory == 0)
        return read(tif);
    if (!mOnStream) {
        // This second handle closes when the branch ends, so read has to return something that
        // does not refer to it.
        std::unique_ptr<TiffHandle> first = TiffHandle::openFile(mFile);
        return first ? read(first->tif()) : nullptr;
    }
    if (!TIFFSetDirectory(tif, 0))
        return nullptr;
    // The result is taken before the frame's directory is selected again, because that discards
    // what libtiff holds of the first one.
    auto result = read(tif);
    TIFFSetDirectory(tif, tdir_t(mDirectory));
    return result;
}
