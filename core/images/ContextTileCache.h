#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/DataBuffer.h"
#include "core/base/Geometry.h"
#include "core/base/HeapOperators.h"
#include "core/images/ImageRep.h"
#include "core/images/TileRecord.h"

namespace Ivra {

class TiledImage;

// Observes a tiled image: one flag per tile, set when the tile was written back since the flag
// was last cleared. Registers itself with the image for its own lifetime. notify runs on the
// writer's thread; the flags are read on the cache's thread.
class TileModifiedReactor : public ImageReactorInterface {
public:
    explicit TileModifiedReactor(ImageImp& image);
    ~TileModifiedReactor() override;
    TileModifiedReactor(const TileModifiedReactor&) = delete;
    TileModifiedReactor& operator=(const TileModifiedReactor&) = delete;

    void notify(int tileRow, int tileColumn) override;
    // Answers whether the tile's flag was set, and clears it.
    bool takeFlag(int tileRow, int tileColumn);
    bool flag(int tileRow, int tileColumn) const;

private:
    ImageImp* mImage; // not owned
    std::unique_ptr<std::atomic<std::uint8_t>[]> mFlags;
    std::int32_t mTileCount = 0;
    std::int32_t mTileColumns = 0;
    std::int32_t mTileRows = 0;
};

// One cached tile copy (tile form) or the caller's whole static buffer (static form).
// Columns are in 32-bit words of a pixel row, rows in pixels, both inclusive.
class TileCacheEntry : public HeapOperators {
public:
    // Tile form: loads the tile under its read lock; a blank tile is filled with the clear colour.
    TileCacheEntry(TiledImage& image, std::int32_t tileRow, std::int32_t tileColumn);
    // Static form over caller memory: rowBytes from one row to the next, size in words x rows.
    TileCacheEntry(unsigned char* data, std::int64_t rowBytes, const Offset& origin, const Size& size);
    // Never throws: a failed write-back is dropped (see release for the reporting path).
    ~TileCacheEntry();
    TileCacheEntry(const TileCacheEntry&) = delete;
    TileCacheEntry& operator=(const TileCacheEntry&) = delete;

    // Writes a dirty tile copy back to the image (under the tile's write lock; the image tells
    // its reactors), then gives the copy's memory back.
    void release();

    // The first byte of the pixel row inside the entry.
    unsigned char* rowAt(std::int32_t row) const { return data + (std::int64_t{row} - firstRow) * rowBytes; }
    // The byte at a byte column of an image row covered by the entry.
    unsigned char* byteAddress(std::int64_t byteColumn, std::int32_t row) const
    {
        return rowAt(row) + byteColumn - std::int64_t{firstWord} * 4;
    }

    TileCacheEntry* next = nullptr;
    TileCacheEntry* previous = nullptr;
    DataBuffer buffer;
    std::int32_t firstWord = 0;
    std::int32_t firstRow = 0;
    std::int32_t lastWord = 0;
    std::int32_t lastRow = 0;
    std::int32_t wordsPerRow = 0;
    std::int64_t rowBytes = 0; // bytes from one row to the next (a static buffer's stride)
    unsigned char* data = nullptr;
    TiledImage* image = nullptr; // not owned; null in the static form
    std::int32_t tileRow = 0;
    std::int32_t tileColumn = 0;
    bool dirty = false;
};

// The tile copies through which one access context reads and writes an image. Over a tiled
// image it keeps at most capacity copies (replaced oldest first), reloads a clean copy that
// another writer wrote back, and writes dirty copies back when they leave. Over a static image
// it is one entry over the caller's buffer that never loads, reloads or writes back.
// Used by one thread (its context's).
class TileCache {
public:
    // Empty: no entry, no image. initTiles or initOverBuffer follows.
    TileCache() = default;
    // Tile form; a capacity below 1 keeps one tile.
    TileCache(TiledImage& image, std::int32_t tileRows, std::int32_t tileColumns, std::int32_t capacity);
    // Writes dirty copies back (failures are dropped: destructors never throw).
    ~TileCache();
    TileCache(const TileCache&) = delete;
    TileCache& operator=(const TileCache&) = delete;

    void initTiles(TiledImage& image, std::int32_t tileRows, std::int32_t tileColumns, std::int32_t capacity);
    // Forgets the static fields before initOverBuffer.
    void reset();
    // Static form: one entry over the buffer, size in words across and rows down.
    void initOverBuffer(unsigned char* buffer, std::int64_t rowBytes, const Size& size);

    // The entry of a tile, reloaded first when it is clean and was written back by another
    // writer; null when not cached.
    TileCacheEntry* find(const TileIndex& index);
    // Loads the tile into the ring, replacing the oldest entry when the ring is full.
    TileCacheEntry* add(const TileIndex& index);
    // find, else add.
    TileCacheEntry* obtain(const TileIndex& index);
    // Releases and frees the entry; answers its ring slot, -1 when it is not in the ring.
    std::int32_t evict(TileCacheEntry* entry);
    // Every copy leaves (dirty ones are written back). Nothing in the static form.
    void clear();

    // The entry that holds a byte column of an image row.
    TileCacheEntry* entryAt(std::int64_t byteColumn, std::int32_t row);
    std::uint8_t byteAt(std::int32_t byteColumn, std::int32_t row);

    std::int32_t capacity() const { return mCapacity; }
    TiledImage* image() const { return mImage; }
    // Cached entries (for tests).
    std::int32_t entryCount() const;

private:
    void unlink(TileCacheEntry* entry);
    void destroyEntry(TileCacheEntry* entry) noexcept;

    std::unique_ptr<TileCacheEntry*[]> mBuckets;
    std::int32_t mTileRows = 0;
    std::int32_t mTileColumns = 0;
    std::int32_t mWordsPerTileRow = 0;
    std::int32_t mTileHeight = 0;
    std::int32_t mCapacity = 0;
    std::int32_t mNextInsert = 0;
    std::int32_t mNextEvict = 0;
    std::unique_ptr<TileCacheEntry*[]> mRing;
    unsigned char* mStaticBuffer = nullptr; // not owned
    TiledImage* mImage = nullptr; // not owned
    std::unique_ptr<TileModifiedReactor> mReactor;
};

} // namespace Ivra
