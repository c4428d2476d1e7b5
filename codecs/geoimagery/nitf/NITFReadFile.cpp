/*
 * Opens NITF images as frames and reads their uncompressed samples, whole tiles and properties. A
 * frame picks its reader by the image's coding first and by its bits per pixel second.
 * createRowIterator hands out an iterator for sequential rows, while readTile goes to the block
 * readers directly. Uncompressed rows pass from NITFRowIteratorUC through readLineComposite, which
 * resolves the frame to one band or three, to readLine, which walks the blocks. A missing block
 * counts as zero pixels, not as an error. Frames and iterators borrow the data set of the read
 * file, which must outlive them.
 */
#include "codecs/geoimagery/nitf/NITFReadFile.h"

#include <algorithm>
#include <cstring>

#include "codecs/framework/correlation/CorrelationPropertySetIterator.h"
#include "codecs/framework/kit/SideFileSet.h"
#include "codecs/geoimagery/nitf/NITFBlocks.h"
#include "codecs/geoimagery/nitf/NITFJ2K.h"
#include "codecs/geoimagery/nitf/NITFJPEG.h"
#include "codecs/geoimagery/nitf/NITFRowIterators.h"
#include "codecs/geoimagery/nitf/NITFProperties.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

constexpr std::int32_t kModelGeneric = 0, kModelRgb = 1, kModelPalette = 2, kModelGray = 3, kModelBitonal = 4;

// Widths of the data type codes that the frame constructor assigns. Code 3 serves both a 32-bit
// sample and the composite's four bytes, so NITFRowIteratorUC sizes both in the same way. Unknown
// codes count as 8 bits.
int bitsOfDataType(int dataType)
{
    switch (dataType) {
    case 0: return 1;
    case 1: return 8;
    case 2: return 16;
    case 3: return 32;
    case 4: return 64;
    case 5: return 128;
    default: return 8;
    }
}

} // namespace

NITFReadFile::NITFReadFile(Ivra::ImageFormatCodec* codec, const Ivra::FileSpecifier& file,
                           std::unique_ptr<CorrelationPropertySetIterator> sideFiles)
    : ReadFileBase(codec, file, std::move(sideFiles), 0), mData(std::make_unique<NITFDataSet>(file))
{
    // An unusable data set leaves a file with no frames instead of a failed constructor.
    setFrameCount(mData->isUsable() ? mData->frameCount() : 0);
}

NITFReadFile::~NITFReadFile() = default;

Ivra::ReadImageFileFrameInterface* NITFReadFile::makeFrame(std::int32_t index)
{
    return new NITFReadFileFrame(*mData, index, sideFiles());
}

// Cuts the columns at block boundaries and makes one read for each block touched. With blocks 256
// wide, columns 200 to 600 become 200-255, 256-511 and 512-600. A failure returns at once and can
// leave earlier pieces in out; a missing block is remembered while the rest of the row is still
// read.
int nitfread::readLine(NITFDataSet& data, const NITFImageHeader& image, int row, int first, int last, int band,
                       unsigned char* out)
{
    if (!image.isValid() || !image.isUncompressed() || image.pixelSizeInBits() || !out || !data.hasSource())
        return kFailed;
    if (row < 0 || row >= image.nrows || first < 0 || last >= image.ncols || band < 0 || band >= image.nbands)
        return kFailed;
    // An empty range inside the image succeeds and leaves out untouched.
    if (first > last)
        return kDone;
    const std::int64_t q = image.pixelSize;
    const int blockRow = row / image.nppbv;
    const std::int64_t within = row - std::int64_t(blockRow) * image.nppbv;
    int result = kDone;
    std::vector<unsigned char> span;
    for (int bc = first / image.nppbh; bc <= last / image.nppbh; ++bc) {
        const int c0 = std::max(first, bc * image.nppbh);
        const int c1 = std::min(last, bc * image.nppbh + image.nppbh - 1);
        const std::int64_t count = c1 - c0 + 1;
        const std::uint64_t entry = image.blockOffset(band, blockRow, bc);
        // Nothing is written for a missing block, only skipped over, so the caller must zero the
        // buffer first, as readLineComposite does for its planes and NITFRowIteratorUC for its
        // row.
        if (entry == kNITFMissingBlock) {
            result = kMissing;
            out += count * q;
            continue;
        }
        const std::uint64_t start = entry + std::uint64_t(within * image.lineOffset) +
                                    std::uint64_t(c0 - bc * image.nppbh) * std::uint64_t(image.pixelOffset);
        // The span ends with the last wanted sample, not with a full pixel step, so it does not
        // run past the data on the last pixel. Ten 8-bit samples with a pixelOffset of 3 need 9 *
        // 3 + 1 = 28 bytes.
        const std::int64_t spanBytes = (count - 1) * image.pixelOffset + q;
        if (!Ivra::withinAllocationCap(spanBytes))
            return kFailed;
        // The checks below first establish that start is not past the end of the data, so the
        // unsigned subtraction in the last one cannot wrap.
        const std::size_t bytes = std::size_t(spanBytes);
        // A block entry (from a block mask) must keep the read inside the segment's data.
        if (start < image.dataOffset || start > image.dataOffset + image.dataLength ||
            bytes > image.dataOffset + image.dataLength - start)
            return kFailed;
        // Samples that lie side by side are read straight into out. Otherwise the span is read
        // with the gaps in it, and the samples are then picked out one pixelOffset apart.
        if (image.pixelOffset == q) {
            if (data.source().readAt(std::int64_t(start), out, bytes) != bytes)
                return kFailed;
        } else {
            span.resize(bytes);
            if (data.source().readAt(std::int64_t(start), span.data(), bytes) != bytes)
                return kFailed;
            for (std::int64_t i = 0; i < count; ++i)
                std::memcpy(out + i * q, span.data() + i * image.pixelOffset, std::size_t(q));
        }
        swapWords(out, q, count);
        out += count * q;
    }
    return result;
}

// A band frame is a single readLine into out, so the caller's zeroing matters there. A composite
// frame reads its three colour bands into separate planes and interleaves them. It answers
// kMissing if a block of one of the three is missing.
int nitfread::readLineComposite(NITFDataSet& data, int frame, int row, int first, int last, unsigned char* out)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!image || !image->isValid() || !image->isUncompressed() || first > last)
        return kFailed;
    first = std::max(first, 0);
    last = std::min(last, image->ncols - 1);
    const int band = data.bandOfFrame(frame);
    if (band >= 0)
        return readLine(data, *image, row, first, last, band, out);
    if (!image->hasColourTriplet())
        return kFailed;
    const std::size_t count = std::size_t(last - first + 1);
    // Zeroed because readLine leaves the columns of a missing block unwritten.
    std::vector<unsigned char> planes(3 * count, 0);
    int result = kDone;
    int bands[3];
    image->colourBands(bands);
    for (int k = 0; k < 3; ++k) {
        const int r = readLine(data, *image, row, first, last, bands[k], planes.data() + std::size_t(k) * count);
        if (r == kFailed)
            return kFailed;
        // Taking the larger value works because the results rise in severity; kFailed has already
        // returned above.
        result = std::max(result, r);
    }
    // For two columns, planes holding R0 R1 G0 G1 B0 B1 become R0 G0 B0 255 R1 G1 B1 255.
    for (std::size_t i = 0; i < count; ++i) {
        out[4 * i] = planes[i];
        out[4 * i + 1] = planes[count + i];
        out[4 * i + 2] = planes[2 * count + i];
        out[4 * i + 3] = 255;
    }
    // Converts in place and takes four-byte pixels, so it must follow the interleaving.
    if (image->isYCbCr())
        ycbcrToRgb(out, count);
    return result;
}

// Derives the frame's description from the image header, attaches the palette, opens the JPEG 2000
// view and then passes the image size to the side files.
NITFReadFileFrame::NITFReadFileFrame(NITFDataSet& data, int frame, CorrelationPropertySetIterator* sideFiles)
    : ReadFrameBase(sideFiles, frame), mData(data), mImage(data.imageOfFrame(frame)), mFrame(frame),
      mBand(data.bandOfFrame(frame))
{
    if (!mImage)
        throw Ivra::IVRAException("This frame can't be opened.");
    const NITFImageHeader& im = *mImage;
    int kind = kModelGeneric, dataType = 1;
    const NITFBandInfo* band = mBand >= 0 ? &im.bands[std::size_t(mBand)] : nullptr;
    // Zero for a composite frame or a band without a table. The cap of 256 fits the rgb array
    // below and the spacing of 256 between the three columns of lut.
    const int paletteSize = band && band->nluts >= 1 ? std::min(band->nelut, 256) : 0;
    // A depth not listed keeps the generic kind and data type 1. An 8-bit band is of the palette
    // kind only if the image is coded RGB/LUT and the band has a table; other bands with a table
    // stay gray or bitonal, though the table is still attached below.
    switch (im.nbpp) {
    case 1: kind = kModelBitonal, dataType = 0; break;
    case 8:
        if (mBand < 0)
            kind = kModelRgb, dataType = 3;
        else if (im.irepCode == NITFImageHeader::kRgbLut && paletteSize > 0)
            kind = kModelPalette, dataType = 1;
        else
            kind = kModelGray, dataType = 1;
        break;
    // 12-bit samples share the 16-bit data type because both the rows and the tiles deliver them
    // unpacked into 16-bit words.
    case 12:
    case 16: kind = kModelGeneric, dataType = 2; break;
    case 32: kind = kModelGeneric, dataType = 3; break;
    case 64: kind = kModelGeneric, dataType = 4; break;
    default: break;
    }
    const int colourSpace = im.pvtype == NITFImageHeader::kSignedInteger ? 4
                            : im.pvtype == NITFImageHeader::kReal        ? 6
                                                                         : 3;
    // A composite frame passes 24 bits for its three colours although its pixels are delivered in
    // four bytes.
    mDescription =
        Ivra::FrameDescription::of(im.nrows, im.ncols, kind, dataType, mBand < 0 ? 24 : im.abpp, colourSpace);
    if (paletteSize > 0) {
        unsigned char rgb[768] = {};
        // The table keeps all first components, then all second, then all third, while the palette
        // wants them entry by entry: entry 5 takes lut[5], lut[261] and lut[517] into rgb[15] to
        // rgb[17].
        for (int i = 0; i < paletteSize; ++i) {
            rgb[3 * i] = band->lut[std::size_t(i)];
            rgb[3 * i + 1] = band->lut[256 + std::size_t(i)];
            rgb[3 * i + 2] = band->lut[512 + std::size_t(i)];
        }
        mDescription.setPalette(paletteSize, rgb);
    }
    // The view may be null; createRowIterator and tileSize test it before use, so the frame still
    // offers its description and properties.
    if (im.isJ2K())
        mJ2K = data.openJ2K(im);
    Ivra::SideFileSet::ImageGeometry geometry;
    geometry.rows = im.nrows;
    geometry.columns = im.ncols;
    geometry.hasScale = false;
    Ivra::SideFileSet::applyGeometryAndRead(sideFiles, geometry);
}

NITFReadFileFrame::~NITFReadFileFrame() = default;

bool NITFReadFileFrame::supports(std::int32_t capability)
{
    switch (capability) {
    case Ivra::FrameCapability::kSequentialRows: return true;
    // Answered by tileSize, so that the capability and the tile reader cannot disagree.
    case Ivra::FrameCapability::kDirectTiles: return tileSize(0) > 0;
    // JPEG and VQ images answer false because their iterator must decode a block row again to
    // return to it.
    case Ivra::FrameCapability::kRandomAccess: return mImage->isUncompressed() || mImage->isJ2K();
    default: return false;
    }
}

bool NITFReadFileFrame::hasSquareTiles(std::int32_t, const std::int32_t*) { return mImage->nppbh == mImage->nppbv; }

// The coding is tested before the depth, since nbpp selects a reader only for uncompressed data. A
// change to the cases here needs the matching change in tileSize and readTile.
Ivra::RowIteratorInterface* NITFReadFileFrame::createRowIterator()
{
    const NITFImageHeader& im = *mImage;
    const int rows = im.nrows, columns = im.ncols;
    if (im.isJPEG())
        return new NITFBlockRowIterator(mData, mFrame, rows, columns,
                                        mBand < 0 ? NITFBlockRowIterator::kJPEGComposite
                                                  : NITFBlockRowIterator::kJPEGBand);
    if (im.isVQReadable())
        return mBand >= 0 && nitfread::canReadVQ(mData, im)
                   ? new NITFBlockRowIterator(mData, mFrame, rows, columns, NITFBlockRowIterator::kVQ)
                   : nullptr;
    if (im.isJ2K())
        return mJ2K ? new NITFRowIteratorJ2K(mData, *mJ2K, mFrame, rows, columns) : nullptr;
    if (!im.isUncompressed())
        return nullptr;
    switch (im.nbpp) {
    // These depths are packed without regard to byte boundaries, so they take the bit reader,
    // which serves band frames only.
    case 1:
    case 12: return mBand >= 0 ? new NITFRowIteratorUCBits(mData, mFrame, rows, columns) : nullptr;
    case 8:
        // Without three colour bands readLineComposite would fail on each row of a composite
        // frame.
        if (mBand < 0 && !im.hasColourTriplet())
            return nullptr;
        [[fallthrough]];
    case 16:
    case 32:
    case 64: return new NITFRowIteratorUC(mData, mFrame, rows, columns, mDescription.dataType);
    default: return nullptr;
    }
}

// The wanted size is ignored because the file's blocks fix the tile. Blocks of 512 x 512 give 512;
// blocks of 512 x 256 or 2048 x 2048 give 0, which makes supports deny direct tiles and readTile
// answer false.
std::int32_t NITFReadFileFrame::tileSize(std::int32_t)
{
    const NITFImageHeader& im = *mImage;
    if (im.nppbh != im.nppbv || im.nppbv > 1024 || im.nppbv < 1)
        return 0;
    // Only the kinds whose blocks can be read whole.
    if (im.isJPEG())
        return mBand >= 0 || im.hasColourTriplet() ? im.nppbh : 0;
    if (im.isVQReadable())
        return mBand >= 0 && nitfread::canReadVQ(mData, im) ? im.nppbh : 0;
    if (im.isJ2K())
        return mJ2K && (mBand >= 0 || im.hasColourTriplet()) ? im.nppbh : 0;
    if (!im.isUncompressed())
        return 0;
    if (mBand < 0)
        return im.hasColourTriplet() ? im.nppbh : 0;
    return im.nbpp == 1 || im.nbpp == 8 || im.nbpp == 12 || im.nbpp == 16 || im.nbpp == 32 || im.nbpp == 64 ? im.nppbh
                                                                                                            : 0;
}

// The buffer must hold edge rows of rowBytes each. An edge of 256 gives 1024 bytes a row for a
// composite frame and 512 for 12-bit samples; an edge of 100 at 1 bit gives 13.
bool NITFReadFileFrame::readTile(std::int32_t tileRow, std::int32_t tileColumn, unsigned char* buffer)
{
    const std::int32_t edge = tileSize(0);
    if (!buffer || edge < 1)
        return false;
    const NITFImageHeader& im = *mImage;
    const std::size_t pixels = std::size_t(edge) * std::size_t(edge);
    const int bits = mBand < 0 ? 32 : (im.nbpp == 12 ? 16 : im.nbpp);
    const std::size_t rowBytes = (std::size_t(edge) * std::size_t(bits) + 7) / 8;
    const std::size_t bytes = rowBytes * std::size_t(edge);
    // Cleared before the index check, so a tile outside the block grid also leaves zeros behind
    // its false answer.
    std::memset(buffer, 0, bytes);
    if (tileRow < 0 || tileRow >= im.nbpc || tileColumn < 0 || tileColumn >= im.nbpr)
        return false;
    int result = nitfread::kFailed;
    if (im.isJPEG()) {
        if (mBand >= 0) {
            result = nitfread::readJPEGBlock(mData, mFrame, tileColumn, tileRow, buffer);
        } else {
            // A composite JPEG block decodes to three bytes a pixel and is widened afterwards:
            // pixel 2 moves from rgb[6..8] to buffer[8..10], and buffer[11] becomes 255.
            std::vector<unsigned char> rgb(3 * pixels, 0);
            result = nitfread::readJPEGBlock(mData, mFrame, tileColumn, tileRow, rgb.data());
            for (std::size_t i = 0; result == nitfread::kDone && i < pixels; ++i) {
                std::memcpy(buffer + 4 * i, rgb.data() + 3 * i, 3);
                buffer[4 * i + 3] = 255;
            }
        }
    } else if (im.isVQReadable()) {
        result = nitfread::readVQBlock(mData, mFrame, tileColumn, tileRow, buffer);
    } else if (im.isJ2K()) {
        // This iterator takes over the frame's one view. A row iterator in use at the same time
        // sees that the owner changed and sets its own view again at its next row.
        NITFRowIteratorJ2K it(mData, *mJ2K, mFrame, im.nrows, im.ncols);
        // Edge tiles hold the image's part of the block; the rest stays zero.
        const int r0 = tileRow * edge, c0 = tileColumn * edge;
        if (r0 >= im.nrows || c0 >= im.ncols)
            return true;
        it.setRegionStart(r0, c0);
        it.setRegionEnd(r0 + edge - 1, c0 + edge - 1);
        try {
            Ivra::DataBuffer row(it.rowBytes());
            // The copied length follows the region while the step follows the tile: 100 composite
            // columns in a tile of 256 copy 400 bytes and advance 1024.
            const std::size_t used = std::size_t(it.width()) * (mBand < 0 ? 4 : 1);
            it.begin();
            for (int y = 0; y < it.height(); ++y) {
                if (y > 0)
                    it.nextRow();
                it.readRow(row);
                std::memcpy(buffer + std::size_t(y) * rowBytes, row.data(), used);
            }
            result = nitfread::kDone;
        } catch (const Ivra::IVRAException&) {
            // A decoding error becomes a zeroed tile and a false answer instead of leaving
            // readTile as an exception.
            result = nitfread::kFailed;
        }
    } else if (im.nbpp == 1) {
        // The rows of a block follow each other without padding, so they start on whole bytes only
        // if the edge is a multiple of 8. With an edge of 20, row 1 starts at bit 20 of the block
        // but at byte 3 of the tile.
        if (edge % 8 == 0) {
            result = nitfread::readBitBlock(mData, mFrame, tileColumn, tileRow, buffer);
        } else {
            // Rows of the tile start on whole bytes.
            std::vector<unsigned char> packed((pixels + 7) / 8, 0);
            result = nitfread::readBitBlock(mData, mFrame, tileColumn, tileRow, packed.data());
            for (int y = 0; result == nitfread::kDone && y < edge; ++y)
                nitfread::copyBits(buffer + std::size_t(y) * rowBytes, 0, packed.data(), std::int64_t(y) * edge, edge);
        }
    } else if (im.nbpp == 12) {
        // The block is unpacked as one run of samples. An edge of 64 gives 4096 samples in 6144
        // bytes, plus one spare byte.
        std::vector<unsigned char> packed((pixels * 12 + 7) / 8 + 1, 0);
        result = nitfread::readBitBlock(mData, mFrame, tileColumn, tileRow, packed.data());
        if (result == nitfread::kDone) {
            std::vector<std::uint16_t> values(pixels);
            nitfread::unpack12(std::int64_t(pixels), values.data(), packed.data());
            std::memcpy(buffer, values.data(), pixels * 2);
        }
    } else {
        result = nitfread::readBlockComposite(mData, mFrame, tileColumn, tileRow, buffer);
    }
    // A reader may have written part of the block before it failed, so the buffer is cleared
    // again.
    if (result == nitfread::kFailed) {
        std::memset(buffer, 0, bytes);
        return false;
    }
    if (result == nitfread::kMissing)
        std::memset(buffer, 0, bytes);
    return true;
}

void NITFReadFileFrame::addOwnProperties(Ivra::FormatCodecPropertySetIterator& set)
{
    const auto own = buildNITFPropertySet(mData, mFrame);
    if (!own)
        return;
    for (int i = 0; i < own->getCount(); ++i)
        set.addProperty(own->propertyAt(i));
}

// The set is built for this one lookup and destroyed on return, which is why a clone is handed
// out.
Ivra::FormatCodecPropertyInterface* NITFReadFileFrame::ownPropertyByKind(std::int32_t kind)
{
    const auto own = buildNITFPropertySet(mData, mFrame);
    return own ? Ivra::clonePropertyByKind(*own, kind) : nullptr;
}

// Searches the set from propertySet rather than the NITF properties alone. That set dies here too,
// hence the clone.
Ivra::FormatCodecPropertyInterface* NITFReadFileFrame::propertyByName(const Ivra::StringBuffer* name)
{
    if (!name)
        return nullptr;
    const std::unique_ptr<Ivra::FormatCodecPropertySetIterator> set(propertySet());
    return Ivra::clonePropertyByName(*set, *name);
}

// The row size is computed in 64 bits before it is narrowed to int. The data type must not be 0,
// whose pixels are smaller than a byte; createRowIterator sends 1-bit images to the bit iterator
// instead.
NITFRowIteratorUC::NITFRowIteratorUC(NITFDataSet& data, int frame, int rows, int columns, int dataType)
    : RowIteratorBase(rows, columns, int((std::int64_t(bitsOfDataType(dataType)) * columns + 7) / 8)), mData(data),
      mFrame(frame), mBytesPerPixel(bitsOfDataType(dataType) / 8)
{
    if (!data.imageOfFrame(frame))
        throw Ivra::IVRAException("This frame can't be opened.");
}

void NITFRowIteratorUC::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    const std::size_t bytes = std::size_t(regionColumns()) * std::size_t(mBytesPerPixel);
    // Clearing the row first is what turns a missing block into zeros, as only kFailed is treated
    // as an error.
    std::memset(out, 0, bytes);
    if (nitfread::readLineComposite(mData, mFrame, sourceRow, startColumn(), endColumn(), out) == nitfread::kFailed)
        fail();
}
