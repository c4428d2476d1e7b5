/*
 * Writes the rows of a source into the tiles of an image, one strip at a time: a row of tiles when
 * source rows become image rows, a column of tiles when they become image columns. For a strip,
 * decompose() acquires a buffer, reads the present tiles into it, lets a splitter draw source rows
 * over them and stores whole tiles back. The constructor works out the geometry that the walk then
 * relies on, and the position in the strip must advance in step with the rows taken, because the
 * source is read once, in order. The progress monitor can end the walk early. decomposeOriented()
 * picks the walk for an orientation code.
 */
#include "core/images/TiledImageDecomposer.h"

#include <algorithm>

#include "core/platform/SessionServices.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/DataBuffer.h"
#include "core/base/Exceptions.h"
#include "core/images/TiledImage.h"
#include "core/models/DataModel.h"
#include "core/models/RgbGrayModel.h"
#include "core/models/RgbPaletteModel.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

namespace {

// Directions 0 and 1 are passed for image rows, plain and mirrored, and 2 and 3 for image columns,
// plain and mirrored. A null result is turned into an exception by the base constructor.
std::unique_ptr<RowSplitter> rowSplitterFor(TiledImage* image, std::int32_t direction, bool transparent,
                                            const PixelValue& key)
{
    return std::unique_ptr<RowSplitter>(
        createRowSplitter(static_cast<std::int32_t>(image->dataModel()->dataType()), direction, transparent, &key));
}

} // namespace

// Collects the valid ranges of the row the source has just delivered, so it must run after that
// row is taken and before the next one is. The ranges are cut to the row, turned round if
// mirrored, and sorted for split().
void ClippedDraw::setSource(const void* sourceRow, std::int32_t width)
{
    mWrapped->setSource(sourceRow, width);
    mSpans.clear();
    mNext = 0;
    // With no ranges the span list stays empty, and split() draws nothing for this row.
    if (mSource->getValidRangeCount() < 1)
        return;
    std::int32_t first = 0;
    std::int32_t count = 0;
    // A source that never ends its spans is cut off after one span per pixel.
    for (std::int64_t n = 0; n <= width && mSource->getValidRange(first, count); ++n) {
        const std::int64_t lo = std::max<std::int64_t>(first, 0);
        // The sum is made in 64 bits, so a large count cannot overflow before it is cut to the
        // width.
        const std::int64_t hi = std::min<std::int64_t>(std::int64_t{first} + count, width);
        if (hi <= lo)
            continue;
        // Spans are kept in walking order, the order split() is called in. In a mirrored row of
        // width 100 the range from 10 with count 20 covers 10 to 30 and becomes 70 to 90.
        if (mMirrored)
            mSpans.push_back(Span{width - hi, width - lo});
        else
            mSpans.push_back(Span{lo, hi});
    }
    // split() skips finished spans at the front and stops at the first span that starts beyond its
    // piece; both need ascending starts.
    std::sort(mSpans.begin(), mSpans.end(), [](const Span& a, const Span& b) { return a.first < b.first; });
}

// Passes on the parts of the piece that lie in a span. For a piece at tile position 0, source
// position 50 and count 64, a span from 60 to 80 becomes a call with position 10, source position
// 60 and count 20.
void ClippedDraw::split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count)
{
    const std::int64_t begin = sourcePosition;
    const std::int64_t end = begin + count;
    // Pieces of a row come in walking order, so spans wholly before this piece are done.
    while (mNext < mSpans.size() && mSpans[mNext].end <= begin)
        ++mNext;
    // The loop uses its own index and leaves mNext alone, since a span reaching past this piece is
    // needed again for the next tile.
    for (std::size_t k = mNext; k < mSpans.size() && mSpans[k].first < end; ++k) {
        const std::int64_t lo = std::max(mSpans[k].first, begin);
        const std::int64_t hi = std::min(mSpans[k].end, end);
        if (hi > lo)
            mWrapped->split(tile, static_cast<std::int32_t>(position + (lo - begin)), static_cast<std::int32_t>(lo),
                            static_cast<std::int32_t>(hi - lo));
    }
}

// Expects an origin that is not negative and a source with at least one row and one pixel, because
// the tile numbers come from truncating division.
TiledImageDecomposer::TiledImageDecomposer(TiledImage* image, RowProviderInterface* source, const Offset& origin,
                                           bool columns, bool reverse, bool mirrored,
                                           std::unique_ptr<RowSplitter> splitter)
    : mImage(image), mSource(source), mColumns(columns), mWalksBackwards(reverse)
{
    const Size s = mSource->getSize();
    mSourceWidth = s.width;
    mSourceRows = s.height;
    mSide = image->tileSize().width;
    mTileBytes = image->tileBytes();
    mTileRowBytes = image->tileRowBytes();
    const std::int32_t T = mSide;
    const std::int64_t w = mSourceWidth;
    const std::int64_t h = mSourceRows;
    // Along a strip: image columns for rows, image rows for columns; across strips the other axis.
    const std::int64_t along = columns ? origin.y : origin.x;
    const std::int64_t across = columns ? origin.x : origin.y;
    // With tiles of 64, a start at 100 and a width of 200, the last pixel is 299, so tiles 1 to 4
    // are touched: 4 units, starting at 36 in the first and ending before 44 in the last.
    mUnitsPerStrip = static_cast<std::int32_t>((along + w - 1) / T - along / T + 1);
    mStrips = static_cast<std::int32_t>((across + h - 1) / T - across / T + 1);
    mFirstTile = static_cast<std::int32_t>(along / T);
    mStartInFirstTile = static_cast<std::int32_t>(along % T);
    mEndInLastTile = static_cast<std::int32_t>((along + w) % T);
    // An end exactly on a tile border gives remainder 0, which means the last tile is filled to
    // its full side, not left empty.
    if (mEndInLastTile == 0)
        mEndInLastTile = T;
    mCurrentStrip = static_cast<std::int32_t>(reverse ? (across + h - 1) / T : across / T);
    mPositionInTile = static_cast<std::int32_t>(reverse ? (across + h - 1) % T : across % T);

    if (!splitter)
        throw ImageException("TiledImage::paste", 1);
    // The clipping wrapper gets a bare pointer to the plain splitter, so mPlainSplitter has to
    // keep that one alive. Pair mode is not turned on here, because taking a second row would
    // replace the spans of the first.
    if (mSource->hasClippedRows()) {
        mPlainSplitter = std::move(splitter);
        mClippedDraw =
            columns ? std::unique_ptr<RowSplitter>(new ClippedColumnDraw(mSource.get(), mPlainSplitter.get(), mirrored))
                    : std::unique_ptr<RowSplitter>(new ClippedDraw(mSource.get(), mPlainSplitter.get(), mirrored));
        mSplitter = mClippedDraw.get();
    } else {
        mPlainSplitter = std::move(splitter);
        mSplitter = mPlainSplitter.get();
        if (columns) {
            mColumnSplitter = dynamic_cast<ColumnSplitter*>(mSplitter);
            mPairs = mColumnSplitter != nullptr;
        }
    }
    // One slot per tile of a full strip, which also covers the smaller chunks.
    mPageHandles.reset(new PageHandle[static_cast<std::size_t>(mUnitsPerStrip)]);
    mTileRecords.reset(new TileRecord*[static_cast<std::size_t>(mUnitsPerStrip)]);

    // The job is added after the strip counts are set, since bufferShape() reports them.
    SessionServices* session = sessionServices();
    if (JobManager* manager = session->jobManager()) {
        setManager(manager);
        manager->addJob(this);
    }
    mProgressMonitor = session->progressMonitor();
    // About one report per hundredth of the rows: 1000 rows give a step of 10, and as the count
    // must exceed the step, every 11th call reports.
    mProgressStep = mSourceRows > 100 ? mSourceRows / 100 : 1;
}

// A strip is still held here when an exception left decompose() between acquiring the buffer and
// nextStrip(). A walk stopped by the monitor has already given it back.
TiledImageDecomposer::~TiledImageDecomposer()
{
    if (mHoldingStrip && manager())
        releaseBuffer();
}

void TiledImageDecomposer::bufferShape(std::pair<std::int32_t, std::int32_t>& shape)
{
    shape = {mStrips, mUnitsPerStrip};
}

void TiledImageDecomposer::range(std::int32_t& position, std::int32_t& total)
{
    position = mRowsDone;
    total = mSourceRows;
}

// Called before a row is taken, so the number reported is that of rows already consumed. It counts
// calls, and a call may stand for two rows. A refusal by the monitor clears mKeepGoing, which ends
// the loops of decompose().
void TiledImageDecomposer::countProgress()
{
    if (!mProgressMonitor)
        return;
    ++mRowsSinceReport;
    mRowsDone = mSourceRows - mSource->getRowsRemaining();
    if (mRowsSinceReport > mProgressStep) {
        mKeepGoing = mProgressMonitor->progress(mRowsDone, mSourceRows);
        if (mKeepGoing)
            mRowsSinceReport = 0;
    }
}

// The periodic reports can miss the last rows, so a walk that was not stopped ends with a full
// count.
void TiledImageDecomposer::finalProgress()
{
    if (mKeepGoing && mProgressMonitor)
        mProgressMonitor->progress(mSourceRows, mSourceRows);
}

// The offset needs 64 bits: with tiles of 1024 by 1024 at 4 bytes a pixel, tile 512 starts at 2 to
// the power 31.
unsigned char* TiledImageDecomposer::unit(std::int32_t k) const
{
    // Read afresh: the manager may exchange the strip buffer after a read into it.
    return static_cast<unsigned char*>(buffer().data) + std::int64_t{k} * mTileBytes;
}

void TiledImageDecomposer::takeRow(DataBuffer& row) { mSource->getNextRow(row); }

// Fills the buffer from its start with the present content of the tiles. This must come before any
// split, since a split may touch just part of a tile while storeStrip() writes whole tiles. The
// read locks are dropped before returning, as the store must be called without tile locks.
void TiledImageDecomposer::loadTiles(std::int32_t first, std::int32_t count)
{
    std::int32_t locked = 0;
    try {
        for (std::int32_t k = 0; k < count; ++k) {
            // In column mode the strip number is the tile column and the unit number the tile row.
            const TileIndex index =
                mColumns ? TileIndex(first + k, mCurrentStrip) : TileIndex(mCurrentStrip, first + k);
            mTileRecords[static_cast<std::size_t>(k)] = mImage->lockTileForRead(index);
            // Counted after the lock succeeds, so the handler below unlocks exactly the records
            // that were locked.
            ++locked;
        }
        for (std::int32_t k = 0; k < count;) {
            TileRecord* record = mTileRecords[static_cast<std::size_t>(k)];
            // A blank tile gets the clear colour instead of a page read, and it also ends a run of
            // pages.
            if (record->isBlank()) {
                mImage->fillClear(unit(k), mTileBytes);
                ++k;
                continue;
            }
            PagingSystemInterface* system = record->pagingSystem();
            const PageSetHandle set = record->pageSet();
            std::int32_t n = 0;
            // Neighbouring tiles with the same paging system and page set are read in one call. If
            // tiles 0 to 2 share a set, 3 is blank and 4 has a page, the reads are of 3 tiles and
            // 1 tile.
            while (k + n < count) {
                TileRecord* next = mTileRecords[static_cast<std::size_t>(k + n)];
                if (next->isBlank() || next->pagingSystem() != system || next->pageSet() != set)
                    break;
                mPageHandles[static_cast<std::size_t>(n)] = next->page();
                ++n;
            }
            system->readTiles(set, n, mPageHandles.get(), unit(k));
            k += n;
        }
    } catch (...) {
        for (std::int32_t k = 0; k < locked; ++k)
            mImage->unlockTileRead(mTileRecords[static_cast<std::size_t>(k)]);
        throw;
    }
    for (std::int32_t k = 0; k < count; ++k)
        mImage->unlockTileRead(mTileRecords[static_cast<std::size_t>(k)]);
}

// Spreads one source row over n loaded tiles and moves pos on by the pixels used, so a later chunk
// can continue from there. With tiles of 64, n 4, start 36 and end 44, the pieces are 28, 64, 64
// and 44, and pos grows by 200. In column mode the line offset is 0, because setColumn() has
// placed the column.
void TiledImageDecomposer::splitSegment(std::int32_t& pos, std::int32_t n, std::int32_t line, std::int32_t start,
                                        std::int32_t end)
{
    const std::int64_t offset = mColumns ? 0 : std::int64_t{line} * mTileRowBytes;
    const std::int32_t T = mSide;
    if (n > 1) {
        mSplitter->split(unit(0) + offset, start, pos, T - start);
        pos += T - start;
        for (std::int32_t k = 1; k < n - 1; ++k) {
            mSplitter->split(unit(k) + offset, 0, pos, T);
            pos += T;
        }
        mSplitter->split(unit(n - 1) + offset, 0, pos, end);
        pos += end;
    } else {
        // One tile holds both ends, so start and end apply together: 10 and 30 give 20 pixels.
        mSplitter->split(unit(0) + offset, start, pos, end - start);
        pos += end - start;
    }
}

// Whole tiles go back from the start of the buffer, so first and count must be those of the last
// loadTiles().
void TiledImageDecomposer::storeStrip(std::int32_t first, std::int32_t count)
{
    if (mColumns)
        mImage->tileColumnWritten(mCurrentStrip, first, count, buffer().data);
    else
        mImage->tileRowWritten(mCurrentStrip, first, count, buffer().data);
}

bool TiledImageDecomposer::inTile(std::int32_t position) const
{
    return mWalksBackwards ? position >= 0 : position < mSide;
}

void TiledImageDecomposer::nextStrip()
{
    releaseBuffer();
    mHoldingStrip = false;
    mCurrentStrip += mWalksBackwards ? -1 : 1;
    mPositionInTile = mWalksBackwards ? mSide - 1 : 0;
}

// Used when the buffer cannot hold a strip: each chunk of tiles is loaded, drawn with one or two
// rows and stored before the next reuses the buffer. Ten tiles in chunks of 4 go as 4, 4 and 2.
// chunkUnits must be at least 1, or the loop would not advance.
void TiledImageDecomposer::writeInChunks(std::int32_t chunkUnits, DataBuffer& row, DataBuffer* second,
                                         std::int32_t secondLine)
{
    const std::int32_t total = mUnitsPerStrip;
    std::int32_t pos1 = 0;
    std::int32_t pos2 = 0;
    for (std::int32_t done = 0; done < total;) {
        const std::int32_t length = std::min(chunkUnits, total - done);
        const std::int32_t first = mFirstTile + done;
        const bool firstChunk = done == 0;
        const bool lastChunk = done + length == total;
        // The inner start belongs to the first chunk and the early end to the last; chunks between
        // them run from border to border.
        const std::int32_t start = firstChunk ? mStartInFirstTile : 0;
        const std::int32_t end = lastChunk ? mEndInLastTile : mSide;
        loadTiles(first, length);
        if (mColumns)
            mSplitter->setColumn(mSide, mPositionInTile);
        splitSegment(pos1, length, mPositionInTile, start, end);
        // The splitter holds one source for rows, so it is switched to the second row for this
        // chunk and then back, ready for the next chunk. Each row keeps its own position for the
        // same reason.
        if (second) {
            mSplitter->setSource(second->data(), mSourceWidth);
            splitSegment(pos2, length, secondLine, start, end);
            mSplitter->setSource(row.data(), mSourceWidth);
        }
        storeStrip(first, length);
        done += length;
    }
}

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                               const Offset* origin, std::int32_t mirror,
                                                               bool transparent, PixelValue key, bool reverse)
    : TiledImageDecomposer(image, rows, *origin, false, reverse, mirror != 0,
                           rowSplitterFor(image, mirror != 0 ? 1 : 0, transparent, key))
{
}

TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                               const Offset* origin, std::int32_t mirror,
                                                               bool transparent, PixelValue key)
    : TiledImageTopDownRowDecomposer(image, rows, origin, mirror, transparent, key, false)
{
}

// The blending form differs just in its splitter; it walks top down through the same decompose().
TiledImageTopDownRowDecomposer::TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                               const Offset* origin, std::int32_t mirror,
                                                               std::int32_t opacity, bool transparent, PixelValue key)
    : TiledImageDecomposer(
          image, rows, *origin, false, false, mirror != 0,
          std::unique_ptr<RowSplitter>(createBlendRowSplitter(mirror != 0 ? 1 : 0, opacity, transparent, &key)))
{
}

// With a buffer for the whole strip, tiles are loaded and stored once per strip. With a smaller
// one they are loaded and stored for each row or pair of rows, which gives the same pixels with
// far more tile traffic.
void TiledImageTopDownRowDecomposer::decompose()
{
    DataBuffer row(mSource->getRowBytes());
    std::unique_ptr<DataBuffer> second;
    const std::int32_t step = mWalksBackwards ? -1 : 1;
    for (std::int32_t s = 0; s < mStrips && mKeepGoing; ++s) {
        acquireBuffer();
        mHoldingStrip = true;
        // The number of tiles the buffer can hold, which may be less than the strip needs.
        const std::int32_t granted = buffer().rows;
        if (granted >= mUnitsPerStrip) {
            loadTiles(mFirstTile, mUnitsPerStrip);
            while (mSource->getRowsRemaining() > 0 && inTile(mPositionInTile)) {
                countProgress();
                if (!mKeepGoing)
                    break;
                takeRow(row);
                mSplitter->setSource(row.data(), mSourceWidth);
                std::int32_t pos = 0;
                splitSegment(pos, mUnitsPerStrip, mPositionInTile, mStartInFirstTile, mEndInLastTile);
                mPositionInTile += step;
            }
            // Also reached after the monitor stops the walk, so rows already drawn into the buffer
            // get to the image.
            storeStrip(mFirstTile, mUnitsPerStrip);
        } else {
            while (mSource->getRowsRemaining() > 0 && inTile(mPositionInTile)) {
                countProgress();
                if (!mKeepGoing)
                    break;
                takeRow(row);
                mSplitter->setSource(row.data(), mSourceWidth);
                // Top-down takes two rows a call, halving the tile traffic of the chunked path.
                // Not for clipped rows: a source reports the spans of its current row only.
                if (!mWalksBackwards && !mClippedDraw && mSource->getRowsRemaining() > 0 &&
                    mPositionInTile + 1 < mSide) {
                    if (!second)
                        second = std::make_unique<DataBuffer>(mSource->getRowBytes());
                    takeRow(*second);
                    writeInChunks(granted, row, second.get(), mPositionInTile + 1);
                    // Accounts for the second row; the common step below accounts for the first.
                    mPositionInTile += 1;
                } else {
                    writeInChunks(granted, row, nullptr, 0);
                }
                mPositionInTile += step;
            }
        }
        nextStrip();
    }
    finalProgress();
}

// The first source row lands on the lowest image row covered: with origin row 100 and 50 rows,
// that is row 149.
TiledImageBottomUpRowDecomposer::TiledImageBottomUpRowDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                                 const Offset* origin, std::int32_t mirror,
                                                                 bool transparent, PixelValue key)
    : TiledImageTopDownRowDecomposer(image, rows, origin, mirror, transparent, key, true)
{
}

// Source rows become image columns, so the source width runs down the image and the source row
// count runs across it. Column code 2 selects the plain direction; another code selects the
// mirrored one.
TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                                         const Offset* origin, std::int32_t columnCode,
                                                                         bool transparent, PixelValue key, bool reverse)
    : TiledImageDecomposer(image, rows, *origin, true, reverse, columnCode != 2,
                           rowSplitterFor(image, columnCode == 2 ? 2 : 3, transparent, key))
{
}

TiledImageLeftRightColumnDecomposer::TiledImageLeftRightColumnDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                                         const Offset* origin, std::int32_t columnCode,
                                                                         bool transparent, PixelValue key)
    : TiledImageLeftRightColumnDecomposer(image, rows, origin, columnCode, transparent, key, false)
{
}

// Follows the same scheme as the row walk, but a pair of rows is drawn in one split, into two
// neighbouring columns.
void TiledImageLeftRightColumnDecomposer::decompose()
{
    DataBuffer row(mSource->getRowBytes());
    std::unique_ptr<DataBuffer> second;
    if (mPairs)
        second = std::make_unique<DataBuffer>(mSource->getRowBytes());
    const std::int32_t step = mWalksBackwards ? -1 : 1;
    for (std::int32_t s = 0; s < mStrips && mKeepGoing; ++s) {
        acquireBuffer();
        mHoldingStrip = true;
        const std::int32_t granted = buffer().rows;
        const bool full = granted >= mUnitsPerStrip;
        if (full)
            loadTiles(mFirstTile, mUnitsPerStrip);
        while (mSource->getRowsRemaining() > 0 && inTile(mPositionInTile)) {
            countProgress();
            if (!mKeepGoing)
                break;
            takeRow(row);
            mSplitter->setSource(row.data(), mSourceWidth);
            // splitSegment() passes no column, so the splitter must be told it before the split.
            mSplitter->setColumn(mSide, mPositionInTile);
            // A plain column splitter writes the next source row into the neighbouring column
            // in the same pass.
            const bool pair = mPairs && (full || !mWalksBackwards) && mSource->getRowsRemaining() > 0 &&
                              inTile(mPositionInTile + step);
            // Both columns must lie in this strip. With tiles of 64, a forward walk from column 61
            // draws 61 and 62 together and 63 alone. Without a full strip buffer, pairs are used
            // just in the forward walk.
            if (pair) {
                takeRow(*second);
                // The step tells the splitter whether the second row goes to the right, 1, or to
                // the left, -1.
                mColumnSplitter->setSecondSource(second->data(), step);
            }
            if (full) {
                std::int32_t pos = 0;
                splitSegment(pos, mUnitsPerStrip, 0, mStartInFirstTile, mEndInLastTile);
            } else {
                writeColumnInChunks(granted);
            }
            mPositionInTile += pair ? 2 * step : step;
        }
        // In the chunked case each chunk has already been stored, and the buffer holds just the
        // last one.
        if (full)
            storeStrip(mFirstTile, mUnitsPerStrip);
        nextStrip();
    }
    finalProgress();
}

// Loads, draws and stores the column chunk by chunk. The sources and column set by decompose()
// stay in force for all chunks, so a pair needs no switching here, and pos carries the source
// position across.
void TiledImageLeftRightColumnDecomposer::writeColumnInChunks(std::int32_t chunkUnits)
{
    const std::int32_t total = mUnitsPerStrip;
    std::int32_t pos = 0;
    for (std::int32_t done = 0; done < total;) {
        const std::int32_t length = std::min(chunkUnits, total - done);
        const std::int32_t first = mFirstTile + done;
        const std::int32_t start = done == 0 ? mStartInFirstTile : 0;
        const std::int32_t end = done + length == total ? mEndInLastTile : mSide;
        loadTiles(first, length);
        splitSegment(pos, length, 0, start, end);
        storeStrip(first, length);
        done += length;
    }
}

// The first source row lands in the rightmost column covered, and the walk goes left.
TiledImageRightLeftColumnDecomposer::TiledImageRightLeftColumnDecomposer(TiledImage* image, RowProviderInterface* rows,
                                                                         const Offset* origin, std::int32_t columnCode,
                                                                         bool transparent, PixelValue key)
    : TiledImageLeftRightColumnDecomposer(image, rows, origin, columnCode, transparent, key, true)
{
}

// For gray and palette models one entry with alpha exactly 0 is enough; entries that are merely
// translucent do not count. An RGB model counts by its 32 bits a pixel, without a look at the
// pixels.
bool hasTransparency(DataModel& model)
{
    switch (model.modelKind()) {
    case ModelKind::kRgb: return model.bitsPerPixel() == 32;
    case ModelKind::kGray:
        // A model that reports this kind but is of another class is treated as having no
        // transparency.
        if (auto* gray = dynamic_cast<RgbGrayModel*>(&model)) {
            for (int level = 0; level < 256; ++level)
                if (gray->alphaOf(static_cast<std::uint8_t>(level)) == 0)
                    return true;
        }
        return false;
    case ModelKind::kPalette:
        if (auto* palette = dynamic_cast<RgbPaletteModel*>(&model)) {
            for (int index = 0; index < 256; ++index)
                if (palette->alphaOf(static_cast<std::uint8_t>(index)) == 0)
                    return true;
        }
        return false;
    default: return false;
    }
}

// Takes ownership of rows in every case. Codes 0 to 3 keep source rows as image rows and codes 4
// to 7 turn them into image columns. Runs the whole walk before returning.
void decomposeOriented(TiledImage* image, RowProviderInterface* rows, const Offset& origin, int orientation,
                       bool transparent, PixelValue key)
{
    std::unique_ptr<RowProviderInterface> owned(rows);
    std::unique_ptr<TiledImageDecomposer> decomposer;
    switch (orientation) {
    case 0:
    case 1:
        // The low bit is the mirror flag, so 1 and 3 are the mirrored forms of 0 and 2.
        decomposer = std::make_unique<TiledImageTopDownRowDecomposer>(image, owned.release(), &origin, orientation & 1,
                                                                      transparent, key);
        break;
    case 2:
    case 3:
        decomposer = std::make_unique<TiledImageBottomUpRowDecomposer>(image, owned.release(), &origin, orientation & 1,
                                                                       transparent, key);
        break;
    case 4:
    case 6:
        // Here the low bit selects the walk and not the mirroring: 4 and 5 use the plain column
        // code 2, 6 and 7 the mirrored code 3.
        decomposer = std::make_unique<TiledImageLeftRightColumnDecomposer>(image, owned.release(), &origin,
                                                                           orientation == 4 ? 2 : 3, transparent, key);
        break;
    case 5:
    case 7:
        decomposer = std::make_unique<TiledImageRightLeftColumnDecomposer>(image, owned.release(), &origin,
                                                                           orientation == 5 ? 2 : 3, transparent, key);
        break;
    // An unknown code leaves the image unchanged, and the source is deleted on return.
    default: return;
    }
    decomposer->decompose();
}

} // namespace Ivra
