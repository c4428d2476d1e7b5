/*
 * Builds and maintains an image cut into square tiles, whose pixels are held by a TileGrid. The
 * construct overloads pick a tile size class and then attach the grid to a direct-read or
 * delay-load page set, make blank tiles, share the tiles of another image, or decode rows into new
 * tiles. Afterwards a caller locks a tile to get its record, reports new pixels through the
 * tileWritten family, which stores them before telling the reactors, and unlocks the tile. The
 * image lock keeps a source image alive and steady while a copy is taken from it.
 */
#include "core/images/TiledImage.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/platform/SessionServices.h"
#include "core/base/Exceptions.h"
#include "core/images/ImageSourceFile.h"
#include "core/images/TiledImageDecomposer.h"
#include "core/images/TiledImageFileSource.h"
#include "core/models/DataModel.h"
#include "core/paging/DelayLoadPageSystem.h"
#include "core/platform/ReadManyWriteOneLock.h"
#include "core/platform/RunTimeInterface.h"
#include "core/rows/RowProviderInterface.h"

namespace Ivra {

namespace {

constexpr const char* kConstruct = "TiledImage::construct";

// Identities of tile sources: a counter rather than the image's address, so an image made at the
// address of a destroyed one never joins the source of that image's surviving copies.
std::atomic<std::int64_t> gLastSourceIdentity{0};

// The addition returns the old value, so the first identity is 1 and 0 stays free as the starting
// value. Relaxed order is enough because only uniqueness matters, not the order against other
// memory.
std::int64_t newSourceIdentity() { return gLastSourceIdentity.fetch_add(1, std::memory_order_relaxed) + 1; }

// Repeats the colour word through memcpy, so the buffer needs no alignment for T. Only whole words
// are written: with 4-byte words and 10 bytes, the last 2 bytes keep their old content.
template <class T> void fillWords(void* buffer, int bytes, const PixelValue& colour)
{
    const T word = colour.get<T>();
    auto* p = static_cast<unsigned char*>(buffer);
    for (int i = 0; i + static_cast<int>(sizeof(T)) <= bytes; i += static_cast<int>(sizeof(T)))
        std::memcpy(p + i, &word, sizeof(T));
}

} // namespace

TiledImage::TiledImage()
{
    mImageLock = sessionServices()->runTime()->newReadWriteLock();
    mReactors.createMutex();
    mContexts.createMutex();
}

TiledImage::~TiledImage()
{
    // Waits until readers of the image lock have finished, such as a copy being constructed from
    // this image, before anything they use is torn down.
    if (mImageLock)
        mImageLock->lockWrite(ReadManyWriteOneLock::kWaitForever);
    deleteContexts();
    delete mDataModel;
    mDataModel = nullptr;
    // The grid's own destructor runs after this body and expects its records to be gone already.
    mGrid.release();
    if (mSourceDescriptor) {
        mSourceDescriptor->close();
        delete mSourceDescriptor;
        mSourceDescriptor = nullptr;
    }
    if (mImageLock)
        mImageLock->unlockWrite();
    delete mImageLock;
}

int TiledImage::tileCount(int& tileRows, int& tileColumns)
{
    TileIndex extent;
    const int count = mGrid.tileCount(extent);
    tileRows = extent.row;
    tileColumns = extent.column;
    return count;
}

// For an image built over a direct-read or delay-load page set this is the source set; for one
// built blank or from rows it is the grid's own set. A copy answers what its source answered when
// it was copied.
void TiledImage::pagingInfo(PagingSystemInterface*& system, PageSetHandle& set) const
{
    system = mPagingSystem;
    set = mPageSet;
}

// Starts from the model's preferred class and lets later rules override earlier ones: first the
// wish for large tiles, then a narrow width, and last a small height, which has the final say.
// Apart from the preferred class, a class is chosen only if the model allows it.
int TiledImage::chooseTileSize(int width, int height, DataModel& model, bool preferLarge)
{
    auto allowed = [&model](int k) { return model.isTileSizeClassAllowed(static_cast<std::uint32_t>(k)); };
    int c = static_cast<int>(model.preferredTileSizeClass());
    if (preferLarge) {
        if (allowed(4))
            c = 4;
        else if (allowed(3))
            c = 3;
    }
    if (width <= 2048) {
        if (allowed(1))
            c = 1;
        else if (allowed(2))
            c = 2;
        if (width <= 1024 && allowed(0)) {
            // Compares the columns wasted at the right edge. Width 900 wastes 124 with tiles of
            // 128 but 60 with tiles of 64, so class 0 wins; width 1000 wastes 24 with both, so
            // class 1 stays. An exact multiple counts as one whole extra tile.
            const int pad128 = c == 1 ? (width / 128 + 1) * 128 - width : 64;
            const int pad64 = (width / 64 + 1) * 64 - width;
            if (pad64 < pad128)
                c = 0;
        }
    }
    if (height <= 64 && allowed(0))
        return 0;
    std::int32_t side = 0;
    std::int32_t unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(c), side, unused);
    // An image taller than half a tile keeps the class chosen by width; only flatter images go on
    // to look for a smaller tile.
    if (height > side / 2)
        return c;
    // Doubles the number of full 64-row steps below the last row to get a tile side. Height 129
    // gives 2 * 128 = 256 and so class 2; height 200 gives 384 and so class 3. A class the model
    // refuses falls through to the next larger one, and beyond 512 the earlier choice stands.
    const int q = ((height - 1) / 64) * 128;
    if (q <= 64 && allowed(0))
        return 0;
    if (q <= 128 && allowed(1))
        return 1;
    if (q <= 256 && allowed(2))
        return 2;
    if (q > 512)
        return c;
    if (allowed(3))
        return 3;
    return c;
}

// Automatic modes pass, since the class is chosen later; an explicit mode must be 0 to 4 and
// allowed by the model, or code 0 is thrown. Callers run this before they use the mode as a tile
// size class.
void TiledImage::checkTileMode(int tileSizeMode, DataModel& model)
{
    if (tileSizeMode == TileSizeMode::kAutomatic || tileSizeMode == TileSizeMode::kAutomaticToo)
        return;
    if (tileSizeMode < 0 || tileSizeMode > 4 || !model.isTileSizeClassAllowed(static_cast<std::uint32_t>(tileSizeMode)))
        throw ImageConstructionException(kConstruct, 0);
}

// Derives the tile measures from the class and the data type of mDataModel, so the model must be
// in place before the call.
void TiledImage::setTileSide(int tileSizeClass)
{
    std::int32_t side = 0;
    std::int32_t unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(tileSizeClass), side, unused);
    mTileWidth = side;
    mTileHeight = side;
    // The product is formed in 64 bits and divided by 8 last, so that data types below one byte
    // work: 1 bit at side 128 gives 16 bytes a row and 2048 bytes a tile.
    mTileRowBytes =
        static_cast<std::int32_t>(std::int64_t{DataModel::bitsOfDataType(mDataModel->dataType())} * side / 8);
    mTileBytes = mTileRowBytes * side;
}

ImageRep* TiledImage::construct(ImageSourceFile& descriptor, int tileSizeMode)
{
    std::unique_ptr<TiledImageFileSource> source = descriptor.frameSource();
    // The image's own reader of the same file and frame; a stream cannot be opened again.
    std::unique_ptr<ImageSourceFile> copy;
    if (!source->openedOnStream())
        copy = descriptor.openCopy();
    construct(*source, tileSizeMode);
    const int keepOpen = sessionServices()->keepFileOpenMode();
    // Mode 0 closes the extra reader, and mode 2 keeps it only when its access kind is
    // sub-sampling. The copy stays in a unique_ptr until here, so a failed construction closes it
    // too.
    if (copy && (keepOpen == 0 || (keepOpen == 2 && copy->accessKind() != DescriptorAccess::kSubSampling)))
        copy.reset();
    mSourceDescriptor = copy.release();
    return this;
}

// Tries the ways of reading tiles on demand first, direct read and then delay load, and decodes
// the whole frame at once when neither applies. The size and the tile class are settled before any
// page set is made.
ImageRep* TiledImage::construct(TiledImageFileSource& source, int tileSizeMode)
{
    DataModel& model = source.dataModel();
    checkTileMode(tileSizeMode, model);
    const Size size = source.size();
    if (size.width > kMaximumSide || size.height > kMaximumSide)
        throw ImageConstructionException(kConstruct, 2);
    const int tileClass = tileSizeMode >= 5
                              ? chooseTileSize(size.width, size.height, model,
                                               source.hasCapability(TiledImageFileSource::kReducedResolution))
                              : tileSizeMode;
    // A reoriented frame, and one on a stream that cannot be opened again, are decoded at once.
    if (source.orientation() != 0 || source.openedOnStream())
        return construct(source.createRowProvider(), source.orientation(), tileClass);

    SessionServices* session = sessionServices();
    const auto type = static_cast<std::int32_t>(model.dataType());
    // Refused before any page set is made for it.
    TileGrid::checkSize(size, tileClass, type);
    std::int32_t side = 0;
    std::int32_t unused = 0;
    DataModel::tileSizeOfClass(static_cast<std::uint32_t>(tileClass), side, unused);
    PagingSystemInterface* paging = nullptr;
    PageSetHandle set = kNullPageSetHandle;
    if (session->isDirectReadEnabled() && source.hasCapability(TiledImageFileSource::kSquareTiles)) {
        std::unique_ptr<DirectTileSource> tiles = source.createDirectTileSource();
        // Direct read needs file tiles of exactly the side chosen for the image, because a file
        // tile is to serve as an image tile without being cut up.
        if (tiles && tiles->squareTileSize(static_cast<std::uint32_t>(side)) == static_cast<std::uint32_t>(side)) {
            auto* direct = dynamic_cast<DirectReadPagingSystem*>(session->directReadPagingSystem());
            if (direct) {
                set = direct->createDirectReadPageSet(std::move(tiles), tileClass, size.width, size.height, type);
                paging = direct;
            }
        }
    }
    // Delay loading is for images of more than 1048576 pixels, so 1024 by 1024 is still decoded at
    // once. The product is taken in 64 bits because two large sides can overflow an int. Load mode
    // 2 turns delay loading off.
    if (!paging && session->imageLoadMode() != 2 && std::int64_t{size.width} * size.height > 1048576 &&
        source.hasCapability(TiledImageFileSource::kCheapRows)) {
        std::unique_ptr<DelayLoadSource> rows = source.createDelayLoadSource();
        auto* delayLoad = dynamic_cast<DelayLoadPageSystem*>(session->delayLoadPagingSystem());
        if (rows && delayLoad) {
            // Write-back is asked for only if the source has no reduced resolutions and the load
            // mode is not 1.
            const bool writeBack =
                !source.hasCapability(TiledImageFileSource::kReducedResolution) && session->imageLoadMode() != 1;
            set =
                delayLoad->createDelayLoadPageSet(std::move(rows), tileClass, size.width, size.height, type, writeBack);
            paging = delayLoad;
        }
    }
    // The orientation is 0 here, as reoriented frames have already returned above.
    if (!paging)
        return construct(source.createRowProvider(), 0, tileClass);

    // Cloned before the grid is touched, and held by a unique_ptr so that it is freed if the
    // grid's construction throws.
    std::unique_ptr<DataModel> clone(model.clone());
    mGrid.constructOverPageSet(size, tileClass, type, paging, set);
    mSourceIdentity = newSourceIdentity();
    mSize = size;
    mDataModel = clone.release();
    mClearColour = PixelValue(mDataModel->pixelType());
    mClearColour.clear();
    setTileSide(tileClass);
    mPagingSystem = paging;
    mPageSet = set;
    mConstructed = true;
    return this;
}

ImageRep* TiledImage::construct(void*, int, int, const Size&, DataModel&) { return nullptr; }

// Makes an image of blank tiles. The arguments are checked before the grid is built, and the
// members are set only after it has succeeded, so a refused size, mode or colour leaves the image
// as it was.
ImageRep* TiledImage::construct(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode)
{
    if (size.width < 1 || size.height < 1 || size.width > kMaximumSide || size.height > kMaximumSide)
        throw ImageConstructionException(kConstruct, 2);
    checkTileMode(tileSizeMode, model);
    const int tileClass = tileSizeMode >= 5 ? chooseTileSize(size.width, size.height, model, false) : tileSizeMode;
    // The clear colour is later copied into tile buffers as raw bytes, so it must have the model's
    // own pixel type.
    if (clearColour.pixelType != model.pixelType())
        throw ImageConstructionException(kConstruct, 1);
    std::unique_ptr<DataModel> clone(model.clone());
    mGrid.construct(size, tileClass, static_cast<std::int32_t>(model.dataType()));
    mSourceIdentity = newSourceIdentity();
    mSize = size;
    mDataModel = clone.release();
    mClearColour = clearColour;
    setTileSide(tileClass);
    mGrid.pagingInfo(mPagingSystem, mPageSet);
    mConstructed = true;
    return this;
}

void TiledImage::constructUnlocked(const Size& size, DataModel& model, PixelValue clearColour, int tileSizeMode)
{
    if (size.width < 1 || size.height < 1 || size.width > kMaximumSide || size.height > kMaximumSide)
        throw ImageConstructionException(kConstruct, 2);
    checkTileMode(tileSizeMode, model);
    const int tileClass = tileSizeMode >= 5 ? chooseTileSize(size.width, size.height, model, false) : tileSizeMode;
    if (clearColour.pixelType != model.pixelType())
        throw ImageConstructionException(kConstruct, 1);
    std::unique_ptr<DataModel> clone(model.clone());
    mGrid.constructUnlocked(size, tileClass, static_cast<std::int32_t>(model.dataType()));
    mSourceIdentity = newSourceIdentity();
    mSize = size;
    mDataModel = clone.release();
    mClearColour = clearColour;
    setTileSide(tileClass);
    mGrid.pagingInfo(mPagingSystem, mPageSet);
    mConstructed = true;
    // From here on the lock methods only look up the record and the unlock methods do nothing, so
    // callers must keep threads from using the same tile at once.
    mTileLocking = false;
    mLockingFrozen = true;
}

// Copies the description of another tiled image and shares its tile records, so no pixels are
// copied here. The source's read lock is held throughout, so that its members and grid belong to
// the same state.
ImageRep* TiledImage::construct(ImageRep& source)
{
    auto* other = dynamic_cast<TiledImage*>(&source);
    if (!other)
        throw ImageConstructionException(kConstruct, 3);
    // The platform's locks do not time out, so a copy waits for a writer instead of failing
    // with code 4.
    if (!other->mImageLock->lockRead(0))
        throw ImageConstructionException(kConstruct, 4);
    try {
        std::unique_ptr<DataModel> clone(other->mDataModel ? other->mDataModel->clone() : nullptr);
        mGrid.constructShared(other->mGrid);
        // The copy keeps the identity, because its tiles come from the same source as the
        // original's.
        mSourceIdentity = other->mSourceIdentity;
        mDataModel = clone.release();
        mClearColour = other->mClearColour;
        mTileRowBytes = other->mTileRowBytes;
        mTileBytes = other->mTileBytes;
        mSize = other->mSize;
        mTileWidth = other->mTileWidth;
        mTileHeight = other->mTileHeight;
        mModified = other->mModified.load();
        mPagingSystem = other->mPagingSystem;
        mPageSet = other->mPageSet;
        const int keepOpen = sessionServices()->keepFileOpenMode();
        // The copy gets a reader of its own rather than sharing the pointer, since each image
        // closes and deletes its descriptor in its destructor.
        if (other->mSourceDescriptor && (keepOpen == 1 || (keepOpen == 2 && other->mSourceDescriptor->accessKind() ==
                                                                                DescriptorAccess::kSubSampling)))
            mSourceDescriptor = other->mSourceDescriptor->openCopy().release();
        mConstructed = other->mConstructed;
    } catch (...) {
        // Without this a later writer of the source, its destructor included, would wait forever
        // for the read lock.
        other->mImageLock->unlockRead();
        throw;
    }
    other->mImageLock->unlockRead();
    return this;
}

// Decodes all rows into a new grid. The row provider belongs to this method from the first line,
// so it is deleted if a check throws, until it is handed to decomposeOriented.
ImageRep* TiledImage::construct(RowProviderInterface* rows, int orientation, int tileSizeMode)
{
    std::unique_ptr<RowProviderInterface> owned(rows);
    if (!rows)
        throw ImageConstructionException(kConstruct, 2);
    DataModel* providerModel = rows->getDataModel();
    if (!providerModel)
        throw ImageConstructionException(kConstruct, 1);
    std::unique_ptr<DataModel> clone(providerModel->clone());
    checkTileMode(tileSizeMode, *clone);
    const Size source = rows->getSize();
    if (source.width < 1 || source.height < 1 || source.width > kMaximumSide || source.height > kMaximumSide)
        throw ImageConstructionException(kConstruct, 2);
    const int tileClass = tileSizeMode >= 5 ? chooseTileSize(source.width, source.height, *clone, false) : tileSizeMode;
    PixelValue clear(clone->pixelType());
    clear.clear();
    // Orientations 4 to 7 swap the sides: a provider 100 wide and 200 high gives an image 200 wide
    // and 100 high.
    const bool columns = orientation >= 4 && orientation <= 7;
    const Size size = columns ? Size(source.height, source.width) : source;
    mGrid.construct(size, tileClass, static_cast<std::int32_t>(clone->dataType()));
    mSourceIdentity = newSourceIdentity();
    mSize = size;
    mDataModel = clone.release();
    mClearColour = clear;
    setTileSide(tileClass);
    // Set before decoding, because decomposeOriented is given this image to fill while the
    // construct call is still running; the handler below takes it back if decoding fails.
    mConstructed = true;
    try {
        const bool transparent = columns && mDataModel->modelKind() == ModelKind::kBitonal;
        decomposeOriented(this, owned.release(), Offset(0, 0), orientation, transparent, mClearColour);
    } catch (...) {
        mConstructed = false;
        throw;
    }
    mGrid.pagingInfo(mPagingSystem, mPageSet);
    return this;
}

void TiledImage::addReactor(ImageReactorInterface* reactor)
{
    mReactors.lock();
    mReactors.add(reactor);
    mReactors.unlock();
}

void TiledImage::removeReactor(ImageReactorInterface* reactor)
{
    mReactors.lock();
    mReactors.remove(reactor);
    mReactors.unlock();
}

// Runs over the list without locking, so the caller must hold the mReactors lock. That lets a run
// of tiles be reported under one lock. Null entries are skipped.
void TiledImage::notifyReactors(int tileRow, int tileColumn)
{
    for (std::int32_t i = 0; i < mReactors.size(); ++i)
        if (auto* reactor = static_cast<ImageReactorInterface*>(mReactors.entry(i)))
            reactor->notify(tileRow, tileColumn);
}

// Integer division finds the tile: with tiles of 128, pixel row 300 and column 70 lie in tile row
// 2, column 0. Coordinates must not be negative, since -5 / 128 gives 0 and would name the first
// tile. The tile side must have been set by a construct call.
TileIndex TiledImage::tileIndexOf(int pixelRow, int pixelColumn) const
{
    return TileIndex(pixelRow / mTileHeight, pixelColumn / mTileWidth);
}

// Locks first and looks the record up afterwards, because a writer may replace the record at this
// position while detaching a shared tile. A record fetched before the lock could be the old one.
TileRecord* TiledImage::lockTileForRead(const TileIndex& index)
{
    if (mTileLocking)
        mGrid.lockTileRead(index);
    return mGrid.tileAt(index);
}

// Same order as for reading: the record is fetched under the lock. It may still be shared with
// other images; the grid detaches it when the data is stored.
TileRecord* TiledImage::lockTileForWrite(const TileIndex& index)
{
    if (mTileLocking)
        mGrid.lockTileWrite(index);
    return mGrid.tileAt(index);
}

void TiledImage::unlockTileRead(TileRecord* record)
{
    if (mTileLocking)
        mGrid.unlockTileRead(record->index());
}

void TiledImage::unlockTileWrite(TileRecord* record)
{
    if (mTileLocking)
        mGrid.unlockTileWrite(record->index());
}

void TiledImage::tileWritten(TileRecord* record, const void* data)
{
    mModified = true;
    // The position is copied before the store, which can detach the tile and put another record in
    // the place of this one.
    const TileIndex index = record->index();
    mGrid.storeTile(record, data);
    // Reactors are told only after the grid has the new pixels, so a reactor that reads the tile
    // finds the new state.
    mReactors.lock();
    notifyReactors(index.row, index.column);
    mReactors.unlock();
}

void TiledImage::tileWrittenAt(const TileIndex& index, const void* data)
{
    mModified = true;
    mGrid.storeTileAt(index, data);
    mReactors.lock();
    notifyReactors(index.row, index.column);
    mReactors.unlock();
}

void TiledImage::tileRowWritten(int tileRow, int firstColumn, int count, const void* data)
{
    mModified = true;
    // The grid takes the write lock of each tile in the run, so unlike in tileWritten the caller
    // does not lock them first.
    mGrid.storeTileRow(TileIndex(tileRow, firstColumn), count, data);
    mReactors.lock();
    // One notice per tile: first column 3 and count 4 report columns 3 to 6. A count of 0 reports
    // none.
    for (int k = 0; k < count; ++k)
        notifyReactors(tileRow, firstColumn + k);
    mReactors.unlock();
}

void TiledImage::tileColumnWritten(int tileColumn, int firstRow, int count, const void* data)
{
    mModified = true;
    // TileIndex takes the row first, the reverse of this method's parameter order.
    mGrid.storeTileColumn(TileIndex(firstRow, tileColumn), count, data);
    mReactors.lock();
    for (int k = 0; k < count; ++k)
        notifyReactors(firstRow + k, tileColumn);
    mReactors.unlock();
}

// Fills a buffer with the clear colour in the layout of the data type. Without a data model or
// with no bytes to fill, the buffer is left as it is.
void TiledImage::fillClear(void* buffer, int bytes)
{
    if (bytes <= 0 || !mDataModel)
        return;
    switch (mDataModel->dataType()) {
    case DataType::k1Bit:
        // One byte covers eight pixels, so any non-zero clear value becomes all ones.
        std::memset(buffer, mClearColour.value[0] ? 0xff : 0x00, static_cast<std::size_t>(bytes));
        break;
    case DataType::k8Bit: std::memset(buffer, mClearColour.value[0], static_cast<std::size_t>(bytes)); break;
    case DataType::k16Bit: fillWords<std::uint16_t>(buffer, bytes, mClearColour); break;
    case DataType::k32Bit: fillWords<std::uint32_t>(buffer, bytes, mClearColour); break;
    case DataType::k64Bit: fillWords<std::uint64_t>(buffer, bytes, mClearColour); break;
    default: {
        auto* p = static_cast<unsigned char*>(buffer);
        // Other data types repeat the 16 bytes of the colour value; a remainder below 16 is not
        // written, so 40 bytes get 32.
        for (int i = 0; i + 16 <= bytes; i += 16)
            std::memcpy(p + i, mClearColour.value, 16);
        break;
    }
    }
}

} // namespace Ivra
