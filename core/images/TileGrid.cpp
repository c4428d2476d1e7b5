/*
 * Keeps an image's tiles as a row-major table of records, each naming the paging system, page set
 * and page that hold its pixels. One of the construct methods fixes the layout and fills the
 * table, and release empties it. Records are counted and can be shared between grids: a store to a
 * shared tile first swaps in a record of this grid's own. A store to a page set that cannot be
 * written moves the tile to the grid's own set. Stores replace whole tiles, so neither step copies
 * the old pixels.
 */
#include "core/images/TileGrid.h"

#include <new>
#include <vector>

#include "core/platform/SessionServices.h"
#include "core/platform/ProgressMonitorInterface.h"
#include "core/base/Exceptions.h"
#include "core/models/DataModel.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/platform/LockGuards.h"
#include "core/platform/MutexLock.h"
#include "core/platform/ReadManyWriteOneLock.h"
#include "core/platform/RunTimeInterface.h"

namespace Ivra {

namespace {

constexpr const char* kConstruct = "TiledImage::construct";

// A set handle is compared only together with its system, since a handle has meaning only within
// the system that gave it out.
bool sameSet(PagingSystemInterface* a, const PageSetHandle& sa, PagingSystemInterface* b, const PageSetHandle& sb)
{
    return a == b && sa == sb;
}

} // namespace

TileGrid::TileGrid() : mMutex(sessionServices()->runTime()->newMutex()) {}

// Frees the mutex only; the records and the table are given back by release().
TileGrid::~TileGrid() { delete mMutex; }

// Runs the checks of a real sizing and throws the same exceptions, but has no grid to fill. A size
// can thus be tested before anything is built.
void TileGrid::checkSize(Size size, std::int32_t tileSizeClass, std::int32_t dataType)
{
    sizeOf(size, tileSizeClass, dataType, nullptr);
}

void TileGrid::size(Size size, std::int32_t tileSizeClass, std::int32_t dataType)
{
    sizeOf(size, tileSizeClass, dataType, this);
}

void TileGrid::sizeOf(Size size, std::int32_t tileSizeClass, std::int32_t dataType, TileGrid* grid)
{
    std::int32_t side = 0;
    std::int32_t unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(tileSizeClass), side, unused);
    if (side <= 0 || size.width < 1 || size.height < 1)
        throw ImageConstructionException(kConstruct, 2);
    // Rounds up, so a partly filled last tile counts: height 1000 with side 256 gives (1000 + 255)
    // / 256 = 4 tile rows, the last one holding 232 rows of pixels.
    const std::int64_t rows = (std::int64_t{size.height} + side - 1) / side;
    const std::int64_t columns = (std::int64_t{size.width} + side - 1) / side;
    // Records keep 16-bit positions, and the table and page handles count tiles in 32 bits.
    if (rows > kMaximumTilesPerSide || columns > kMaximumTilesPerSide || rows * columns > 0x7fffffff)
        throw ImageConstructionException(kConstruct, 2);
    // Tiles at the edge get full-size pages too, so one byte count serves the whole grid. It is
    // kept in 32 bits, hence the upper limit.
    const std::int64_t bytes = DataModel::rowBytes(side, static_cast<std::uint32_t>(dataType)) * side;
    if (bytes <= 0 || bytes > 0x7fffffff)
        throw ImageConstructionException(kConstruct, 2);
    if (!grid)
        return;
    // Filled in only after the last check, so a refused size leaves the grid's layout untouched.
    grid->mTileSizeClass = tileSizeClass;
    grid->mTileRows = static_cast<std::int32_t>(rows);
    grid->mTileColumns = static_cast<std::int32_t>(columns);
    grid->mTileCount = static_cast<std::int32_t>(rows * columns);
    grid->mBytesPerTile = static_cast<std::int32_t>(bytes);
}

void TileGrid::allocateTable()
{
    // The allocator takes a 32-bit size, which is a tighter limit than the tile count itself: with
    // 8-byte pointers it allows 536870911 tiles, while sizeOf lets 2147483647 through.
    const std::uint64_t bytes = std::uint64_t(mTileCount) * sizeof(TileRecord*);
    if (bytes > 0xffffffffu)
        throw std::bad_alloc();
    void* block = sessionServices()->allocate(static_cast<std::uint32_t>(bytes));
    if (!block)
        throw std::bad_alloc();
    mTiles = static_cast<TileRecord**>(block);
    // The block is cleared by hand because release() tells unfilled entries by their null pointer.
    for (std::int32_t i = 0; i < mTileCount; ++i)
        mTiles[i] = nullptr;
}

// The pages start out in the source set. The own set stays null until a store needs it, either for
// a shared record or because the source set cannot be written.
void TileGrid::construct(Size size, std::int32_t tileSizeClass, std::int32_t dataType)
{
    this->size(size, tileSizeClass, dataType);
    mPagingSystem = sessionServices()->pagingSystem();
    allocateTable();
    mSourcePageSet = mPagingSystem->createPageSet(mTileRows, mTileColumns, mBytesPerTile);
    if (mPagingSystem->isNullHandle(mSourcePageSet))
        throw ImageConstructionException(kConstruct, 5);
    mSourcePagingSystem = mPagingSystem;
    mOwnPageSet = mPagingSystem->nullHandle();
    for (std::int32_t r = 0; r < mTileRows; ++r)
        for (std::int32_t c = 0; c < mTileColumns; ++c) {
            auto* record = new TileRecord(TileIndex(r, c));
            mTiles[std::int64_t{r} * mTileColumns + c] = record;
            // The page reference taken here belongs to the record, and whoever drops the record's
            // last share gives it back.
            record->setPaging(mPagingSystem, mSourcePageSet, mPagingSystem->addRef(mSourcePageSet, r, c));
        }
}

// Puts every tile on a page of the given set, which may live in another paging system than the
// session's, and marks the records as not blank. Pages of the grid's own come from the session's
// system, once a tile leaves the source.
void TileGrid::constructOverPageSet(Size size, std::int32_t tileSizeClass, std::int32_t dataType,
                                    PagingSystemInterface* source, const PageSetHandle& sourceSet)
{
    this->size(size, tileSizeClass, dataType);
    allocateTable();
    mSourcePagingSystem = source;
    mSourcePageSet = sourceSet;
    for (std::int32_t r = 0; r < mTileRows; ++r)
        for (std::int32_t c = 0; c < mTileColumns; ++c) {
            auto* record = new TileRecord(TileIndex(r, c));
            mTiles[std::int64_t{r} * mTileColumns + c] = record;
            record->setBlank(false);
            record->setPaging(source, sourceSet, source->addRef(sourceSet, r, c));
        }
    mPagingSystem = sessionServices()->pagingSystem();
    mOwnPageSet = mPagingSystem->nullHandle();
}

// Source set and own set are the same one here. The null source system makes moveTilesFromSource
// return at once, because both of its casts then give null.
void TileGrid::constructUnlocked(Size size, std::int32_t tileSizeClass, std::int32_t dataType)
{
    this->size(size, tileSizeClass, dataType);
    mPagingSystem = sessionServices()->pagingSystem();
    allocateTable();
    mOwnPageSet = mPagingSystem->createPageSet(mTileRows, mTileColumns, mBytesPerTile);
    if (mPagingSystem->isNullHandle(mOwnPageSet))
        throw ImageConstructionException(kConstruct, 5);
    mSourcePageSet = mOwnPageSet;
    mSourcePagingSystem = nullptr;
    for (std::int32_t r = 0; r < mTileRows; ++r)
        for (std::int32_t c = 0; c < mTileColumns; ++c) {
            auto* record = new TileRecord(TileIndex(r, c));
            mTiles[std::int64_t{r} * mTileColumns + c] = record;
            record->setPaging(mPagingSystem, mOwnPageSet, mPagingSystem->addRef(mOwnPageSet, r, c));
        }
    // From here on the lock methods return at once and stores take no tile locks, so callers must
    // keep threads apart themselves.
    mTileLocking = false;
}

// Shares records, not copies of pixels: both grids point at the same records and pages until one
// of them stores to a tile. The layout is taken over as it is, without the checks of sizeOf.
void TileGrid::constructShared(const TileGrid& other)
{
    mTileSizeClass = other.mTileSizeClass;
    mBytesPerTile = other.mBytesPerTile;
    mTileCount = other.mTileCount;
    mTileRows = other.mTileRows;
    mTileColumns = other.mTileColumns;
    allocateTable();
    for (std::int32_t r = 0; r < mTileRows; ++r)
        for (std::int32_t c = 0; c < mTileColumns; ++c) {
            const TileIndex index(r, c);
            // storeTile in the other grid runs under this same write lock. Holding it here keeps
            // the share from being added between that method's look at the share count and its
            // write.
            other.lockTileWrite(index);
            TileRecord* record = other.tileAt(index);
            mTiles[std::int64_t{r} * mTileColumns + c] = record;
            record->addShare();
            other.unlockTileWrite(index);
        }
    mPagingSystem = sessionServices()->pagingSystem();
    mOwnPageSet = mPagingSystem->nullHandle();
    mSourcePagingSystem = other.mSourcePagingSystem;
    mSourcePageSet = other.mSourcePageSet;
}

void TileGrid::release()
{
    if (!mTiles)
        return;
    for (std::int32_t i = 0; i < mTileCount; ++i) {
        TileRecord* record = mTiles[i];
        if (!record)
            continue;
        // Only the holder that drops the last share frees the tile. The page goes back first,
        // while the record can still name its system, set and page.
        if (record->dropShare() == 0) {
            record->pagingSystem()->release(record->pageSet(), record->page());
            record->deleteLock();
            delete record;
        }
        mTiles[i] = nullptr;
    }
    sessionServices()->deallocate(mTiles);
    // A second call finds no table and does nothing.
    mTiles = nullptr;
}

// extent receives the numbers of rows and columns, each one more than the last valid index.
std::int32_t TileGrid::tileCount(TileIndex& extent) const
{
    extent = TileIndex(mTileRows, mTileColumns);
    return mTileCount;
}

// The set is the null handle as long as the grid has needed no pages of its own, so callers must
// test it before use.
void TileGrid::pagingInfo(PagingSystemInterface*& system, PageSetHandle& set) const
{
    system = mPagingSystem;
    set = mOwnPageSet;
}

void TileGrid::sourceInfo(PagingSystemInterface*& system, PageSetHandle& set) const
{
    system = mSourcePagingSystem;
    set = mSourcePageSet;
}

// Entries lie row after row: with 5 columns, row 2 and column 3 give entry 2 * 5 + 3 = 13. The
// index must lie within the extent, and the table must be allocated.
TileRecord* TileGrid::tileAt(const TileIndex& index) const
{
    return mTiles[std::int64_t{index.row} * mTileColumns + index.column];
}

// Makes a tile's lock on first use, so a tile that was never locked has none. That is why the
// unlock methods test for null.
void TileGrid::ensureLock(TileRecord* record) const
{
    if (record->lock())
        return;
    MutexLockGuard hold(mMutex);
    // Tested again once the mutex is held: another caller of this grid may have set a lock during
    // the wait, and replacing it would leave that caller holding a lock the record no longer
    // knows.
    if (!record->lock())
        record->setLock(sessionServices()->runTime()->newReadWriteLock());
}

void TileGrid::lockTileRead(const TileIndex& index) const
{
    if (!mTileLocking)
        return;
    TileRecord* record = tileAt(index);
    ensureLock(record);
    record->lock()->lockRead(ReadManyWriteOneLock::kWaitForever);
}

void TileGrid::lockTileWrite(const TileIndex& index) const
{
    if (!mTileLocking)
        return;
    TileRecord* record = tileAt(index);
    ensureLock(record);
    record->lock()->lockWrite(ReadManyWriteOneLock::kWaitForever);
}

void TileGrid::unlockTileRead(const TileIndex& index) const
{
    if (!mTileLocking)
        return;
    if (ReadManyWriteOneLock* lock = tileAt(index)->lock())
        lock->unlockRead();
}

// Looks the record up afresh instead of keeping it from the lock call. storeTile may have swapped
// the table entry in between, and the lock it then holds is the one of the new record.
void TileGrid::unlockTileWrite(const TileIndex& index) const
{
    if (!mTileLocking)
        return;
    if (ReadManyWriteOneLock* lock = tileAt(index)->lock())
        lock->unlockWrite();
}

void TileGrid::ensureOwnSet()
{
    if (!mPagingSystem->isNullHandle(mOwnPageSet))
        return;
    mOwnPageSet = mPagingSystem->createPageSet(mTileRows, mTileColumns, mBytesPerTile);
    if (mPagingSystem->isNullHandle(mOwnPageSet))
        throw ImageConstructionException(kConstruct, 5);
}

// Gives this grid an unshared record for the tile. The parameter is a reference, so the caller's
// pointer follows to the new record. The new page does not receive the old pixels: the caller must
// go on to write the whole tile or mark it blank.
void TileGrid::detachTile(TileRecord*& record)
{
    const TileIndex index = record->index();
    // A position never gets a second page in the set that already holds the shared page.
    if (mPagingSystem->isNullHandle(mOwnPageSet) || mOwnPageSet == record->pageSet()) {
        // Tiles already on the previous own set stay there, since each record names its own set;
        // only later pages come from the new one.
        mOwnPageSet = mPagingSystem->createPageSet(mTileRows, mTileColumns, mBytesPerTile);
        if (mPagingSystem->isNullHandle(mOwnPageSet))
            throw ImageConstructionException(kConstruct, 5);
    }
    auto* fresh = new TileRecord(index);
    fresh->setBlank(false);
    fresh->setPaging(mPagingSystem, mOwnPageSet, mPagingSystem->addRef(mOwnPageSet, index.row, index.column));
    TileRecord* old = record;
    // The table entry is replaced before the old share is dropped, so the table does not point at
    // a record that is about to be deleted.
    mTiles[std::int64_t{index.row} * mTileColumns + index.column] = fresh;
    record = fresh;
    // The other holders may all have let go meanwhile: then the old record is ours to free.
    if (old->dropShare() == 0) {
        old->pagingSystem()->release(old->pageSet(), old->page());
        old->deleteLock();
        delete old;
    }
}

// Leaves a record on a writable set alone, whichever system that set is in. Otherwise the tile
// gets a page in the own set whose content is still to be written by the caller.
void TileGrid::leaveSource(TileRecord* record)
{
    if (record->pagingSystem()->isWritable(record->pageSet()))
        return;
    record->pagingSystem()->release(record->pageSet(), record->page());
    ensureOwnSet();
    const TileIndex index = record->index();
    record->setPaging(mPagingSystem, mOwnPageSet, mPagingSystem->addRef(mOwnPageSet, index.row, index.column));
}

// With tile locking on, the caller holds the tile's write lock and still holds one afterwards, but
// after a detach it is that of the new record. The pointer is passed by value, so the caller must
// fetch the record again through tileAt.
void TileGrid::storeTile(TileRecord* record, const void* data)
{
    if (record->shareCount() > 1) {
        // Unlocked before the detach, because detachTile deletes the old record and its lock if
        // the other holders have let go.
        if (mTileLocking && record->lock())
            record->lock()->unlockWrite();
        detachTile(record);
        if (mTileLocking) {
            ensureLock(record);
            record->lock()->lockWrite(ReadManyWriteOneLock::kWaitForever);
        }
    }
    // Null data only marks the tile blank; no page is written for it.
    record->setBlank(data == nullptr);
    if (record->pagingSystem()->isWritable(record->pageSet())) {
        if (data)
            record->pagingSystem()->writeTile(record->pageSet(), record->page(), data);
        return;
    }
    leaveSource(record);
    if (data)
        mPagingSystem->writeTile(mOwnPageSet, record->page(), data);
}

void TileGrid::storeTileAt(const TileIndex& index, const void* data) { storeTile(tileAt(index), data); }

// Stores count whole tiles that lie one after another in data. Unlike storeTile it takes and drops
// the write locks itself, and it holds all of them until the last write is done.
void TileGrid::storeRun(TileRecord** records, std::int32_t count, const void* data)
{
    std::int32_t locked = 0;
    try {
        for (std::int32_t k = 0; k < count; ++k) {
            if (records[k]->shareCount() > 1)
                detachTile(records[k]);
            if (mTileLocking) {
                ensureLock(records[k]);
                records[k]->lock()->lockWrite(ReadManyWriteOneLock::kWaitForever);
            }
            // Counted right after the lock is taken, so that if leaveSource throws for this
            // record, the handler below unlocks it along with the earlier ones.
            ++locked;
            records[k]->setBlank(false);
            leaveSource(records[k]);
        }
        std::vector<PageHandle> handles(static_cast<std::size_t>(count));
        const auto* bytes = static_cast<const unsigned char*>(data);
        // Neighbours on the same set are written in one call. Five records on sets A A B B B make
        // two writes: two tiles from the start of data, then three from 2 * mBytesPerTile on.
        for (std::int32_t k = 0; k < count;) {
            PagingSystemInterface* system = records[k]->pagingSystem();
            const PageSetHandle set = records[k]->pageSet();
            std::int32_t n = 0;
            while (k + n < count && sameSet(records[k + n]->pagingSystem(), records[k + n]->pageSet(), system, set)) {
                handles[static_cast<std::size_t>(n)] = records[k + n]->page();
                ++n;
            }
            system->writeTiles(set, handles.data(), n, bytes + std::int64_t{mBytesPerTile} * k);
            k += n;
        }
    } catch (...) {
        if (mTileLocking)
            for (std::int32_t k = 0; k < locked; ++k)
                records[k]->lock()->unlockWrite();
        throw;
    }
    if (mTileLocking)
        for (std::int32_t k = 0; k < count; ++k)
            records[k]->lock()->unlockWrite();
}

// The run must end within the tile row; going past the last column would reach entries of the next
// row.
void TileGrid::storeTileRow(const TileIndex& first, std::int32_t count, const void* data)
{
    if (count <= 0)
        return;
    // The table's entries of one tile row are consecutive; a detach updates them in place.
    storeRun(&mTiles[std::int64_t{first.row} * mTileColumns + first.column], count, data);
}

void TileGrid::storeTileColumn(const TileIndex& first, std::int32_t count, const void* data)
{
    if (count <= 0)
        return;
    // Entries of one column lie mTileColumns apart, so they are gathered into a list that storeRun
    // can walk. A detach replaces pointers in that list, which is why it is the list that goes
    // back into the table.
    std::vector<TileRecord*> records(static_cast<std::size_t>(count));
    for (std::int32_t k = 0; k < count; ++k)
        records[static_cast<std::size_t>(k)] = tileAt(TileIndex(first.row + k, first.column));
    try {
        storeRun(records.data(), count, data);
    } catch (...) {
        for (std::int32_t k = 0; k < count; ++k)
            mTiles[std::int64_t{first.row + k} * mTileColumns + first.column] = records[static_cast<std::size_t>(k)];
        throw;
    }
    for (std::int32_t k = 0; k < count; ++k)
        mTiles[std::int64_t{first.row + k} * mTileColumns + first.column] = records[static_cast<std::size_t>(k)];
}

// Takes the tiles off a delay-load or direct-read source and puts them on the session's paging
// system. Other sources are left as they are. The progress answer is not looked at, so a monitor
// cannot stop the move.
void TileGrid::moveTilesFromSource()
{
    auto* delayLoad = dynamic_cast<DelayLoadPageSystem*>(mSourcePagingSystem);
    auto* directRead = dynamic_cast<DirectReadPagingSystem*>(mSourcePagingSystem);
    if (!delayLoad && !directRead)
        return;
    std::vector<unsigned char> buffer;
    SessionServices* session = sessionServices();
    for (std::int32_t i = 0; i < mTileCount; ++i) {
        if (delayLoad && session->progressMonitor())
            session->progressMonitor()->progress(i, mTileCount);
        TileRecord* record = mTiles[i];
        // Tiles that an earlier store has already moved to another system are skipped.
        if (record->pagingSystem() != mSourcePagingSystem)
            continue;
        const TileIndex index = record->index();
        if (buffer.empty())
            buffer.resize(static_cast<std::size_t>(mBytesPerTile));
        // On a writable delay-load set the page is taken over rather than copied: the record then
        // names the backing set directly, with the page handle that detachPage returned, and no
        // new page is made here.
        if (delayLoad && delayLoad->isWritable(record->pageSet())) {
            const PageSetHandle backing = delayLoad->backingPageSet(record->pageSet());
            PageHandle page = 0;
            delayLoad->detachPage(record->pageSet(), record->page(), buffer.data(), page);
            record->setPaging(mPagingSystem, backing, page);
            continue;
        }
        // The pixels must be read before the release below gives up the source page.
        mSourcePagingSystem->readTile(record->pageSet(), record->page(), buffer.data());
        if (mTileLocking) {
            ensureLock(record);
            record->lock()->lockWrite(ReadManyWriteOneLock::kWaitForever);
        }
        try {
            mSourcePagingSystem->release(record->pageSet(), record->page());
            ensureOwnSet();
            record->setPaging(mPagingSystem, mOwnPageSet, mPagingSystem->addRef(mOwnPageSet, index.row, index.column));
            mPagingSystem->writeTile(mOwnPageSet, record->page(), buffer.data());
        } catch (...) {
            // The write lock was taken just above, so it has to be dropped on this path too, or
            // later users of the tile would wait forever.
            if (mTileLocking)
                record->lock()->unlockWrite();
            throw;
        }
        if (mTileLocking)
            record->lock()->unlockWrite();
    }
}

} // namespace Ivra
