#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "core/base/DataBuffer.h"
#include "core/base/Geometry.h"
#include "core/paging/Job.h"
#include "core/paging/PagingSystemInterface.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

class DataModel;
class ImageRep;
class PixelCopier;
class RowStitcher;
class ColumnStitcher;
class StaticImage;
class TiledImage;
class TileRecord;

// A new row provider over a region of an image, rows delivered in reading order 0 to 7 (0 rows
// top to bottom, pixels left to right; 1 mirrored; 2 bottom up; 3 both; 4 to 7 image columns
// as rows: 4 left to right read down, 5 right to left read down, 6 left to right read up, 7
// right to left read up). The caller owns it. The region must lie inside the image (the image's
// read checks it). A tiled image answers null for another order; a static image answers a
// provider of no rows.
RowProviderInterface* createImageRowProvider(ImageRep* image, const Size& size, const Offset& origin, int order);

// Reads a region of a static image straight from its buffer.
class StaticImageRowComposer : public RowProviderInterface {
public:
    StaticImageRowComposer(StaticImage* image, const Size& size, const Offset& origin, int order);
    ~StaticImageRowComposer() override;

    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mTotalRows - mRowsDelivered; }
    Size getSize() override { return Size(mOutputWidth, mTotalRows); }
    DataModel* getDataModel() override;
    std::int64_t getRowBytes() override { return mOutputRowBytes; }
    bool isValid() override { return mImage != nullptr && mStitcher != nullptr; }

private:
    StaticImage* mImage; // not owned
    IntRect mRegion;
    std::int32_t mOutputWidth = 0;
    std::int32_t mTotalRows = 0;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mCurrentLine = 0;
    std::int32_t mLineStep = 1;
    std::int32_t mStart = 0;
    std::int32_t mStride = 0;
    std::int64_t mOutputRowBytes = 0;
    std::int32_t mDirection = 0;
    std::int32_t mPixelBytes = 0; // bytes of a pixel of 8 bits or more; 0 for 1-bit data
    std::unique_ptr<RowStitcher> mStitcher;
};

// The four composers over a tiled image. Each loads whole tiles of one strip (a tile row of the
// region for the row composers, a tile column for the column composers) into a strip buffer of
// the job manager and assembles output rows from it; with fewer units than a strip needs it
// loads the strip piece by piece for every row, with the same result. Joins the session's job
// manager at the first row. Runs on the caller's thread.
class TiledRowComposer : public RowComposer, public RowProviderInterface, public Job {
public:
    ~TiledRowComposer() override;

    // RowProviderInterface
    void getNextRow(DataBuffer& row) override;
    std::int32_t getRowsRemaining() override { return mTotalRows - mRowsDelivered; }
    Size getSize() override { return Size(mOutputWidth, mTotalRows); }
    DataModel* getDataModel() override;
    std::int64_t getRowBytes() override { return mOutputRowBytes; }
    bool isValid() override { return mImage != nullptr && mStitcher != nullptr; }

    // RowComposer
    void skipRow() override;

    // Job
    std::int32_t bytesPerRow() override { return mTileBytes; }
    void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) override { shape = {mStrips, mTilesPerStrip}; }
    bool isReverse() override { return mReverse; }
    void range(std::int32_t& position, std::int32_t& total) override
    {
        position = mCurrentLine;
        total = mTotalRows;
    }

    using HeapOperators::operator new;
    using HeapOperators::operator delete;

protected:
    // columns: column composer; reverse: BottomUp or RightLeft; direction: stitcher direction.
    TiledRowComposer(TiledImage* image, const Size& size, const Offset& origin, bool columns, bool reverse,
                     std::int32_t direction);

private:
    void join();
    void holdStrip();
    void dropStrip() noexcept;
    // Reads tiles first .. first + count - 1 of the current strip into units 0 .. count - 1.
    void loadTiles(std::int32_t first, std::int32_t count);
    unsigned char* unit(std::int32_t k) const;
    // Stitches units 0 .. count - 1, which hold the strip's tiles from tile index `base`.
    void stitchUnits(std::int32_t base, std::int32_t count, std::int64_t rowOffset);
    void advance();
    void partialStrip(std::int64_t rowOffset);

    TiledImage* mImage; // not owned
    IntRect mRegion;
    std::int32_t mDirection;
    bool mColumns;
    bool mReverse;
    std::int32_t mTotalRows = 0;
    std::int32_t mRowsDelivered = 0;
    std::int32_t mCurrentLine = 0;
    std::unique_ptr<RowStitcher> mStitcher;
    ColumnStitcher* mColumnStitcher = nullptr; // the stitcher, when it is one
    std::unique_ptr<PixelCopier> mCopier;
    DataBuffer mSecondRow;
    std::int32_t mCachedLine = -1;
    std::int32_t mTileBytes = 0;
    std::int32_t mOutputWidth = 0;
    std::int64_t mOutputRowBytes = 0;
    std::int32_t mTilesPerStrip = 0;
    std::int32_t mStrips = 0;
    std::int32_t mFirstTile = 0;
    std::int32_t mCurrentStrip = 0;
    std::int32_t mOffsetInFirstTile = 0;
    std::int32_t mEndInLastTile = 0;
    std::int32_t mPosition = 0;
    std::int32_t mSide = 0;
    std::int32_t mTileRowBytes = 0;
    std::unique_ptr<PageHandle[]> mPageHandles;
    std::unique_ptr<TileRecord*[]> mTileRecords;
    bool mPairMode = false;
    bool mJoined = false;
    bool mHoldingStrip = false;
};

class TiledRowComposerTopDown : public TiledRowComposer {
public:
    // mirror not 0: pixels right to left.
    TiledRowComposerTopDown(TiledImage* image, const Size& size, const Offset& origin, std::int32_t mirror);
};

class TiledRowComposerBottomUp : public TiledRowComposer {
public:
    TiledRowComposerBottomUp(TiledImage* image, const Size& size, const Offset& origin, std::int32_t mirror);
};

class TiledRowComposerLeftRight : public TiledRowComposer {
public:
    // columnCode 2 reads each column down, 3 up.
    TiledRowComposerLeftRight(TiledImage* image, const Size& size, const Offset& origin, std::int32_t columnCode);
};

class TiledRowComposerRightLeft : public TiledRowComposer {
public:
    TiledRowComposerRightLeft(TiledImage* image, const Size& size, const Offset& origin, std::int32_t columnCode);
};

} // namespace Ivra
