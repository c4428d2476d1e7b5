/*
 * Delivers rows from bit-packed, JPEG, VQ and JPEG 2000 images. The bit iterator reads each row
 * independently of the others. The block iterator either keeps one decoder open for each block
 * across the image and takes a line from each, or decodes a whole row of blocks and copies rows
 * out of it. The JPEG 2000 iterator reads lines from a view that belongs to the frame and is
 * shared with its other iterators. The last two keep a position, so they are cheapest when rows
 * are asked for in rising order.
 */
#include "codecs/geoimagery/nitf/NITFRowIterators.h"

#include <algorithm>
#include <cstring>

#include "codecs/geoimagery/nitf/NITFBlocks.h"
#include "codecs/geoimagery/nitf/NITFDataSet.h"
#include "codecs/geoimagery/nitf/NITFJ2K.h"
#include "codecs/geoimagery/nitf/NITFJPEG.h"
#include "core/base/AllocationCap.h"
#include "core/base/Exceptions.h"

namespace {

// Gives the constructors a valid reference or an exception while they are still in their
// initialiser lists, before a row size or a member is derived from the image.
const NITFImageHeader& imageOf(NITFDataSet& data, int frame)
{
    const NITFImageHeader* image = data.imageOfFrame(frame);
    if (!image)
        throw Ivra::IVRAException("This frame can't be opened.");
    return *image;
}

} // namespace

// A 1-bit row stays packed, so 20 columns take 3 bytes. Any other depth is handled as 12 bits and
// delivered in two bytes a column, so the caller must pass no other depth.
NITFRowIteratorUCBits::NITFRowIteratorUCBits(NITFDataSet& data, int frame, int rows, int columns)
    : RowIteratorBase(rows, columns, imageOf(data, frame).nbpp == 1 ? (columns + 7) / 8 : 2 * columns), mData(data),
      mFrame(frame), mBits(imageOf(data, frame).nbpp)
{
}

void NITFRowIteratorUCBits::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    const std::int64_t count = regionColumns();
    if (mBits == 1) {
        std::memset(out, 0, std::size_t((count + 7) / 8));
        // The result 2 is nitfread::kFailed. A missing block is no error, and the row cleared
        // above stays zero there.
        if (nitfread::readBitLine(mData, mFrame, sourceRow, startColumn(), endColumn(), out) == 2)
            fail();
        return;
    }
    // Five columns take 60 bits, thus 8 bytes, plus one spare. Assigning zeros also wipes the
    // previous row, so a missing block unpacks to zeros and not to old samples.
    mPacked.assign(std::size_t((count * 12 + 7) / 8) + 1, 0);
    if (nitfread::readBitLine(mData, mFrame, sourceRow, startColumn(), endColumn(), mPacked.data()) == 2)
        fail();
    std::vector<std::uint16_t> values(static_cast<std::size_t>(count));
    nitfread::unpack12(count, values.data(), mPacked.data());
    std::memcpy(out, values.data(), values.size() * 2);
}

// Chooses between two ways of decoding by their memory needs: a whole row of decoded blocks, or
// one open decoder for each block across. VQ blocks use the first.
NITFBlockRowIterator::NITFBlockRowIterator(NITFDataSet& data, int frame, int rows, int columns, Kind kind)
    : RowIteratorBase(rows, columns, kind == kJPEGComposite ? 4 * columns : columns), mData(data),
      mImage(imageOf(data, frame)), mFrame(frame), mKind(kind), mPixelBytes(kind == kJPEGComposite ? 3 : 1)
{
    const std::int64_t bytes = Ivra::checkedProduct(
        Ivra::checkedProduct(Ivra::checkedProduct(mImage.nbpr, mImage.nppbh), mImage.nppbv), mPixelBytes);
    // The row methods divide by the block's width and height, so both must be at least 1.
    if (bytes < 1 || mImage.nppbh < 1 || mImage.nppbv < 1)
        throw Ivra::IVRAException("Out of memory");
    if (kind != kVQ) {
        // About what a decoder of one block keeps: its tables and state, its read buffer, and
        // some sixteen lines of every component (three streams a block for a band-sequential
        // composite).
        const std::int64_t streams = kind == kJPEGComposite && mImage.imode == 'S' ? 3 : 1;
        const std::int64_t components = mImage.imode == 'S' || mImage.nbands == 1 ? 1 : mImage.nbands;
        // Ten pixel-interleaved composite blocks of 1024 x 1024 need 10 * (24576 + 48 * 1024 * 3)
        // = 1,720,320 bytes of decoders against 31,457,280 of pixels, so lines win if the cap
        // allows. A one-band block of 64 x 64 needs 27,648 against 4,096 and is decoded whole.
        const std::int64_t decoder = 24576 + 48 * std::int64_t(mImage.nppbh) * components;
        const std::int64_t decoders = Ivra::checkedProduct(Ivra::checkedProduct(mImage.nbpr, streams), decoder);
        mByLines = decoders > 0 && decoders < bytes && Ivra::withinAllocationCap(decoders);
    }
    // The block row has to fit the cap only if it is really buffered, so images with very large
    // blocks can still be read by lines.
    if (!mByLines && !Ivra::withinAllocationCap(bytes))
        throw Ivra::IVRAException("Out of memory");
}

bool NITFBlockRowIterator::packedRgbOrder(Ivra::PackedRgbOrder& order)
{
    order = Ivra::PackedRgbOrder::kRedFirst;
    return mKind == kJPEGComposite;
}

void NITFBlockRowIterator::readPackedRow(Ivra::DataBuffer& row)
{
    if (mKind != kJPEGComposite)
        fail();
    // While this scope lasts, decodeRow and deliver write three bytes a pixel instead of four.
    const Ivra::PackedReadScope packed(mPackedRead);
    readRow(row);
}

void NITFBlockRowIterator::openLines(int blockRow)
{
    // Clearing before the resize replaces the old streams with fresh ones. Whether a block opened
    // is not tested here but through isOpen at each line.
    mLines.clear();
    mLines.resize(std::size_t(mImage.nbpr));
    for (int j = 0; j < mImage.nbpr; ++j)
        mLines[std::size_t(j)].open(mData, mFrame, j, blockRow);
    mLine.assign(std::size_t(mImage.nppbh) * std::size_t(mPixelBytes), 0);
    mBlockRow = blockRow;
    // The streams start at the top of their blocks: block row 2 of blocks 256 high begins at row
    // 512.
    mNextRow = blockRow * mImage.nppbv;
}

// Widens three-byte pixels to four unless the samples go out as decoded. The two buffers must not
// overlap.
void NITFBlockRowIterator::deliver(const unsigned char* from, int n, unsigned char* out) const
{
    if (mKind != kJPEGComposite || mPackedRead) {
        std::memcpy(out, from, std::size_t(n) * std::size_t(mPixelBytes));
        return;
    }
    const unsigned char* __restrict p = from;
    unsigned char* __restrict o = out;
    for (int i = 0; i < n; ++i) {
        o[4 * i] = p[3 * i];
        o[4 * i + 1] = p[3 * i + 1];
        o[4 * i + 2] = p[3 * i + 2];
        o[4 * i + 3] = 255;
    }
}

void NITFBlockRowIterator::decodeLines(std::int32_t sourceRow, unsigned char* out)
{
    const int nppbh = mImage.nppbh;
    const int blockRow = sourceRow / mImage.nppbv;
    // A stream cannot go back, so an earlier row of the same block row reopens it. With blocks 256
    // high, asking for row 290 after row 300 starts again at row 256 and drops 34 lines.
    if (blockRow != mBlockRow || sourceRow < mNextRow)
        openLines(blockRow);
    // Rows passed over are decoded and dropped: the streams deliver their lines in order.
    for (; mNextRow < sourceRow; ++mNextRow)
        for (nitfread::JPEGFrameBlockLines& l : mLines)
            if (l.isOpen())
                l.readLine(mLine.data());
    // A block's line goes straight into the row where the row holds it whole as decoded.
    const bool direct = mKind != kJPEGComposite || mPackedRead;
    const int deliveredBytes = direct ? mPixelBytes : 4;
    const int columns = frameWidth();
    for (int x = 0; x < columns;) {
        const int j = x / nppbh;
        // The last block may reach past the image: 1000 columns in blocks of 256 leave 232 for the
        // fourth. Its line then goes through mLine, because a full line written directly would
        // overrun the row.
        const int n = std::min(nppbh, columns - x);
        nitfread::JPEGFrameBlockLines& l = mLines[std::size_t(j)];
        unsigned char* o = out + std::size_t(x) * std::size_t(deliveredBytes);
        if (!l.isOpen()) {
            // A missing or failed block leaves its part of the row zero.
            std::fill(mLine.begin(), mLine.end(), 0);
            deliver(mLine.data(), n, o);
        } else if (direct && n == nppbh) {
            l.readLine(o);
        } else {
            l.readLine(mLine.data());
            deliver(mLine.data(), n, o);
        }
        x += n;
    }
    // Counts the line just taken from the streams, which keeps mNextRow in step with them.
    ++mNextRow;
}

void NITFBlockRowIterator::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    if (mByLines) {
        decodeLines(sourceRow, out);
        return;
    }
    const int nppbh = mImage.nppbh, nppbv = mImage.nppbv;
    const std::size_t blockBytes = std::size_t(nppbh) * std::size_t(nppbv) * std::size_t(mPixelBytes);
    const int blockRow = sourceRow / nppbv;
    // The decoded block row is kept, so its other rows cost only a copy.
    if (blockRow != mBlockRow) {
        // The results of the readers below are not tested: a missing block does not stop the row
        // and leaves these zeros.
        mBlocks.assign(blockBytes * std::size_t(mImage.nbpr), 0);
        for (int j = 0; j < mImage.nbpr; ++j) {
            unsigned char* block = mBlocks.data() + std::size_t(j) * blockBytes;
            if (mKind == kVQ)
                nitfread::readVQBlock(mData, mFrame, j, blockRow, block);
            else
                nitfread::readJPEGBlock(mData, mFrame, j, blockRow, block);
        }
        mBlockRow = blockRow;
    }
    // With blocks 256 high, source row 522 is row 10 of block row 2.
    const int r = sourceRow - blockRow * nppbv;
    const int deliveredBytes = mKind == kJPEGComposite && !mPackedRead ? 4 : mPixelBytes;
    const int columns = frameWidth();
    for (int x = 0; x < columns;) {
        const int j = x / nppbh;
        const int n = std::min(nppbh, columns - x);
        // Blocks are stored one after another, not side by side. For 256 x 256 composite blocks,
        // row 10 of block 2 starts at 2 * 196,608 + 10 * 768 = 400,896.
        const unsigned char* src = mBlocks.data() + std::size_t(j) * blockBytes +
                                   std::size_t(r) * std::size_t(nppbh) * std::size_t(mPixelBytes);
        deliver(src, n, out + std::size_t(x) * std::size_t(deliveredBytes));
        x += n;
    }
}

// Records only which bands to read; the view waits for onBegin, as it depends on the region. The
// number of bands also decides the row layout: one byte a column for one band, four for three. The
// frame's view must outlive this iterator.
NITFRowIteratorJ2K::NITFRowIteratorJ2K(NITFDataSet& data, NITFJ2K& j2k, int frame, int rows, int columns)
    : RowIteratorBase(rows, columns, data.bandOfFrame(frame) < 0 ? 4 * columns : columns), mJ2K(j2k)
{
    const NITFImageHeader& image = imageOf(data, frame);
    const int band = data.bandOfFrame(frame);
    if (band >= 0) {
        mBands = {std::uint32_t(band)};
    } else {
        int bands[3];
        image.colourBands(bands);
        mBands = {std::uint32_t(bands[0]), std::uint32_t(bands[1]), std::uint32_t(bands[2])};
        mYCbCr = image.isYCbCr();
    }
}

// The view has as many lines and columns as the region, so each line read is one source row.
// Ownership is claimed once the view is set, which tells the frame's other iterators that theirs
// is gone.
void NITFRowIteratorJ2K::setView()
{
    if (mJ2K.SetView(std::uint32_t(mBands.size()), mBands.data(), std::uint32_t(regionColumns()),
                     std::uint32_t(regionRows()), startColumn(), startRow(), endColumn(), endRow()) != NCS_SUCCESS)
        fail();
    mNextRow = startRow();
    mJ2K.setViewOwner(this);
}

NITFRowIteratorJ2K::~NITFRowIteratorJ2K()
{
    // Another iterator may own the view by now, and its claim must stay. Dropping our own keeps a
    // later iterator at the same address from taking the view for its own.
    if (mJ2K.viewOwner() == this)
        mJ2K.setViewOwner(nullptr);
}

void NITFRowIteratorJ2K::onBegin() { setView(); }

void NITFRowIteratorJ2K::decodeRow(std::int32_t sourceRow, unsigned char* out)
{
    // The view delivers its lines in order: a row already passed restarts the view, and so does
    // another iterator of the frame having set a view of its own since.
    if (sourceRow < mNextRow || mJ2K.viewOwner() != this)
        setView();
    while (mNextRow <= sourceRow) {
        NCSError e;
        if (mBands.size() == 1) {
            std::uint8_t* lines[1] = {out};
            e = mJ2K.ReadLineBIL(lines);
        } else {
            e = mJ2K.ReadLineRGBA(out);
        }
        if (e != NCS_SUCCESS)
            fail();
        ++mNextRow;
    }
    // Composite rows get an opaque fourth byte whatever the decoder left there, before the colours
    // are converted in place.
    if (mBands.size() != 1)
        for (int x = 0; x < regionColumns(); ++x)
            out[4 * std::size_t(x) + 3] = 255;
    if (mYCbCr)
        nitfread::ycbcrToRgb(out, std::size_t(regionColumns()));
}
