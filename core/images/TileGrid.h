#pragma once

#include <cstdint>

#include "core/base/Geometry.h"
#include "core/images/TileRecord.h"
#include "core/paging/PagingSystemInterface.h"

namespace Ivra {

class MutexLock;

// The tiles of one tiled image: one record per tile in row-major order, each tied to a page of
// a paging system. Tiles live in pages of the grid's own writable set in the session's
// temporary paging system, or in a source set of a delay-load or direct-read paging system
// until first written. Copies share records until one writes (the writer detaches). The grid
// makes each tile's lock on first use. Positions are not checked.
class TileGrid {
public:
    // The largest tile row or column a record holds.
    static constexpr std::int32_t kMaximumTilesPerSide = 0xffff;

    TileGrid();
    // Deletes the mutex; release() must have dropped the records before.
    ~TileGrid();
    TileGrid(const TileGrid&) = delete;
    TileGrid& operator=(const TileGrid&) = delete;

    // ImageConstructionException "TiledImage::construct" code 2 unless a grid of that size, class
    // and data type can be built (below 1 pixel, too many tiles a side or in all).
    static void checkSize(Size size, std::int32_t tileSizeClass, std::int32_t dataType);
    // Blank tiles in a new set of the temporary paging system. ImageConstructionException
    // "TiledImage::construct" code 5 when no set can be made; code 2 when the tile rows or
    // columns pass kMaximumTilesPerSide or the count passes the 32-bit range.
    void construct(Size size, std::int32_t tileSizeClass, std::int32_t dataType);
    // Tiles that read from the pages of an existing delay-load or direct-read set.
    void constructOverPageSet(Size size, std::int32_t tileSizeClass, std::int32_t dataType,
                              PagingSystemInterface* source, const PageSetHandle& sourceSet);
    // Blank tiles in a new set that is also the writable set; no tile locking.
    void constructUnlocked(Size size, std::int32_t tileSizeClass, std::int32_t dataType);
    // The same tiles as other, shared until written.
    void constructShared(const TileGrid& other);
    // Drops every record reference and the table.
    void release();

    // extent = (tileRows, tileColumns); returns the tile count.
    std::int32_t tileCount(TileIndex& extent) const;
    std::int32_t tileRows() const { return mTileRows; }
    std::int32_t tileColumns() const { return mTileColumns; }
    std::int32_t tileSizeClass() const { return mTileSizeClass; }
    std::int32_t bytesPerTile() const { return mBytesPerTile; }
    bool tileLocking() const { return mTileLocking; }
    // The grid's own paging system and writable set.
    void pagingInfo(PagingSystemInterface*& system, PageSetHandle& set) const;
    void sourceInfo(PagingSystemInterface*& system, PageSetHandle& set) const;

    TileRecord* tileAt(const TileIndex& index) const;

    void lockTileRead(const TileIndex& index) const;
    void lockTileWrite(const TileIndex& index) const;
    void unlockTileRead(const TileIndex& index) const;
    void unlockTileWrite(const TileIndex& index) const;

    // Gives the record's position a record of its own (internal step of the stores).
    void detachTile(TileRecord*& record);
    // Writes one tile (data null: the tile becomes blank). The caller holds its write lock,
    // which a detach hands over to the new record.
    void storeTile(TileRecord* record, const void* data);
    void storeTileAt(const TileIndex& index, const void* data);
    // count tiles from first along its tile row / down its tile column, from count consecutive
    // tile blocks; these take the tiles' write locks themselves.
    void storeTileRow(const TileIndex& first, std::int32_t count, const void* data);
    void storeTileColumn(const TileIndex& first, std::int32_t count, const void* data);
    // Moves every tile still read from a delay-load or direct-read source into the own set.
    void moveTilesFromSource();

private:
    void size(Size size, std::int32_t tileSizeClass, std::int32_t dataType);
    static void sizeOf(Size size, std::int32_t tileSizeClass, std::int32_t dataType, TileGrid* grid);
    void allocateTable();
    void ensureLock(TileRecord* record) const;
    void ensureOwnSet();
    // Moves a record whose page is not writable to a new page of the own set.
    void leaveSource(TileRecord* record);
    void storeRun(TileRecord** records, std::int32_t count, const void* data);

    TileRecord** mTiles = nullptr;
    std::int32_t mTileSizeClass = 5;
    std::int32_t mBytesPerTile = 0;
    std::int32_t mTileCount = 0;
    std::int32_t mTileRows = 0;
    std::int32_t mTileColumns = 0;
    PagingSystemInterface* mPagingSystem = nullptr;
    PageSetHandle mOwnPageSet = kNullPageSetHandle;
    PagingSystemInterface* mSourcePagingSystem = nullptr;
    PageSetHandle mSourcePageSet = kNullPageSetHandle;
    MutexLock* mMutex = nullptr; // owned; guards only the creation of tile locks
    bool mTileLocking = true;
};

} // namespace Ivra
