/*
 * Keeps copies of image tiles for one access context, so that pixel access works on plain memory
 * and takes a tile lock only to load a tile or write it back. A byte column and row become a tile
 * index, the index selects the list of its tile row, and a miss loads the tile into a ring that
 * drops its oldest copy. Changed copies go back to the image when they leave. Per-tile flags, set
 * as tiles are written back, tell the lookup that a clean copy is stale. Over a caller's buffer
 * there is one entry without an image, so nothing is loaded or written back.
 */
#include "core/images/ContextTileCache.h"

#include <algorithm>

#include "core/images/TiledImage.h"

namespace Ivra {

TileModifiedReactor::TileModifiedReactor(ImageImp& image) : mImage(&image)
{
    int rows = 0;
    int columns = 0;
    mTileCount = image.tileCount(rows, columns);
    mTileRows = rows;
    mTileColumns = columns;
    if (mTileCount > 0) {
        // The atomics are set to 0 one by one because new[] without an initialiser need not give
        // them a value. Relaxed order is enough here, as no other thread knows the reactor yet.
        mFlags.reset(new std::atomic<std::uint8_t>[static_cast<std::size_t>(mTileCount)]);
        for (std::int32_t i = 0; i < mTileCount; ++i)
            mFlags[i].store(0, std::memory_order_relaxed);
    }
    // Registration comes last: from here on a writer's thread may call notify, which needs the
    // sizes and the flag array in place.
    image.addReactor(this);
}

TileModifiedReactor::~TileModifiedReactor()
{
    try {
        mImage->removeReactor(this);
    } catch (...) {
        // A static image refuses reactors; nothing was registered there.
    }
}

// Flags lie row after row: with 5 tile columns, tile (2, 3) has flag 5 * 2 + 3 = 13. The range
// check also covers an image without tiles, where mFlags is null. The release store pairs with the
// acquiring reads in takeFlag and flag.
void TileModifiedReactor::notify(int tileRow, int tileColumn)
{
    if (tileRow < 0 || tileColumn < 0 || tileRow >= mTileRows || tileColumn >= mTileColumns)
        return;
    mFlags[std::int64_t{mTileColumns} * tileRow + tileColumn].store(1, std::memory_order_release);
}

bool TileModifiedReactor::takeFlag(int tileRow, int tileColumn)
{
    if (tileRow < 0 || tileColumn < 0 || tileRow >= mTileRows || tileColumn >= mTileColumns)
        return false;
    // Reading and clearing are one atomic step, so a notify that arrives in between cannot be
    // lost.
    return mFlags[std::int64_t{mTileColumns} * tileRow + tileColumn].exchange(0, std::memory_order_acq_rel) != 0;
}

bool TileModifiedReactor::flag(int tileRow, int tileColumn) const
{
    if (tileRow < 0 || tileColumn < 0 || tileRow >= mTileRows || tileColumn >= mTileColumns)
        return false;
    return mFlags[std::int64_t{mTileColumns} * tileRow + tileColumn].load(std::memory_order_acquire) != 0;
}

// With 128 bytes per tile row, an entry is 32 words wide, and tile column 2 covers words 64 to 95.
// The tile is copied under the read lock, which is given back on the failure path too. A blank
// tile is filled after the unlock, since that touches only this entry's own buffer.
TileCacheEntry::TileCacheEntry(TiledImage& tiled, std::int32_t row, std::int32_t column)
    : image(&tiled), tileRow(row), tileColumn(column)
{
    const Size side = tiled.tileSize();
    wordsPerRow = tiled.tileRowBytes() / 4;
    rowBytes = tiled.tileRowBytes();
    firstWord = wordsPerRow * column;
    lastWord = firstWord + wordsPerRow - 1;
    firstRow = side.height * row;
    lastRow = firstRow + side.height - 1;
    buffer.allocate(tiled.tileBytes());
    data = buffer.data();
    TileRecord* record = tiled.lockTileForRead(TileIndex(row, column));
    bool loaded = false;
    try {
        loaded = record->loadInto(buffer);
    } catch (...) {
        tiled.unlockTileRead(record);
        throw;
    }
    tiled.unlockTileRead(record);
    if (!loaded)
        tiled.fillClear(data, static_cast<int>(buffer.size()));
}

// image stays null here, and that is what keeps release from writing back or letting go of the
// caller's memory.
TileCacheEntry::TileCacheEntry(unsigned char* memory, std::int64_t bytesPerRow, const Offset& origin, const Size& size)
    : rowBytes(bytesPerRow), data(memory)
{
    firstWord = origin.x;
    lastWord = origin.x + size.width - 1;
    firstRow = origin.y;
    lastRow = origin.y + size.height - 1;
    wordsPerRow = static_cast<std::int32_t>(bytesPerRow / 4);
}

TileCacheEntry::~TileCacheEntry() = default;

// When the write-back throws, dirty and the buffer stay as they were, so the pixels live until the
// entry itself is deleted. After a successful release data is null, and a second call writes
// nothing.
void TileCacheEntry::release()
{
    if (dirty && data != nullptr && image != nullptr) {
        const TileIndex index(tileRow, tileColumn);
        TileRecord* record = image->lockTileForWrite(index);
        try {
            image->tileWritten(record, data);
        } catch (...) {
            image->unlockTileWrite(record);
            throw;
        }
        image->unlockTileWrite(record);
        dirty = false;
    }
    if (image != nullptr) {
        buffer.allocate(0);
        data = nullptr;
    }
}

TileCache::TileCache(TiledImage& image, std::int32_t tileRows, std::int32_t tileColumns, std::int32_t capacity)
{
    initTiles(image, tileRows, tileColumns, capacity);
}

void TileCache::initTiles(TiledImage& image, std::int32_t tileRows, std::int32_t tileColumns, std::int32_t capacity)
{
    mImage = &image;
    mStaticBuffer = nullptr;
    mTileRows = std::max(tileRows, 0);
    mTileColumns = tileColumns;
    // One list head per tile row, chained through next and previous. The trailing parentheses set
    // the heads to null, which find and add rely on; the ring below needs the same.
    mBuckets.reset(new TileCacheEntry*[static_cast<std::size_t>(std::max(mTileRows, 1))]());
    mWordsPerTileRow = image.tileRowBytes() / 4;
    mTileHeight = image.tileSize().height;
    // With no slot an added tile would have nowhere to go.
    mCapacity = std::max(capacity, 1);
    mNextInsert = 0;
    mNextEvict = 0;
    mRing.reset(new TileCacheEntry*[static_cast<std::size_t>(mCapacity)]());
    // The reactor is in place before the first tile is loaded, so writes from then on are flagged.
    mReactor = std::make_unique<TileModifiedReactor>(image);
}

void TileCache::reset()
{
    mWordsPerTileRow = 0;
    mTileHeight = 0;
    mStaticBuffer = nullptr;
    mImage = nullptr;
    mReactor.reset();
}

void TileCache::initOverBuffer(unsigned char* buffer, std::int64_t rowBytes, const Size& size)
{
    mTileRows = 1;
    mTileColumns = 1;
    mWordsPerTileRow = size.width;
    mTileHeight = size.height;
    mCapacity = 1;
    mNextInsert = 0;
    mNextEvict = 0;
    mStaticBuffer = buffer;
    mImage = nullptr;
    auto* entry = new TileCacheEntry(buffer, rowBytes, Offset(0, 0), size);
    mBuckets.reset(new TileCacheEntry*[1]);
    mRing.reset(new TileCacheEntry*[1]);
    // The single entry stands in both arrays: entryAt finds it through the bucket, and the
    // destructor deletes it through the ring.
    mBuckets[0] = entry;
    mRing[0] = entry;
}

TileCache::~TileCache()
{
    // The reactor leaves the image first, so that no writer touches the flags while the
    // copies go back.
    mReactor.reset();
    // A cache that was never initialised has no ring and nothing to release.
    if (!mRing)
        return;
    for (std::int32_t i = 0; i < mCapacity; ++i) {
        if (mRing[i] != nullptr) {
            destroyEntry(mRing[i]);
            mRing[i] = nullptr;
        }
    }
}

void TileCache::destroyEntry(TileCacheEntry* entry) noexcept
{
    try {
        entry->release();
    } catch (...) {
        // A destructor cannot report the failed write-back; flush reports it to callers that
        // need to know.
    }
    delete entry;
}

std::int32_t TileCache::entryCount() const
{
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < mCapacity && mRing; ++i)
        if (mRing[i] != nullptr)
            ++n;
    return n;
}

// Walks the list of the tile's row. A dirty copy is returned even when its flag is set, because a
// reload would discard this context's own unsaved pixels.
TileCacheEntry* TileCache::find(const TileIndex& index)
{
    if (!mBuckets || index.row < 0 || index.row >= mTileRows)
        return nullptr;
    TileCacheEntry* entry = mBuckets[index.row];
    while (entry != nullptr && entry->tileColumn != index.column)
        entry = entry->next;
    if (entry == nullptr)
        return nullptr;
    if (mReactor && !entry->dirty && mReactor->flag(index.row, index.column)) {
        // Another writer wrote the tile back since it was loaded: load it afresh into the same slot.
        const std::int32_t slot = evict(entry);
        // The flag is cleared before the load: a write that lands during or after the load sets it
        // again, and the next find reloads. Cleared afterwards, that write could be missed.
        mReactor->takeFlag(index.row, index.column);
        auto* fresh = new TileCacheEntry(*mImage, index.row, index.column);
        fresh->next = mBuckets[index.row];
        if (fresh->next != nullptr)
            fresh->next->previous = fresh;
        mBuckets[index.row] = fresh;
        // The fresh copy takes over the slot of the stale one, so the ring's replacement order
        // does not change.
        if (slot >= 0)
            mRing[slot] = fresh;
        return fresh;
    }
    return entry;
}

TileCacheEntry* TileCache::add(const TileIndex& index)
{
    if (mImage == nullptr || index.row < 0 || index.row >= mTileRows)
        return nullptr;
    // The flag may still be set from an earlier write, this cache's own write-back included. It is
    // cleared before the load for the same reason as in find.
    if (mReactor)
        mReactor->takeFlag(index.row, index.column);
    // The load comes before the replacement, so a load that throws leaves the cached tiles as they
    // were. For a moment one copy more than the capacity exists.
    std::unique_ptr<TileCacheEntry> fresh(new TileCacheEntry(*mImage, index.row, index.column));
    // An occupied insert slot means that the ring is full. With capacity 3, tiles A, B, C fill
    // slots 0 to 2; a fourth finds slot 0 taken, drops A from there and moves in, and both indices
    // go on to 1.
    if (mRing[mNextInsert] != nullptr) {
        TileCacheEntry* oldest = mRing[mNextEvict];
        mRing[mNextEvict] = nullptr;
        mNextEvict = (mNextEvict + 1) % mCapacity;
        if (oldest != nullptr) {
            unlink(oldest);
            std::unique_ptr<TileCacheEntry> gone(oldest);
            // If this write-back throws, the old entry is already out of list and ring and is
            // freed, and so is the fresh one; the exception reaches the caller.
            gone->release();
        }
    }
    TileCacheEntry* entry = fresh.release();
    mRing[mNextInsert] = entry;
    mNextInsert = (mNextInsert + 1) % mCapacity;
    entry->next = mBuckets[index.row];
    if (entry->next != nullptr)
        entry->next->previous = entry;
    mBuckets[index.row] = entry;
    return entry;
}

TileCacheEntry* TileCache::obtain(const TileIndex& index)
{
    if (TileCacheEntry* entry = find(index))
        return entry;
    return add(index);
}

// An entry without a predecessor is the list head, so the bucket moves on to its successor.
// Clearing both links lets the entry be freed without leaving neighbours that point to it.
void TileCache::unlink(TileCacheEntry* entry)
{
    if (entry->previous != nullptr)
        entry->previous->next = entry->next;
    else if (entry->tileRow >= 0 && entry->tileRow < mTileRows && mBuckets[entry->tileRow] == entry)
        mBuckets[entry->tileRow] = entry->next;
    if (entry->next != nullptr)
        entry->next->previous = entry->previous;
    entry->next = nullptr;
    entry->previous = nullptr;
}

// The entry is taken out of list and ring before its write-back, so a failure leaves no pointer to
// freed memory. The slot stays empty until find or add fills it.
std::int32_t TileCache::evict(TileCacheEntry* entry)
{
    std::int32_t slot = -1;
    for (std::int32_t i = 0; i < mCapacity; ++i) {
        if (mRing[i] == entry) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return -1;
    unlink(entry);
    mRing[slot] = nullptr;
    std::unique_ptr<TileCacheEntry> gone(entry);
    gone->release();
    return slot;
}

void TileCache::clear()
{
    if (mImage == nullptr)
        return;
    // Every entry leaves even when a write-back fails; the first failure is reported after.
    std::exception_ptr failure;
    for (std::int32_t i = 0; i < mCapacity; ++i) {
        TileCacheEntry* entry = mRing[i];
        if (entry == nullptr)
            continue;
        unlink(entry);
        mRing[i] = nullptr;
        std::unique_ptr<TileCacheEntry> gone(entry);
        try {
            gone->release();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // The ring is empty now, so insertion and replacement start again together at slot 0.
    mNextInsert = 0;
    mNextEvict = 0;
    if (failure)
        std::rethrow_exception(failure);
}

// With 32 words per tile row and tiles 128 rows high, byte column 260 of row 130 is word 65, hence
// tile (1, 2). Over a static buffer the one entry is returned whatever the coordinates, so the
// caller has to check the bounds.
TileCacheEntry* TileCache::entryAt(std::int64_t byteColumn, std::int32_t row)
{
    if (mTileHeight <= 0 || mWordsPerTileRow <= 0)
        return nullptr;
    const TileIndex index(row / mTileHeight, static_cast<std::int32_t>((byteColumn / 4) / mWordsPerTileRow));
    if (mImage == nullptr)
        return mBuckets ? mBuckets[0] : nullptr;
    return obtain(index);
}

std::uint8_t TileCache::byteAt(std::int32_t byteColumn, std::int32_t row)
{
    TileCacheEntry* entry = entryAt(byteColumn, row);
    return *entry->byteAddress(byteColumn, row);
}

} // namespace Ivra
