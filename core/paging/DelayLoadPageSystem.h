#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "core/paging/PagingSystemInterface.h"

namespace Ivra {

class MutexLock;
class RunTimeInterface;

// One pass over a region of a source frame's rows (the frame's sub-region row iterator).
class RegionRowPass {
public:
    virtual ~RegionRowPass() = default;
    // The inclusive region, rows first; the pass clips it to the frame.
    virtual void setRegion(std::int32_t firstRow, std::int32_t firstColumn, std::int32_t lastRow,
                           std::int32_t lastColumn) = 0;
    // The clipped inclusive end of the region.
    virtual void regionEnd(std::int32_t& lastRow, std::int32_t& lastColumn) = 0;
    // Makes the region's first row current.
    virtual void begin() = 0;
    // Copies the current row of the region into the buffer (bytes long, large enough).
    virtual void readRow(void* buffer, std::int64_t bytes) = 0;
    virtual void nextRow() = 0;
    virtual void end() = 0;
};

// The image's source file as a delay-loaded page set reads it. Owns what keeps the frame open
// (the set's copy of the image's read descriptor): deleting the source closes the file.
class DelayLoadSource {
public:
    virtual ~DelayLoadSource() = default;
    // A new pass over the frame's rows, owned by the caller.
    virtual std::unique_ptr<RegionRowPass> createRegionPass() = 0;
};

// Bytes of one tile row: edge pixels of the data type (0 to 5: 1, 8, 16, 32, 64, 128 bits),
// padded to a multiple of 8 bytes.
std::int64_t tileRowBytes(std::int32_t edge, std::int32_t dataType);

// Pages of an image read from its source file when first used, one pass of the source's rows
// per strip of tiles, and with write-back kept in the temporary paging system afterwards so
// that the source is read once per tile. Tiles beyond the image's right and bottom edges are
// zero outside the image. A set destroys itself (closing its source) when its last referenced
// tile is released or detached; sets left at the system's destruction are destroyed with it.
class DelayLoadPageSystem final : public PagingSystemInterface {
public:
    // The backing system and the run-time object are not owned.
    DelayLoadPageSystem(PagingSystemInterface* backing, RunTimeInterface* runTime);
    ~DelayLoadPageSystem() override;

    // Takes the source over. tileClass 0 to 4 gives an edge of 64 << tileClass. With write-back
    // the backing system gets a page set for the image. Throws SystemException for an invalid
    // geometry or when the backing set cannot be made.
    PageSetHandle createDelayLoadPageSet(std::unique_ptr<DelayLoadSource> source, std::int32_t tileClass,
                                         std::int32_t width, std::int32_t height, std::int32_t dataType,
                                         bool writeBack);
    // The set's page set in the backing system (null without write-back).
    PageSetHandle backingPageSet(const PageSetHandle& set);
    // Reads the tile when it is not in the backing system yet, then hands its backing page over
    // to the caller (who now holds that reference) and drops the tile from the set.
    void detachPage(const PageSetHandle& set, const PageHandle& page, void* buffer, PageHandle& backingPage);

    bool isWritable(const PageSetHandle& set) override;
    PageSetHandle nullHandle() override;
    bool isNullHandle(const PageSetHandle& set) override;
    PageSetHandle createPageSet(std::int32_t pageCount, std::int32_t unitsPerPage, std::int32_t unitBytes) override;
    PageHandle addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit) override;
    void release(const PageSetHandle& set, const PageHandle& page) override;
    void readTile(const PageSetHandle& set, const PageHandle& page, void* buffer) override;
    void readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list, void* buffer) override;
    // Without write-back a set cannot hold written tiles: writes throw SystemException.
    void writeTile(const PageSetHandle& set, const PageHandle& page, const void* buffer) override;
    void writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count, const void* buffer) override;

    std::int32_t pageSetCount();

private:
    struct Entry {
        PageHandle backingPage = 0;
        bool referenced = false;
        bool inBacking = false;
    };
    struct PageSet {
        std::unique_ptr<DelayLoadSource> source;
        std::unique_ptr<MutexLock> lock; // serialises the source's frame
        PageSetHandle backingSet = kNullPageSetHandle;
        std::int32_t tilesDown = 0;
        std::int32_t tilesAcross = 0;
        std::int32_t edge = 0;
        std::int64_t rowBytes = 0;
        std::int64_t tileBytes = 0;
        std::int32_t tileCount = 0;
        std::int32_t referencedCount = 0;
        std::vector<Entry> entries;
        bool writeBack = false;
    };

    PageSet& setOf(const PageSetHandle& set);
    PageSet* findSet(const PageSetHandle& set);
    std::int32_t indexOf(const PageSet& s, const PageHandle& page) const;
    void loadTiles(PageSet& s, std::int32_t row, std::int32_t column, std::int32_t n, unsigned char* buffer);
    void readEntry(PageSet& s, std::int32_t index, void* buffer);
    void destroySet(PageSet* s, bool releaseBacking);

    PagingSystemInterface* mBacking; // not owned
    RunTimeInterface* mRunTime; // not owned
    std::unique_ptr<MutexLock> mSetsLock;
    std::set<PageSet*> mSets; // owned
};

// The source frame of a direct-read page set: its own square tiles of the image's tile size.
// Owns what keeps the frame open.
class DirectTileSource {
public:
    virtual ~DirectTileSource() = default;
    // The frame's tile edge when its tiles are square, 0 otherwise.
    virtual std::uint32_t squareTileSize(std::uint32_t wantedEdge) = 0;
    // Reads one whole tile into the buffer; false when it cannot.
    virtual bool readTile(std::int32_t tileRow, std::int32_t tileColumn, void* buffer) = 0;
};

// Pages read straight from the source frame's own tiles; never written.
class DirectReadPagingSystem final : public PagingSystemInterface {
public:
    explicit DirectReadPagingSystem(RunTimeInterface* runTime);
    ~DirectReadPagingSystem() override;

    // Takes the source over. Throws SystemException for an invalid geometry or a source whose
    // tiles are not square tiles of the class's edge.
    PageSetHandle createDirectReadPageSet(std::unique_ptr<DirectTileSource> source, std::int32_t tileClass,
                                          std::int32_t width, std::int32_t height, std::int32_t dataType);

    bool isWritable(const PageSetHandle& set) override;
    PageSetHandle nullHandle() override;
    bool isNullHandle(const PageSetHandle& set) override;
    PageSetHandle createPageSet(std::int32_t pageCount, std::int32_t unitsPerPage, std::int32_t unitBytes) override;
    PageHandle addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit) override;
    void release(const PageSetHandle& set, const PageHandle& page) override;
    // A tile the source cannot read throws SystemException.
    void readTile(const PageSetHandle& set, const PageHandle& page, void* buffer) override;
    void readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list, void* buffer) override;
    // Direct-read pages cannot be written: throws SystemException (tiles are moved to the
    // temporary paging system before they are written).
    void writeTile(const PageSetHandle& set, const PageHandle& page, const void* buffer) override;
    void writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count, const void* buffer) override;

    std::int32_t pageSetCount();

private:
    struct PageSet {
        std::unique_ptr<DirectTileSource> source;
        std::unique_ptr<MutexLock> lock;
        std::int32_t tilesDown = 0;
        std::int32_t tilesAcross = 0;
        std::int64_t tileBytes = 0;
        std::int32_t tileCount = 0;
        std::int32_t referencedCount = 0;
        std::vector<std::uint8_t> referenced;
    };
    PageSet& setOf(const PageSetHandle& set);
    PageSet* findSet(const PageSetHandle& set);
    std::int32_t indexOf(const PageSet& s, const PageHandle& page) const;
    void destroySet(PageSet* s);

    RunTimeInterface* mRunTime; // not owned
    std::unique_ptr<MutexLock> mSetsLock;
    std::set<PageSet*> mSets; // owned
};

} // namespace Ivra
