/*
 * Implements two paging systems that produce image tiles from a source when they are asked for.
 * The first builds tiles by running a pass over a region of the source's rows and, for write-back
 * sets, keeps them in a backing paging system that serves later reads and takes writes. The second
 * asks its source for whole tiles and is read-only. A caller creates a set, references tiles with
 * addRef, reads them and releases them; letting go of the last referenced tile destroys the set
 * and ends its handle. Each system guards its list of sets with one mutex and the state of a set
 * with that set's own.
 */
#include "core/paging/DelayLoadPageSystem.h"

#include <algorithm>
#include <cstring>

#include "core/paging/PagingExceptions.h"
#include "core/platform/LockGuards.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

namespace {

// Sizes of a grid of square tiles: edge is in pixels, and tileBytes is rowBytes times edge. Tiles
// on the right and bottom border have full size too.
struct TileGeometry {
    std::int32_t edge = 0;
    std::int32_t tilesDown = 0;
    std::int32_t tilesAcross = 0;
    std::int64_t rowBytes = 0;
    std::int64_t tileBytes = 0;
    std::int32_t tileCount = 0;
};

// Example: class 2 gives an edge of 256, so an image 1000 wide and 600 high needs 4 tiles across
// and 3 down, 12 in all. With data type 1 a tile row takes 256 bytes and a tile 65536.
TileGeometry tileGeometry(std::int32_t tileClass, std::int32_t width, std::int32_t height, std::int32_t dataType)
{
    if (tileClass < 0 || tileClass > 4 || width < 1 || height < 1 || dataType < 0 || dataType > 5)
        throwPagingSystemError("createPageSet: invalid image geometry", kPagingInvalidHandle);
    TileGeometry g;
    g.edge = 64 << tileClass;
    // Rounds up in 64 bits, since a height near the 32-bit maximum would overflow once the edge is
    // added.
    g.tilesDown = static_cast<std::int32_t>((std::int64_t{height} + g.edge - 1) / g.edge);
    g.tilesAcross = static_cast<std::int32_t>((std::int64_t{width} + g.edge - 1) / g.edge);
    const std::int64_t count = std::int64_t{g.tilesDown} * g.tilesAcross;
    // Tile indexes and page handles are built on a 32-bit signed index, so a grid beyond that
    // range is refused.
    if (count > 0x7fffffff)
        throwPagingSystemError("createPageSet: too many tiles", kPagingInvalidHandle);
    g.tileCount = static_cast<std::int32_t>(count);
    g.rowBytes = tileRowBytes(g.edge, dataType);
    g.tileBytes = g.rowBytes * g.edge;
    return g;
}

// The handle is the address of the set; findSet turns it back into a pointer and looks it up
// before it is used.
PageSetHandle handleOf(const void* p) { return static_cast<PageSetHandle>(reinterpret_cast<std::uintptr_t>(p)); }

} // namespace

// Bytes of one row of a tile, rounded up to whole 8-byte words: 100 pixels of 1 bit need two
// words, 16 bytes. An unknown data type or a negative edge gives 0 instead of an exception.
std::int64_t tileRowBytes(std::int32_t edge, std::int32_t dataType)
{
    static constexpr std::int64_t kBits[] = {1, 8, 16, 32, 64, 128};
    if (dataType < 0 || dataType > 5 || edge < 0)
        return 0;
    return (std::int64_t{edge} * kBits[dataType] + 63) / 64 * 8;
}

DelayLoadPageSystem::DelayLoadPageSystem(PagingSystemInterface* backing, RunTimeInterface* runTime)
    : mBacking(backing), mRunTime(runTime), mSetsLock(runTime->newMutex())
{
}

// Each turn removes the first set from mSets through destroySet, which is what ends the loop.
DelayLoadPageSystem::~DelayLoadPageSystem()
{
    // The backing system may be gone already: it frees its own sets when it is destroyed.
    while (!mSets.empty())
        destroySet(*mSets.begin(), false);
}

// Takes ownership of the source. With writeBack a second set with the same tile grid is made in
// the backing system; without it, reads go to the source every time and writes are refused. If a
// check or the backing system fails, the unique_ptr frees the unfinished set.
PageSetHandle DelayLoadPageSystem::createDelayLoadPageSet(std::unique_ptr<DelayLoadSource> source,
                                                          std::int32_t tileClass, std::int32_t width,
                                                          std::int32_t height, std::int32_t dataType, bool writeBack)
{
    if (!source)
        throwPagingSystemError("DelayLoadPageSystem: no source", kPagingInvalidHandle);
    const TileGeometry g = tileGeometry(tileClass, width, height, dataType);
    auto s = std::make_unique<PageSet>();
    s->source = std::move(source);
    s->lock.reset(mRunTime->newMutex());
    s->tilesDown = g.tilesDown;
    s->tilesAcross = g.tilesAcross;
    s->edge = g.edge;
    s->rowBytes = g.rowBytes;
    s->tileBytes = g.tileBytes;
    s->tileCount = g.tileCount;
    s->entries.resize(static_cast<std::size_t>(g.tileCount));
    s->writeBack = writeBack;
    if (writeBack) {
        // The cast keeps the value: the largest tile is 1024 rows of 16384 bytes, 16777216 bytes.
        s->backingSet = mBacking->createPageSet(g.tilesDown, g.tilesAcross, static_cast<std::int32_t>(g.tileBytes));
        if (mBacking->isNullHandle(s->backingSet))
            throwPagingSystemError("DelayLoadPageSystem: no backing page set", kPagingNoRoom);
    }
    // The set enters the list once it is complete, so no lookup can meet it half built.
    MutexLockGuard guard(mSetsLock.get());
    PageSet* raw = s.release();
    mSets.insert(raw);
    return handleOf(raw);
}

// The list lock covers the lookup alone. The returned pointer is good until destroySet runs for
// that set.
DelayLoadPageSystem::PageSet* DelayLoadPageSystem::findSet(const PageSetHandle& set)
{
    // Only handles this system gave out are used as pointers.
    MutexLockGuard guard(mSetsLock.get());
    auto it = mSets.find(reinterpret_cast<PageSet*>(static_cast<std::uintptr_t>(set)));
    return it == mSets.end() ? nullptr : *it;
}

// For calls that need a valid set. release and isWritable use findSet instead, because they accept
// an unknown handle quietly.
DelayLoadPageSystem::PageSet& DelayLoadPageSystem::setOf(const PageSetHandle& set)
{
    PageSet* s = findSet(set);
    if (s == nullptr)
        throwPagingSystemError("DelayLoadPageSystem: invalid page set", kPagingInvalidHandle);
    return *s;
}

std::int32_t DelayLoadPageSystem::indexOf(const PageSet& s, const PageHandle& page) const
{
    // The tile index is in the low 32 bits of the handle; the upper bits are ignored.
    const auto index = static_cast<std::int32_t>(page & 0xffffffffu);
    if (index < 0 || index >= s.tileCount)
        throwPagingSystemError("DelayLoadPageSystem: invalid page handle", kPagingInvalidHandle);
    return index;
}

// Must be called without the set's lock held, because the mutex is deleted along with the set. The
// set leaves the list first, so that new lookups stop finding it before its memory goes.
void DelayLoadPageSystem::destroySet(PageSet* s, bool releaseBacking)
{
    {
        MutexLockGuard guard(mSetsLock.get());
        mSets.erase(s);
    }
    // Backing references still held by the set go back, so that its runs are freed.
    if (s->writeBack && releaseBacking)
        for (Entry& e : s->entries)
            if (e.referenced)
                mBacking->release(s->backingSet, e.backingPage);
    delete s;
}

std::int32_t DelayLoadPageSystem::pageSetCount()
{
    MutexLockGuard guard(mSetsLock.get());
    return static_cast<std::int32_t>(mSets.size());
}

PageSetHandle DelayLoadPageSystem::backingPageSet(const PageSetHandle& set) { return setOf(set).backingSet; }

bool DelayLoadPageSystem::isWritable(const PageSetHandle& set)
{
    PageSet* s = findSet(set);
    return s != nullptr && s->writeBack;
}

// Null handles are those of the backing system, so a handle tested by either system gets the same
// answer.
PageSetHandle DelayLoadPageSystem::nullHandle() { return mBacking->nullHandle(); }

bool DelayLoadPageSystem::isNullHandle(const PageSetHandle& set) { return mBacking->isNullHandle(set); }

// A set of this system needs a source, which this signature cannot pass, so the answer is the null
// handle; createDelayLoadPageSet is the way to make one.
PageSetHandle DelayLoadPageSystem::createPageSet(std::int32_t, std::int32_t, std::int32_t) { return nullHandle(); }

// Tiles are numbered row by row: with 4 tiles across, page 2 and unit 1 give index 9.
PageHandle DelayLoadPageSystem::addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit)
{
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    if (page < 0 || page >= s.tilesDown || unit < 0 || unit >= s.tilesAcross)
        throwPagingSystemError("DelayLoadPageSystem: invalid page handle", kPagingInvalidHandle);
    const std::int32_t index = s.tilesAcross * page + unit;
    Entry& e = s.entries[index];
    // A tile is either referenced or not; there is no count per tile. A second addRef returns the
    // same handle, and one release undoes both. The backing reference is taken before the flag is
    // set, so an exception from it leaves the tile unreferenced.
    if (!e.referenced) {
        if (s.writeBack)
            e.backingPage = mBacking->addRef(s.backingSet, page, unit);
        e.referenced = true;
        ++s.referencedCount;
    }
    return static_cast<PageHandle>(index);
}

void DelayLoadPageSystem::release(const PageSetHandle& set, const PageHandle& page)
{
    PageSet* s = findSet(set);
    if (s == nullptr)
        return;
    bool last = false;
    {
        MutexLockGuard guard(s->lock.get());
        const auto index = static_cast<std::int32_t>(page & 0xffffffffu);
        // Releasing a tile that is not referenced does nothing, so a repeated release cannot lower
        // the count twice.
        if (index < 0 || index >= s->tileCount || !s->entries[index].referenced)
            return;
        Entry& e = s->entries[index];
        if (s->writeBack)
            mBacking->release(s->backingSet, e.backingPage);
        // Also clears inBacking: if the tile is referenced again, its next read goes to the source
        // and not to what the backing set held.
        e = Entry{};
        last = --s->referencedCount == 0;
    }
    // Done after the guard's scope has closed, since the set owns the mutex the guard was holding.
    // A set whose tiles were never referenced does not get here and lives until the system is
    // destroyed.
    if (last)
        destroySet(s, true);
}

// Reads the tile into the buffer and hands its backing page over to the caller. The entry is then
// cleared without a release to the backing system, and the set goes if this was its last
// referenced tile.
void DelayLoadPageSystem::detachPage(const PageSetHandle& set, const PageHandle& page, void* buffer,
                                     PageHandle& backingPage)
{
    PageSet& s = setOf(set);
    bool last = false;
    {
        MutexLockGuard guard(s.lock.get());
        const std::int32_t index = indexOf(s, page);
        // Must come before backingPage is taken: in a write-back set it stores a tile not yet
        // loaded and fills in the backing handle of an unreferenced one.
        readEntry(s, index, buffer);
        Entry& e = s.entries[index];
        backingPage = e.backingPage;
        if (e.referenced)
            last = --s.referencedCount == 0;
        e = Entry{}; // the backing reference now belongs to the caller
    }
    if (last)
        destroySet(&s, true);
}

// Loads n neighbouring tiles of one tile row in a single pass and lays them out tile after tile in
// the buffer. With edge 256, row 1, column 2 and n 3, the region is rows 256 to 511 and columns
// 512 to 1279.
void DelayLoadPageSystem::loadTiles(PageSet& s, std::int32_t row, std::int32_t column, std::int32_t n,
                                    unsigned char* buffer)
{
    const std::int64_t edge = s.edge;
    const std::int64_t firstRow = row * edge;
    const std::int64_t firstColumn = column * edge;
    const std::int64_t lastRow = firstRow + edge - 1;
    const std::int64_t lastColumn = (column + std::int64_t{n}) * edge - 1;

    std::unique_ptr<RegionRowPass> pass = s.source->createRegionPass();
    if (!pass)
        throwPagingSystemError("DelayLoadPageSystem: the source cannot re-read its rows", kPagingIoFailed);
    // The region covers whole tiles and may reach past the image. Its ends still fit 32 bits, as
    // the edges divide 2 to the power of 31 and the image sizes are below that.
    pass->setRegion(static_cast<std::int32_t>(firstRow), static_cast<std::int32_t>(firstColumn),
                    static_cast<std::int32_t>(lastRow), static_cast<std::int32_t>(lastColumn));
    std::int32_t endRow = 0;
    std::int32_t endColumn = 0;
    pass->regionEnd(endRow, endColumn);
    // Rows the pass really has for these tiles. For an image 600 high with edge 256, tile row 2
    // starts at 512 and the pass ends at 599, which leaves 88 rows; the other 168 are zeroed at
    // the end.
    const std::int64_t rows = std::clamp<std::int64_t>(endRow - firstRow + 1, 0, edge);
    const bool clippedRight = endColumn < lastColumn;

    const std::int64_t rowBytes = s.rowBytes;
    const std::int64_t stripRowBytes = n * rowBytes;
    std::vector<unsigned char> rowBuffer(static_cast<std::size_t>(stripRowBytes), 0);
    if (rows > 0 && endColumn >= firstColumn) {
        pass->begin();
        for (std::int64_t y = 0; y < rows; ++y) {
            // In a region cut off on the right, whatever readRow leaves unwritten must be zero and
            // not bytes of the row before.
            if (clippedRight)
                std::memset(rowBuffer.data(), 0, rowBuffer.size());
            pass->readRow(rowBuffer.data(), stripRowBytes);
            // Cuts the strip row into its tiles. Edges are multiples of 64 pixels, so a tile row
            // has no padding even at 1 bit per pixel and tile t starts exactly at t * rowBytes.
            for (std::int32_t t = 0; t < n; ++t)
                std::memcpy(buffer + t * s.tileBytes + y * rowBytes, rowBuffer.data() + t * rowBytes,
                            static_cast<std::size_t>(rowBytes));
            // The pass stands on its first row after begin, so it is moved on between rows and not
            // after the last.
            if (y + 1 < rows)
                pass->nextRow();
        }
        pass->end();
    } else {
        // Nothing of the image lies in the region: the tiles are all zero and the pass is not
        // begun.
        std::memset(buffer, 0, static_cast<std::size_t>(n * s.tileBytes));
        return;
    }
    if (rows < edge)
        for (std::int32_t t = 0; t < n; ++t)
            std::memset(buffer + t * s.tileBytes + rows * rowBytes, 0,
                        static_cast<std::size_t>((edge - rows) * rowBytes));
}

// Expects the caller to hold the set's lock. A tile already in the backing set is read from there;
// otherwise it is loaded from the source and, in a write-back set, stored for the next read.
void DelayLoadPageSystem::readEntry(PageSet& s, std::int32_t index, void* buffer)
{
    Entry& e = s.entries[index];
    if (e.inBacking) {
        mBacking->readTile(s.backingSet, e.backingPage, buffer);
        return;
    }
    const std::int32_t row = index / s.tilesAcross;
    const std::int32_t column = index - row * s.tilesAcross;
    loadTiles(s, row, column, 1, static_cast<unsigned char*>(buffer));
    if (s.writeBack) {
        if (!e.referenced) // the backing page of a tile nobody referenced yet
            e.backingPage = makePageHandle(row, column);
        mBacking->writeTile(s.backingSet, e.backingPage, buffer);
        // Set after the write, so that if writeTile throws, the next read goes to the source
        // again.
        e.inBacking = true;
    }
}

void DelayLoadPageSystem::readTile(const PageSetHandle& set, const PageHandle& page, void* buffer)
{
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    readEntry(s, indexOf(s, page), buffer);
}

void DelayLoadPageSystem::readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list, void* buffer)
{
    if (count <= 0)
        return;
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    std::vector<std::int32_t> index(static_cast<std::size_t>(count));
    std::vector<PageHandle> backingPages(static_cast<std::size_t>(count));
    // Resolves the whole list first, so a bad handle throws before any tile is loaded or stored.
    for (std::int32_t i = 0; i < count; ++i) {
        index[i] = indexOf(s, list[i]);
        const std::int32_t row = index[i] / s.tilesAcross;
        backingPages[i] = s.entries[index[i]].referenced ? s.entries[index[i]].backingPage
                                                         : makePageHandle(row, index[i] - row * s.tilesAcross);
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Splits the list into runs, i to j - 1, that one call can serve. With 4 tiles across and
    // nothing stored yet, the list 4, 5, 6, 9 becomes one pass for 4 to 6 and another for 9.
    for (std::int32_t i = 0; i < count;) {
        std::int32_t j = i + 1;
        if (!s.entries[index[i]].inBacking) {
            const std::int32_t row = index[i] / s.tilesAcross;
            // A run from the source must be consecutive and stay in one tile row: 3 and 4 follow
            // each other, but with 4 across they lie in different rows. A repeated index ends the
            // run too; in a write-back set the second copy then comes from the backing set.
            while (j < count && !s.entries[index[j]].inBacking && index[j] == index[j - 1] + 1 &&
                   index[j] / s.tilesAcross == row)
                ++j;
            unsigned char* at = bytes + i * s.tileBytes;
            loadTiles(s, row, index[i] - row * s.tilesAcross, j - i, at);
            if (s.writeBack) {
                mBacking->writeTiles(s.backingSet, backingPages.data() + i, j - i, at);
                for (std::int32_t k = i; k < j; ++k) {
                    s.entries[index[k]].backingPage = backingPages[k];
                    s.entries[index[k]].inBacking = true;
                }
            }
        } else {
            // Stored tiles need not be neighbours, because the backing system takes a list of
            // handles.
            while (j < count && s.entries[index[j]].inBacking)
                ++j;
            mBacking->readTiles(s.backingSet, j - i, backingPages.data() + i, bytes + i * s.tileBytes);
        }
        i = j;
    }
}

void DelayLoadPageSystem::writeTile(const PageSetHandle& set, const PageHandle& page, const void* buffer)
{
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    if (!s.writeBack)
        throwPagingSystemError("DelayLoadPageSystem::writeTile: the page set is not writable", kPagingInvalidHandle);
    const std::int32_t index = indexOf(s, page);
    Entry& e = s.entries[index];
    // Without a reference there is no handle from the backing system yet, so one is made from the
    // tile's row and column.
    if (!e.referenced) {
        const std::int32_t row = index / s.tilesAcross;
        e.backingPage = makePageHandle(row, index - row * s.tilesAcross);
    }
    mBacking->writeTile(s.backingSet, e.backingPage, buffer);
    // From now on reads return the written tile; the source is not asked for it, even if it was
    // never loaded.
    e.inBacking = true;
}

void DelayLoadPageSystem::writeTiles(const PageSetHandle& set, const PageHandle* list, std::int32_t count,
                                     const void* buffer)
{
    if (count <= 0)
        return;
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    if (!s.writeBack)
        throwPagingSystemError("DelayLoadPageSystem::writeTiles: the page set is not writable", kPagingInvalidHandle);
    std::vector<PageHandle> backingPages(static_cast<std::size_t>(count));
    std::vector<std::int32_t> index(static_cast<std::size_t>(count));
    // As in readTiles, handles are checked before anything is written, and the entries are updated
    // after the backing write has succeeded.
    for (std::int32_t i = 0; i < count; ++i) {
        index[i] = indexOf(s, list[i]);
        const std::int32_t row = index[i] / s.tilesAcross;
        backingPages[i] = s.entries[index[i]].referenced ? s.entries[index[i]].backingPage
                                                         : makePageHandle(row, index[i] - row * s.tilesAcross);
    }
    mBacking->writeTiles(s.backingSet, backingPages.data(), count, buffer);
    for (std::int32_t i = 0; i < count; ++i) {
        s.entries[index[i]].backingPage = backingPages[i];
        s.entries[index[i]].inBacking = true;
    }
}

// ---------------------------------------------------------------------------------------------

DirectReadPagingSystem::DirectReadPagingSystem(RunTimeInterface* runTime)
    : mRunTime(runTime), mSetsLock(runTime->newMutex())
{
}

DirectReadPagingSystem::~DirectReadPagingSystem()
{
    while (!mSets.empty())
        destroySet(*mSets.begin());
}

PageSetHandle DirectReadPagingSystem::createDirectReadPageSet(std::unique_ptr<DirectTileSource> source,
                                                              std::int32_t tileClass, std::int32_t width,
                                                              std::int32_t height, std::int32_t dataType)
{
    if (!source)
        throwPagingSystemError("DirectReadPagingSystem: no source", kPagingInvalidHandle);
    const TileGeometry g = tileGeometry(tileClass, width, height, dataType);
    // Tiles are passed on as the source delivers them, with no cutting or joining, so it must
    // confirm the exact edge. For class 2 it is asked about 256, and any other answer is refused.
    if (source->squareTileSize(static_cast<std::uint32_t>(g.edge)) != static_cast<std::uint32_t>(g.edge))
        throwPagingSystemError("DirectReadPagingSystem: the source's tiles are not of the tile size",
                               kPagingInvalidHandle);
    auto s = std::make_unique<PageSet>();
    s->source = std::move(source);
    s->lock.reset(mRunTime->newMutex());
    s->tilesDown = g.tilesDown;
    s->tilesAcross = g.tilesAcross;
    s->tileBytes = g.tileBytes;
    s->tileCount = g.tileCount;
    s->referenced.assign(static_cast<std::size_t>(g.tileCount), 0);
    MutexLockGuard guard(mSetsLock.get());
    PageSet* raw = s.release();
    mSets.insert(raw);
    return handleOf(raw);
}

DirectReadPagingSystem::PageSet* DirectReadPagingSystem::findSet(const PageSetHandle& set)
{
    // Only handles this system gave out are used as pointers.
    MutexLockGuard guard(mSetsLock.get());
    auto it = mSets.find(reinterpret_cast<PageSet*>(static_cast<std::uintptr_t>(set)));
    return it == mSets.end() ? nullptr : *it;
}

DirectReadPagingSystem::PageSet& DirectReadPagingSystem::setOf(const PageSetHandle& set)
{
    PageSet* s = findSet(set);
    if (s == nullptr)
        throwPagingSystemError("DirectReadPagingSystem: invalid page set", kPagingInvalidHandle);
    return *s;
}

std::int32_t DirectReadPagingSystem::indexOf(const PageSet& s, const PageHandle& page) const
{
    const auto index = static_cast<std::int32_t>(page & 0xffffffffu);
    if (index < 0 || index >= s.tileCount)
        throwPagingSystemError("DirectReadPagingSystem: invalid page handle", kPagingInvalidHandle);
    return index;
}

// As in the other system: out of the list first, then deleted, with the set's lock already
// released by the caller.
void DirectReadPagingSystem::destroySet(PageSet* s)
{
    {
        MutexLockGuard guard(mSetsLock.get());
        mSets.erase(s);
    }
    delete s;
}

std::int32_t DirectReadPagingSystem::pageSetCount()
{
    MutexLockGuard guard(mSetsLock.get());
    return static_cast<std::int32_t>(mSets.size());
}

// The same answer for every handle, known or not, in keeping with writeTile and writeTiles, which
// throw without looking at their arguments.
bool DirectReadPagingSystem::isWritable(const PageSetHandle&) { return false; }

PageSetHandle DirectReadPagingSystem::nullHandle() { return kNullPageSetHandle; }

bool DirectReadPagingSystem::isNullHandle(const PageSetHandle& set) { return set == kNullPageSetHandle; }

PageSetHandle DirectReadPagingSystem::createPageSet(std::int32_t, std::int32_t, std::int32_t)
{
    return kNullPageSetHandle;
}

PageHandle DirectReadPagingSystem::addRef(const PageSetHandle& set, std::int32_t page, std::int32_t unit)
{
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    if (page < 0 || page >= s.tilesDown || unit < 0 || unit >= s.tilesAcross)
        throwPagingSystemError("DirectReadPagingSystem: invalid page handle", kPagingInvalidHandle);
    const std::int32_t index = s.tilesAcross * page + unit;
    // One flag a tile, not a count: repeated calls add one reference in total, and a single
    // release takes it away.
    if (s.referenced[index] == 0) {
        s.referenced[index] = 1;
        ++s.referencedCount;
    }
    return static_cast<PageHandle>(index);
}

void DirectReadPagingSystem::release(const PageSetHandle& set, const PageHandle& page)
{
    PageSet* s = findSet(set);
    if (s == nullptr)
        return;
    bool last = false;
    {
        MutexLockGuard guard(s->lock.get());
        const auto index = static_cast<std::int32_t>(page & 0xffffffffu);
        if (index < 0 || index >= s->tileCount || s->referenced[index] == 0)
            return;
        s->referenced[index] = 0;
        last = --s->referencedCount == 0;
    }
    // Outside the guard's scope, because deleting the set also deletes its mutex.
    if (last)
        destroySet(s);
}

// The tile need not be referenced. The set's lock is held during the read, so the source gets one
// call at a time from this set. Index 9 with 4 tiles across asks for row 2, column 1.
void DirectReadPagingSystem::readTile(const PageSetHandle& set, const PageHandle& page, void* buffer)
{
    PageSet& s = setOf(set);
    MutexLockGuard guard(s.lock.get());
    const std::int32_t index = indexOf(s, page);
    if (!s.source->readTile(index / s.tilesAcross, index % s.tilesAcross, buffer))
        throwPagingSystemError("DirectReadPagingSystem::readTile: the source cannot read the tile", kPagingIoFailed);
}

// Reads tile by tile, taking the set's lock anew for each. If one fails, the exception leaves the
// earlier tiles in the buffer and the later ones unread. A count of 0 or less returns without
// checking the set.
void DirectReadPagingSystem::readTiles(const PageSetHandle& set, std::int32_t count, const PageHandle* list,
                                       void* buffer)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (std::int32_t i = 0; i < count; ++i)
        readTile(set, list[i], bytes + i * setOf(set).tileBytes);
}

void DirectReadPagingSystem::writeTile(const PageSetHandle&, const PageHandle&, const void*)
{
    throwPagingSystemError("DirectReadPagingSystem::writeTile: direct-read pages are not writable",
                           kPagingInvalidHandle);
}

void DirectReadPagingSystem::writeTiles(const PageSetHandle&, const PageHandle*, std::int32_t, const void*)
{
    throwPagingSystemError("DirectReadPagingSystem::writeTiles: direct-read pages are not writable",
                           kPagingInvalidHandle);
}

} // namespace Ivra
