/*
 * Delivers the pixels of an image region row by row, in any of eight orientations. A static image
 * is read straight from its buffer. For a tiled image, the line of tiles crossing the region at
 * the current position, called a strip, is copied into a job buffer and, if it fits there, serves
 * rows until the position leaves it. The position, the image line and the delivered count must
 * stay in step, whether a row is read or skipped.
 */
#include "core/images/RowComposer.h"

#include <algorithm>
#include <cstring>

#include "core/platform/SessionServices.h"
#include "core/images/StaticImage.h"
#include "core/images/TiledImage.h"
#include "core/models/DataModel.h"
#include "core/rows/PixelCopier.h"
#include "core/rows/RowStitcher.h"

namespace Ivra {

// The caller owns the result. An order outside 0 to 7 answers null for a tiled image, but for a
// static image a provider that delivers no rows. For orders 4 to 7 the last composer argument is
// the stitch direction, 2 down or 3 up.
RowProviderInterface* createImageRowProvider(ImageRep* image, const Size& size, const Offset& origin, int order)
{
    if (auto* tiled = dynamic_cast<TiledImage*>(image)) {
        switch (order) {
        case 0: return new TiledRowComposerTopDown(tiled, size, origin, 0);
        case 1: return new TiledRowComposerTopDown(tiled, size, origin, 1);
        case 2: return new TiledRowComposerBottomUp(tiled, size, origin, 0);
        case 3: return new TiledRowComposerBottomUp(tiled, size, origin, 1);
        case 4: return new TiledRowComposerLeftRight(tiled, size, origin, 2);
        case 5: return new TiledRowComposerRightLeft(tiled, size, origin, 2);
        case 6: return new TiledRowComposerLeftRight(tiled, size, origin, 3);
        case 7: return new TiledRowComposerRightLeft(tiled, size, origin, 3);
        default: return nullptr;
        }
    }
    if (auto* staticImage = dynamic_cast<StaticImage*>(image))
        return new StaticImageRowComposer(staticImage, size, origin, order);
    return nullptr;
}

StaticImageRowComposer::StaticImageRowComposer(StaticImage* image, const Size& size, const Offset& origin, int order)
    : mImage(image)
{
    // The end is the last pixel inside the region, not one past it: origin 10 and width 4 end at
    // 13.
    const Offset end = rectEndFromOriginAndSize(origin, size);
    mRegion = IntRect(origin.x, origin.y, end.x, end.y);
    // The empty mStitcher left by this return is what makes getNextRow deliver nothing.
    if (order < 0 || order > 7 || image == nullptr || image->dataModel() == nullptr)
        return; // no rows
    const std::uint32_t dataType = image->dataModel()->dataType();
    mStride = image->rowStride();
    if (order < 4) {
        mOutputWidth = size.width;
        mTotalRows = size.height;
        mCurrentLine = order < 2 ? mRegion.y0 : mRegion.y1;
        mLineStep = order < 2 ? 1 : -1;
        mStart = mRegion.x0;
        mDirection = order % 2;
    } else {
        mOutputWidth = size.height;
        mTotalRows = size.width;
        // For order 5, origin (10, 20) and size 4 by 3, the lines are x = 13, 12, 11, 10, each
        // giving 3 pixels from y = 20 down.
        mCurrentLine = order % 2 == 0 ? mRegion.x0 : mRegion.x1;
        mLineStep = order % 2 == 0 ? 1 : -1;
        mStart = mRegion.y0;
        mDirection = order < 6 ? 2 : 3;
    }
    mOutputRowBytes = DataModel::rowBytes(mOutputWidth, dataType);
    mPixelBytes = dataType == 0 ? 0 : static_cast<std::int32_t>(DataModel::bitsOfDataType(dataType) / 8);
    mStitcher.reset(createRowStitcher(static_cast<std::int32_t>(dataType), mDirection, false, nullptr));
}

StaticImageRowComposer::~StaticImageRowComposer() = default;

DataModel* StaticImageRowComposer::getDataModel() { return mImage != nullptr ? mImage->dataModel() : nullptr; }

void StaticImageRowComposer::getNextRow(DataBuffer& row)
{
    if (mRowsDelivered >= mTotalRows || !mStitcher)
        return;
    unsigned char* buffer = mImage->buffer();
    mStitcher->setOutput(row.data(), 0, mOutputWidth);
    if (mDirection < 2) {
        // The row is addressed directly, so any stride works.
        mStitcher->setSource(0, 0);
        mStitcher->stitch(buffer + std::int64_t{mCurrentLine} * mStride, mStart, mOutputWidth);
    } else if (mPixelBytes > 1 && mStride % mPixelBytes != 0) {
        // A stride that is not a whole number of pixels: the column is gathered pixel by pixel.
        for (std::int32_t j = 0; j < mOutputWidth; ++j) {
            // Direction 3 starts at the region's bottom row. Three-byte pixels with a stride of 16
            // come here, since 16 % 3 is 1 and no whole number of pixels leads to the next row.
            const std::int64_t y = mDirection == 2 ? std::int64_t{mRegion.y0} + j : std::int64_t{mRegion.y1} - j;
            std::memcpy(row.data() + std::int64_t{j} * mPixelBytes,
                        buffer + y * mStride + std::int64_t{mCurrentLine} * mPixelBytes, mPixelBytes);
        }
    } else {
        mStitcher->setSource(mStride, mCurrentLine);
        mStitcher->stitch(buffer, mStart, mOutputWidth);
    }
    mCurrentLine += mLineStep;
    ++mRowsDelivered;
}

// Reduces both axes to one scheme: a strip is a row of tiles, or a column of them when columns is
// set, and mPosition is the pixel line within it. With reverse the walk starts at the region's far
// edge.
TiledRowComposer::TiledRowComposer(TiledImage* image, const Size& size, const Offset& origin, bool columns,
                                   bool reverse, std::int32_t direction)
    : mImage(image), mDirection(direction), mColumns(columns), mReverse(reverse)
{
    const Offset end = rectEndFromOriginAndSize(origin, size);
    mRegion = IntRect(origin.x, origin.y, end.x, end.y);
    const std::uint32_t dataType = image->dataModel()->dataType();
    mSide = image->tileSize().width;
    const std::int32_t t = mSide;
    mTileBytes = image->tileBytes();
    mTileRowBytes = image->tileRowBytes();
    const std::int32_t tx0 = mRegion.x0 / t;
    const std::int32_t tx1 = mRegion.x1 / t;
    const std::int32_t ty0 = mRegion.y0 / t;
    const std::int32_t ty1 = mRegion.y1 / t;
    if (!columns) {
        mTotalRows = size.height;
        mOutputWidth = size.width;
        mTilesPerStrip = tx1 - tx0 + 1;
        mStrips = ty1 - ty0 + 1;
        mFirstTile = tx0;
        mCurrentStrip = reverse ? ty1 : ty0;
        mOffsetInFirstTile = mRegion.x0 % t;
        // With 64-pixel tiles, x0 = 60 and width 10, the strip has 2 tiles: the first is used from
        // pixel 60, the last up to but not including 70 % 64 = 6, which gives 4 + 6 pixels.
        mEndInLastTile = static_cast<std::int32_t>((std::int64_t{mRegion.x0} + size.width) % t);
        mPosition = reverse ? mRegion.y1 % t : mRegion.y0 % t;
        mCurrentLine = reverse ? mRegion.y1 : mRegion.y0;
    } else {
        mTotalRows = size.width;
        mOutputWidth = size.height;
        mTilesPerStrip = ty1 - ty0 + 1;
        mStrips = tx1 - tx0 + 1;
        mFirstTile = ty0;
        mCurrentStrip = reverse ? tx1 : tx0;
        mOffsetInFirstTile = mRegion.y0 % t;
        mEndInLastTile = static_cast<std::int32_t>((std::int64_t{mRegion.y0} + size.height) % t);
        mPosition = reverse ? mRegion.x1 % t : mRegion.x0 % t;
        mCurrentLine = reverse ? mRegion.x1 : mRegion.x0;
    }
    // Remainder 0 means the region ends exactly at a tile edge, so the last tile is used to its
    // full side.
    if (mEndInLastTile == 0)
        mEndInLastTile = t;
    mOutputRowBytes = DataModel::rowBytes(mOutputWidth, dataType);
    mStitcher.reset(createRowStitcher(static_cast<std::int32_t>(dataType), direction, false, nullptr));
    mPageHandles.reset(new PageHandle[static_cast<std::size_t>(std::max(mTilesPerStrip, 1))]);
    mTileRecords.reset(new TileRecord*[static_cast<std::size_t>(std::max(mTilesPerStrip, 1))]());
    if (!mStitcher)
        return;
    // In row mode the source column stays 0, because the row offset goes into the address passed
    // to stitch. Column mode sets the source again for each pass.
    if (!columns) {
        mStitcher->setSource(mTileRowBytes, 0);
    } else if ((mColumnStitcher = dynamic_cast<ColumnStitcher*>(mStitcher.get())) != nullptr) {
        // A column stitcher can fill two neighbouring columns in one pass over the tiles. The
        // second waits in mSecondRow, and mCachedLine holds its image line, with -1 for none yet.
        mSecondRow.allocate(mOutputRowBytes);
        mPairMode = true;
        mCachedLine = -1;
        mCopier.reset(createPixelCopier(static_cast<std::int32_t>(dataType), false, nullptr));
    }
}

TiledRowComposer::~TiledRowComposer() { dropStrip(); }

DataModel* TiledRowComposer::getDataModel() { return mImage != nullptr ? mImage->dataModel() : nullptr; }

void TiledRowComposer::join()
{
    if (mJoined)
        return;
    SessionServices* session = sessionServices();
    JobManager* manager = session->jobManager();
    setManager(manager);
    manager->addJob(this);
    mJoined = true;
}

void TiledRowComposer::holdStrip()
{
    // The flag is set after the call, so a throwing acquireBuffer leaves nothing for dropStrip to
    // release.
    acquireBuffer();
    mHoldingStrip = true;
}

void TiledRowComposer::dropStrip() noexcept
{
    if (!mHoldingStrip)
        return;
    mHoldingStrip = false;
    try {
        releaseBuffer();
    } catch (...) {
        // Giving a strip back reports nothing that a reader could act on.
    }
}

unsigned char* TiledRowComposer::unit(std::int32_t k) const
{
    // Read afresh every time: the manager may exchange the job's buffer inside a tile read.
    return static_cast<unsigned char*>(buffer().data) + std::int64_t{k} * mTileBytes;
}

void TiledRowComposer::loadTiles(std::int32_t first, std::int32_t count)
{
    // Gives back the read locks on return and on a throw. The count grows only after a lock
    // succeeds, so a failure at the third tile unlocks just the first two.
    struct Unlocker {
        TiledImage* image;
        TileRecord** records;
        std::int32_t locked = 0;
        ~Unlocker()
        {
            for (std::int32_t k = 0; k < locked; ++k)
                image->unlockTileRead(records[k]);
        }
    } unlocker{mImage, mTileRecords.get()};
    for (std::int32_t k = 0; k < count; ++k) {
        const TileIndex index = mColumns ? TileIndex(first + k, mCurrentStrip) : TileIndex(mCurrentStrip, first + k);
        mTileRecords[k] = mImage->lockTileForRead(index);
        unlocker.locked = k + 1;
    }
    std::int32_t k = 0;
    while (k < count) {
        TileRecord* record = mTileRecords[k];
        if (record->isBlank()) {
            mImage->fillClear(unit(k), mTileBytes);
            ++k;
            continue;
        }
        PagingSystemInterface* system = record->pagingSystem();
        const PageSetHandle set = record->pageSet();
        std::int32_t n = 0;
        mPageHandles[n++] = record->page();
        // Neighbouring tiles of the same page set are read by one call into consecutive units.
        // Stored, stored, blank, stored in one set takes a read of 2, a fill and a read of 1.
        while (k + n < count) {
            TileRecord* next = mTileRecords[k + n];
            if (next->isBlank() || next->pagingSystem() != system || next->pageSet() != set)
                break;
            mPageHandles[n++] = next->page();
        }
        system->readTiles(set, n, mPageHandles.get(), unit(k));
        k += n;
    }
}

void TiledRowComposer::stitchUnits(std::int32_t base, std::int32_t count, std::int64_t rowOffset)
{
    for (std::int32_t k = 0; k < count; ++k) {
        // g counts from the start of the whole strip, so only the strip's outer tiles are trimmed,
        // not the ends of each batch.
        const std::int32_t g = base + k;
        const std::int32_t start = g == 0 ? mOffsetInFirstTile : 0;
        const std::int32_t end = g == mTilesPerStrip - 1 ? mEndInLastTile : mSide;
        mStitcher->stitch(unit(k) + rowOffset, start, end - start);
    }
}

void TiledRowComposer::advance()
{
    if (!mReverse) {
        ++mPosition;
        ++mCurrentLine;
        ++mRowsDelivered;
        if (mPosition == mSide) {
            dropStrip();
            ++mCurrentStrip;
            mPosition = 0;
        }
    } else {
        // Going backwards, position 0 is the last line of a strip, so the strip changes before the
        // decrement: with side 64, 0 becomes 64 and then 63 in the previous strip.
        if (mPosition == 0) {
            dropStrip();
            --mCurrentStrip;
            mPosition = mSide;
        }
        --mPosition;
        --mCurrentLine;
        ++mRowsDelivered;
    }
}

// Serves one output row when the buffer has fewer units than the strip has tiles: 10 tiles and 4
// units give batches of 4, 4 and 2. Each batch overwrites the one before, so the strip cannot
// serve another row and is dropped.
void TiledRowComposer::partialStrip(std::int64_t rowOffset)
{
    const std::int32_t units = std::max(buffer().rows, 1);
    for (std::int32_t base = 0; base < mTilesPerStrip; base += units) {
        const std::int32_t count = std::min(units, mTilesPerStrip - base);
        loadTiles(mFirstTile + base, count);
        stitchUnits(base, count, rowOffset);
    }
    dropStrip();
}

void TiledRowComposer::getNextRow(DataBuffer& row)
{
    join();
    if (!mStitcher)
        return;
    mStitcher->setOutput(row.data(), 0, mOutputWidth);
    if (mRowsDelivered >= mTotalRows) {
        dropStrip();
        return;
    }
    const std::int32_t step = mReverse ? -1 : 1;
    if (mColumns) {
        // This column was stitched along with the previous one and mPosition has already passed
        // it, so only the line and the count move here; calling advance would lose a column.
        if (mPairMode && mCachedLine == mCurrentLine) {
            mCopier->copy(row.data(), 0, mSecondRow.data(), 0, mOutputWidth);
            mCurrentLine += step;
            ++mRowsDelivered;
            if (mRowsDelivered >= mTotalRows)
                dropStrip();
            return;
        }
        mStitcher->setSource(mTileRowBytes, mPosition);
        // Both columns must lie in the same tile: with side 64 a forward pair starts at 62 at the
        // latest, a backward one at 1 or above.
        if (mPairMode && (mReverse ? mPosition >= 1 : mPosition <= mSide - 2)) {
            mColumnStitcher->setSecondOutput(mSecondRow.data(), step);
            // Together with the step in advance this passes both columns, while mCurrentLine moves
            // by one and so meets mCachedLine on the next call.
            mPosition += step;
            mCachedLine = mCurrentLine + step;
        }
    }
    const std::int64_t rowOffset = mColumns ? 0 : std::int64_t{mTileRowBytes} * mPosition;
    if (!mHoldingStrip) {
        holdStrip();
        if (buffer().rows < mTilesPerStrip) {
            partialStrip(rowOffset);
            advance();
            if (mRowsDelivered >= mTotalRows)
                dropStrip();
            return;
        }
        loadTiles(mFirstTile, mTilesPerStrip);
    }
    stitchUnits(0, mTilesPerStrip, rowOffset);
    advance();
    if (mRowsDelivered >= mTotalRows)
        dropStrip();
}

void TiledRowComposer::skipRow()
{
    join();
    if (mRowsDelivered >= mTotalRows) {
        dropStrip();
        return;
    }
    // The skipped column is the cached second one, which mPosition has already passed. Otherwise
    // advance moves on without loading any tile.
    if (mColumns && mPairMode && mCachedLine == mCurrentLine) {
        mCurrentLine += mReverse ? -1 : 1;
        ++mRowsDelivered;
    } else {
        advance();
    }
    if (mRowsDelivered >= mTotalRows)
        dropStrip();
}

TiledRowComposerTopDown::TiledRowComposerTopDown(TiledImage* image, const Size& size, const Offset& origin,
                                                 std::int32_t mirror)
    : TiledRowComposer(image, size, origin, false, false, mirror != 0 ? 1 : 0)
{
}

TiledRowComposerBottomUp::TiledRowComposerBottomUp(TiledImage* image, const Size& size, const Offset& origin,
                                                   std::int32_t mirror)
    : TiledRowComposer(image, size, origin, false, true, mirror != 0 ? 1 : 0)
{
}

// Code 2 reads each column top down, any other code bottom up.
TiledRowComposerLeftRight::TiledRowComposerLeftRight(TiledImage* image, const Size& size, const Offset& origin,
                                                     std::int32_t columnCode)
    : TiledRowComposer(image, size, origin, true, false, columnCode == 2 ? 2 : 3)
{
}

TiledRowComposerRightLeft::TiledRowComposerRightLeft(TiledImage* image, const Size& size, const Offset& origin,
                                                     std::int32_t columnCode)
    : TiledRowComposer(image, size, origin, true, true, columnCode == 2 ? 2 : 3)
{
}

} // namespace Ivra
