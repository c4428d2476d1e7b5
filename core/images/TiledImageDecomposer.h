#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"
#include "core/models/PixelValue.h"
#include "core/paging/Job.h"
#include "core/paging/PagingSystemInterface.h"
#include "core/rows/RowSplitter.h"

namespace Ivra {

class DataBuffer;
class DataModel;
class ProgressMonitorInterface;
class RowProviderInterface;
class TiledImage;
class TileRecord;

// Writes only the valid spans of a clipped source row through the wrapped splitter (not owned).
// A span that crosses tile boundaries is carried from one split of the row to the next. Spans
// are source pixel positions; for a mirrored splitter, which walks the row from its end, they
// are turned into walking positions.
class ClippedDraw : public RowSplitter {
public:
    ClippedDraw(RowProviderInterface* source, RowSplitter* wrapped, bool mirrored = false)
        : mSource(source), mWrapped(wrapped), mMirrored(mirrored)
    {
    }
    void setSource(const void* sourceRow, std::int32_t width) override;
    void setColumn(std::int32_t tileWidth, std::int32_t column) override { mWrapped->setColumn(tileWidth, column); }
    void split(void* tile, std::int32_t position, std::int32_t sourcePosition, std::int32_t count) override;

private:
    struct Span {
        std::int64_t first;
        std::int64_t end; // exclusive
    };
    std::vector<Span> mSpans; // the row's spans in walking order
    std::size_t mNext = 0;
    RowProviderInterface* mSource; // not owned
    RowSplitter* mWrapped; // not owned
    bool mMirrored;
};

// The same over a column splitter.
class ClippedColumnDraw : public ClippedDraw {
public:
    using ClippedDraw::ClippedDraw;
};

// Writes the rows of a provider into the tiles of a tiled image at an origin, strip by strip
// (a tile row of the region for row classes, a tile column for column classes) through the
// job manager's strip buffers; with fewer units than a strip needs it writes the strip in
// chunks, with the same result. The region must lie inside the image (the image clips the
// source first). Owns and deletes the source. Runs on the caller's thread.
class TiledImageDecomposer : public Job, public HeapOperators {
public:
    ~TiledImageDecomposer() override;
    std::int32_t bytesPerRow() override { return mTileBytes; }
    void bufferShape(std::pair<std::int32_t, std::int32_t>& shape) override;
    bool isReverse() override { return mWalksBackwards; }
    void range(std::int32_t& position, std::int32_t& total) override;
    virtual void decompose() = 0;

protected:
    // columns: source rows become image columns. reverse: strips are walked last to first.
    // mirrored: the splitter walks each source row from its end.
    TiledImageDecomposer(TiledImage* image, RowProviderInterface* source, const Offset& origin, bool columns,
                         bool reverse, bool mirrored, std::unique_ptr<RowSplitter> splitter);

    // Progress before a source row is taken; false once the monitor asked to stop.
    void countProgress();
    void finalProgress();
    // Reads the tiles of one strip chunk into the strip buffer; unit k holds tile k of the chunk.
    void loadTiles(std::int32_t first, std::int32_t count);
    // Writes one source row into n consecutive units from start (in the first) to end
    // (exclusive, in the last). line: the pixel row inside the tiles for row classes.
    // pos: the source position, advanced by the pixels written.
    void splitSegment(std::int32_t& pos, std::int32_t n, std::int32_t line, std::int32_t start, std::int32_t end);
    void storeStrip(std::int32_t first, std::int32_t count);
    unsigned char* unit(std::int32_t k) const;
    void takeRow(DataBuffer& row);
    bool inTile(std::int32_t position) const;
    // Gives the strip back and moves to the next one.
    void nextStrip();
    // The chunked path of one row (and optionally a second row at secondLine) when the manager
    // grants fewer units than a strip needs.
    void writeInChunks(std::int32_t chunkUnits, DataBuffer& row, DataBuffer* second, std::int32_t secondLine);

    TiledImage* mImage; // not owned
    std::unique_ptr<RowProviderInterface> mSource;
    std::unique_ptr<RowSplitter> mPlainSplitter;
    std::unique_ptr<RowSplitter> mClippedDraw;
    RowSplitter* mSplitter = nullptr; // the splitter in use
    ColumnSplitter* mColumnSplitter = nullptr;
    std::int32_t mSourceRows = 0; // h
    std::int32_t mSourceWidth = 0; // w
    std::int32_t mTileBytes = 0;
    std::int32_t mTileRowBytes = 0;
    std::int32_t mSide = 0; // T
    std::int32_t mStrips = 0; // strips of the region
    std::int32_t mUnitsPerStrip = 0; // tiles of one strip
    std::int32_t mFirstTile = 0; // first tile along a strip
    std::int32_t mCurrentStrip = 0; // tile row (rows) or tile column (columns)
    std::int32_t mStartInFirstTile = 0;
    std::int32_t mEndInLastTile = 0;
    std::int32_t mPositionInTile = 0;
    std::int32_t mProgressStep = 1;
    std::int32_t mRowsSinceReport = 0;
    std::int32_t mRowsDone = 0;
    std::unique_ptr<PageHandle[]> mPageHandles;
    std::unique_ptr<TileRecord*[]> mTileRecords;
    ProgressMonitorInterface* mProgressMonitor = nullptr; // not owned
    bool mColumns;
    bool mWalksBackwards;
    bool mHoldingStrip = false;
    bool mKeepGoing = true;
    bool mPairs = false;
};

class TiledImageTopDownRowDecomposer : public TiledImageDecomposer {
public:
    // mirror not 0 writes source pixel 0 at the right end of the region.
    TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                   std::int32_t mirror, bool transparent, PixelValue key);
    // Blends 32-bit RGBA rows with an opacity of 0 to 255.
    TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                   std::int32_t mirror, std::int32_t opacity, bool transparent, PixelValue key);
    void decompose() override;

protected:
    TiledImageTopDownRowDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                   std::int32_t mirror, bool transparent, PixelValue key, bool reverse);
};

class TiledImageBottomUpRowDecomposer : public TiledImageTopDownRowDecomposer {
public:
    TiledImageBottomUpRowDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                    std::int32_t mirror, bool transparent, PixelValue key);
};

class TiledImageLeftRightColumnDecomposer : public TiledImageDecomposer {
public:
    // columnCode 2 fills each column from the top with source pixel 0, 3 from the bottom.
    TiledImageLeftRightColumnDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                        std::int32_t columnCode, bool transparent, PixelValue key);
    void decompose() override;

protected:
    TiledImageLeftRightColumnDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                        std::int32_t columnCode, bool transparent, PixelValue key, bool reverse);
    void writeColumnInChunks(std::int32_t chunkUnits);
};

class TiledImageRightLeftColumnDecomposer : public TiledImageLeftRightColumnDecomposer {
public:
    TiledImageRightLeftColumnDecomposer(TiledImage* image, RowProviderInterface* rows, const Offset* origin,
                                        std::int32_t columnCode, bool transparent, PixelValue key);
};

// Whether rows of the model can carry fully transparent pixels: 32-bit RGB; a gray or palette
// model with an alpha-table entry of 0.
bool hasTransparency(DataModel& model);

// Builds, runs and destroys the decomposer of an orientation code 0 to 7 (none for other
// codes, and the provider is then deleted unread).
void decomposeOriented(TiledImage* image, RowProviderInterface* rows, const Offset& origin, int orientation,
                       bool transparent, PixelValue key);

} // namespace Ivra
