/*
 * Writes frames of rows into a TIFF, each frame as one directory of a single output handle. A
 * TiffWriteFileFrame gathers shape, palette and properties and tries them on a scratch directory;
 * a changed description drops that scratch, and the next question rebuilds it. When encode runs,
 * the same applyTo that fills the scratch sets the tags on the real handle, then writeRows pulls
 * the rows, packs them to their stored form and hands them to libtiff as scan lines, strips or
 * tiles. The first frame opens the handle and later ones append to it; after a failure the handle
 * is sealed and prepare refuses further frames.
 */
#include "codecs/document/tiff/TiffWriteFile.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "codecs/document/tiff/TiffFormatCodec.h"
#include "codecs/document/tiff/TiffProperties.h"
#include "codecs/document/tiff/TiffPropertySetBuilder.h"
#include "codecs/document/tiff/TiffStreamGlue.h"
#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/geotiff/GeoTiffCorrelation.h"
#include "core/base/AllocationCap.h"
#include "core/base/DataBuffer.h"
#include "core/contracts/RowIteratorInterface.h"
#include "core/models/DataModel.h"

using Ivra::FormatCodecPropertyInterface;
using Ivra::FormatCodecPropertySetIterator;

namespace {

// Without a chosen organisation, images up to this height are one strip, taller ones strips
// of kDefaultRowsPerStrip rows (JPEG strips hold whole 16-line blocks).
constexpr std::uint32_t kSingleStripHeight = 480;
constexpr std::uint32_t kDefaultRowsPerStrip = 100;
// Default JPEG strips are rounded up to a multiple of this: (100 + 15) / 16 * 16 = 112 rows.
constexpr std::uint32_t kJpegRowUnit = 16;
// Classic TIFF offsets end at 4 GiB: a first image whose raw bytes come near it is written
// as BigTIFF.
constexpr std::int64_t kBigTiffThreshold = std::int64_t(0xF0000000);

// Lets applyTo write compression ahead of the other properties, and setOwnProperty check it
// against the offered ones.
bool isCompression(const FormatCodecPropertyInterface* p)
{
    return dynamic_cast<const TiffCompression*>(p) || dynamic_cast<const TiffCompressionType*>(p);
}

int compressionCodeOf(const FormatCodecPropertyInterface* p)
{
    if (const auto* c = dynamic_cast<const TiffCompression*>(p))
        return c->selectedCode();
    if (const auto* t = dynamic_cast<const TiffCompressionType*>(p))
        return t->code();
    return -1;
}

// Units the GeoTIFF keys are written in: metre, foot, US survey foot, degree.
bool geoUnitsWritable(int units)
{
    return units == Ivra::kUnitMetre || units == Ivra::kUnitFoot || units == Ivra::kUnitUsSurveyFoot ||
           units == Ivra::kUnitDegree;
}

} // namespace

// ---- frame ---------------------------------------------------------------------------------

TiffWriteFileFrame::TiffWriteFileFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles, bool lzwWrite)
    : WriteFrameOf(std::move(sideFiles)), mLzwWrite(lzwWrite)
{
    mKind = 3; // gray until a model is set
}

TiffWriteFileFrame::~TiffWriteFileFrame() = default;

// Setters call this after storing their value, so that tags from the old description cannot
// linger. Any TIFF pointer obtained from scratch() is dead afterwards.
void TiffWriteFileFrame::descriptionChanged() { mScratch.reset(); }

void TiffWriteFileFrame::setDimensions(std::int32_t height, std::int32_t width)
{
    WriteFrameBase::setDimensions(height, width);
    descriptionChanged();
}

void TiffWriteFileFrame::setModelKind(std::int32_t kind)
{
    mKind = kind;
    descriptionChanged();
}

void TiffWriteFileFrame::setDataTypeBits(std::int32_t bits)
{
    WriteFrameBase::setDataTypeBits(bits);
    descriptionChanged();
}

void TiffWriteFileFrame::setBitsPerPixel(std::int32_t bits)
{
    mBits = bits;
    descriptionChanged();
}

void TiffWriteFileFrame::setPaletteSize(std::int32_t count)
{
    mPaletteSize = std::clamp(count, 0, 256);
    descriptionChanged();
}

// Copies mPaletteSize * 3 bytes, so setPaletteSize has to come first and rgb must hold that many.
// Null, or a size of 0, leaves the palette empty.
void TiffWriteFileFrame::setPalette(const unsigned char* rgb)
{
    mPalette.clear();
    if (rgb && mPaletteSize > 0)
        mPalette.assign(rgb, rgb + std::size_t(mPaletteSize) * 3);
    descriptionChanged();
}

// Bits one pixel takes in the file, which the tags, the packing and the strip and tile sizes all
// have to agree on. Gray with 8-bit data and mBits 4 is stored in 4 bits; plain data of 12 bits in
// a 16-bit type stays at 16.
std::int32_t TiffWriteFileFrame::storedBits() const
{
    const std::int32_t dataBits = std::max<std::int32_t>(mDataTypeBits, 1);
    switch (mKind) {
    case Ivra::ModelKind::kBitonal: return 1;
    case Ivra::ModelKind::kRgb: return mBits == 32 ? 32 : 24;
    case Ivra::ModelKind::kPalette: return mBits == 4 ? 4 : dataBits;
    case Ivra::ModelKind::kGray: return mBits == 2 || mBits == 4 ? mBits : dataBits;
    case Ivra::ModelKind::kPlain: return dataBits == 8 && (mBits == 2 || mBits == 4) ? mBits : dataBits;
    default: return dataBits;
    }
}

// Bytes of a row as the iterator delivers it, before pack: RGB always comes as four bytes a pixel,
// even when three are stored. A palette row of 10 pixels with 8-bit data takes 10 bytes here and 5
// once packed to 4 bits.
std::int64_t TiffWriteFileFrame::sourceRowBytes() const
{
    if (mKind == Ivra::ModelKind::kRgb)
        return Ivra::checkedProduct(4, mWidth);
    const std::int64_t dataBits = mKind == Ivra::ModelKind::kBitonal ? 1 : std::max<std::int32_t>(mDataTypeBits, 1);
    return (Ivra::checkedProduct(dataBits, mWidth) + 7) / 8;
}

// Turns a delivered row into its stored form in place. Going left to right is required: each
// packed pixel lands at or before the bytes it came from, so nothing unread is overwritten. Kinds
// and depths that match no branch pass through unchanged.
void TiffWriteFileFrame::pack(unsigned char* row) const
{
    const std::int32_t bits = storedBits();
    const std::int64_t w = mWidth;
    if (mKind == Ivra::ModelKind::kBitonal) {
        // Bitonal rows hold 1 for white; the directory says min-is-white.
        for (std::int64_t i = 0, n = (w + 7) / 8; i < n; ++i)
            row[i] = static_cast<unsigned char>(~row[i]);
    } else if (mKind == Ivra::ModelKind::kRgb && bits == 24) {
        // Drops the fourth byte of each pixel: pixel 1 moves from bytes 4 to 6 down to bytes 3 to
        // 5.
        for (std::int64_t x = 0; x < w; ++x) {
            row[3 * x + 0] = row[4 * x + 0];
            row[3 * x + 1] = row[4 * x + 1];
            row[3 * x + 2] = row[4 * x + 2];
        }
    } else if (bits == 2 || bits == 4) {
        // Palette indices keep their value; gray levels keep their top bits.
        const bool indices = mKind == Ivra::ModelKind::kPalette;
        const int perByte = 8 / bits;
        const unsigned mask = (1u << bits) - 1;
        for (std::int64_t x = 0; x < w; ++x) {
            // The first pixel goes into the highest bits. With 4 bits, gray levels 240 and 53
            // become 15 and 3, shifted by 4 and 0 into the single byte 0xF3.
            const unsigned v = indices ? row[x] & mask : unsigned(row[x]) >> (8 - bits);
            const std::int64_t byte = x / perByte;
            const int shift = 8 - bits * int(x % perByte + 1);
            // Cleared at the first pixel of each byte, after v was taken from it, so old bits do
            // not mix in and unused bits at the row's end are 0.
            if (x % perByte == 0)
                row[byte] = 0;
            row[byte] = static_cast<unsigned char>(row[byte] | (v << shift));
        }
    }
}

bool TiffWriteFileFrame::applyShape(TIFF* tif) const
{
    if (mWidth < 1 || mHeight < 1)
        return false;
    const std::int32_t bits = storedBits();
    // Bitonal rows keep this value, and pack inverts their bits to match it.
    std::uint16_t photometric = PHOTOMETRIC_MINISWHITE;
    std::uint16_t bitsPerSample = std::uint16_t(bits);
    std::uint16_t samples = 1;
    switch (mKind) {
    case Ivra::ModelKind::kPlain: photometric = PHOTOMETRIC_MINISBLACK; break;
    case Ivra::ModelKind::kRgb:
        photometric = PHOTOMETRIC_RGB;
        bitsPerSample = 8;
        // RGB is described by 8-bit samples, so 24 stored bits make three samples and 32 make
        // four.
        samples = std::uint16_t(bits / 8);
        break;
    case Ivra::ModelKind::kPalette: photometric = PHOTOMETRIC_PALETTE; break;
    case Ivra::ModelKind::kGray: photometric = PHOTOMETRIC_MINISBLACK; break;
    default: break;
    }
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(mWidth)) == 1 &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(mHeight)) == 1 &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bitsPerSample) == 1 &&
              TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) == 1;
    // RGB accounts for three samples, so the fourth has to be declared as extra. It counts as
    // alpha only after setOwnProperty accepted a transparency; otherwise its meaning is left
    // unspecified.
    if (mKind == Ivra::ModelKind::kRgb && samples == 4) {
        const std::uint16_t types[1] = {std::uint16_t(mAlpha ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_UNSPECIFIED)};
        ok = ok && TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, types) == 1;
    }
    // Raw samples of fewer significant bits than they are stored in: their range.
    if ((mKind == Ivra::ModelKind::kPlain || mKind > 4) && mBits > 0 && mBits < bits) {
        // For 12 significant bits stored in 16 this is 4095.
        const double top = double((std::uint64_t(1) << mBits) - 1);
        // This pair of tags holds 16-bit values, hence the limit; the pair below is set as doubles
        // and also covers wider samples.
        if (mKind == Ivra::ModelKind::kPlain && mBits <= 16)
            ok = ok && TIFFSetField(tif, TIFFTAG_MINSAMPLEVALUE, 0) == 1 &&
                 TIFFSetField(tif, TIFFTAG_MAXSAMPLEVALUE, int(top)) == 1;
        ok = ok && TIFFSetField(tif, TIFFTAG_SMINSAMPLEVALUE, 0.0) == 1 &&
             TIFFSetField(tif, TIFFTAG_SMAXSAMPLEVALUE, top) == 1;
    }
    // Format 0 writes no tag; besides 1, setOwnProperty only lets 2 through, which becomes
    // floating point.
    if (mSampleFormat != 0) {
        const int code = mSampleFormat == 1 ? SAMPLEFORMAT_INT : SAMPLEFORMAT_IEEEFP;
        ok = ok && TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, code) == 1;
    }
    if (mKind == Ivra::ModelKind::kPalette) {
        // One entry for each index the bits can hold; entries past the palette are black.
        const std::size_t entries = std::size_t(1) << std::min<std::int32_t>(bits, 16);
        // The map holds all reds, then all greens, then all blues. With 4 bits there are 16
        // entries a color, so the green of index 5 sits at 16 + 5 = 21. Multiplying by 257 below
        // widens 8 bits to 16, so that 255 becomes 65535.
        std::vector<std::uint16_t> map(entries * 3, 0);
        const std::size_t known = std::min<std::size_t>(entries, mPalette.size() / 3);
        for (std::size_t i = 0; i < known; ++i)
            for (int c = 0; c < 3; ++c)
                map[c * entries + i] = std::uint16_t(mPalette[3 * i + c] * 257);
        ok = ok && TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + entries, map.data() + 2 * entries) == 1;
    }
    return ok;
}

// Serves both the scratch and the output handle, so a property that was accepted on one is written
// the same way to the other. The cast below relies on mTaken holding only clones of properties
// that passed the TiffProperty test in setOwnProperty.
bool TiffWriteFileFrame::applyTo(TIFF* tif) const
{
    if (!tif || !applyShape(tif))
        return false;
    // Compression first: the organisation's rows depend on it.
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& p : mTaken)
            if (isCompression(p.get()) == (pass == 0))
                if (!dynamic_cast<const TiffProperty*>(p.get())->write(tif))
                    return false;
    if (mGeo)
        mGeo->writeGeoKeys(tif);
    return true;
}

// Builds the directory on first use and keeps it until the description changes. Null when the
// shape or a kept property is refused, for example before the dimensions are set; the next call
// then tries again.
TIFF* TiffWriteFileFrame::scratch()
{
    if (!mScratch) {
        mScratch = TiffHandle::createScratch();
        if (mScratch && !applyTo(mScratch->tif()))
            mScratch.reset();
    }
    return mScratch ? mScratch->tif() : nullptr;
}

void TiffWriteFileFrame::addOwnProperties(FormatCodecPropertySetIterator& set)
{
    TIFF* tif = scratch();
    if (!tif)
        return;
    addTiffProperties(tif, mLzwWrite, true, set);
    // A correlation handed in takes precedence; without one, whatever valid one can be read from
    // the scratch directory is offered.
    if (mGeo) {
        set.addProperty(mGeo.get());
    } else {
        Ivra::GeoTiffCorrelation geo(tif, true);
        if (geo.isValid())
            set.addProperty(&geo);
    }
}

// The set is destroyed on return, so the answer has to be a clone and not a pointer into it.
FormatCodecPropertyInterface* TiffWriteFileFrame::ownPropertyByKind(std::int32_t kind)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(propertySet());
    return set ? Ivra::clonePropertyByKind(*set, kind) : nullptr;
}

FormatCodecPropertyInterface* TiffWriteFileFrame::ownPropertyByName(const Ivra::StringBuffer* name)
{
    std::unique_ptr<FormatCodecPropertySetIterator> set(propertySet());
    return set && name ? Ivra::clonePropertyByName(*set, *name) : nullptr;
}

bool TiffWriteFileFrame::setProperty(const FormatCodecPropertyInterface* property)
{
    // Georeferencing is kept apart from mTaken as a single value: a later correlation replaces the
    // earlier one, and a refused one leaves it as it was.
    if (const auto* geo = dynamic_cast<const Ivra::GeoTiffCorrelation*>(property)) {
        int units = 0;
        geo->getUnits(units);
        if (!geo->isValid() || !geoUnitsWritable(units))
            return false;
        mGeo.reset(geo->clone());
        descriptionChanged();
        return true;
    }
    return WriteFrameBase::setProperty(property);
}

bool TiffWriteFileFrame::setOwnProperty(const FormatCodecPropertyInterface* property)
{
    // The sample format, from this codec or the framework's.
    if (const auto* format = dynamic_cast<const Ivra::FormatCodecSampleFormatProperty*>(property)) {
        const int code = format->getSampleFormat();
        // Integer samples need plain data of 16 or 32 bits, floating point needs plain data of 32
        // bits, and code 0 is accepted for any kind. The check uses the kind and data type set so
        // far, so those have to be set before the format.
        const bool wide = mKind == Ivra::ModelKind::kPlain && (mDataTypeBits == 16 || mDataTypeBits == 32);
        if (code == 0 || (code == 1 && wide) ||
            (code == 2 && mKind == Ivra::ModelKind::kPlain && mDataTypeBits == 32)) {
            mSampleFormat = code;
            descriptionChanged();
            return true;
        }
        return false;
    }
    if (const auto* alpha = dynamic_cast<const TiffTransparency*>(property)) {
        if (mKind != Ivra::ModelKind::kRgb || mBits < 24 || alpha->getMode() != 0)
            return false;
        // Four stored samples from now on, so pack leaves the delivered four-byte pixels as they
        // are and the alpha reaches the file.
        mBits = 32;
        mAlpha = true;
        descriptionChanged();
        return true;
    }
    const auto* own = dynamic_cast<const TiffProperty*>(property);
    if (!own)
        return false;
    // What describes a file read rather than a directory to write: taken, nothing written. The
    // photometric interpretation stays the writer's (it decides what the rows' values mean).
    if (dynamic_cast<const TiffPhotometricInterpretation*>(property) ||
        dynamic_cast<const TiffPageInformation*>(property) || dynamic_cast<const TiffGrayResponseCurve*>(property))
        return true;
    if (const auto* text = dynamic_cast<const TiffText*>(property)) {
        Ivra::StringBuffer value;
        text->getValue(value);
        if (TiffText::tagOfKind(text->textKind()) == 0 || value.isEmpty())
            return true;
    }
    if (const auto* association = dynamic_cast<const TiffAssociation*>(property))
        if (association->getAssociation() != 0)
            return true;
    if (const auto* noData = dynamic_cast<const TiffVoidDataProperty*>(property))
        if (noData->valueText().empty())
            return true;

    // Anything left is tried on the scratch directory first, so a refusal shows up here and not in
    // the middle of writing the file.
    TIFF* tif = scratch();
    if (!tif)
        return false;
    if (isCompression(property)) {
        // Only a compression offered for this directory's shape.
        std::unique_ptr<FormatCodecPropertySetIterator> set(propertySet());
        auto* offered = set ? dynamic_cast<TiffCompression*>(set->findByKind(Ivra::kPropertyKindCompression)) : nullptr;
        if (!offered || !offered->selectCode(compressionCodeOf(property)))
            return false;
        // Asked for again because the earlier pointer is only good as long as that scratch
        // directory lives.
        tif = scratch();
        if (!tif)
            return false;
    }
    // A failed write may have set some of its tags already, so the scratch is dropped and later
    // rebuilt from the accepted properties alone.
    if (!own->write(tif)) {
        descriptionChanged();
        return false;
    }
    // Kept only once the write has succeeded. A repeated property is appended rather than
    // replaced, and applyTo writes both in the order given.
    mTaken.emplace_back(property->clone());
    return true;
}

void TiffWriteFileFrame::resetProperties()
{
    mTaken.clear();
    mGeo.reset();
    mSampleFormat = 0;
    mAlpha = false;
    clearHandedIn();
    descriptionChanged();
}

// ---- write file ----------------------------------------------------------------------------

namespace {

Ivra::WritePolicy tiffPolicy()
{
    Ivra::WritePolicy p;
    p.multipleFrames = true;
    return p;
}

} // namespace

TiffWriteFile::TiffWriteFile(TiffFormatCodec* codec)
    : WriteFileTemplate(codec, nullptr, tiffPolicy()), mTiffCodec(codec)
{
}

// The handle goes first: its close writes into the output the template still holds.
TiffWriteFile::~TiffWriteFile() { mHandle.reset(); }

std::unique_ptr<TiffWriteFileFrame> TiffWriteFile::makeFrame(std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
{
    return std::make_unique<TiffWriteFileFrame>(std::move(sideFiles), mTiffCodec->lzwWriteAllowed());
}

// writeRows sizes its row buffer from these numbers and pack reads sourceRowBytes from it, so an
// iterator with shorter rows is turned away. A frame without width fails the second test.
bool TiffWriteFile::prepare(TiffWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    return !mBroken && rows.rowBytes() >= frame.sourceRowBytes() && frame.sourceRowBytes() > 0;
}

// Adds one frame to the file. Only the first call uses out, because the handle keeps that stream
// for all later frames.
bool TiffWriteFile::encode(Ivra::SeekableDataStreamInterface& out, TiffWriteFileFrame& frame,
                           Ivra::RowIteratorInterface& rows)
{
    if (!mHandle) {
        // Uncompressed size of the first frame, which settles the format for the whole file. At 24
        // bits, 40000 by 40000 pixels make 4.8 billion bytes and choose BigTIFF, as does a product
        // that overflows.
        const std::int64_t raw =
            Ivra::checkedProduct((std::int64_t(frame.storedBits()) * frame.width() + 7) / 8, frame.height());
        mHandle = TiffHandle::createInStream(&out, raw < 0 || raw > kBigTiffThreshold);
        if (!mHandle)
            return false;
    }
    TIFF* tif = mHandle->tif();
    // The order matters: libtiff needs the tags before it can encode rows, and TIFFWriteDirectory
    // ends this directory and starts an empty one for the next frame.
    if (frame.applyTo(tif) && writeRows(tif, frame, rows) && TIFFWriteDirectory(tif) == 1 && TIFFFlush(tif) == 1)
        return true;
    // The directory is not linked into the file; nothing more goes out, so the close adds
    // nothing to the frames written before.
    mHandle->seal();
    mBroken = true;
    return false;
}

// Collects packed rows in a band, one strip or one row of tiles high, and writes the band each
// time it fills. An image in a single strip skips the band and goes out line by line, so it is not
// held in memory whole.
bool TiffWriteFile::writeRows(TIFF* tif, TiffWriteFileFrame& frame, Ivra::RowIteratorInterface& rows)
{
    const std::int64_t width = frame.width();
    const std::uint32_t height = std::uint32_t(frame.height());
    const std::int32_t bits = frame.storedBits();
    const std::int64_t rowBytes = (std::int64_t(bits) * width + 7) / 8;
    const bool tiled = TIFFIsTiled(tif) != 0;

    std::uint32_t rowsPerStrip = 0;
    // TIFFGetField answers 1 only for a tag that was set, so a strip height chosen through a
    // property wins. Otherwise 480 rows make one strip, and 481 rows make four strips of 100 and
    // one of 81.
    if (!tiled && TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip) != 1) {
        std::uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        rowsPerStrip = height;
        if (height > kSingleStripHeight)
            rowsPerStrip = compression == COMPRESSION_JPEG
                               ? (kDefaultRowsPerStrip + kJpegRowUnit - 1) / kJpegRowUnit * kJpegRowUnit
                               : kDefaultRowsPerStrip;
        if (TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip) != 1)
            return false;
    }
    std::uint32_t tileWidth = 0, tileLength = 0;
    // Zero sizes are refused because the tile width is a divisor below.
    if (tiled && (TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) != 1 ||
                  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength) != 1 || tileWidth == 0 || tileLength == 0))
        return false;

    // One buffer of whole strips or of one row of tiles, handed to libtiff whole.
    const bool byScanline = !tiled && (rowsPerStrip == 0 || rowsPerStrip >= height);
    const std::int64_t tileRowBytes = (std::int64_t(bits) * tileWidth + 7) / 8;
    const std::int64_t tilesAcross = tiled ? (width + tileWidth - 1) / tileWidth : 0;
    const std::int64_t tileBytes = Ivra::checkedProduct(tileRowBytes, tileLength);
    const std::int64_t bandRows = tiled ? tileLength : byScanline ? 1 : rowsPerStrip;
    const std::int64_t bandBytes =
        tiled ? Ivra::checkedProduct(tilesAcross, tileBytes) : Ivra::checkedProduct(rowBytes, bandRows);
    // A negative size means one of the products overflowed.
    if (bandBytes < 0 || !Ivra::withinAllocationCap(bandBytes))
        return false;
    std::vector<unsigned char> band(std::size_t(std::max<std::int64_t>(bandBytes, 1)), 0);
    // Wide enough for the row both as delivered and as stored.
    Ivra::DataBuffer row(std::max<std::int64_t>(rows.rowBytes(), rowBytes));

    std::int64_t held = 0; // rows in the band
    std::uint32_t unit = 0; // strip or tile row written next
    // Writes the rows held and empties the band; with none held it does nothing. Tiles always go
    // out at full size, while a last strip is cut to the rows it has.
    auto flush = [&]() -> bool {
        if (held == 0)
            return true;
        bool ok = true;
        if (tiled) {
            for (std::int64_t c = 0; c < tilesAcross && ok; ++c)
                ok = TIFFWriteEncodedTile(tif, std::uint32_t(unit * tilesAcross + c), band.data() + c * tileBytes,
                                          tmsize_t(tileBytes)) >= 0;
        } else {
            ok = TIFFWriteEncodedStrip(tif, unit, band.data(), tmsize_t(held * rowBytes)) >= 0;
        }
        // Zeroing matters for tiles: what the next rows do not cover, at the right edge or below
        // the last row, is written as padding.
        std::fill(band.begin(), band.end(), 0);
        held = 0;
        ++unit;
        return ok;
    };

    bool ok = true;
    rows.begin();
    for (std::uint32_t y = 0; y < height && ok; ++y) {
        // begin() stands on the first row already, so advancing starts at the second. Rows that
        // run out early fail the frame.
        if (y > 0 && !rows.nextRow()) {
            ok = false;
            break;
        }
        rows.readRow(row);
        frame.pack(row.data());
        if (byScanline) {
            ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
            continue;
        }
        if (tiled) {
            for (std::int64_t c = 0; c < tilesAcross; ++c) {
                const std::int64_t start = c * tileRowBytes;
                // The last tile may reach past the image. With 8-bit rows 1000 pixels wide and
                // tiles of 256, the fourth tile starts at 768 and gets only 232 bytes.
                const std::int64_t n = std::min(tileRowBytes, rowBytes - start);
                if (n > 0)
                    std::memcpy(band.data() + c * tileBytes + held * tileRowBytes, row.data() + start, std::size_t(n));
            }
        } else {
            std::memcpy(band.data() + held * rowBytes, row.data(), std::size_t(rowBytes));
        }
        if (++held == bandRows)
            ok = flush();
    }
    // Writes a last band that did not fill. After scan lines, or when the height is a multiple of
    // the band, nothing is held and this has no effect.
    ok = ok && flush();
    // Reached after a failed write as well, so each begin() is matched by an end().
    rows.end();
    return ok;
}
